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
    frame.pixels = bytes + frame.header.biSize + *table;
    frame.pixelBytes = *image;
    return true;
}

} // namespace

bool GetPlayFileFrame(const QString& playFile, std::int32_t position, StoredFrame& frame) {
    using namespace avifile;
    frame = {};
    AVIFileInit();
    PAVIFILE file = nullptr;
    const QByteArray name = playFile.toLocal8Bit();
    if (AVIFileOpenA(&file, name.constData(), OF_READ, nullptr) != AVIERR_OK) {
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

} // namespace onion
