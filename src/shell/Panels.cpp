#include "shell/Panels.h"

#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace shell {
namespace {

// A small arrow, pointing up to hide and down to show.
QPixmap arrow(bool up) {
    QPixmap picture(25, 7);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    const QPolygonF shape = up ? QPolygonF({{8.5, 6}, {12.5, 1}, {16.5, 6}})
                               : QPolygonF({{8.5, 1}, {12.5, 6}, {16.5, 1}});
    p.drawPolygon(shape);
    return picture;
}

// At 25 x 7 pixels a tool button's own frame and margins leave no room for its icon: the arrow
// is drawn over the whole button instead.
class ArrowButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse() || isDown()) {
            p.fillRect(rect(), palette().button());
        }
        p.drawPixmap(0, 0, icon().pixmap(size()));
    }
};

QToolButton* cornerButton(QWidget* parent, const QString& name, bool up) {
    auto* b = new ArrowButton(parent);
    b->setObjectName(name);
    b->setGeometry(138, 1, 25, 7);
    b->setIcon(arrow(up));
    b->setIconSize(QSize(25, 7));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

CollapsiblePanel::CollapsiblePanel(const QString& name, int openHeight, QWidget* parent)
    : QFrame(parent), openHeight_(openHeight),
      show_(cornerButton(this, name + QStringLiteral("Show"), false)),
      hide_(cornerButton(this, name + QStringLiteral("Hide"), true)) {
    setObjectName(name + QStringLiteral("Panel"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFixedSize(164, openHeight);
    hide_->raise();
}

void CollapsiblePanel::Collapse() {
    setFixedHeight(CollapsedHeight);
    show_->raise();
}

void CollapsiblePanel::Expand() {
    setFixedHeight(openHeight_);
    hide_->raise();
}

} // namespace shell
