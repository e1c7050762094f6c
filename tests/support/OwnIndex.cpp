/*
 * Reads a movie whole and turns its idx1 entries into a take's frame index. The entry count is
 * checked against the file before the loop reads through it. PlayFile and FrameCount change on
 * success alone, but FrameIndex may already be altered on failure.
 */
#include "support/OwnIndex.h"

#include "platform/win/LittleEndian.h"
#include "platform/win/Types.h"

#include <QByteArray>
#include <QFile>

namespace testsupport {

bool readOwnIndex(const QString& path, take::TakeState& take) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype movi = bytes.indexOf("movi");
    const qsizetype idx1 = bytes.lastIndexOf("idx1");
    if (movi < 0 || idx1 < 0 || idx1 + 8 > bytes.size()) {
        return false;
    }
    const std::uint32_t entries = win::loadLE32(data + idx1 + 4) / 16;
    if (entries > take::MaxFrames || idx1 + 8 + qsizetype{16} * entries > bytes.size()) {
        return false;
    }
    take.FrameIndex.resize(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = data + idx1 + 8 + 16 * i;
        if (win::loadLE32(e) != win::FourCC("00db")) {
            return false;
        }
        // Offsets count from the word movi: with movi at 524, offset 4 gives a chunk header at
        // 528.
        take.FrameIndex[i] = {static_cast<std::int32_t>(movi + win::loadLE32(e + 8)),
                              win::loadLE32(e + 12)};
    }
    take.PlayFile = path;
    take.FrameCount = static_cast<std::int32_t>(entries);
    return true;
}

} // namespace testsupport
