/*
 * Paints one frame of an animated set from the frame number, size, settings and time it is given.
 * The position of the ball and the clock hand is computed afresh from the frame number, so no
 * state passes between frames and they can be rendered in any order. The set is painted first, the
 * moving things and the caption over it, and brightness is applied last to the finished pixels.
 */
#include "platform/avicap/scene/TestScene.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace avicap {
namespace {

// Where the moving things are in one frame. Movement is measured in steps of a 160th of the
// picture's width, so the scene looks the same at every size.
struct Pose {
    QPointF ball;
    double ballRadius;
    double handAngle; // degrees, clockwise from twelve o'clock
};

// Everything follows from the distance travelled. At 640 x 480 and speed 2 a step is 4 pixels, so
// frame 100 has travelled 800. The radius is 40 and the track 560, which puts the ball on its way
// back at x = 40 + 1120 - 800 = 360, about 117 pixels up in a hop, with the hand at 1200 mod 360 =
// 120 degrees.
Pose poseAt(std::uint32_t frameNumber, QSizeF size, int speed) {
    const double step = size.width() / 160.0;
    // The frame number becomes a double before multiplying, so a large one cannot wrap round in 32
    // bits.
    const double travelled = static_cast<double>(frameNumber) * std::clamp(speed, 0, 10) * step;
    const double radius = size.height() / 12.0;
    const double floorY = size.height() * 0.9;
    // At least 1, because the track is a divisor below and a picture narrower than the ball would
    // make it zero or negative.
    const double track = std::max(1.0, size.width() - 2.0 * radius);
    // Back and forth across the floor, hopping once every sixth of the track.
    const double along = std::fmod(travelled, 2.0 * track);
    const double x = radius + (along < track ? along : 2.0 * track - along);
    // The absolute sine repeats every pi, which makes each sixth of the track one hop that starts
    // and ends on the floor.
    const double hop = std::abs(std::sin(travelled / (track / 6.0) * std::numbers::pi));
    const double y = floorY - radius - hop * size.height() * 0.25;
    return {QPointF(x, y), radius, std::fmod(travelled * 1.5, 360.0)};
}

void paintSet(QPainter& p, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    p.fillRect(QRectF(0, 0, w, h * 0.7), QColor(176, 196, 222));
    p.fillRect(QRectF(0, h * 0.7, w, h * 0.3), QColor(139, 99, 63));
    // Skirting board and a picture frame give the onion skin fixed edges to line up against.
    p.fillRect(QRectF(0, h * 0.68, w, h * 0.02), QColor(240, 234, 214));
    p.fillRect(QRectF(w * 0.08, h * 0.25, w * 0.2, h * 0.22), QColor(94, 64, 40));
    p.fillRect(QRectF(w * 0.09, h * 0.265, w * 0.18, h * 0.19), QColor(92, 160, 92));
    // A box standing on the floor.
    p.fillRect(QRectF(w * 0.42, h * 0.55, w * 0.14, h * 0.2), QColor(205, 170, 80));
    p.fillRect(QRectF(w * 0.42, h * 0.55, w * 0.14, h * 0.03), QColor(170, 135, 55));
}

void paintClock(QPainter& p, QSizeF size, double handAngle) {
    const double r = size.height() * 0.14;
    const QPointF centre(size.width() * 0.8, size.height() * 0.3);
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, r * 0.06)));
    p.setBrush(QColor(250, 250, 245));
    p.drawEllipse(centre, r, r);
    const double a = handAngle * std::numbers::pi / 180.0;
    // The angle runs clockwise from the top and y grows downwards, hence sine for x and minus
    // cosine for y: 90 degrees points right.
    const QPointF tip(centre.x() + std::sin(a) * r * 0.85, centre.y() - std::cos(a) * r * 0.85);
    p.setPen(QPen(QColor(200, 30, 30), std::max(1.0, r * 0.08), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, tip);
}

void paintBall(QPainter& p, const Pose& pose) {
    const double r = pose.ballRadius;
    // Without this the ball would be outlined with the pen paintClock() left set.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 45, 30));
    // Drawn before the ball, which then covers its upper part.
    p.drawEllipse(QPointF(pose.ball.x(), pose.ball.y() + r * 0.95), r * 0.8, r * 0.15);
    p.setBrush(QColor(220, 40, 50));
    p.drawEllipse(pose.ball, r, r);
    p.setBrush(QColor(255, 200, 200));
    p.drawEllipse(pose.ball + QPointF(-r * 0.35, -r * 0.35), r * 0.22, r * 0.22);
}

void paintCaption(QPainter& p, QSizeF size, std::uint32_t frameNumber, const QDateTime& now) {
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    // Qt needs a pixel size above zero; 8 is the floor for small pictures. A height of 480 gives
    // 30, and a box 45 high.
    font.setPixelSize(std::max(8, static_cast<int>(size.height() / 16)));
    p.setFont(font);
    const QString text = now.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("  frame ") +
                         QString::number(frameNumber);
    const QRectF box(size.width() * 0.02, size.height() * 0.02, size.width() * 0.96,
                     font.pixelSize() * 1.5);
    p.fillRect(box, QColor(20, 20, 20));
    p.setPen(QColor(255, 255, 160));
    p.drawText(box.adjusted(font.pixelSize() * 0.3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               text);
}

// Brightness as an offset on every channel, through one table of 256 values.
void applyBrightness(QImage& image, int brightness) {
    // Multiplied before dividing, since this is integer arithmetic: 50 gives 12750 / 100 = 127.
    const int offset = std::clamp(brightness, -100, 100) * 255 / 100;
    if (offset == 0) {
        return;
    }
    std::array<std::uint32_t, 256> shifted{};
    for (int v = 0; v < 256; ++v) {
        // Clamped so that a channel cannot spill into its neighbour when packed: 200 + 127 becomes
        // 255.
        shifted[v] = static_cast<std::uint32_t>(std::clamp(v + offset, 0, 255));
    }
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs a 32-bit image, which render() creates.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x];
            row[x] = 0xFF000000u | (shifted[qRed(c)] << 16) | (shifted[qGreen(c)] << 8) |
                     shifted[qBlue(c)];
        }
    }
}

} // namespace

QImage TestScene::render(std::uint32_t frameNumber, QSize size, const SceneSettings& settings,
                         const QDateTime& now) const {
    QImage image(size, QImage::Format_RGB32);
    // An empty size or a failed allocation gives a null image, which is handed back unpainted.
    if (image.isNull()) {
        return image;
    }
    const QSizeF area(size);
    const Pose pose = poseAt(frameNumber, area, settings.speed);
    {
        // The inner block ends the painter before applyBrightness() writes to the pixels directly.
        QPainter p(&image);
        paintSet(p, area);
        // Turned on only after the set, whose upright rectangles keep hard edges.
        p.setRenderHint(QPainter::Antialiasing);
        paintClock(p, area, pose.handAngle);
        paintBall(p, pose);
        paintCaption(p, area, frameNumber, now);
    }
    applyBrightness(image, settings.brightness);
    return image;
}

} // namespace avicap
