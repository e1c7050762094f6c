// The transport and fold pictures drawn at the resolution they are shown at.

#include "platform/vcl/Glyphs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace {

using vcl::Glyph;

constexpr Glyph AllGlyphs[] = {Glyph::StepBack,  Glyph::Play,    Glyph::StepForward,
                               Glyph::SeekStart, Glyph::PlayAll, Glyph::SeekEnd,
                               Glyph::FoldUp,    Glyph::FoldDown};

QImage picture(Glyph glyph, double ratio, QIcon::Mode mode = QIcon::Normal) {
    return vcl::GlyphIcon(glyph)
        .pixmap(vcl::GlyphBox(glyph), ratio, mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The area the shape covers, in pixels.
double coverage(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(image.pixel(x, y)) / 255.0;
        }
    }
    return sum;
}

// The mean alpha of the 2 x 2 device pixels behind each pixel of the small picture.
int largestAveragingGap(const QImage& small, const QImage& large) {
    int largest = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const int mean = (qAlpha(large.pixel(2 * x, 2 * y)) + qAlpha(large.pixel(2 * x + 1, 2 * y)) +
                              qAlpha(large.pixel(2 * x, 2 * y + 1)) +
                              qAlpha(large.pixel(2 * x + 1, 2 * y + 1))) / 4;
            largest = std::max(largest, std::abs(mean - qAlpha(small.pixel(x, y))));
        }
    }
    return largest;
}

// Device pixels where the large picture is not the small one blown up, pixel by pixel.
int finerThanBlownUp(const QImage& small, const QImage& large) {
    int count = 0;
    for (int y = 0; y < large.height(); ++y) {
        for (int x = 0; x < large.width(); ++x) {
            count += std::abs(qAlpha(large.pixel(x, y)) - qAlpha(small.pixel(x / 2, y / 2))) > 64;
        }
    }
    return count;
}

TEST(Glyphs, EachIsDrawnAtTheDevicesResolution) {
    for (Glyph glyph : AllGlyphs) {
        SCOPED_TRACE(static_cast<int>(glyph));
        const QSize box = vcl::GlyphBox(glyph);
        const QImage one = picture(glyph, 1.0);
        const QImage two = picture(glyph, 2.0);
        ASSERT_EQ(one.size(), box);
        ASSERT_EQ(two.size(), box * 2);
        EXPECT_GE(coverage(one), 6);
        // The same shape at both ratios, over four times the pixels...
        EXPECT_NEAR(coverage(two), 4 * coverage(one), 0.05 * 4 * coverage(one));
        EXPECT_LE(largestAveragingGap(one, two), 100);
        // ...and its edges drawn on the finer grid, not blown up from the coarse one.
        EXPECT_GE(finerThanBlownUp(one, two), 4);
    }
}

TEST(Glyphs, TheDisabledImageIsTheShapeInAnotherColour) {
    for (Glyph glyph : AllGlyphs) {
        SCOPED_TRACE(static_cast<int>(glyph));
        const QImage normal = picture(glyph, 1.0);
        const QImage disabled = picture(glyph, 1.0, QIcon::Disabled);
        int sameShape = 0;
        int otherColour = 0;
        for (int y = 0; y < normal.height(); ++y) {
            for (int x = 0; x < normal.width(); ++x) {
                const QRgb a = normal.pixel(x, y);
                const QRgb b = disabled.pixel(x, y);
                sameShape += qAlpha(a) == qAlpha(b);
                otherColour += qAlpha(a) == 255 && (a & 0xFFFFFF) != (b & 0xFFFFFF);
            }
        }
        EXPECT_EQ(sameShape, normal.width() * normal.height());
        EXPECT_GT(otherColour, 0);
    }
}

TEST(Glyphs, NoTwoTransportPicturesAlike) {
    for (Glyph a : AllGlyphs) {
        for (Glyph b : AllGlyphs) {
            if (a != b && vcl::GlyphBox(a) == vcl::GlyphBox(b)) {
                EXPECT_NE(picture(a, 1.0), picture(b, 1.0))
                    << static_cast<int>(a) << " and " << static_cast<int>(b);
            }
        }
    }
}

} // namespace
