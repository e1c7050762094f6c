#include "platform/vcm/Codec.h"

namespace vcm {

bool sameCode(win::FOURCC a, win::FOURCC b) {
    auto upper = [](win::FOURCC code) {
        win::FOURCC result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            win::FOURCC c = (code >> shift) & 0xFF;
            if (c >= 'a' && c <= 'z') {
                c -= 'a' - 'A';
            }
            result |= c << shift;
        }
        return result;
    };
    return upper(a) == upper(b);
}

win::BITMAPINFOHEADER encodedHeader(win::FOURCC compression, win::WORD bitCount,
                                    const RgbLayout& frame, win::DWORD encodedBytes) {
    win::BITMAPINFOHEADER h{};
    h.biSize = sizeof(win::BITMAPINFOHEADER);
    h.biWidth = frame.width;
    h.biHeight = frame.height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    h.biSizeImage = encodedBytes;
    return h;
}

} // namespace vcm
