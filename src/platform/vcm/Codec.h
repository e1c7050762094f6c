#pragma once
// One opened codec behind an HIC. The codec manager checks handles, modes and formats; a codec
// only moves pixels between its own format and the BI_RGB layouts it is given.

#include "platform/vcm/RgbLayout.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Records.h"

namespace vcm {

// Four-character codes compared without regard to the case of their letters.
bool sameCode(win::FOURCC a, win::FOURCC b);

struct Codec {
    virtual ~Codec() = default;

    bool mayDecompress = false;
    bool mayCompress = false;

    // Whether a header's biCompression names this codec's format.
    virtual bool acceptsFormat(win::FOURCC compression) const = 0;

    // Whether the frame (in.biSizeImage bytes at bits, dimensions already capped) looks like
    // one of in's size, checked before any output is allocated.
    virtual bool checkFrame(const win::BITMAPINFOHEADER& in, const win::BYTE* bits) = 0;

    // Decodes a checked frame into pixels laid out as out says, with in's width and row
    // count. False when the data turns out to be damaged.
    virtual bool decode(const win::BITMAPINFOHEADER& in, const win::BYTE* bits,
                        const RgbLayout& out, win::BYTE* pixels) = 0;

    // Encodes one frame into a packed bitmap of the codec's format; null on failure.
    virtual win::HGLOBAL encode(const RgbLayout& in, const win::BYTE* bits, win::LONG quality) = 0;
};

// Header of an encoded frame: the codec's code and depth, the frame's size, positive height.
win::BITMAPINFOHEADER encodedHeader(win::FOURCC compression, win::WORD bitCount,
                                    const RgbLayout& frame, win::DWORD encodedBytes);

} // namespace vcm
