// YUY2 against a floating-point BT.601 reference, its round trips, and ffmpeg's reading of it.

#include "VcmTestSupport.h"
#include "support/ExternalTool.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using namespace vcmtest;

// Limited-range BT.601 to R G B, unrounded.
std::array<double, 3> referenceRgb(int y, int u, int v) {
    // The weights of red, green and blue in luma. They sum to 1, which is what makes greys come
    // out with neutral chroma.
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    // Stretches luma 16..235 onto 0..255: 16 gives 0 and 235 gives 255. Chroma spans 224 steps
    // centred on 128, so u and v of 128 add no colour.
    const double l = (y - 16) * 255.0 / 219.0;
    const double cb = (u - 128) * 255.0 / 224.0;
    const double cr = (v - 128) * 255.0 / 224.0;
    const double r = l + 2 * (1 - kr) * cr;
    const double b = l + 2 * (1 - kb) * cb;
    // Green has no term of its own in the data. It is solved from l = kr * r + kg * g + kb * b
    // once red and blue are known.
    return {r, (l - kr * r - kb * b) / kg, b};
}

bool inGamut(int y, int u, int v) {
    const auto rgb = referenceRgb(y, u, v);
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= 0 && c <= 255; });
}

Bytes randomInGamutYuy2(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * height * 2);
    while (out.size() < out.capacity()) {
        const int y0 = luma(rng), y1 = luma(rng), u = chroma(rng), v = chroma(rng);
        // Two pixels share one u and v, so both lumas must be valid with them; otherwise all four
        // values are drawn again.
        if (inGamut(y0, u, v) && inGamut(y1, u, v)) {
            // Byte order of a YUY2 pair: first luma, u, second luma, v.
            out.insert(out.end(),
                       {std::uint8_t(y0), std::uint8_t(u), std::uint8_t(y1), std::uint8_t(v)});
        }
    }
    return out;
}

Dib yuy2Frame(int width, int height, const Bytes& data) {
    // The declared size comes from the data itself, so header and bytes cannot disagree.
    return {codedFormat("YUY2", width, height, static_cast<win::DWORD>(data.size())).bmiHeader,
            data};
}

std::optional<Dib> decodeYuy2(const Dib& frame, const win::BITMAPINFO* out = nullptr) {
    // A fresh codec for each call, so no state can pass from one frame to the next.
    OpenCodec dec("YUY2", vcm::ICMODE_FASTDECOMPRESS);
    return decode(dec.get(), win::BITMAPINFO{frame.header, {}}, frame.bits, out);
}

std::optional<Dib> encodeYuy2(const Picture& p) {
    OpenCodec enc("YUY2", vcm::ICMODE_FASTCOMPRESS);
    return encode(enc.get(), p);
}

// Widths around the converters' inner runs of pixels: the narrowest, one short run, and
// full runs followed by a partial one.
constexpr int ReferenceWidths[] = {2, 254, 650};

// Decodes random bytes and compares every channel with the unrounded formula. The seed is fixed,
// so a failure repeats.
TEST(VcmYuy2, DecodeFollowsBt601LimitedRange) {
    for (const int w : ReferenceWidths) {
        // Every byte value, out-of-range luma and chroma included, so clamping is exercised.
        const int h = 16;
        Bytes data(static_cast<std::size_t>(w) * h * 2);
        std::mt19937 rng(3);
        std::generate(data.begin(), data.end(), [&] { return std::uint8_t(rng()); });
        const auto dib = decodeYuy2(yuy2Frame(w, h, data));
        ASSERT_TRUE(dib);
        const Picture p = readPicture(*dib);
        int worst = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
            // Pixel i lies in pair i / 2, and its luma is byte 0 or 2 of that pair. Pixel 5 is in
            // pair 2, bytes 8 to 11, with its luma at byte 10. Counting across rows works because
            // the widths are even, so no pair straddles two rows.
            const std::uint8_t* q = &data[(i / 2) * 4];
            const auto ref = referenceRgb(q[(i % 2) * 2], q[1], q[3]);
            for (int c = 0; c < 3; ++c) {
                // The reference is ordered R G B and the picture B G R, hence 2 - c. Results
                // outside 0..255 are expected to saturate and not wrap.
                const double expected = std::clamp(std::round(ref[2 - c]), 0.0, 255.0);
                worst = std::max(worst, int(std::abs(p.bgr[i * 3 + c] - expected)));
            }
        }
        // One step of slack lets the converter's arithmetic round differently from the
        // floating-point reference.
        EXPECT_LE(worst, 1) << "channel error against the reference, width " << w;
    }
}

// Limited-range BT.601 from R G B, unrounded: luma, then chroma of the given colour.
std::array<double, 3> referenceYuv(double r, double g, double b) {
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    // Luma is the weighted sum, and chroma is blue or red minus luma, scaled to fill its range.
    // Pure blue gives l = 29.07 and a difference of 225.93, which scales to 112 and so to u = 240.
    const double l = kr * r + kg * g + kb * b;
    return {16 + l * 219.0 / 255.0, 128 + (b - l) / (2 * (1 - kb)) * 224.0 / 255.0,
            128 + (r - l) / (2 * (1 - kr)) * 224.0 / 255.0};
}

// Random pixels make the two colours of a pair differ, which tests how chroma is combined and not
// just the matrix.
TEST(VcmYuy2, EncodeFollowsBt601LimitedRange) {
    for (const int w : ReferenceWidths) {
        const int h = 16;
        Picture p{w, h, Bytes(static_cast<std::size_t>(w) * h * 3)};
        std::mt19937 rng(8);
        std::generate(p.bgr.begin(), p.bgr.end(), [&] { return std::uint8_t(rng()); });
        const auto frame = encodeYuy2(p);
        ASSERT_TRUE(frame);
        double worst = 0;
        // A pair is 6 bytes in the picture and 4 in the frame. Both are walked from the top
        // although encode() passes the bitmap bottom-up, so a frame with its rows upside down
        // fails here too.
        for (std::size_t pair = 0; pair < static_cast<std::size_t>(w) * h / 2; ++pair) {
            const std::uint8_t* a = &p.bgr[pair * 6];
            const std::uint8_t* b = a + 3;
            const std::uint8_t* q = &frame->bits[pair * 4];
            // Pixels are stored B G R, so index 2 is red.
            const auto ya = referenceYuv(a[2], a[1], a[0]);
            const auto yb = referenceYuv(b[2], b[1], b[0]);
            // Chroma of the pair's mean colour.
            const auto mean =
                referenceYuv((a[2] + b[2]) / 2.0, (a[1] + b[1]) / 2.0, (a[0] + b[0]) / 2.0);
            worst = std::max({worst, std::abs(q[0] - ya[0]), std::abs(q[2] - yb[0]),
                              std::abs(q[1] - mean[1]), std::abs(q[3] - mean[2])});
        }
        // Rounding to the nearest integer is off by at most 0.5; the remaining 0.01 is tolerance.
        // Truncating, or averaging chroma that was already rounded, could exceed it.
        EXPECT_LE(worst, 0.51) << "rounding is the only error, width " << w;
    }
}

// Every grey level fills one whole pair, so averaging chroma changes nothing and the exact bytes
// can be predicted.
TEST(VcmYuy2, EncodesGreysOntoTheLumaRange) {
    Picture greys{512, 1, Bytes(512 * 3)};
    for (int i = 0; i < 512; ++i) {
        std::fill_n(&greys.bgr[i * 3], 3, std::uint8_t(i / 2));
    }
    const auto frame = encodeYuy2(greys);
    ASSERT_TRUE(frame);
    for (int g = 0; g < 256; ++g) {
        const std::uint8_t* q = &frame->bits[g * 4];
        // Black gives 16, white 235, and grey 128 gives 16 + 110 = 126.
        const int luma = 16 + int(std::lround(g * 219.0 / 255.0));
        EXPECT_EQ(q[0], luma) << "grey " << g;
        EXPECT_EQ(q[2], luma) << "grey " << g;
        EXPECT_EQ(q[1], 128) << "grey " << g;
        EXPECT_EQ(q[3], 128) << "grey " << g;
    }
}

class VcmYuy2RoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

// Without clamping, the decoded RGB must keep enough precision for the encoder to find the same
// bytes again, even though both steps round. Any bias in either converter shows up as a changed
// byte.
TEST_P(VcmYuy2RoundTrip, InGamutFrameComesBackByteForByte) {
    const auto [w, h] = GetParam();
    const Bytes original = randomInGamutYuy2(w, h, 11);
    const auto rgb = decodeYuy2(yuy2Frame(w, h, original));
    ASSERT_TRUE(rgb);
    // readPicture() undoes the bitmap's row order and encodeYuy2() stores the picture again, so
    // the second encode does not depend on the layout the decoder chose.
    const auto again = encodeYuy2(readPicture(*rgb));
    ASSERT_TRUE(again);
    // Must stop the test on a mismatch, because std::mismatch below reads as many bytes from the
    // new frame as the original has.
    ASSERT_EQ(again->bits.size(), original.size());
    const auto diff = std::mismatch(original.begin(), original.end(), again->bits.begin());
    EXPECT_TRUE(diff.first == original.end())
        << "first difference at byte " << (diff.first - original.begin());
}

// Starts from RGB instead. With both pixels of a pair equal, sharing chroma loses nothing, so what
// remains is the rounding to 8-bit luma and chroma.
TEST_P(VcmYuy2RoundTrip, PairsOfOneColourComeBackWithinTwo) {
    const auto [w, h] = GetParam();
    // Each pair a different colour, spread over the whole colour cube.
    Picture p{w, h, Bytes(static_cast<std::size_t>(w) * h * 3)};
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        // Multiplying by a large odd constant scatters consecutive pair numbers, and the top 24 of
        // the low 32 bits become the colour. Pair 1 gives 0x9E3779: blue 0x79, green 0x37, red
        // 0x9E.
        const std::uint32_t colour = static_cast<std::uint32_t>((i / 2) * 2654435761u) >> 8;
        p.bgr[i * 3] = std::uint8_t(colour);
        p.bgr[i * 3 + 1] = std::uint8_t(colour >> 8);
        p.bgr[i * 3 + 2] = std::uint8_t(colour >> 16);
    }
    const auto frame = encodeYuy2(p);
    ASSERT_TRUE(frame);
    const auto back = decodeYuy2(*frame);
    ASSERT_TRUE(back);
    const ErrorStats e = compare(p, readPicture(*back));
    // Recorded before the limits are checked, so the measured values are in the report even when
    // the test fails.
    RecordProperty("mean_error", std::to_string(e.mean));
    RecordProperty("max_error", e.max);
    // Over all 2^24 colours the worst channel error is 2; these frames measure mean 0.40.
    EXPECT_LE(e.max, 2);
    EXPECT_LT(e.mean, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VcmYuy2RoundTrip,
                         ::testing::Values(std::pair{160, 120}, std::pair{1280, 720}), SizeName());

// Decodes one frame with both the codec and ffmpeg, as a check that does not rest on the formulas
// written in this test.
TEST(VcmYuy2, FfmpegReadsTheFramesAlike) {
    // Chroma constant along each row, so that ffmpeg's chroma interpolation changes nothing
    // and only the colour matrix and the ranges are compared.
    const int w = 160, h = 120;
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
    Bytes data;
    for (int y = 0; y < h; ++y) {
        // One u and v for the whole row, while luma still varies from pixel to pixel.
        const auto u = std::uint8_t(chroma(rng)), v = std::uint8_t(chroma(rng));
        for (int x = 0; x < w; x += 2) {
            data.insert(data.end(), {std::uint8_t(luma(rng)), u, std::uint8_t(luma(rng)), v});
        }
    }
    const auto ours = decodeYuy2(yuy2Frame(w, h, data));
    ASSERT_TRUE(ours);

    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("frame.yuyv")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    // Closing flushes the buffered bytes, so ffmpeg finds the complete frame on disk.
    in.close();
    const QString out = dir.filePath(QStringLiteral("frame.bgr"));
    // Raw video carries no header, so pixel format and frame size must be given as arguments, and
    // the size text has to match w and h above.
    const auto r = testsupport::runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
         QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuyv422"), QStringLiteral("-s"), QStringLiteral("160x120"),
         QStringLiteral("-i"), in.fileName(), QStringLiteral("-sws_flags"),
         QStringLiteral("accurate_rnd+full_chroma_int+bitexact"), QStringLiteral("-f"),
         QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"),
         QStringLiteral("-y"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QByteArray bgr = result.readAll();
    // ffmpeg writes rows from the top without padding, 160 * 3 = 480 bytes each, which is just how
    // a Picture holds them. Output of any other length is reported by compare().
    const Picture theirs{w, h, Bytes(bgr.begin(), bgr.end())};

    // Both round the exact values; a full-range or swapped-chroma reading would be far off.
    const ErrorStats e = compare(readPicture(*ours), theirs);
    RecordProperty("mean_difference", std::to_string(e.mean));
    RecordProperty("max_difference", e.max);
    EXPECT_LE(e.max, 1);
    // A difference of one step is allowed but has to be rare: the mean limit lets about one
    // channel in twenty be off by one.
    EXPECT_LT(e.mean, 0.05);
}

} // namespace
