#include "shell/Panels.h"

#include "platform/vcl/Glyphs.h"

#include <QPainter>
#include <QToolButton>

namespace shell {
namespace {

// At 25 x 7 pixels a tool button's own frame and margins leave no room for its icon: the arrow
// is drawn over the whole button instead, at the screen's resolution.
class ArrowButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse() || isDown()) {
            p.fillRect(rect(), palette().button());
        }
        icon().paint(&p, rect());
    }
};

QToolButton* cornerButton(QWidget* parent, const QString& name, bool up) {
    auto* b = new ArrowButton(parent);
    b->setObjectName(name);
    b->setGeometry(138, 1, 25, 7);
    b->setIcon(vcl::GlyphIcon(up ? vcl::Glyph::FoldUp : vcl::Glyph::FoldDown));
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
