#pragma once
// Frames, formats and result handles for the codec manager's tests.

#include "platform/vcm/Vcm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vcmtest {

using Bytes = std::vector<std::uint8_t>;

// The code of four characters given as a string.
win::FOURCC code(const char* s);

// An open codec, closed at the end of the scope.
class OpenCodec {
public:
    OpenCodec(const char* handler, win::UINT mode);
    ~OpenCodec();
    OpenCodec(const OpenCodec&) = delete;
    OpenCodec& operator=(const OpenCodec&) = delete;
    vcm::HIC get() const { return h_; }

private:
    vcm::HIC h_;
};

win::BITMAPINFO rgbFormat(win::LONG width, win::LONG height, win::WORD bitCount);
win::BITMAPINFO codedFormat(const char* handler, win::LONG width, win::LONG height,
                            win::DWORD sizeImage);

// A packed bitmap copied out of a result handle, which is freed.
struct Dib {
    win::BITMAPINFOHEADER header{};
    Bytes bits;
};

// Null for a null handle. Fails the test when the block is not exactly header plus
// biSizeImage bytes.
std::optional<Dib> take(win::HGLOBAL h);

// A picture as rows of B G R bytes from the top, independent of how a bitmap stores it.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes bgr;
};

// Smooth colour ramps over the picture, the kind of content a JPEG codec handles well.
Picture smoothPicture(int width, int height);

// The picture as a BI_RGB bitmap of the given depth and orientation (negative height for
// top-down); the fourth byte of 32-bit pixels is filled with noise.
Bytes storePicture(const Picture& p, win::LONG height, win::WORD bitCount);
// The picture a decoded BI_RGB bitmap holds; fails the test on a format it cannot read.
Picture readPicture(const Dib& dib);

struct ErrorStats {
    double mean = 0;
    int max = 0;
};
ErrorStats compare(const Picture& a, const Picture& b);

// Decodes a frame of the codec's format with a default output.
std::optional<Dib> decode(vcm::HIC codec, const win::BITMAPINFO& in, const Bytes& data,
                          const win::BITMAPINFO* out = nullptr);
// Encodes a picture stored bottom-up at 24 bits.
std::optional<Dib> encode(vcm::HIC codec, const Picture& p, win::LONG quality = 0);

// Names the cases of a test run over (width, height) pairs, as "160x120".
struct SizeName {
    template <typename Info> std::string operator()(const Info& size) const {
        return std::to_string(size.param.first) + "x" + std::to_string(size.param.second);
    }
};

} // namespace vcmtest
