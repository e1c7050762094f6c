/*
 * Draws transport and fold glyphs as vector paths through a custom icon engine. shape() lays a
 * glyph out in the units of GlyphBox(), and paint() scales and centres that box in the target
 * before filling it. pixmap() goes through the same paint(), so both ways give the same picture. A
 * themed icon falls back to this engine when the glyph has no theme name or the theme lacks the
 * icon.
 */
#include "platform/vcl/Glyphs.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

namespace vcl {
namespace {

// Shapes in a box of 28 x 14 units (the fold arrows in one of 25 x 7).
QPolygonF rightTriangle(double x) { return QPolygonF({{x, 2}, {x + 9, 7}, {x, 12}}); }
QPolygonF leftTriangle(double x) { return QPolygonF({{x + 9, 2}, {x, 7}, {x + 9, 12}}); }
QRectF bar(double x) { return QRectF(x, 2, 2, 10); }

QPainterPath shape(Glyph glyph) {
    QPainterPath path;
    switch (glyph) {
    case Glyph::StepBack: // <|
        path.addPolygon(leftTriangle(8.5));
        path.addRect(bar(18.5));
        break;
    case Glyph::Play: // >
        path.addPolygon(rightTriangle(9.5));
        break;
    case Glyph::StepForward: // |>
        path.addRect(bar(7.5));
        path.addPolygon(rightTriangle(10.5));
        break;
    case Glyph::SeekStart: // |<<
        path.addRect(bar(4));
        path.addPolygon(leftTriangle(7));
        path.addPolygon(leftTriangle(15));
        break;
    case Glyph::PlayAll: // >>
        path.addPolygon(rightTriangle(5.5));
        path.addPolygon(rightTriangle(13.5));
        break;
    case Glyph::SeekEnd: // >>|
        path.addPolygon(rightTriangle(4));
        path.addPolygon(rightTriangle(12));
        path.addRect(bar(22));
        break;
    case Glyph::FoldUp:
        path.addPolygon(QPolygonF({{8.5, 6}, {12.5, 1}, {16.5, 6}}));
        break;
    case Glyph::FoldDown:
        path.addPolygon(QPolygonF({{8.5, 1}, {12.5, 6}, {16.5, 1}}));
        break;
    }
    path.closeSubpath();
    // Neighbouring triangles overlap: in PlayAll the first spans x 5.5 to 14.5 and the second
    // starts at 13.5. The default odd-even rule would leave a hole where they cross.
    path.setFillRule(Qt::WindingFill);
    return path;
}

// The palette is read at each paint, so a later palette change needs no new icon. Modes other than
// Disabled share the active text colour.
QColor colourFor(QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                         QPalette::WindowText);
}

class GlyphEngine : public QIconEngine {
public:
    explicit GlyphEngine(Glyph glyph) : glyph_(glyph) {}

    // QIcon clones the engine when a shared icon has to detach; the glyph is all the state there
    // is to copy.
    QIconEngine* clone() const override { return new GlyphEngine(glyph_); }
    QString key() const override { return QStringLiteral("kadrino-glyph"); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QSizeF box = GlyphBox(glyph_);
        // The smaller ratio keeps the proportions and fits the whole box. A 56 x 56 rect with the
        // 28 x 14 box gives min(2, 4) = 2, a drawing of 56 x 28 whose top left lands at (0, 14).
        const double scale = std::min(rect.width() / box.width(), rect.height() / box.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(QRectF(rect).center() - QPointF(box.width(), box.height()) * scale / 2);
        painter->scale(scale, scale);
        painter->fillPath(shape(glyph_), colourFor(mode));
        painter->restore();
    }

    // Called with the size in device pixels: the shape is drawn at that resolution.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        // A new pixmap's contents are undefined, and paint() fills only the shape.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return picture;
    }

private:
    Glyph glyph_;
};

QString themeName(Glyph glyph) {
    switch (glyph) {
    case Glyph::Play:
        return QStringLiteral("media-playback-start");
    case Glyph::SeekStart:
        return QStringLiteral("media-skip-backward");
    case Glyph::SeekEnd:
        return QStringLiteral("media-skip-forward");
    default:
        return {}; // a frame step and a play of the whole movie have no media icon
    }
}

} // namespace

QSize GlyphBox(Glyph glyph) {
    return glyph == Glyph::FoldUp || glyph == Glyph::FoldDown ? QSize(25, 7) : QSize(28, 14);
}

// The QIcon takes ownership of the engine.
QIcon GlyphIcon(Glyph glyph) { return QIcon(new GlyphEngine(glyph)); }

QIcon ThemedGlyphIcon(Glyph glyph) {
    const QString name = themeName(glyph);
    return name.isEmpty() ? GlyphIcon(glyph) : QIcon::fromTheme(name, GlyphIcon(glyph));
}

} // namespace vcl
