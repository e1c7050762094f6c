#pragma once
// A hot-key field: shows one shortcut value and, while it has the focus, takes the next key
// combination that the user presses instead of text. Backspace alone clears it to none; Tab,
// Enter and Esc alone keep their work in the dialog (moving the focus, OK, Cancel).

#include "platform/win/Types.h"

#include <QLineEdit>

namespace vcl {

class HotKeyField : public QLineEdit {
    Q_OBJECT
public:
    explicit HotKeyField(QWidget* parent = nullptr);

    win::WORD ShortCut() const { return shortcut_; }
    void SetShortCut(win::WORD shortcut);

Q_SIGNALS:
    void OnChange();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showValue();

    win::WORD shortcut_ = 0;
};

} // namespace vcl
