// Opening and closing codecs, the rights each mode gives, and the inputs every call refuses.

#include "VcmTestSupport.h"
#include "platform/win/Dib.h"
#include "platform/win/GlobalMemory.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace vcmtest;
using vcm::HIC;

// One row of the open table. Both strings go through code(), which reads exactly four characters,
// so a row needs a literal with at least four bytes; "YUY " spells out its blank for that reason.
struct OpenCase {
    const char* type;
    const char* handler;
    win::UINT mode;
    bool opens;
};

// Every row runs the same open call, and the table holds the rules. Letter case does not matter in
// type or handler, YUYV opens as well as YUY2, and a known handler under a type other than VIDC is
// refused. Modes 0 and 6 are refused even for a codec that opens with other modes.
TEST(VcmOpen, TypeAndHandlerDecideWhetherACodecOpens) {
    const OpenCase cases[] = {
        {"VIDC", "YUY2", vcm::ICMODE_DECOMPRESS, true},
        {"vidc", "yuy2", vcm::ICMODE_FASTDECOMPRESS, true},
        {"VIDC", "YUYV", vcm::ICMODE_COMPRESS, true},
        {"VIDC", "yuyv", vcm::ICMODE_QUERY, true},
        {"VIDC", "MJPG", vcm::ICMODE_FASTCOMPRESS, true},
        {"vidc", "mjpg", vcm::ICMODE_DECOMPRESS, true},
        {"VIDC", "XVID", vcm::ICMODE_DECOMPRESS, false},
        {"VIDC", "YUY ", vcm::ICMODE_DECOMPRESS, false},
        {"VIDC", "\0\0\0\0", vcm::ICMODE_DECOMPRESS, false},
        {"vids", "MJPG", vcm::ICMODE_DECOMPRESS, false},
        {"AUDC", "YUY2", vcm::ICMODE_DECOMPRESS, false},
        {"VIDC", "MJPG", 0, false},
        {"VIDC", "MJPG", 6, false},
    };
    // Expectations rather than assertions are used in the loop, so one wrong row is reported and
    // the rest still run.
    for (const OpenCase& c : cases) {
        HIC h = vcm::ICOpen(code(c.type), code(c.handler), c.mode);
        EXPECT_EQ(h != nullptr, c.opens) << c.type << "/" << c.handler << " mode " << c.mode;
        // The close depends on the handle and not on the expected result, so a codec that opens
        // against the table is still closed. A null handle must skip it, since closing null gives
        // ICERR_BADHANDLE.
        if (h) {
            EXPECT_EQ(vcm::ICClose(h), vcm::ICERR_OK);
        }
    }
}

// A handle is good for one close. Nothing is opened between the two closes, so the second cannot
// match a newer codec that was given the same handle value.
TEST(VcmOpen, CloseKnowsOnlyOpenHandles) {
    HIC h = vcm::ICOpen(vcm::ICTYPE_VIDEO, win::FourCC("MJPG"), vcm::ICMODE_DECOMPRESS);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vcm::ICClose(h), vcm::ICERR_OK);
    EXPECT_EQ(vcm::ICClose(h), vcm::ICERR_BADHANDLE);
    EXPECT_EQ(vcm::ICClose(nullptr), vcm::ICERR_BADHANDLE);
    // A non-null address that ICOpen never returned. ICClose has to answer from what it knows to
    // be open, because reading this int as a codec would be undefined.
    int notACodec = 0;
    EXPECT_EQ(vcm::ICClose(reinterpret_cast<HIC>(&notACodec)), vcm::ICERR_BADHANDLE);
}

// Closes a decoder and an encoder of each format, then uses the stale handles with real formats
// and buffers. Null results alone would not show that the freed memory was left alone, which is
// why the sanitizer matters here.
TEST(VcmOpen, ClosedHandleIsRefusedWithoutBeingTouched) {
    const Picture p = smoothPicture(16, 8);
    const win::BITMAPINFO rgb = rgbFormat(16, 8, 24);
    // A positive height stores the rows bottom-up. Each row is 16 * 3 = 48 bytes, already a
    // multiple of four, so the buffer is 384 bytes without padding.
    const Bytes bits = storePicture(p, 8, 24);
    // YUY2 takes two bytes a pixel, so 16 by 8 gives 256 bytes, and the buffer below has just that
    // length. For the YUY2 decoder the closed handle is then the only thing wrong with the call.
    const win::BITMAPINFO yuy2 = codedFormat("YUY2", 16, 8, 16 * 8 * 2);
    const Bytes yuy2Bits(16 * 8 * 2, 128);
    for (const char* handler : {"YUY2", "MJPG"}) {
        // Both codecs are open at once before either is closed, so the two handles are distinct.
        HIC dec = vcm::ICOpen(vcm::ICTYPE_VIDEO, code(handler), vcm::ICMODE_DECOMPRESS);
        HIC enc = vcm::ICOpen(vcm::ICTYPE_VIDEO, code(handler), vcm::ICMODE_COMPRESS);
        ASSERT_NE(dec, nullptr);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(vcm::ICClose(dec), vcm::ICERR_OK);
        ASSERT_EQ(vcm::ICClose(enc), vcm::ICERR_OK);
        // AddressSanitizer reports any look inside the freed codecs.
        EXPECT_EQ(vcm::ICImageDecompress(dec, 0, &yuy2, yuy2Bits.data(), nullptr), nullptr);
        EXPECT_EQ(vcm::ICImageCompress(enc, 0, &rgb, bits.data(), nullptr, 0, nullptr), nullptr);
    }
}

// What a handle opened in one mode must manage: decompresses and compresses tell whether decode()
// and encode() have to return a result.
struct ModeCase {
    win::UINT mode;
    bool decompresses;
    bool compresses;
};

// Opening and working are separate rights. ICMODE_QUERY and ICMODE_DRAW yield a handle that closes
// normally, yet it may neither decode nor encode; the other four modes allow exactly one
// direction.
TEST(VcmOpen, ModeDecidesWhichDirectionWorks) {
    const ModeCase cases[] = {
        {vcm::ICMODE_DECOMPRESS, true, false}, {vcm::ICMODE_FASTDECOMPRESS, true, false},
        {vcm::ICMODE_COMPRESS, false, true},   {vcm::ICMODE_FASTCOMPRESS, false, true},
        {vcm::ICMODE_QUERY, false, false},     {vcm::ICMODE_DRAW, false, false},
    };
    const Picture p = smoothPicture(32, 16);
    for (const char* handler : {"YUY2", "MJPG"}) {
        // A frame of the codec's format to decode, made by a compressor.
        OpenCodec maker(handler, vcm::ICMODE_COMPRESS);
        // The frame comes from a separate compressor because most handles under test cannot
        // encode, and a decode attempt needs sound input for its failure to be due to the mode.
        const auto frame = encode(maker.get(), p);
        ASSERT_TRUE(frame) << handler;
        // The header is the one the encoder wrote, so its size field matches the frame's data; the
        // colour table stays zeroed.
        const win::BITMAPINFO in{frame->header, {}};
        for (const ModeCase& c : cases) {
            HIC h = vcm::ICOpen(vcm::ICTYPE_VIDEO, code(handler), c.mode);
            ASSERT_NE(h, nullptr) << handler << " mode " << c.mode;
            // decode() and encode() return an empty optional for a null result, so has_value() is
            // the whole answer. On success take() has also checked the block's layout and freed
            // it.
            EXPECT_EQ(decode(h, in, frame->bits).has_value(), c.decompresses)
                << handler << " mode " << c.mode;
            EXPECT_EQ(encode(h, p).has_value(), c.compresses) << handler << " mode " << c.mode;
            EXPECT_EQ(vcm::ICClose(h), vcm::ICERR_OK);
        }
    }
}

// One change to a valid decode call that must make it fail.
struct BadDecode {
    const char* what;
    const char* handler;
    // Both formats arrive valid. The output format is passed to the codec only if the function
    // sets useOut; otherwise the call gets null and the codec picks its own output. A case that
    // changes out must therefore set the flag, or its change is never seen.
    void (*spoil)(win::BITMAPINFO& in, win::BITMAPINFO& out, bool& useOut);
};

// Each case first proves that the untouched call works and then makes one change, so a refusal can
// be put down to that change alone. Refusing also means leaving no global memory block behind.
TEST(VcmDecompress, RefusesFormatsItCannotHonour) {
    const BadDecode cases[] = {
        {"MJPG data to YUY2", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             // Only the header changes and the data is still YUY2, so the refusal has to come from
             // the declared format.
             in.bmiHeader.biCompression = win::FourCC("MJPG");
         }},
        {"YUY2 data to MJPG", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             in.bmiHeader.biCompression = win::FourCC("YUY2");
         }},
        {"RGB data", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             in.bmiHeader.biCompression = win::BI_RGB;
         }},
        {"short header", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biSize = 12; }},
        {"no data size", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biSizeImage = 0; }},
        {"no data size", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biSizeImage = 0; }},
        {"data size one short of the rows", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biSizeImage -= 1; }},
        {"odd width", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biWidth = 31; }},
        {"zero width", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biWidth = 0; }},
        {"negative width", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biWidth = -32; }},
        {"zero height", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biHeight = 0; }},
        {"width over the cap", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             // Adding 2 keeps the parity of the cap, so with an even cap the odd-width rule is not
             // what refuses this row.
             in.bmiHeader.biWidth = win::MaxDibDimension + 2;
         }},
        {"height over the cap", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             // A negative height means top-down rows, and as a signed number it lies below the
             // cap. Only a check on the magnitude catches it.
             in.bmiHeader.biHeight = -(win::MaxDibDimension + 1);
         }},
        {"most negative height", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             // This value has no positive counterpart in its type, so negating it to get a row
             // count overflows. It must be refused before any such step.
             in.bmiHeader.biHeight = std::numeric_limits<win::LONG>::min();
         }},
        {"output of the most negative height", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // The same overflow on the output side, which reaches the codec only because the flag
             // is set.
             out.bmiHeader.biHeight = std::numeric_limits<win::LONG>::min();
             use = true;
         }},
        {"JPEG taller than the header says", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biHeight = 15; }},
        {"JPEG narrower than the header says", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biWidth = 34; }},
        {"16-bit output", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // The tests decode to 24 and 32 bits only; other depths, here 16 and below 8, are
             // refused rather than converted.
             out.bmiHeader.biBitCount = 16;
             use = true;
         }},
        {"8-bit output", "MJPG",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             out.bmiHeader.biBitCount = 8;
             use = true;
         }},
        {"bit-field output", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // The depth stays at a supported 24 bits, so the compression field alone has to cause
             // the refusal.
             out.bmiHeader.biCompression = win::BI_BITFIELDS;
             use = true;
         }},
        {"output of another width", "MJPG",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // The frame is 32 pixels wide. A decoder that scaled or cropped would accept 30, and
             // this one must not.
             out.bmiHeader.biWidth = 30;
             use = true;
         }},
        {"output of another height", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // The magnitude 17 is compared with the frame's 16 rows, so the row count has to
             // match in a top-down output too.
             out.bmiHeader.biHeight = -17;
             use = true;
         }},
    };
    // At 32 by 16 a YUY2 row takes 64 bytes and the frame 1024, so the case that takes one byte
    // off the data size leaves 1023.
    const Picture p = smoothPicture(32, 16);
    for (const BadDecode& c : cases) {
        const win::FOURCC handler = code(c.handler);
        HIC enc = vcm::ICOpen(vcm::ICTYPE_VIDEO, handler, vcm::ICMODE_COMPRESS);
        HIC dec = vcm::ICOpen(vcm::ICTYPE_VIDEO, handler, vcm::ICMODE_DECOMPRESS);
        // Codecs, frame and formats are made afresh for each case, so no change carries over into
        // the next one.
        const auto frame = encode(enc, p);
        ASSERT_TRUE(frame);
        win::BITMAPINFO in{frame->header, {}};
        win::BITMAPINFO out = rgbFormat(32, 16, 24);
        // The output format is passed here even for cases that later use null, which shows that it
        // too was valid before the change.
        ASSERT_TRUE(decode(dec, in, frame->bits, &out)) << "the unspoilt call works";
        bool useOut = false;
        c.spoil(in, out, useOut);
        // Counted after take() has freed the result of the good call, so a difference later on can
        // only come from the refused call.
        const std::size_t blocks = win::GlobalBlockCount();
        // Called directly and not through decode(), since the raw handle must be null and take()
        // would free a block that the count below is meant to notice.
        EXPECT_EQ(vcm::ICImageDecompress(dec, 0, &in, frame->bits.data(), useOut ? &out : nullptr),
                  nullptr)
            << c.handler << ": " << c.what;
        EXPECT_EQ(win::GlobalBlockCount(), blocks);
        vcm::ICClose(dec);
        vcm::ICClose(enc);
    }
}

// The first call is the baseline that works; each later one replaces a single argument with null.
// The output format may be null, as the baseline shows, but codec, input format and data may not.
TEST(VcmDecompress, RefusesMissingArguments) {
    OpenCodec dec("YUY2", vcm::ICMODE_DECOMPRESS);
    // 4 * 2 pixels at two bytes each make the 16 bytes declared here and held in the buffer.
    const win::BITMAPINFO in = codedFormat("YUY2", 4, 2, 16);
    const Bytes bits(16, 128);
    EXPECT_NE(vcm::ICImageDecompress(dec.get(), 0, &in, bits.data(), nullptr), nullptr);
    EXPECT_EQ(vcm::ICImageDecompress(dec.get(), 0, nullptr, bits.data(), nullptr), nullptr);
    EXPECT_EQ(vcm::ICImageDecompress(dec.get(), 0, &in, nullptr, nullptr), nullptr);
    EXPECT_EQ(vcm::ICImageDecompress(nullptr, 0, &in, bits.data(), nullptr), nullptr);
}

// ICDecompress reports a code where ICImageDecompress only returns null, so this test can tell the
// reasons apart: a bad handle, a missing argument, a format mismatch and data that is too short.
TEST(VcmDecompress, DecodeIntoPixelsNamesWhatWasWrong) {
    OpenCodec dec("YUY2", vcm::ICMODE_DECOMPRESS);
    OpenCodec enc("YUY2", vcm::ICMODE_COMPRESS);
    const win::BITMAPINFO in = codedFormat("YUY2", 4, 2, 16);
    const win::BITMAPINFO out = rgbFormat(4, 2, 32);
    const win::BITMAPINFO wrongSize = rgbFormat(6, 2, 32);
    const win::BITMAPINFO coded = codedFormat("MJPG", 4, 2, 16);
    const Bytes bits(16, 128);
    // Two rows of four pixels at four bytes each, the exact size of the output format.
    Bytes pixels(32);
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &in, bits.data(), &out, pixels.data()),
              vcm::ICERR_OK);
    EXPECT_EQ(vcm::ICDecompress(nullptr, 0, &in, bits.data(), &out, pixels.data()),
              vcm::ICERR_BADHANDLE);
    // A compressor's handle is open, but it counts as a bad handle for this direction, the same
    // answer as for null.
    EXPECT_EQ(vcm::ICDecompress(enc.get(), 0, &in, bits.data(), &out, pixels.data()),
              vcm::ICERR_BADHANDLE);
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &in, bits.data(), nullptr, pixels.data()),
              vcm::ICERR_BADPARAM);
    // Without pixels only the checks run.
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &in, bits.data(), &out, nullptr), vcm::ICERR_OK);
    win::BITMAPINFO shortIn = in;
    // One byte less than the 16 the rows need. The format itself is acceptable, so the code is
    // ICERR_ERROR and not ICERR_BADFORMAT, and it comes back although no pixels were passed: the
    // length is among the checks of a dry run.
    shortIn.bmiHeader.biSizeImage = 15;
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &shortIn, bits.data(), &out, nullptr),
              vcm::ICERR_ERROR);
    // Null data is an error here because pixels are wanted.
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &in, nullptr, &out, pixels.data()),
              vcm::ICERR_BADPARAM);
    // The three format errors are an output of another size, an input of another codec and an
    // output that is not RGB. All share one code.
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &in, bits.data(), &wrongSize, pixels.data()),
              vcm::ICERR_BADFORMAT);
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &coded, bits.data(), &out, pixels.data()),
              vcm::ICERR_BADFORMAT);
    EXPECT_EQ(vcm::ICDecompress(dec.get(), 0, &in, bits.data(), &coded, pixels.data()),
              vcm::ICERR_BADFORMAT);
}

// The compressing counterpart of BadDecode: in is now the RGB picture and out the coded format. As
// there, out is used only when the function sets useOut.
struct BadCompress {
    const char* what;
    const char* handler;
    void (*spoil)(win::BITMAPINFO& in, win::BITMAPINFO& out, bool& useOut);
};

// Works like the decoding table, with one more rule: a refused call must not write to the caller's
// size variable.
TEST(VcmCompress, RefusesFormatsItCannotHonour) {
    const BadCompress cases[] = {
        {"16-bit input", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biBitCount = 16; }},
        {"8-bit input", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biBitCount = 8; }},
        {"bit-field input", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             in.bmiHeader.biCompression = win::BI_BITFIELDS;
         }},
        {"compressed input", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             in.bmiHeader.biCompression = win::FourCC("YUY2");
         }},
        {"size image short of the rows", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             // A 24-bit row of 32 pixels is 96 bytes and 16 rows are 1536, so this declares 1535,
             // one byte too few.
             in.bmiHeader.biSizeImage = 32 * 3 * 16 - 1;
         }},
        {"odd width", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biWidth = 31; }},
        {"zero height", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) { in.bmiHeader.biHeight = 0; }},
        {"width over the cap", "MJPG",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             in.bmiHeader.biWidth = win::MaxDibDimension + 1;
         }},
        {"most negative height", "YUY2",
         [](win::BITMAPINFO& in, win::BITMAPINFO&, bool&) {
             in.bmiHeader.biHeight = std::numeric_limits<win::LONG>::min();
         }},
        {"output of the most negative height", "MJPG",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // The input stays valid, so the codec must check the height of the requested output
             // as well before working with its magnitude.
             out.bmiHeader.biHeight = std::numeric_limits<win::LONG>::min();
             use = true;
         }},
        {"output of another codec", "MJPG",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             out.bmiHeader.biCompression = win::FourCC("YUY2");
             use = true;
         }},
        {"output of another codec", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             out.bmiHeader.biCompression = win::FourCC("MJPG");
             use = true;
         }},
        {"RGB output", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             out.bmiHeader.biCompression = win::BI_RGB;
             use = true;
         }},
        {"output of another width", "MJPG",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             // Only the requested output differs from the 32-pixel input, so the codec has to
             // compare the two formats and not just check each alone.
             out.bmiHeader.biWidth = 34;
             use = true;
         }},
        {"output of another height", "YUY2",
         [](win::BITMAPINFO&, win::BITMAPINFO& out, bool& use) {
             out.bmiHeader.biHeight = 8;
             use = true;
         }},
    };
    const Picture p = smoothPicture(32, 16);
    // Shared by all cases, which is fine because they change only headers. The positive height
    // gives bottom-up rows, matching the input format built in the loop.
    const Bytes bits = storePicture(p, 16, 24);
    for (const BadCompress& c : cases) {
        OpenCodec enc(c.handler, vcm::ICMODE_COMPRESS);
        win::BITMAPINFO in = rgbFormat(32, 16, 24);
        // The data size is left at 0, and the good call below shows that a compressor accepts that
        // in a requested output.
        win::BITMAPINFO out = codedFormat(c.handler, 32, 16, 0);
        // take() frees the compressed block at once, so it is gone before the blocks are counted.
        ASSERT_TRUE(take(vcm::ICImageCompress(enc.get(), 0, &in, bits.data(), &out, 0, nullptr)))
            << "the unspoilt call works";
        bool useOut = false;
        c.spoil(in, out, useOut);
        const std::size_t blocks = win::GlobalBlockCount();
        // No real size is negative, so the value still being -5 afterwards proves that nothing was
        // written.
        win::LONG size = -5;
        EXPECT_EQ(
            vcm::ICImageCompress(enc.get(), 0, &in, bits.data(), useOut ? &out : nullptr, 0, &size),
            nullptr)
            << c.handler << ": " << c.what;
        EXPECT_EQ(size, -5) << "size left alone on failure";
        EXPECT_EQ(win::GlobalBlockCount(), blocks);
    }
}

} // namespace
