// The movie's frames as the picture window gets them: every uncompressed layout against the
// bytes as stored, dropped frames, short frames, and a frame that fails to decode leaving the
// picture on screen as it was.

#include "platform/mci/StoredFrames.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciErrors.h"
#include "platform/win/Dib.h"
#include "platform/winui/Window.h"

#include "MciTestSupport.h"

#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int W = 7; // every depth but 32 bits pads its rows
constexpr int H = 3;

// A negative height means that the top row is stored first. The image size is filled in last
// because frameBytes works it out from the header set just before.
avicap::VideoFormat uncompressed(int bits, win::DWORD compression, int height) {
    avicap::VideoFormat f;
    f.header = win::bitmapHeader(W, height, static_cast<win::WORD>(bits), compression, 0);
    f.header.biSizeImage = static_cast<win::DWORD>(f.frameBytes());
    return f;
}

// Stretches a colour value to 8 bits by repeating its top bits at the bottom, so that the largest
// value becomes 255. With 5 bits, 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132; with 6 bits,
// 63 gives 252 | 3 = 255. bits must be from 4 to 8, or a shift count would be negative.
int widen(int v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// Pairs a format with a separate reading of its bytes, so the expected colours do not come from
// the code under test. pixel is a plain function pointer, so the lambdas given for it cannot
// capture anything.
struct Layout {
    const char* name;
    avicap::VideoFormat format;
    // The colour of the pixel at x in a stored row.
    QRgb (*pixel)(const std::uint8_t* row, int x);
};

QRgb from555(const std::uint8_t* row, int x) {
    // The low byte comes first. Bit 15 belongs to no colour but is set in some of the random test
    // bytes, so the mask on red has to drop it.
    const int v = row[2 * x] | row[2 * x + 1] << 8;
    return qRgb(widen((v >> 10) & 31, 5), widen((v >> 5) & 31, 5), widen(v & 31, 5));
}

QRgb from565(const std::uint8_t* row, int x) {
    const int v = row[2 * x] | row[2 * x + 1] << 8;
    // Red needs no mask: v has 16 bits, so shifting by 11 leaves just the top five.
    return qRgb(widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5));
}

std::vector<Layout> layouts() {
    std::vector<Layout> out;
    avicap::VideoFormat palette = uncompressed(8, win::BI_RGB, H);
    // Table entries are stored blue, green, red. Entry 1 is {40, 50, 60}, which the lambda below
    // expects as red 60, green 50, blue 40.
    palette.colours = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    palette.header.biClrUsed = 3;
    out.push_back({"8-bit, three colours", palette, [](const std::uint8_t* row, int x) {
                       const int i = row[x];
                       // Indexes beyond the table show black.
                       return i < 3 ? qRgb(30 + 30 * i, 20 + 30 * i, 10 + 30 * i) : qRgb(0, 0, 0);
                   }});
    // Without masks, 16-bit pixels are 5-5-5, so this layout and the next one, which spells the
    // masks out, share one reader.
    out.push_back({"16-bit BI_RGB", uncompressed(16, win::BI_RGB, H), from555});
    avicap::VideoFormat masks555 = uncompressed(16, win::BI_BITFIELDS, H);
    masks555.masks = {0x7C00, 0x03E0, 0x001F};
    out.push_back({"16-bit 5-5-5 masks", masks555, from555});
    avicap::VideoFormat masks565 = uncompressed(16, win::BI_BITFIELDS, -H);
    masks565.masks = {0xF800, 0x07E0, 0x001F};
    out.push_back({"16-bit 5-6-5 masks, top-down", masks565, from565});
    out.push_back(
        {"24-bit, top-down", uncompressed(24, win::BI_RGB, -H), [](const std::uint8_t* row, int x) {
             return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
         }});
    out.push_back({"32-bit", uncompressed(32, win::BI_RGB, H), [](const std::uint8_t* row, int x) {
                       return qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                   }});
    return out;
}

class StoredFramesTest : public ::testing::Test {
protected:
    // Each call writes a new file, since a test may still hold the one before it open. An empty
    // entry is written as a frame of no bytes, which is how the tests make a dropped frame.
    QString write(const avicap::VideoFormat& format, const std::vector<Bytes>& frames) {
        const QString path = dir.filePath(QStringLiteral("movie%1.avi").arg(++movies));
        avicap::CaptureFileWriter writer;
        writer.open(path, format, 66667);
        for (const Bytes& frame : frames) {
            writer.appendFrame(frame.data(), frame.size());
        }
        writer.close();
        return path;
    }

    QTemporaryDir dir;
    int movies = 0;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng{5};
};

TEST_F(StoredFramesTest, EveryUncompressedLayoutShowsItsStoredPixels) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        Bytes bytes(layout.format.frameBytes());
        for (auto& b : bytes) {
            // For the 8-bit layout the values are 0 to 4: 0 to 2 are in its table of three
            // colours, and 3 and 4 test the indexes beyond it.
            b = static_cast<std::uint8_t>(rng() % (layout.format.header.biBitCount == 8 ? 5 : 256));
        }
        win::AVISTREAMINFOA info{};
        const auto frames = mci::StoredFrames::open(write(layout.format, {bytes}), info);
        ASSERT_TRUE(frames);
        EXPECT_EQ(info.dwLength, 1u);
        QImage picture;
        ASSERT_TRUE(frames->draw(0, picture));
        ASSERT_EQ(picture.size(), QSize(W, H));
        ASSERT_EQ(picture.format(), QImage::Format_RGB32);
        // The length of a row with its padding. In 24 bits, seven pixels take 21 bytes and are
        // padded to 24, so the image has 72 bytes and 72 / 3 gives 24 again.
        const std::size_t stride = bytes.size() / H;
        const bool bottomUp = layout.format.header.biHeight > 0;
        for (int y = 0; y < H; ++y) {
            // In a bottom-up image the top row of the picture is the last one stored: y = 0 reads
            // row 2 of the three.
            const std::uint8_t* row = bytes.data() + stride * (bottomUp ? H - 1 - y : y);
            for (int x = 0; x < W; ++x) {
                EXPECT_EQ(picture.pixel(x, y), layout.pixel(row, x)) << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(StoredFramesTest, DroppedFramesShowTheFrameBeforeAndShortFramesNothing) {
    const avicap::VideoFormat format = uncompressed(24, win::BI_RGB, H);
    const Bytes black(format.frameBytes(), 0), white(format.frameBytes(), 0xFF);
    // A single byte too few is enough for the frame to be refused.
    const Bytes shortFrame(format.frameBytes() - 1, 0x80);
    win::AVISTREAMINFOA info{};
    const auto frames =
        mci::StoredFrames::open(write(format, {black, {}, {}, white, shortFrame}), info);
    ASSERT_TRUE(frames);
    QImage picture;
    // Position 2 is the second of two dropped frames in a row, so the search for a stored frame
    // has to go back more than one step to reach the black one at 0.
    for (const auto& [position, colour] : {std::pair{0, qRgb(0, 0, 0)}, std::pair{2, qRgb(0, 0, 0)},
                                           std::pair{3, qRgb(255, 255, 255)}}) {
        ASSERT_TRUE(frames->draw(position, picture)) << position;
        EXPECT_EQ(picture.pixel(W - 1, H - 1), colour) << position;
    }
    EXPECT_FALSE(frames->draw(4, picture)) << "shorter than the format's image";
    EXPECT_FALSE(frames->draw(5, picture)) << "past the end";
    EXPECT_FALSE(frames->draw(-1, picture));

    const auto startsDropped = mci::StoredFrames::open(write(format, {{}, white}), info);
    ASSERT_TRUE(startsDropped);
    EXPECT_FALSE(startsDropped->draw(0, picture)) << "no frame before a dropped first one";
    EXPECT_TRUE(startsDropped->draw(1, picture));
}

TEST_F(StoredFramesTest, UnshowableFormatsDoNotOpen) {
    avicap::VideoFormat oddMasks = uncompressed(16, win::BI_BITFIELDS, H);
    // These masks are 4-4-4, which is neither of the two 16-bit layouts shown above.
    oddMasks.masks = {0x0F00, 0x00F0, 0x000F};
    avicap::VideoFormat fourBits = uncompressed(4, win::BI_RGB, H);
    // The table is complete with its 16 entries, so the refusal is due to the depth and not to
    // missing colours.
    fourBits.colours.assign(16, {});
    avicap::VideoFormat unknownCodec = uncompressed(24, win::FourCC("XVID"), H);
    for (const avicap::VideoFormat& f : {oddMasks, fourBits, unknownCodec}) {
        win::AVISTREAMINFOA info{};
        // A marker: open may write to info only when it succeeds.
        info.dwLength = 77;
        // The frame is longer than the format needs, so a lack of data cannot be the reason for
        // the refusal.
        EXPECT_FALSE(mci::StoredFrames::open(write(f, {Bytes(f.frameBytes() + 100, 0)}), info));
        EXPECT_EQ(info.dwLength, 77u) << "untouched";
    }
}

// The device draws into the picture that is not on screen: a frame that fails to decode leaves
// the one shown as it was.
TEST_F(StoredFramesTest, AFrameThatFailsLeavesTheShownPicture) {
    const avicap::VideoFormat format =
        avicap::makeVideoFormat(avicap::SceneFormat::Mjpg, 160, 120, {});
    avicap::FrameCoder coder;
    QImage red(160, 120, QImage::Format_RGB32);
    red.fill(qRgb(220, 0, 0));
    const Bytes good = coder.encode(red, format, 90);
    Bytes damaged = good;
    // Keeps the start of the encoded image and cuts off the second half, so the frame has data but
    // cannot be decoded in full.
    damaged.resize(good.size() / 2);
    const QString path = write(format, {good, damaged, good});
    QWidget host;
    host.resize(160, 120);
    host.show();
    const auto handle = static_cast<unsigned>(win::handleFor(&host));
    // The path is quoted, so it may contain spaces.
    ASSERT_EQ(mcitest::send(
                  QStringLiteral("open \"%1\" alias kdrVideo parent %2 wait").arg(path).arg(handle))
                  .error,
              0u);
    QWidget* picture = mcitest::pictureIn(host);
    // Nothing has been sought yet: the open itself put frame 0 on screen.
    const QImage shown = mcitest::grabbed(picture);
    EXPECT_EQ(mcitest::send(QStringLiteral("seek kdrVideo to 1 wait")).error,
              mci::MCIERR_DECODE_FAILED);
    EXPECT_EQ(mcitest::grabbed(picture), shown);
    EXPECT_EQ(mcitest::send(QStringLiteral("seek kdrVideo to 2 wait")).error, 0u);
    // Frame 2 holds the same bytes as frame 0, so the two pictures must be equal; anything left
    // over from the damaged frame would show as a difference.
    EXPECT_EQ(mcitest::grabbed(picture), shown) << "the same picture from the other buffer";
    EXPECT_EQ(mcitest::send(QStringLiteral("close kdrVideo wait")).error, 0u);
}

} // namespace
