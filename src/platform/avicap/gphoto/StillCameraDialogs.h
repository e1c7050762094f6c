#pragma once
// A still camera's dialogs: Video Format (the movie's frame size and whether stills leave the
// card once fetched), Video Source (the camera's settings tree, set on the camera as it is
// changed; Cancel puts back what the dialog found, and one button switches exposure, focus and
// white balance to manual for a take), and the address of a network camera.

#include "platform/avicap/gphoto/StillCameraIo.h"

#include <QDialog>
#include <QSize>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace avicap {

class StillCameraDriver;

// The sizes the movie's frames may have: the live view's, the common video sizes and the
// still's own shape at their heights, none larger than the still once one was taken.
std::vector<QSize> movieSizes(QSize preview, QSize still);

// The changes that hold a picture's light, focus and colour for a take: the exposure program
// to manual, the focus mode to manual, an automatic white balance to daylight. Settings that
// are manual already are left alone.
std::vector<std::pair<QString, QString>> manualChoices(const std::vector<CameraSetting>& settings);

class StillFormatDialog : public QDialog {
    Q_OBJECT
public:
    StillFormatDialog(const StillCameraDriver& driver, QWidget* parent);
    QSize movieSize() const;
    bool deletesFromCard() const;

private:
    QComboBox* sizes_;
    QCheckBox* delete_;
};

class StillSourceDialog : public QDialog {
    Q_OBJECT
public:
    StillSourceDialog(StillCameraDriver& driver, QWidget* parent);

    void accept() override;
    void reject() override;

private:
    struct Row {
        CameraSetting setting;
        std::function<void(const QString&)> show;
    };
    QWidget* editorFor(const CameraSetting& s, Row& row);
    void change(const CameraSetting& s, const QString& value);
    void switchToManual();

    StillCameraDriver& driver_;
    std::vector<Row> rows_;
    std::vector<std::pair<QString, QString>> changed_; // path and new value, in order
    QLabel* refused_;
};

// Asks for a network camera's address; empty when cancelled.
class NetworkCameraDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetworkCameraDialog(QWidget* parent);
    QString address() const;

private:
    QLineEdit* address_;
};

} // namespace avicap
