#pragma once
// A panel of the main window's tool strip that the user can collapse to a thin bar: its Hide
// and Show buttons lie at the same place in its top right corner, and only the one in front
// can be seen and clicked.

#include <QFrame>

class QToolButton;

namespace shell {

class CollapsiblePanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int CollapsedHeight = 9;

    CollapsiblePanel(const QString& name, int openHeight, QWidget* parent);

    QToolButton* HideButton() const { return hide_; }
    QToolButton* ShowButton() const { return show_; }
    int openHeight() const { return openHeight_; }

    // The Hide and Show handlers: the panel's height, then the other button to the front.
    void Collapse();
    void Expand();

private:
    int openHeight_;
    QToolButton* show_;
    QToolButton* hide_;
};

} // namespace shell
