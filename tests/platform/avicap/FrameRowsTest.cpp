// The frame coder's fast row conversions against the plain per-pixel reference, in every build
// this processor runs; its YUY2 rows against the codec manager; and decoding into a picture
// that is already there.

#include "platform/dib/FrameRows.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/formats/Palette.h"
#include "platform/vcm/Vcm.h"
#include "platform/win/GlobalMemory.h"

#include <QImage>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

using namespace avicap;
using namespace dib;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Odd widths, widths around four-pixel groups and vector lengths, and one of a full HD row
// less one pixel.
constexpr int Widths[] = {1, 2, 3, 5, 7, 9, 15, 17, 31, 33, 63, 65, 161, 1919};

// Random pixels with runs of one colour among them, as pictures have; the fourth byte random
// too, since packing must ignore it.
std::vector<QRgb> randomPixels(int width, std::mt19937& rng) {
    std::vector<QRgb> pixels(static_cast<std::size_t>(width));
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        pixels[x] = x > 0 && rng() % 3 == 0 ? pixels[x - 1] : static_cast<QRgb>(rng());
    }
    if (width > 2) {
        pixels[1] = 0; // the colour a run-keeping loop might take as already looked up
    }
    return pixels;
}

Bytes randomBytes(std::size_t n, std::mt19937& rng) {
    Bytes bytes(n);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(rng());
    }
    return bytes;
}

std::vector<win::RGBQUAD> randomPalette(std::mt19937& rng) {
    std::vector<win::RGBQUAD> palette(200);
    for (auto& q : palette) {
        q = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
             static_cast<std::uint8_t>(rng()), 0};
    }
    return palette;
}

struct Direction {
    const char* name;
    int frameBytesPerPixel;
    // Packs pixels into a frame row, or unpacks a frame row (held in the bytes) into pixels.
    std::function<void(const FrameRows&, const std::vector<QRgb>&, Bytes&)> pack;
    std::function<void(const FrameRows&, const Bytes&, std::vector<QRgb>&)> unpack;
};

TEST(FrameRows, EveryBuildGivesTheReferenceBytes) {
    std::mt19937 rng(14);
    const PaletteIndex index(randomPalette(rng));
    std::vector<QRgb> table(256);
    for (auto& c : table) {
        c = static_cast<QRgb>(rng());
    }
    const Direction directions[] = {
        {"32-bit", 4,
         [](auto& r, auto& s, auto& d) { r.packRgb32(s.data(), int(s.size()), d.data()); },
         [](auto& r, auto& s, auto& d) { r.unpackRgb32(s.data(), int(d.size()), d.data()); }},
        {"24-bit", 3,
         [](auto& r, auto& s, auto& d) { r.packRgb24(s.data(), int(s.size()), d.data()); },
         [](auto& r, auto& s, auto& d) { r.unpackRgb24(s.data(), int(d.size()), d.data()); }},
        {"5-6-5", 2,
         [](auto& r, auto& s, auto& d) { r.packRgb565(s.data(), int(s.size()), d.data()); },
         [](auto& r, auto& s, auto& d) { r.unpackRgb565(s.data(), int(d.size()), d.data()); }},
        {"8-bit", 1,
         [&](auto& r, auto& s, auto& d) {
             r.packPalette8(s.data(), int(s.size()), index, d.data());
         },
         [&](auto& r, auto& s, auto& d) {
             r.unpackPalette8(s.data(), int(d.size()), table.data(), d.data());
         }},
        {"5-5-5", 2, nullptr,
         [](auto& r, auto& s, auto& d) { r.unpackRgb555(s.data(), int(d.size()), d.data()); }},
    };
    const FrameRows& reference = referenceFrameRows();
    const auto builds = runnableFrameRows();
    ASSERT_GE(builds.size(), 2u);
    for (const FrameRows* build : builds) {
        for (const Direction& dir : directions) {
            for (const int width : Widths) {
                SCOPED_TRACE(testing::Message()
                             << build->name << " " << dir.name << " width " << width);
                const auto w = static_cast<std::size_t>(width);
                // Buffers of exactly one row, so that the sanitizer sees a step outside it.
                const std::vector<QRgb> pixels = randomPixels(width, rng);
                Bytes expected(w * dir.frameBytesPerPixel), packed(expected.size());
                if (dir.pack) {
                    dir.pack(reference, pixels, expected);
                    dir.pack(*build, pixels, packed);
                    EXPECT_EQ(packed, expected);
                }

                const Bytes row = randomBytes(expected.size(), rng);
                std::vector<QRgb> expectedPixels(w), unpacked(w);
                dir.unpack(reference, row, expectedPixels);
                dir.unpack(*build, row, unpacked);
                EXPECT_EQ(unpacked, expectedPixels);
            }
        }
    }
}

// The plain reference itself, on the values where a wrong shift or mask shows.
TEST(FrameRows, ReferenceKeepsFullScaleAndByteOrder) {
    const FrameRows& r = referenceFrameRows();
    const std::vector<QRgb> pixels = {qRgb(0xFF, 0xFF, 0xFF), qRgb(0x12, 0x34, 0x56),
                                      qRgba(0, 0, 0, 0x80)};
    Bytes rgb24(9), rgb565(6);
    r.packRgb24(pixels.data(), 3, rgb24.data());
    r.packRgb565(pixels.data(), 3, rgb565.data());
    EXPECT_EQ(rgb24, (Bytes{0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0, 0, 0}));
    EXPECT_EQ(rgb565, (Bytes{0xFF, 0xFF, 0xAA, 0x11, 0, 0}));
    std::vector<QRgb> back(3);
    r.unpackRgb565(rgb565.data(), 3, back.data());
    EXPECT_EQ(back[0], qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(back[1], qRgb(0x10, 0x34, 0x52));
    EXPECT_EQ(back[2], qRgb(0, 0, 0));
    // 5-5-5: 0x7FFF white, 0x0C4A red 3, green 2, blue 10, the top bit ignored.
    const Bytes rgb555 = {0xFF, 0x7F, 0x4A, 0x8C};
    r.unpackRgb555(rgb555.data(), 2, back.data());
    EXPECT_EQ(back[0], qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(back[1], qRgb(0x18, 0x10, 0x52));
}

// A YUY2 format of any even width, below the scene's own sizes too.
VideoFormat yuy2Format(int width, int height) {
    VideoFormat f = makeVideoFormat(SceneFormat::Yuy2, 160, 120, {});
    f.header.biWidth = width;
    f.header.biHeight = height;
    f.header.biSizeImage = static_cast<win::DWORD>(width * height * 2);
    return f;
}

Bytes codecManagerYuy2(const QImage& picture) {
    win::BITMAPINFO in{};
    in.bmiHeader = {sizeof(win::BITMAPINFOHEADER),
                    picture.width(),
                    -picture.height(),
                    1,
                    32,
                    win::BI_RGB,
                    static_cast<win::DWORD>(picture.sizeInBytes()),
                    0,
                    0,
                    0,
                    0};
    const vcm::HIC codec = vcm::ICOpen(vcm::ICTYPE_VIDEO, FccYuy2, vcm::ICMODE_COMPRESS);
    const win::HGLOBAL h =
        vcm::ICImageCompress(codec, 0, &in, picture.constBits(), nullptr, 0, nullptr);
    vcm::ICClose(codec);
    Bytes out;
    if (const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(h))) {
        out.assign(base + sizeof(win::BITMAPINFOHEADER), base + win::GlobalSize(h));
        win::GlobalUnlock(h);
    }
    win::GlobalFree(h);
    return out;
}

TEST(FrameRows, Yuy2RowsMatchTheCodecManager) {
    std::mt19937 rng(2);
    FrameCoder coder;
    for (const int width : {2, 6, 34, 258, 1918}) {
        SCOPED_TRACE(width);
        QImage picture(width, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                picture.setPixel(x, y, static_cast<QRgb>(rng()) | 0xFF000000u);
            }
        }
        const VideoFormat format = yuy2Format(width, 3);
        const Bytes frame = coder.encode(picture, format, 75);
        EXPECT_EQ(frame, codecManagerYuy2(picture));

        // And back, against the codec's own 32-bit top-down decode.
        const Bytes random = randomBytes(frame.size(), rng);
        win::BITMAPINFO in{};
        in.bmiHeader = format.header;
        QImage expected(width, 3, QImage::Format_RGB32);
        win::BITMAPINFO out{};
        out.bmiHeader = {
            sizeof(win::BITMAPINFOHEADER), width, -3, 1, 32, win::BI_RGB, 0, 0, 0, 0, 0};
        const vcm::HIC codec = vcm::ICOpen(vcm::ICTYPE_VIDEO, FccYuy2, vcm::ICMODE_DECOMPRESS);
        ASSERT_EQ(vcm::ICDecompress(codec, 0, &in, random.data(), &out, expected.bits()),
                  vcm::ICERR_OK);
        vcm::ICClose(codec);
        EXPECT_EQ(coder.decode(random.data(), random.size(), format), expected);
    }
}

// MJPG shows damage only partway through its rows, so it alone decodes aside into a second
// picture and keeps two; every other kind writes over the one picture it is given.
TEST(FrameCoder, DecodesIntoThePictureItIsGivenUnlessOthersHoldIt) {
    FrameCoder coder;
    for (SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                             SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const VideoFormat format = makeVideoFormat(kind, 160, 120, defaultPalette());
        QImage red(160, 120, QImage::Format_RGB32);
        red.fill(qRgb(200, 0, 0));
        QImage blue = red;
        blue.fill(qRgb(0, 0, 200));
        const Bytes redFrame = coder.encode(red, format, 90);
        const Bytes blueFrame = coder.encode(blue, format, 90);
        const QImage decodedRed = coder.decode(redFrame.data(), redFrame.size(), format);
        const QImage decodedBlue = coder.decode(blueFrame.data(), blueFrame.size(), format);

        QImage picture;
        std::set<const uchar*> memories;
        for (int i = 0; i < 4; ++i) {
            const Bytes& frame = i % 2 ? blueFrame : redFrame;
            ASSERT_TRUE(coder.decode(frame.data(), frame.size(), format, picture));
            EXPECT_EQ(picture, i % 2 ? decodedBlue : decodedRed);
            memories.insert(picture.constBits());
        }
        EXPECT_EQ(memories.size(), kind == SceneFormat::Mjpg ? 2u : 1u)
            << "the pictures' own memory serves again";

        const QImage held = picture; // shared: must keep the blue picture
        ASSERT_TRUE(coder.decode(redFrame.data(), redFrame.size(), format, picture));
        EXPECT_EQ(picture, decodedRed);
        EXPECT_EQ(held, decodedBlue);

        // A frame that does not decode leaves the last picture standing, whole: one cut in its
        // header, one whose end is missing after all its rows (MJPG finds that out last).
        for (const std::size_t cut : {blueFrame.size() / 3, blueFrame.size() - 2}) {
            EXPECT_FALSE(coder.decode(blueFrame.data(), cut, format, picture)) << cut;
            EXPECT_EQ(picture, decodedRed) << cut;
        }
        EXPECT_FALSE(coder.decode(nullptr, 0, format, picture));
        EXPECT_EQ(picture, decodedRed);
    }
}

TEST(FrameCoder, EncodesIntoAFrameThatHeldALargerOne) {
    FrameCoder coder;
    QImage picture(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            picture.setPixel(x, y, qRgb(x, y, x ^ y));
        }
    }
    for (SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                             SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const VideoFormat format = makeVideoFormat(kind, 162, 120, defaultPalette());
        Bytes frame(1'000'000, 0x77);
        ASSERT_TRUE(coder.encode(picture, format, 90, frame));
        EXPECT_EQ(frame, coder.encode(picture, format, 90));
    }
    Bytes frame(100, 0x77);
    VideoFormat unknown = makeVideoFormat(SceneFormat::Mjpg, 160, 120, {});
    unknown.header.biCompression = win::FourCC("XVID");
    EXPECT_FALSE(coder.encode(picture, unknown, 90, frame));
    EXPECT_TRUE(frame.empty());
}

} // namespace
