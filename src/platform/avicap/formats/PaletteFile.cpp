/*
 * Stores a colour table as a small RIFF file and reads it back. Writing builds the whole file in
 * memory, fills in the outer size once it is known, and replaces the target in one call. Reading
 * checks the outer header, walks the chunks to the first data chunk and takes the entries from it.
 * A check that fails throws a Refusal, which the public reader turns, like a file error, into a
 * message and an empty result.
 */
#include "platform/avicap/formats/PaletteFile.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/RewriteFile.h"
#include "platform/win/LittleEndian.h"

#include <stdexcept>

namespace avicap {
namespace {

constexpr win::FOURCC RiffId = win::FourCC("RIFF");
constexpr win::FOURCC PalForm = win::FourCC("PAL ");
constexpr win::FOURCC DataId = win::FourCC("data");
constexpr win::WORD PaletteVersion = 0x0300;
constexpr std::size_t MaxEntries = 256;

// Why a file was refused; the text completes "Cannot read palette file ...: ".
struct Refusal {
    QString reason;
};

// The file must stand at the first byte of the chunk's body, where readPalette has left it after
// reading the chunk header.
std::vector<win::RGBQUAD> readEntries(fs::File& file, std::uint32_t chunkSize) {
    if (chunkSize < 4) {
        throw Refusal{QStringLiteral("its data chunk is too small to hold a palette")};
    }
    std::uint8_t head[4];
    file.ReadExact(head, sizeof head);
    const win::WORD version = win::loadLE16(head);
    const win::WORD count = win::loadLE16(head + 2);
    if (version != PaletteVersion) {
        throw Refusal{QStringLiteral("its palette version 0x%1 is not 0x0300")
                          .arg(version, 4, 16, QLatin1Char('0'))};
    }
    if (count == 0 || count > MaxEntries) {
        throw Refusal{QStringLiteral("it has %1 colours, not 1 to 256").arg(count)};
    }
    // chunkSize is at least 4 here, so the subtraction cannot wrap. 256 colours need 1024 bytes
    // after the head; a longer chunk is accepted and its rest ignored.
    if (chunkSize - 4 < count * 4u) {
        throw Refusal{QStringLiteral("its data chunk is too small for %1 colours").arg(count)};
    }
    // Large enough for any count that passed the check above, so that check must stay ahead of the
    // read.
    std::uint8_t entries[MaxEntries * 4];
    file.ReadExact(entries, count * 4u);
    std::vector<win::RGBQUAD> palette(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries + 4 * i; // peRed, peGreen, peBlue, peFlags
        palette[i] = {e[2], e[1], e[0], 0};
    }
    return palette;
}

std::vector<win::RGBQUAD> readPalette(fs::File& file) {
    const std::int64_t length = file.Length();
    std::uint8_t head[12];
    if (length < static_cast<std::int64_t>(sizeof head)) {
        throw Refusal{QStringLiteral("it is too short to be a RIFF file")};
    }
    file.ReadExact(head, sizeof head);
    if (win::loadLE32(head) != RiffId) {
        throw Refusal{QStringLiteral("it is not a RIFF file")};
    }
    if (win::loadLE32(head + 8) != PalForm) {
        throw Refusal{QStringLiteral("it is a RIFF file but not a palette")};
    }
    // The stored size leaves out the first 8 bytes. The sum is made in 64 bits so that a size near
    // 4 GB cannot wrap and slip past the next check; bytes after end are ignored.
    const std::int64_t end = 8 + static_cast<std::int64_t>(win::loadLE32(head + 4));
    if (end > length) {
        throw Refusal{QStringLiteral("its RIFF size runs beyond the end of the file")};
    }
    // Chunks follow one another, each padded to an even size; unknown ones are stepped over.
    std::int64_t pos = static_cast<std::int64_t>(sizeof head);
    while (pos + 8 <= end) {
        std::uint8_t chunk[8];
        // The body of a skipped chunk is never read, so the file position has to be set anew for
        // each header.
        file.Seek(pos);
        file.ReadExact(chunk, sizeof chunk);
        const std::uint32_t size = win::loadLE32(chunk + 4);
        const std::int64_t body = pos + 8;
        if (size > end - body) {
            throw Refusal{QStringLiteral("a chunk runs beyond the end of the RIFF data")};
        }
        if (win::loadLE32(chunk) == DataId) {
            return readEntries(file, size);
        }
        // A chunk at 12 with size 5 has its body at 20 and the next header at 26, one pad byte
        // included. The pad may carry pos past end, which simply ends the loop.
        pos = body + size + (size & 1u);
    }
    throw Refusal{QStringLiteral("it holds no palette data")};
}

} // namespace

void writePaletteFile(const QString& path, const std::vector<win::RGBQUAD>& palette) {
    if (palette.empty() || palette.size() > MaxEntries) {
        throw std::invalid_argument("a palette file holds 1 to 256 colours");
    }
    win::ByteWriter w;
    w.u32(RiffId);
    w.u32(0); // RIFF size, patched below
    w.u32(PalForm);
    w.u32(DataId);
    w.u32(static_cast<std::uint32_t>(4 + 4 * palette.size()));
    w.u16(PaletteVersion);
    w.u16(static_cast<std::uint16_t>(palette.size()));
    for (const win::RGBQUAD& c : palette) {
        w.u8(c.rgbRed);
        w.u8(c.rgbGreen);
        w.u8(c.rgbBlue);
        w.u8(0); // peFlags
    }
    // With 16 colours the data chunk's size is 68 and the file is 88 bytes long, so 80 is stored.
    // The chunk's size is always even and needs no pad byte.
    w.patch32(4, static_cast<std::uint32_t>(w.size() - 8));
    fs::RewriteFile(path, QByteArray(reinterpret_cast<const char*>(w.data().data()),
                                     static_cast<qsizetype>(w.size())));
}

std::optional<std::vector<win::RGBQUAD>> readPaletteFile(const QString& path, QString* error) {
    try {
        fs::File file = fs::File::OpenRead(path);
        return readPalette(file);
    } catch (const Refusal& refusal) {
        if (error != nullptr) {
            *error =
                QStringLiteral("Cannot read palette file \"%1\": %2.").arg(path, refusal.reason);
        }
    } catch (const fs::FileError& e) {
        if (error != nullptr) {
            *error = e.text();
        }
    }
    return std::nullopt;
}

} // namespace avicap
