// Both codecs: output depth and orientation of a decode, input depth and orientation of an
// encode, and the headers of what they return.

#include "VcmTestSupport.h"
#include "platform/win/Dib.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace vcmtest;

// One codec to run the whole suite with: the code it is opened by, and the bit count its encoded
// frames must carry in their header.
struct CodecCase {
    const char* handler;
    win::WORD codedBits;
};

// GoogleTest finds this by argument type and uses it in failure messages, which would otherwise
// show the raw bytes of the struct.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.handler; }

class VcmLayout : public ::testing::TestWithParam<CodecCase> {
protected:
    static constexpr int W = 18; // 54 bytes a row at 24 bits: two bytes of padding
    static constexpr int H = 10;

    // A function that returns a value cannot use ASSERT_TRUE, so a failed encode is reported here
    // and an empty Dib goes back to the caller, whose own checks then fail too.
    Dib encodedFrame() {
        const auto frame = encode(enc_.get(), picture_);
        EXPECT_TRUE(frame);
        return frame.value_or(Dib{});
    }

    const Picture picture_ = smoothPicture(W, H);
    // GoogleTest sets the parameter before it builds the fixture, so GetParam() may be used in
    // these initializers.
    OpenCodec enc_{GetParam().handler, vcm::ICMODE_COMPRESS};
    OpenCodec dec_{GetParam().handler, vcm::ICMODE_DECOMPRESS};
};

TEST_P(VcmLayout, DefaultDecodeIsPacked24BitBottomUp) {
    const Dib frame = encodedFrame();
    const auto dib = decode(dec_.get(), win::BITMAPINFO{frame.header, {}}, frame.bits);
    ASSERT_TRUE(dib);
    const win::BITMAPINFOHEADER& h = dib->header;
    EXPECT_EQ(h.biWidth, W);
    EXPECT_EQ(h.biHeight, H);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, win::BI_RGB);
    // A row of 18 pixels takes 54 bytes and is rounded up to a multiple of four, 56, so the image
    // is 560 bytes.
    EXPECT_EQ(h.biSizeImage, 56u * H);
    for (int y = 0; y < H; ++y) {
        // Bytes 54 and 55 of each row hold no pixel and must be zero, not leftover memory.
        EXPECT_EQ(dib->bits[y * 56 + 54], 0) << "padding of row " << y;
        EXPECT_EQ(dib->bits[y * 56 + 55], 0) << "padding of row " << y;
    }
}

TEST_P(VcmLayout, EveryOutputFormatHoldsTheSamePicture) {
    const Dib frame = encodedFrame();
    const win::BITMAPINFO in{frame.header, {}};
    const auto reference = decode(dec_.get(), in, frame.bits);
    ASSERT_TRUE(reference);
    // Reading into a Picture removes depth, padding and row order, so one expected picture serves
    // all four output formats below.
    const Picture expected = readPicture(*reference);
    for (win::WORD bits : {win::WORD{24}, win::WORD{32}}) {
        for (win::LONG height : {H, -H}) {
            const win::BITMAPINFO out = rgbFormat(W, height, bits);
            const auto dib = decode(dec_.get(), in, frame.bits, &out);
            ASSERT_TRUE(dib) << bits << " bits, height " << height;
            EXPECT_EQ(dib->header.biHeight, height);
            EXPECT_EQ(dib->header.biBitCount, bits);
            // The size uses the plain row count even when the height is negative: 56 * 10 = 560 at
            // 24 bits and 72 * 10 = 720 at 32 bits.
            EXPECT_EQ(dib->header.biSizeImage, *win::dibStride(W, bits) * H);
            EXPECT_EQ(readPicture(*dib).bgr, expected.bgr) << bits << " bits, height " << height;
            // Runs only for 32-bit output, where every fourth byte must be 255; at 24 bits the
            // condition ends the loop at once.
            for (std::size_t i = 3; bits == 32 && i < dib->bits.size(); i += 4) {
                ASSERT_EQ(dib->bits[i], 255) << "fourth byte of pixel " << i / 4;
            }
        }
    }
    // The first stored row is the top of the picture when top-down, the bottom otherwise.
    const win::BITMAPINFO topDown = rgbFormat(W, -H, 24);
    // readPicture would hide a mistake that it shares with the decoder about row order, so the
    // stored bytes are compared directly here.
    const auto flipped = decode(dec_.get(), in, frame.bits, &topDown);
    ASSERT_TRUE(flipped);
    // The reference is bottom-up, so its last 56 bytes are the top row of the picture. Only 54 of
    // them are compared, leaving out the padding.
    EXPECT_TRUE(
        std::equal(flipped->bits.begin(), flipped->bits.begin() + 54, reference->bits.end() - 56));
}

// Into the caller's pixels: the same bytes as the bitmap a handle brings, nothing written
// beyond the rows, and nothing at all when the frame is refused.
TEST_P(VcmLayout, DecodeIntoTheCallersPixelsGivesTheHandlesBytes) {
    const Dib frame = encodedFrame();
    const win::BITMAPINFO in{frame.header, {}};
    for (win::WORD bits : {win::WORD{24}, win::WORD{32}}) {
        for (win::LONG height : {H, -H}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, height " << height);
            const win::BITMAPINFO out = rgbFormat(W, height, bits);
            const auto expected = decode(dec_.get(), in, frame.bits, &out);
            ASSERT_TRUE(expected);
            // Eight extra bytes of a fixed pattern follow the image. A write past the last row
            // would change them.
            Bytes pixels(expected->bits.size() + 8, 0xA5);
            ASSERT_EQ(vcm::ICDecompress(dec_.get(), 0, &in, frame.bits.data(), &out, pixels.data()),
                      vcm::ICERR_OK);
            EXPECT_TRUE(std::equal(expected->bits.begin(), expected->bits.end(), pixels.begin()));
            EXPECT_TRUE(
                std::all_of(pixels.end() - 8, pixels.end(), [](auto b) { return b == 0xA5; }));
        }
    }
    win::BITMAPINFO shortIn = in;
    // The header now announces 3 bytes, too few for a frame, while the data itself is unchanged.
    // The refusal must therefore come from the announced size.
    shortIn.bmiHeader.biSizeImage = 3;
    const win::BITMAPINFO out = rgbFormat(W, H, 32);
    // The buffer is filled with the pattern before the refused call, so even a partly written row
    // would show.
    Bytes pixels(*win::dibStride(W, 32) * H, 0xA5);
    EXPECT_EQ(vcm::ICDecompress(dec_.get(), 0, &shortIn, frame.bits.data(), &out, pixels.data()),
              vcm::ICERR_ERROR);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](auto b) { return b == 0xA5; }));
}

TEST_P(VcmLayout, EveryInputFormatEncodesAlike) {
    const Dib expected = encodedFrame();
    for (win::WORD bits : {win::WORD{24}, win::WORD{32}}) {
        for (win::LONG height : {H, -H}) {
            const win::BITMAPINFO in = rgbFormat(W, height, bits);
            // The same picture is stored anew in each layout, so a codec that mixed up rows or
            // pixel widths would produce different coded bytes.
            const Bytes pixels = storePicture(picture_, height, bits);
            win::LONG size = 0;
            const auto frame =
                take(vcm::ICImageCompress(enc_.get(), 0, &in, pixels.data(), nullptr, 0, &size));
            ASSERT_TRUE(frame) << bits << " bits, height " << height;
            const win::BITMAPINFOHEADER& h = frame->header;
            EXPECT_EQ(h.biCompression, code(GetParam().handler));
            EXPECT_EQ(h.biBitCount, GetParam().codedBits);
            EXPECT_EQ(h.biWidth, W);
            EXPECT_EQ(h.biHeight, H) << "encoded frames have a positive height";
            // The size handed back through the pointer and the one in the header must agree, since
            // a caller may use either.
            EXPECT_EQ(win::LONG(h.biSizeImage), size);
            EXPECT_EQ(frame->bits, expected.bits) << bits << " bits, height " << height;
        }
    }
}

TEST_P(VcmLayout, EncodeTakesTheCodecsFormatAsOutput) {
    const win::BITMAPINFO in = rgbFormat(W, H, 24);
    const Bytes pixels = storePicture(picture_, H, 24);
    // The requested format has a negative height, yet the coded bytes must match those of an
    // encode with no format given. The size pointer is left null here as well.
    const win::BITMAPINFO out = codedFormat(GetParam().handler, W, -H, 0);
    const auto frame =
        take(vcm::ICImageCompress(enc_.get(), 0, &in, pixels.data(), &out, 0, nullptr));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bits, encodedFrame().bits);
}

// The last argument names each run after its codec, such as YUY2. GoogleTest allows only letters,
// digits and underscores in these names, which both codes satisfy.
INSTANTIATE_TEST_SUITE_P(Codecs, VcmLayout,
                         ::testing::Values(CodecCase{"YUY2", 16}, CodecCase{"MJPG", 24}),
                         [](const auto& param) { return std::string(param.param.handler); });

TEST(VcmYuyv, IsReadAsYuy2) {
    OpenCodec enc("YUYV", vcm::ICMODE_COMPRESS);
    // Opened by a lower-case code, so the lookup has to ignore case.
    OpenCodec dec("yuyv", vcm::ICMODE_DECOMPRESS);
    const Picture p = smoothPicture(16, 4);
    auto frame = encode(enc.get(), p);
    ASSERT_TRUE(frame);
    // The encoder answers to YUYV but labels its frames YUY2.
    EXPECT_EQ(frame->header.biCompression, win::FourCC("YUY2"));
    const auto asYuy2 = decode(dec.get(), win::BITMAPINFO{frame->header, {}}, frame->bits);
    // Only the label changes; the coded bytes stay the same. The YUY2 decode above has to come
    // first because this overwrites the header it uses.
    frame->header.biCompression = win::FourCC("YUYV");
    const auto asYuyv = decode(dec.get(), win::BITMAPINFO{frame->header, {}}, frame->bits);
    ASSERT_TRUE(asYuy2 && asYuyv);
    EXPECT_EQ(asYuyv->bits, asYuy2->bits);
}

} // namespace
