/*
 * Opens an AVI file, has the library decode one frame of its first stream, and hands back a view
 * of the packed bitmap. Both entry points run through getFrame and differ only in how they open
 * the file: by name, or by the offset and size of one chunk. On success the getter stays open
 * while stream and file are released.
 */
#include "onion/PlayFileFrame.h"

#include "platform/win/Dib.h"

#include <cstring>

namespace onion {
namespace {

// The header and pixels of a packed bitmap the getter handed out.
bool unpack(const void* packed, StoredFrame& frame) {
    const auto* bytes = static_cast<const win::BYTE*>(packed);
    std::memcpy(&frame.header, bytes, sizeof frame.header);
    const auto table = win::dibColourTableBytes(frame.header);
    const auto image = win::dibImageBytes(frame.header);
    if (frame.header.biSize < sizeof frame.header || !table || !image) {
        return false;
    }
    // Nothing is copied: the pixels point into the bitmap the getter handed out, so they must not
    // be used once the getter is closed.
    frame.pixels = bytes + frame.header.biSize + *table;
    frame.pixelBytes = *image;
    return true;
}

// The first stream's frame at a position of a file opened by open.
template <typename Open> bool getFrame(Open open, std::int32_t position, StoredFrame& frame) {
    using namespace avifile;
    frame = {};
    AVIFileInit();
    PAVIFILE file = nullptr;
    if (open(&file) != AVIERR_OK) {
        AVIFileExit();
        return false;
    }
    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, 0, 0) != AVIERR_OK) {
        AVIFileRelease(file);
        AVIFileExit();
        return false;
    }
    PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
    const void* packed = getter ? AVIStreamGetFrame(getter, position) : nullptr;
    const bool ok = packed && unpack(packed, frame);
    if (!ok && getter) {
        AVIStreamGetFrameClose(getter);
    }
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
    if (!ok) {
        frame = {};
        return false;
    }
    frame.getter = getter;
    return true;
}

} // namespace

bool GetPlayFileFrame(const QString& playFile, std::int32_t position, StoredFrame& frame) {
    const QByteArray name = playFile.toLocal8Bit();
    return getFrame(
        [&name](avifile::PAVIFILE* file) {
            return avifile::AVIFileOpenA(file, name.constData(), avifile::OF_READ, nullptr);
        },
        position, frame);
}

bool GetTakeFrame(const take::TakeState& take, std::int32_t position, StoredFrame& frame) {
    frame = {};
    if (position < 0 || position >= std::ssize(take::TakeFrames(take))) {
        return false;
    }
    // A dropped frame (an empty chunk) shows the frame before it.
    auto at = static_cast<std::size_t>(position);
    // With sizes 900, 0, 0 and position 2, this steps back to entry 0.
    while (take.FrameIndex[at].size == 0 && at > 0) {
        --at;
    }
    const take::FrameIndexEntry& entry = take.FrameIndex[at];
    // The walk can end on entry 0 still empty, when no picture was stored up to this position.
    if (entry.size == 0 || entry.offset <= 0) {
        return false;
    }
    const QByteArray name = take.PlayFile.toLocal8Bit();
    return getFrame(
        [&](avifile::PAVIFILE* file) {
            // The index entry has already chosen the chunk, so the frame is then asked for at
            // position 0.
            return avifile::AVIFileOpenOwnFrame(file, name.constData(), entry.offset, entry.size);
        },
        0, frame);
}

} // namespace onion
