// A camera's still made into a frame of another size: the picture it gives, and the memory it
// takes for a still far thinner or wider than the frame.

#include "platform/vcm/JpegStill.h"
#include "support/Images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>

#include <atomic>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime calls these on every allocation and free (GCC ships no header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*,
                                                                              std::size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes jpegOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPG", 95));
    return {bytes.begin(), bytes.end()};
}

// Red rises to the right, green downwards, and blue marks squares of 80 pixels: a cut in the
// wrong place, a flip or a stretch all show.
QImage markedPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            row[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(),
                          ((x / 80 + y / 80) % 2) * 120);
        }
    }
    return picture;
}

QImage decodeCovering(const Bytes& jpeg, QSize target) {
    std::vector<std::uint8_t> pixels;
    QSize full;
    const QImage picture = vcm::DecodeJpegCovering(jpeg.data(), jpeg.size(), target, pixels, full);
    return picture.copy(); // its own memory, beyond pixels' life
}

TEST(StillIntoFrame, IsTheStillScaledToCoverTheFrameAndCutFromItsMiddle) {
    struct Case {
        QSize still;
        QSize frame;
    };
    const Case cases[] = {
        {{1200, 800}, {640, 360}},  // wider: rows cut off above and below
        {{1200, 800}, {320, 240}},  // narrower: columns cut off at the sides
        {{2400, 1600}, {640, 360}}, // decoded at half its size first
        {{801, 599}, {640, 480}},   // odd margins
        {{640, 480}, {640, 480}},   // the frame's own size
        {{320, 240}, {1280, 720}},  // smaller than the frame: scaled up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.still.width() << "x" << c.still.height() << " into "
                                        << c.frame.width() << "x" << c.frame.height());
        const QImage still = markedPicture(c.still);
        const Bytes jpeg = jpegOf(still);
        const QImage frame = decodeCovering(jpeg, c.frame);
        ASSERT_EQ(frame.size(), c.frame);
        const QImage decoded = QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()));
        const QSize cover = vcm::CoverSize(c.still, c.frame);
        const QImage expected =
            decoded.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .copy(QRect(QPoint((cover.width() - c.frame.width()) / 2,
                                   (cover.height() - c.frame.height()) / 2),
                            c.frame))
                .convertToFormat(QImage::Format_RGB32);
        EXPECT_LT(testsupport::meanError(frame, expected), 3.0);
    }
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void noteAllocation(const volatile void*, std::size_t size) {
    if (watching) {
        std::size_t seen = largest;
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
}
void noteFree(const volatile void*) {}

// The largest single allocation while work runs.
template <typename Work> std::size_t largestAllocationOf(Work work) {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree);
    EXPECT_TRUE(installed);
    largest = 0;
    watching = true;
    work();
    watching = false;
    return largest;
}
#endif

// A strip of a still, dark on its left half and light on its right, makes a frame of its middle:
// the dark on the left, the light on the right; only the part kept is scaled, never the whole
// strip to a size that covers the frame (gigabytes for the thinnest).
TEST(StillIntoFrame, AThinStillIsCutBeforeItIsScaled) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocations are watched through AddressSanitizer";
#else
    struct Case {
        QSize still;
        QSize frame;
    };
    const Case cases[] = {
        {{4000, 16}, {640, 480}},
        {{16000, 16}, {1920, 1080}},
        {{16384, 2}, {1920, 1080}},
        {{2, 16384}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.still.width() << "x" << c.still.height());
        QImage strip(c.still, QImage::Format_RGB32);
        strip.fill(QColor(30, 30, 30));
        for (int y = 0; y < c.still.height(); ++y) {
            for (int x = c.still.width() / 2; x < c.still.width(); ++x) {
                strip.setPixel(x, y, qRgb(220, 220, 220));
            }
        }
        const Bytes jpeg = jpegOf(strip);
        QImage frame;
        const std::size_t most =
            largestAllocationOf([&] { frame = decodeCovering(jpeg, c.frame); });
        const std::size_t frameBytes = std::size_t{4} * c.frame.width() * c.frame.height();
        ASSERT_LT(most, 4 * frameBytes);
        ASSERT_EQ(frame.size(), c.frame);
        if (c.still.width() > c.still.height()) {
            const int y = c.frame.height() / 2;
            EXPECT_NEAR(qGray(frame.pixel(c.frame.width() / 8, y)), 30, 8);
            EXPECT_NEAR(qGray(frame.pixel(7 * c.frame.width() / 8, y)), 220, 8);
        }
    }
#endif
}

} // namespace
