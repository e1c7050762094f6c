/*
 * Carries test pictures through a codec and back, so that tests can compare pixels and not bitmap
 * layouts. A Picture is laid out as a bitmap by storePicture, passed to the codec by encode or
 * decode, copied out of the result handle by take, and turned into a Picture again by readPicture
 * for compare. storePicture and readPicture apply the same row flip and stride, so a change to one
 * needs the same change in the other. Several helpers report problems as test failures themselves,
 * so they have to run inside a test.
 */
#include "VcmTestSupport.h"

#include "platform/win/Dib.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace vcmtest {

// Takes four bytes without looking for a terminator, so zero bytes inside a literal are passed on.
win::FOURCC code(const char* s) { return win::FourCC(s[0], s[1], s[2], s[3]); }

// A failed open is kept as a null handle and not reported; it shows up when a later call on get()
// is refused.
OpenCodec::OpenCodec(const char* handler, win::UINT mode)
    : h_(vcm::ICOpen(vcm::ICTYPE_VIDEO, code(handler), mode)) {}

OpenCodec::~OpenCodec() {
    if (h_) {
        vcm::ICClose(h_);
    }
}

win::BITMAPINFO rgbFormat(win::LONG width, win::LONG height, win::WORD bitCount) {
    win::BITMAPINFO info{};
    info.bmiHeader = win::bitmapHeader(width, height, bitCount, win::BI_RGB, 0);
    return info;
}

// Uncompressed YUY2 is described as 16 bits a pixel and everything else as 24, chosen by a capital
// Y at the start. The data size is taken as given and not computed, so tests can declare a wrong
// one.
win::BITMAPINFO codedFormat(const char* handler, win::LONG width, win::LONG height,
                            win::DWORD sizeImage) {
    win::BITMAPINFO info = rgbFormat(width, height, handler[0] == 'Y' ? 16 : 24);
    info.bmiHeader.biCompression = code(handler);
    info.bmiHeader.biSizeImage = sizeImage;
    return info;
}

std::optional<Dib> take(win::HGLOBAL h) {
    if (!h) {
        return std::nullopt;
    }
    Dib dib;
    const std::size_t size = win::GlobalSize(h);
    const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    // A block too small for a header leaves dib zeroed, and the biSize check below then fails
    // without a read past the block's end.
    if (base && size >= sizeof dib.header) {
        std::memcpy(&dib.header, base, sizeof dib.header);
        dib.bits.assign(base + sizeof dib.header, base + size);
    }
    win::GlobalUnlock(h);
    // GlobalFree returns null on success. The contents were copied before this, so the checks that
    // follow no longer need the block.
    EXPECT_EQ(win::GlobalFree(h), nullptr);
    EXPECT_EQ(dib.header.biSize, sizeof dib.header);
    EXPECT_EQ(dib.bits.size(), dib.header.biSizeImage) << "block is not header plus data";
    return dib;
}

Picture smoothPicture(int width, int height) {
    Picture p{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    const double pi = std::acos(-1.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            std::uint8_t* px = &p.bgr[(static_cast<std::size_t>(y) * width + x) * 3];
            // Blue swings between 28 and 228, green runs from 30 to below 225 and red from 20 to
            // below 235, so no channel reaches 0 or 255.
            px[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(2 * pi * (u + v)));
            px[1] = static_cast<std::uint8_t>(30 + 195 * v);
            px[2] = static_cast<std::uint8_t>(20 + 215 * u);
        }
    }
    return p;
}

Bytes storePicture(const Picture& p, win::LONG height, win::WORD bitCount) {
    const int bpp = bitCount / 8;
    // Rows are padded to a multiple of four bytes: two 24-bit pixels take 6 bytes and a stride of
    // 8. The result is dereferenced unchecked, so width and depth must be valid.
    const std::size_t stride = *win::dibStride(p.width, bitCount);
    Bytes out(stride * p.height, 0);
    std::mt19937 noise(7);
    for (int y = 0; y < p.height; ++y) {
        // Only the sign of height is used. In a bottom-up bitmap of 16 rows the top row, y = 0, is
        // stored as row 15.
        const int stored = height < 0 ? y : p.height - 1 - y;
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* dst = &out[stored * stride + static_cast<std::size_t>(x) * bpp];
            std::memcpy(dst, &p.bgr[(static_cast<std::size_t>(y) * p.width + x) * 3], 3);
            if (bpp == 4) {
                // Makes a codec that reads the unused byte give visibly wrong output; the fixed
                // seed keeps runs identical.
                dst[3] = static_cast<std::uint8_t>(noise());
            }
        }
    }
    return out;
}

Picture readPicture(const Dib& dib) {
    const win::BITMAPINFOHEADER& h = dib.header;
    Picture p{h.biWidth, std::abs(h.biHeight), {}};
    EXPECT_EQ(h.biCompression, win::BI_RGB);
    const auto stride = win::dibStride(h.biWidth, h.biBitCount);
    if (!stride || (h.biBitCount != 24 && h.biBitCount != 32) ||
        dib.bits.size() < *stride * p.height) {
        ADD_FAILURE() << "not a readable 24- or 32-bit bitmap";
        // The picture has its size but no pixels, which compare() reports as a failure too.
        return p;
    }
    const int bpp = h.biBitCount / 8;
    p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
        const int stored = h.biHeight < 0 ? y : p.height - 1 - y;
        for (int x = 0; x < p.width; ++x) {
            std::memcpy(&p.bgr[(static_cast<std::size_t>(y) * p.width + x) * 3],
                        &dib.bits[stored * *stride + static_cast<std::size_t>(x) * bpp], 3);
        }
    }
    return p;
}

ErrorStats compare(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.bgr.size() != b.bgr.size() || a.bgr.empty()) {
        ADD_FAILURE() << "pictures differ in size";
        // Huge errors, so a caller's own limits fail as well.
        return {1e9, 255};
    }
    ErrorStats s;
    double sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) {
        const int d = std::abs(a.bgr[i] - b.bgr[i]);
        sum += d;
        s.max = std::max(s.max, d);
    }
    s.mean = sum / static_cast<double>(a.bgr.size());
    return s;
}

std::optional<Dib> decode(vcm::HIC codec, const win::BITMAPINFO& in, const Bytes& data,
                          const win::BITMAPINFO* out) {
    // The length of data is not passed on. The codec knows only the header's biSizeImage, which
    // therefore must not exceed the buffer.
    return take(vcm::ICImageDecompress(codec, 0, &in, data.data(), out));
}

std::optional<Dib> encode(vcm::HIC codec, const Picture& p, win::LONG quality) {
    const win::BITMAPINFO in = rgbFormat(p.width, p.height, 24);
    const Bytes bits = storePicture(p, p.height, 24);
    return take(vcm::ICImageCompress(codec, 0, &in, bits.data(), nullptr, quality, nullptr));
}

} // namespace vcmtest
