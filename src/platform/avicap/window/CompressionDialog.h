#pragma once
// Video Compression: frames are captured as the driver delivers them, or compressed to MJPG
// at a chosen quality.

#include <QDialog>

class QRadioButton;
class QSpinBox;

namespace avicap {

struct Compression {
    bool mjpg = false;
    int quality = 85; // 1..100
};

class CompressionDialog : public QDialog {
    Q_OBJECT
public:
    CompressionDialog(const Compression& current, QWidget* parent);
    Compression compression() const;

private:
    QRadioButton* none_;
    QRadioButton* mjpg_;
    QSpinBox* quality_;
};

} // namespace avicap
