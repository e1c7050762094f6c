#pragma once
// Toggle buttons of one group, as speed buttons behave: a click pushes a button down and raises
// the others; the program can raise every button only while the group allows all up.

#include <QObject>

#include <vector>

class QAbstractButton;

namespace vcl {

class SpeedButtonGroup : public QObject {
    Q_OBJECT
public:
    explicit SpeedButtonGroup(QObject* parent = nullptr);

    // Makes the button checkable; its clicks go through the group before its own handlers,
    // so the group's rule holds when they run.
    void AddButton(QAbstractButton* button);
    const std::vector<QAbstractButton*>& Buttons() const { return buttons_; }

    // Down, and every other button of the group up.
    void Press(QAbstractButton* button);
    // Up, when the group allows all buttons up; otherwise nothing changes.
    void Raise(QAbstractButton* button);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool allow) { allowAllUp_ = allow; }

private:
    std::vector<QAbstractButton*> buttons_;
    bool allowAllUp_ = false;
};

} // namespace vcl
