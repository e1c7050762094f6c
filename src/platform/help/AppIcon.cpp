#include "platform/help/AppIcon.h"

#include "platform/help/Resources.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace help {
namespace {

constexpr std::array Sides{16, 32, 48, 64, 128, 256};

// The icon's pictures are read from the resources each time one is asked for, not kept: a
// window takes them once, when it is made, and the program need not hold six pictures for
// its whole life.
class ResourceIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new ResourceIconEngine; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : Sides) {
            sizes.append(QSize(side, side));
        }
        return sizes;
    }

    // The smallest picture at least as large as asked for (else the largest), fitted to it.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int wanted = std::max(size.width(), size.height());
        const auto side =
            std::find_if(Sides.begin(), Sides.end(), [&](int s) { return s >= wanted; });
        // Through an image: a pixmap read from a file would stay in the pixmap cache.
        const QPixmap picture =
            QPixmap::fromImage(QImage(QStringLiteral(":/kadrino/icons/kadrino-%1.png")
                                          .arg(side == Sides.end() ? Sides.back() : *side)));
        return picture.size() == size
                   ? picture
                   : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
};

} // namespace

QIcon ApplicationIcon() {
    EnsureResources();
    return QIcon(new ResourceIconEngine);
}

} // namespace help
