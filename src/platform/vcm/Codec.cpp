/*
 * Compares four-character codes without regard to case and builds the header of an encoded frame.
 */
#include "platform/vcm/Codec.h"

#include "platform/win/Dib.h"

namespace vcm {

bool sameCode(win::FOURCC a, win::FOURCC b) {
    auto upper = [](win::FOURCC code) {
        win::FOURCC result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            win::FOURCC c = (code >> shift) & 0xFF;
            // Only ASCII letters are folded: "yuy2" equals "YUY2", while digits and other bytes
            // must match exactly.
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
    return win::bitmapHeader(frame.width, frame.height, bitCount, compression, encodedBytes);
}

} // namespace vcm
