/*
 * Tests the rendered test scene, the video formats that describe its frames, and the coder that
 * turns pictures into frame bytes and back. Most tests follow one path: sceneFrame renders a
 * picture at a fixed time, makeVideoFormat describes how it is stored, and a FrameCoder encodes
 * and decodes it. The results are compared pixel by pixel where the format loses nothing, and
 * within a limit where it does. Formats that cannot be made throw, while frames that cannot be
 * coded come back empty or as a null image.
 */
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/formats/Palette.h"
#include "platform/avicap/scene/TestScene.h"

#include "support/Images.h"
#include <QDateTime>
#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <vector>

using avicap::FrameCoder;
using avicap::makeVideoFormat;
using avicap::SceneFormat;
using avicap::SceneSettings;
using avicap::TestScene;
using avicap::VideoFormat;

using testsupport::meanError;

namespace {

// A fixed clock, so that two pictures can differ only through their frame number, size or
// settings.
const QDateTime Noon(QDate(2024, 5, 17), QTime(12, 0, 1, 250));

// Each call renders with a new TestScene, so equal pictures for equal arguments show that nothing
// has to be carried over from earlier frames.
QImage sceneFrame(std::uint32_t n, QSize size, SceneSettings settings = {}) {
    return TestScene().render(n, size, settings, Noon);
}

// Straight-line distance between two colours with alpha left out; black to white is about 441.7.
double distance(QRgb a, QRgb b) {
    const double dr = qRed(a) - qRed(b);
    const double dg = qGreen(a) - qGreen(b);
    const double db = qBlue(a) - qBlue(b);
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// Averages all three channels of all pixels on the 0 to 255 scale, so exactly 255 means an
// entirely white picture.
double meanLevel(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
        }
    }
    return sum / (3.0 * image.width() * image.height());
}

// Pixels that differ below the caption strip, where only the set and its moving things are.
int changedBelowCaption(const QImage& a, const QImage& b) {
    int changed = 0;
    // The top sixth is left out: 40 of 240 rows. Both pictures must have the same size, as only
    // the first one's bounds are used.
    for (int y = a.height() / 6; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            changed += a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return changed;
}

// Searches the whole palette, as a yardstick for the coder's quicker look-up. Of equally near
// colours the first wins, and an empty palette gives 0.
QRgb nearestInPalette(QRgb c, const std::vector<win::RGBQUAD>& palette) {
    QRgb best = 0;
    double bestDistance = 1e9;
    for (const win::RGBQUAD& q : palette) {
        const QRgb p = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        if (distance(c, p) < bestDistance) {
            bestDistance = distance(c, p);
            best = p;
        }
    }
    return best;
}

// The colours built from the palette are opaque, so the alpha of the pixel is forced to full
// before comparing; otherwise an alpha of 0 would never match.
bool inPalette(QRgb c, const std::vector<win::RGBQUAD>& palette) {
    for (const win::RGBQUAD& q : palette) {
        if (qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue) == (c | 0xFF000000u)) {
            return true;
        }
    }
    return false;
}

// Movement has to change more than one pixel in 200, which is 384 at 320x240, counted below the
// caption.
TEST(TestScene, ConsecutiveFramesShowMovementAndTheSameFrameRendersTheSame) {
    const QSize size(320, 240);
    const QImage first = sceneFrame(40, size);
    ASSERT_EQ(first.size(), size);
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    EXPECT_EQ(first, sceneFrame(40, size));
    // The onion skin needs a visible offset, not a changed digit.
    EXPECT_GT(changedBelowCaption(first, sceneFrame(41, size)), size.width() * size.height() / 200);
}

TEST(TestScene, SpeedZeroHoldsTheSetStillButTheCaptionCounts) {
    const QSize size(320, 240);
    // Brightness first, then speed: both at zero.
    const SceneSettings still{0, 0};
    const QImage a = sceneFrame(10, size, still);
    const QImage b = sceneFrame(11, size, still);
    EXPECT_EQ(changedBelowCaption(a, b), 0);
    // Nothing below the caption changed, so the difference found here must lie in the top strip.
    EXPECT_NE(a, b);
}

TEST(TestScene, BrightnessMovesTheMeanLevel) {
    const QSize size(320, 240);
    // Frame number and speed are the same in each picture, which leaves brightness as the only
    // cause of a change in level.
    const double dark = meanLevel(sceneFrame(5, size, {-50, 2}));
    const double normal = meanLevel(sceneFrame(5, size, {0, 2}));
    const double bright = meanLevel(sceneFrame(5, size, {50, 2}));
    EXPECT_LT(dark, normal - 20);
    EXPECT_GT(bright, normal + 20);
    // Full brightness has to push every channel of every pixel to white, as a single darker one
    // would pull the mean below 255.
    EXPECT_EQ(meanLevel(sceneFrame(5, size, {100, 2})), 255.0);
}

struct FormatCase {
    SceneFormat kind;
    win::WORD bitCount;
    win::DWORD compression;
    std::size_t bytesPerPixel100; // biSizeImage per pixel, times 100
};

TEST(MakeVideoFormat, FieldsOfEveryKind) {
    const FormatCase cases[] = {
        {SceneFormat::Palette8, 8, win::BI_RGB, 100},
        {SceneFormat::Rgb565, 16, win::BI_BITFIELDS, 200},
        {SceneFormat::Rgb24, 24, win::BI_RGB, 300},
        {SceneFormat::Rgb32, 32, win::BI_RGB, 400},
        {SceneFormat::Yuy2, 16, avicap::FccYuy2, 200},
        {SceneFormat::Mjpg, 24, avicap::FccMjpg, 300},
    };
    const auto palette = avicap::defaultPalette();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const VideoFormat f = makeVideoFormat(c.kind, 640, 480, palette);
        EXPECT_EQ(f.header.biWidth, 640);
        EXPECT_EQ(f.header.biHeight, 480);
        EXPECT_EQ(f.header.biPlanes, 1);
        EXPECT_EQ(f.header.biBitCount, c.bitCount);
        EXPECT_EQ(f.header.biCompression, c.compression);
        // For 16 bits per pixel this is 307200 * 200 / 100 = 614400 bytes. For Mjpg the figure is
        // not the size of a frame but the most it may take, here 921600.
        EXPECT_EQ(f.header.biSizeImage, 640u * 480u * c.bytesPerPixel100 / 100);
        // The palette is handed in for each kind, but only the 8-bit format may keep it.
        EXPECT_EQ(f.colours.size(), c.kind == SceneFormat::Palette8 ? 256u : 0u);
        // The packed form, as the format message hands it out, reads back as the same kind.
        const auto packed = f.packed();
        VideoFormat back;
        ASSERT_TRUE(VideoFormat::fromPacked(packed.data(), packed.size(), back));
        EXPECT_EQ(avicap::sceneFormatOf(back), c.kind);
    }
    // An empty palette is accepted for kinds that do not use one. The masks give red five bits,
    // green six and blue five.
    const VideoFormat rgb565 = makeVideoFormat(SceneFormat::Rgb565, 160, 120, {});
    EXPECT_EQ(rgb565.masks, (std::array<win::DWORD, 3>{0xF800, 0x07E0, 0x001F}));
    EXPECT_EQ(makeVideoFormat(SceneFormat::Palette8, 160, 120, palette).header.biClrUsed, 256u);
}

// Each call is wrong in one respect: a width of 158 is too narrow, 1922 too wide, 161 odd, a
// height of 1081 too tall, and the 8-bit format gets no colours or one more than a byte can index.
// The largest size, 1920x1080, is still accepted.
TEST(MakeVideoFormat, RefusesSizesOutsideTheRangeAndBadPalettes) {
    const auto palette = avicap::defaultPalette();
    EXPECT_THROW(makeVideoFormat(SceneFormat::Rgb24, 158, 120, palette), std::invalid_argument);
    EXPECT_THROW(makeVideoFormat(SceneFormat::Rgb24, 1922, 1080, palette), std::invalid_argument);
    EXPECT_THROW(makeVideoFormat(SceneFormat::Rgb24, 161, 120, palette), std::invalid_argument);
    EXPECT_THROW(makeVideoFormat(SceneFormat::Rgb24, 160, 1081, palette), std::invalid_argument);
    EXPECT_THROW(makeVideoFormat(SceneFormat::Palette8, 160, 120, {}), std::invalid_argument);
    EXPECT_THROW(makeVideoFormat(SceneFormat::Palette8, 160, 120, std::vector<win::RGBQUAD>(257)),
                 std::invalid_argument);
    EXPECT_NO_THROW(makeVideoFormat(SceneFormat::Mjpg, 1920, 1080, palette));
}

// Encoding then decoding gives the picture back, exactly or within what the format can hold.
void expectRoundTrip(FrameCoder& coder, SceneFormat kind, QSize size) {
    const auto palette = avicap::defaultPalette();
    const VideoFormat format = makeVideoFormat(kind, size.width(), size.height(), palette);
    const QImage picture = sceneFrame(3, size);
    const auto frame = coder.encode(picture, format, 90);
    ASSERT_FALSE(frame.empty());
    // A compressed frame varies in length and only has to stay within biSizeImage; an uncompressed
    // one has exactly the length the format gives.
    if (format.isCompressed()) {
        EXPECT_LE(frame.size(), format.header.biSizeImage);
    } else {
        EXPECT_EQ(frame.size(), format.frameBytes());
    }
    const QImage back = coder.decode(frame.data(), frame.size(), format);
    ASSERT_EQ(back.size(), size);
    switch (kind) {
    case SceneFormat::Rgb24:
    case SceneFormat::Rgb32:
        EXPECT_EQ(back, picture);
        break;
    case SceneFormat::Rgb565: {
        // Covers blue as well, since both channels are stored in five bits.
        int worstRed = 0;
        int worstGreen = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const QRgb q = back.pixel(x, y);
                worstRed = std::max(
                    {worstRed, std::abs(qRed(p) - qRed(q)), std::abs(qBlue(p) - qBlue(q))});
                worstGreen = std::max(worstGreen, std::abs(qGreen(p) - qGreen(q)));
            }
        }
        // Five bits drop the lowest three of a channel, a loss of at most 7; green's six bits drop
        // two, at most 3.
        EXPECT_LE(worstRed, 7);
        EXPECT_LE(worstGreen, 3);
        break;
    }
    case SceneFormat::Palette8: {
        // The look-up works on 15-bit buckets, which may cost up to twice the distance from a
        // pixel to its bucket's centre (3.5 per channel) beyond the truly nearest colour.
        const double slack = 2 * 3.5 * std::sqrt(3.0) + 1e-9;
        // What the first pixel of a source colour became, and how far that colour is from its
        // nearest palette entry.
        struct Seen {
            QRgb stored;
            double nearest;
        };
        std::map<QRgb, Seen> seen; // the scene has few distinct colours
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const QRgb q = back.pixel(x, y);
                auto it = seen.find(p);
                // The slow palette search runs once for each distinct source colour; later pixels
                // of that colour use the remembered result.
                if (it == seen.end()) {
                    ASSERT_TRUE(inPalette(q, palette));
                    it = seen.insert({p, {q, distance(p, nearestInPalette(p, palette))}}).first;
                }
                // Equal source pixels must get equal palette colours wherever they are, so the
                // coder may not dither.
                ASSERT_EQ(q, it->second.stored) << "at " << x << "," << y;
                ASSERT_LE(distance(p, q), it->second.nearest + slack) << "at " << x << "," << y;
            }
        }
        break;
    }
    case SceneFormat::Yuy2:
        // Chroma is shared by pixel pairs; only edges lose colour.
        EXPECT_LT(meanError(picture, back), 2.0);
        break;
    case SceneFormat::Mjpg:
        EXPECT_LT(meanError(picture, back), 3.0);
        break;
    }
}

TEST(FrameCoder, EveryFormatRoundTrips) {
    // One coder serves all kinds and sizes in turn, so anything it wrongly kept from one format
    // would show in the next.
    FrameCoder coder;
    for (SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                             SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        for (QSize size : {QSize(160, 120), QSize(640, 480)}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " at "
                                            << size.width() << "x" << size.height());
            expectRoundTrip(coder, kind, size);
        }
    }
}

// Quality has to work both ways: the higher setting gives a larger frame and a smaller error,
// measured on the same picture.
TEST(FrameCoder, MjpgQualityTradesSizeForError) {
    FrameCoder coder;
    const VideoFormat format = makeVideoFormat(SceneFormat::Mjpg, 640, 480, {});
    const QImage picture = sceneFrame(3, QSize(640, 480));
    const auto low = coder.encode(picture, format, 10);
    const auto high = coder.encode(picture, format, 95);
    ASSERT_FALSE(low.empty());
    ASSERT_FALSE(high.empty());
    EXPECT_LT(low.size(), high.size());
    EXPECT_GT(meanError(picture, coder.decode(low.data(), low.size(), format)),
              meanError(picture, coder.decode(high.data(), high.size(), format)));
}

TEST(FrameCoder, CompressedFrameLargerThanTheFormatAllowsIsRefused) {
    FrameCoder coder;
    VideoFormat format = makeVideoFormat(SceneFormat::Mjpg, 160, 120, {});
    const QImage picture = sceneFrame(3, QSize(160, 120));
    const auto frame = coder.encode(picture, format, 90);
    ASSERT_FALSE(frame.empty());
    // The limit is set one byte below what this picture just took. Encoding it again at the same
    // quality gives the same length, so it no longer fits, and the result must be empty, not cut
    // short.
    format.header.biSizeImage = static_cast<win::DWORD>(frame.size() - 1);
    EXPECT_TRUE(coder.encode(picture, format, 90).empty());
}

struct LayoutCase {
    SceneFormat kind;
    std::size_t stride; // for a width of 162, padded to 4 bytes
    // The bytes the marker pixel is stored as, in the order they lie in memory.
    std::vector<std::uint8_t> marker;
};

// A picture of one colour with a marker pixel at the top left: in a bottom-up frame the marker
// is the first pixel of the last stored row.
TEST(FrameCoder, StoredLayoutIsBottomUpBgrAndPaddedRows) {
    const QRgb markerColour = qRgb(0x12, 0x34, 0x56);
    // Colour table entries run blue, green, red, so entry 1 is the marker colour. Black is entry
    // 0, which keeps the background bytes zero in the 8-bit frame too.
    const std::vector<win::RGBQUAD> palette = {{0, 0, 0, 0}, {0x56, 0x34, 0x12, 0}};
    const LayoutCase cases[] = {
        {SceneFormat::Palette8, 164, {1}},
        // 565: red 0x12 >> 3 = 2, green 0x34 >> 2 = 13, blue 0x56 >> 3 = 10 -> 0x11AA.
        {SceneFormat::Rgb565, 324, {0xAA, 0x11}},
        {SceneFormat::Rgb24, 488, {0x56, 0x34, 0x12}},
        {SceneFormat::Rgb32, 648, {0x56, 0x34, 0x12, 0x00}},
    };
    // At a width of 162 the rows need padding in two kinds: 162 bytes become 164, and 486 become
    // 488. A width of 160 would need none and could not show whether rows are padded.
    QImage picture(162, 120, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    picture.setPixel(0, 0, markerColour);
    FrameCoder coder;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const VideoFormat format = makeVideoFormat(c.kind, 162, 120, palette);
        const auto frame = coder.encode(picture, format, 90);
        ASSERT_EQ(frame.size(), c.stride * 120);
        // Row 119 is the last of 120; for 24 bits it starts at 488 * 119 = 58072.
        const std::size_t lastRow = c.stride * 119;
        const std::vector<std::uint8_t> stored(frame.begin() + lastRow,
                                               frame.begin() + lastRow + c.marker.size());
        EXPECT_EQ(stored, c.marker);
        // Everything else is black, padding included.
        std::size_t nonZero = 0;
        for (std::uint8_t b : frame) {
            nonZero += b != 0;
        }
        // The fourth byte of a 32-bit marker is itself zero, so only three of its bytes are
        // counted.
        EXPECT_EQ(nonZero, c.kind == SceneFormat::Rgb32 ? 3u : c.marker.size());
    }
}

TEST(FrameCoder, ShortOrDamagedFramesDecodeToNothing) {
    FrameCoder coder;
    const auto palette = avicap::defaultPalette();
    const QImage picture = sceneFrame(0, QSize(160, 120));
    for (SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                             SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const VideoFormat format = makeVideoFormat(kind, 160, 120, palette);
        const auto frame = coder.encode(picture, format, 75);
        ASSERT_FALSE(frame.empty());
        // A copy of exactly the short length, so that the sanitizer sees any read beyond it.
        const std::vector<std::uint8_t> shorter(frame.begin(), frame.end() - frame.size() / 3);
        EXPECT_TRUE(coder.decode(shorter.data(), shorter.size(), format).isNull());
        // No data at all is a valid call and gives a null image as well.
        EXPECT_TRUE(coder.decode(nullptr, 0, format).isNull());
    }
    const VideoFormat mjpg = makeVideoFormat(SceneFormat::Mjpg, 160, 120, {});
    // Long enough to be a frame, but it does not begin with the FF D8 that starts every JPEG.
    const std::vector<std::uint8_t> garbage(5000, 0x5A);
    EXPECT_TRUE(coder.decode(garbage.data(), garbage.size(), mjpg).isNull());
}

TEST(FrameCoder, FormatsItDoesNotHandleGiveNoFrame) {
    FrameCoder coder;
    VideoFormat rgb555 = makeVideoFormat(SceneFormat::Rgb24, 160, 120, {});
    // Compression stays BI_RGB, which at 16 bits means five bits per channel, unlike the 565
    // layout with its masks.
    rgb555.header.biBitCount = 16;
    VideoFormat unknown = makeVideoFormat(SceneFormat::Mjpg, 160, 120, {});
    unknown.header.biCompression = win::FourCC("XVID");
    const QImage picture = sceneFrame(0, QSize(160, 120));
    // Room for four bytes per pixel, so that the refusal comes from the format and not from a
    // buffer that is too short.
    const std::vector<std::uint8_t> bytes(160 * 120 * 4, 0);
    for (const VideoFormat& f : {rgb555, unknown}) {
        EXPECT_TRUE(coder.encode(picture, f, 75).empty());
        EXPECT_TRUE(coder.decode(bytes.data(), bytes.size(), f).isNull());
    }
}

// The format decides the size of the frame: a 640x480 picture is halved to 320x240 before it is
// stored, and decoding gives the smaller size.
TEST(FrameCoder, PictureOfAnotherSizeIsScaledToTheFormat) {
    FrameCoder coder;
    const VideoFormat format = makeVideoFormat(SceneFormat::Rgb24, 320, 240, {});
    const auto frame = coder.encode(sceneFrame(0, QSize(640, 480)), format, 75);
    ASSERT_EQ(frame.size(), format.frameBytes());
    EXPECT_EQ(coder.decode(frame.data(), frame.size(), format).size(), QSize(320, 240));
}

} // namespace
