// MJPG: error of a round trip, the quality scale, frames without Huffman tables, and frames
// that ffmpeg reads.

#include "VcmTestSupport.h"
#include "support/ExternalTool.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using namespace vcmtest;

// Opens a codec of its own for each call, so no frame depends on an earlier one. Quality 0 asks
// for the codec's default.
std::optional<Dib> encodeMjpg(const Picture& p, win::LONG quality = 0) {
    OpenCodec enc("MJPG", vcm::ICMODE_FASTCOMPRESS);
    return encode(enc.get(), p, quality);
}

// The size announced in the frame's header must match its bits. A caller that changes the bits has
// to update biSizeImage before coming here.
std::optional<Dib> decodeMjpg(const Dib& frame) {
    OpenCodec dec("MJPG", vcm::ICMODE_FASTDECOMPRESS);
    return decode(dec.get(), win::BITMAPINFO{frame.header, {}}, frame.bits);
}

// The frame with every DHT segment cut out of its headers, as webcams send MJPG.
Bytes withoutHuffmanTables(const Bytes& jpeg) {
    // The first two bytes are the start marker, which has no length field, so they are copied
    // before the walk over the segments begins.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t pos = 2;
    // The walk stops at 0xDA, the start of scan, because the entropy-coded data after it is not
    // divided into segments with lengths. The size test keeps the marker and length reads inside
    // the frame.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        // The length is stored high byte first and counts its own two bytes but not the two of the
        // marker. Bytes 00 43 mean 67, so the next segment starts 69 bytes further on.
        const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
        if (jpeg[pos + 1] != 0xC4) {
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
        }
        pos += 2 + length;
    }
    // Everything from the start of scan on is copied unchanged, so only the tables differ between
    // the two frames.
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
}

class VcmMjpgRoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(VcmMjpgRoundTrip, SmoothPictureStaysClose) {
    const auto [w, h] = GetParam();
    const Picture p = smoothPicture(w, h);
    const auto frame = encodeMjpg(p);
    ASSERT_TRUE(frame);
    // At 160x120 the picture is 57600 bytes, so the frame must stay under 14400.
    EXPECT_LT(frame->bits.size(), p.bgr.size() / 4) << "a smooth picture compresses";
    const auto back = decodeMjpg(*frame);
    ASSERT_TRUE(back);
    const ErrorStats e = compare(p, readPicture(*back));
    RecordProperty("mean_error", std::to_string(e.mean));
    RecordProperty("max_error", e.max);
    // Measured at quality 85: mean 0.93, max 8 at 160x120; mean 0.59, max 5 at 1280x720.
    EXPECT_LT(e.mean, 1.25);
    // The limits lie a little above the measured values, leaving room for small rounding
    // differences while a real loss of quality still fails.
    EXPECT_LE(e.max, 12);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VcmMjpgRoundTrip,
                         ::testing::Values(std::pair{160, 120}, std::pair{1280, 720}), SizeName());

TEST(VcmMjpg, QualityScalesFromOneToTenThousand) {
    const Picture p = smoothPicture(160, 120);
    const auto byDefault = encodeMjpg(p, 0);
    ASSERT_TRUE(byDefault);
    // 8500 on this scale is the quality 85 of the measurements above, and it must give the same
    // bytes as asking for the default.
    for (win::LONG same : {vcm::ICQUALITY_DEFAULT, 8500}) {
        const auto frame = encodeMjpg(p, same);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bits, byDefault->bits) << "quality " << same << " is the default";
    }
    // The lowest real quality is 1, since 0 already means the default.
    const auto low = encodeMjpg(p, 1);
    const auto high = encodeMjpg(p, vcm::ICQUALITY_HIGH);
    ASSERT_TRUE(low && high);
    // The largest possible value must be cut to the top of the scale. Any scaling that overflowed
    // on it would give different bytes.
    const auto beyond = encodeMjpg(p, std::numeric_limits<win::LONG>::max());
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->bits, high->bits) << "quality above the scale is its top";
    EXPECT_LT(low->bits.size(), byDefault->bits.size());
    EXPECT_GT(high->bits.size(), byDefault->bits.size());
    const double lowError = compare(p, readPicture(*decodeMjpg(*low))).mean;
    const double highError = compare(p, readPicture(*decodeMjpg(*high))).mean;
    RecordProperty("mean_error_q1", std::to_string(lowError));
    RecordProperty("mean_error_q10000", std::to_string(highError));
    // Frame size alone does not prove that quality works, so the error is compared too, with a
    // wide factor between the two ends.
    EXPECT_GT(lowError, 4 * highError);
}

TEST(VcmMjpg, FrameWithoutHuffmanTablesDecodesWithTheStandardOnes) {
    const auto frame = encodeMjpg(smoothPicture(160, 120));
    ASSERT_TRUE(frame);
    const Bytes bare = withoutHuffmanTables(frame->bits);
    // If nothing had been cut, the comparison below would pass without testing anything.
    ASSERT_LT(bare.size(), frame->bits.size()) << "the frame had tables to cut";
    Dib webcam = *frame;
    webcam.bits = bare;
    // The frame is shorter now, and the header has to announce the new size, not the old one.
    webcam.header.biSizeImage = static_cast<win::DWORD>(bare.size());
    const auto withTables = decodeMjpg(*frame);
    const auto without = decodeMjpg(webcam);
    ASSERT_TRUE(withTables);
    ASSERT_TRUE(without);
    // Equal pixels also show that the tables the encoder writes decode the same way as the
    // standard ones.
    EXPECT_EQ(without->bits, withTables->bits);
}

// A file that cannot be opened gives an empty result, the same as an empty file, so callers have
// to check for it where it matters.
Bytes readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

TEST(VcmMjpg, FramesPassBetweenFfmpegAndUs) {
    const int w = 160, h = 120;
    const Picture p = smoothPicture(w, h);
    const auto ours = encodeMjpg(p);
    ASSERT_TRUE(ours);
    QTemporaryDir dir;
    const QString jpg = dir.filePath(QStringLiteral("ours.jpg"));
    QFile out(jpg);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(ours->bits.data()), qint64(ours->bits.size()));
    // Closing flushes the buffered bytes, so that ffmpeg, a separate process, finds the whole
    // frame on disk.
    out.close();

    // ffmpeg decodes our frame to what we decode it to, within its own rounding.
    const QString raw = dir.filePath(QStringLiteral("theirs.bgr"));
    // The output is bare bgr24 pixels, top row first and without row padding, 57600 bytes in all,
    // which is the layout a Picture holds. The scaler flags ask for exact rounding, to keep the
    // difference to our decoder small.
    auto r = testsupport::runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
         QStringLiteral("-i"), jpg, QStringLiteral("-sws_flags"),
         QStringLiteral("accurate_rnd+full_chroma_int+bitexact"), QStringLiteral("-f"),
         QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"),
         QStringLiteral("-y"), raw});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto decoded = decodeMjpg(*ours);
    ASSERT_TRUE(decoded);
    const ErrorStats agree = compare(readPicture(*decoded), Picture{w, h, readFile(raw)});
    RecordProperty("mean_difference_to_ffmpeg", std::to_string(agree.mean));
    RecordProperty("max_difference_to_ffmpeg", agree.max);
    // Measured: mean 0.40, max 4 (ffmpeg has its own inverse DCT and chroma upsampling).
    EXPECT_LT(agree.mean, 0.6);
    EXPECT_LE(agree.max, 6);

    // And we decode a frame of ffmpeg's MJPG encoder.
    const QString theirs = dir.filePath(QStringLiteral("theirs.jpg"));
    // Raw pixels carry no header, so the format and size have to be given before the input. The
    // input is the picture ffmpeg decoded from our frame, not the original.
    r = testsupport::runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
         QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
         QStringLiteral("bgr24"), QStringLiteral("-s"), QStringLiteral("160x120"),
         QStringLiteral("-i"), raw, QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
         QStringLiteral("-q:v"), QStringLiteral("2"), QStringLiteral("-y"), theirs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Bytes jpeg = readFile(theirs);
    ASSERT_FALSE(jpeg.empty());
    // A JPEG file has no bitmap header, so one is made for it with the length of the file as its
    // announced size.
    const Dib frame{codedFormat("MJPG", w, h, static_cast<win::DWORD>(jpeg.size())).bmiHeader,
                    jpeg};
    const auto fromFfmpeg = decodeMjpg(frame);
    ASSERT_TRUE(fromFfmpeg);
    const ErrorStats fromTheirs = compare(p, readPicture(*fromFfmpeg));
    RecordProperty("mean_error_of_ffmpeg_frame", std::to_string(fromTheirs.mean));
    // The picture has been through two lossy encodes by now, ours and then ffmpeg's, so the limit
    // is wider than the 1.25 of a single round trip.
    EXPECT_LT(fromTheirs.mean, 2.0);
}

} // namespace
