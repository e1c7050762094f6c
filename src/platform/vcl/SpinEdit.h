#pragma once
// A numeric field with up and down arrows. Its value is the number typed, brought into the
// range; a text that is not a number counts as the minimum.

#include <QSpinBox>

namespace vcl {

class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int Value() const;
    void SetValue(int value) { setValue(value); }

protected:
    // Leaving the field with a text that is no number shows the minimum.
    void fixup(QString& input) const override;
};

} // namespace vcl
