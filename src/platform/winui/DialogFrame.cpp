#include "platform/winui/DialogFrame.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace win {
namespace {

// Title fonts of window managers run bold and larger than a dialog's own text.
constexpr double TitlePointSize = 12.0;
// Icon, menu, close box and a spare button beside the caption, each as wide as the bar is high.
constexpr int TitleButtons = 4;

QMargins marginsOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The window manager's frame around the window: before its first showing, the frame of another
// window of the program that has been shown already.
QMargins frameMargins(const QWidget& window) {
    if (const QMargins own = marginsOf(window); !own.isNull()) {
        return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other->isVisible() && other != &window && !marginsOf(*other).isNull()) {
            return marginsOf(*other);
        }
    }
    return {};
}

class DialogFrame : public QObject {
public:
    explicit DialogFrame(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_) {
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            fit();
            centre();
            break;
        case QEvent::LayoutRequest:
        case QEvent::WindowTitleChange:
        case QEvent::FontChange:
            fit();
            break;
        case QEvent::Resize:
            keepCentre(*static_cast<QResizeEvent*>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit() {
        const QSize hint = dialog_->sizeHint().expandedTo(dialog_->minimumSizeHint());
        const QSize size(std::max(hint.width(), CaptionRoom(*dialog_)), hint.height());
        if (dialog_->minimumSize() != size || dialog_->maximumSize() != size) {
            dialog_->setFixedSize(size);
        }
    }

    // The frame is centred. Before its first showing a window has no frame yet, and a move
    // places its inside; afterwards it places the frame.
    void centre() {
        const QScreen* screen = dialog_->screen();
        if (!screen) {
            return;
        }
        const bool framed = !marginsOf(*dialog_).isNull();
        const QMargins margins = frameMargins(*dialog_);
        QRect frame(QPoint(), dialog_->size().grownBy(margins));
        frame.moveCenter(screen->geometry().center());
        dialog_->move(framed ? frame.topLeft()
                             : frame.topLeft() + QPoint(margins.left(), margins.top()));
    }

    // A shown dialog that changes size keeps its centre, where it was put or where the user
    // dragged it. Its place is not compared with a remembered one: the window manager's frame
    // moves the place a window reports once it arrives, which may be before or after a resize.
    void keepCentre(const QResizeEvent& resize) {
        if (!dialog_->isVisible() || !resize.oldSize().isValid()) {
            return;
        }
        const QSize grown = resize.size() - resize.oldSize();
        dialog_->move(dialog_->pos() - QPoint(grown.width() / 2, grown.height() / 2));
    }

    QDialog* dialog_;
};

} // namespace

int CaptionRoom(const QDialog& dialog) {
    QFont font = dialog.font();
    font.setBold(true);
    font.setPointSizeF(std::max(font.pointSizeF(), TitlePointSize));
    const QFontMetrics metrics(font);
    const int button = metrics.height() + 8;
    return metrics.horizontalAdvance(dialog.windowTitle()) + TitleButtons * button;
}

void SetDialogFrame(QDialog* dialog, DialogLayer layer) {
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const bool onTop = layer == DialogLayer::OnTop ||
                       (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (onTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    dialog->setWindowFlags(flags);
    new DialogFrame(dialog);
}

} // namespace win
