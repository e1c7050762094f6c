#pragma once
// A camera's own dialogs: Video Format (its formats, sizes and frame rates) and Video Source
// (every control it reports, set on the camera as it is moved; Cancel puts back the values the
// dialog found, Restore Defaults the camera's defaults, and one button switches the automatic
// modes to manual for a take).

#include "platform/avicap/v4l2/CameraControls.h"
#include "platform/avicap/v4l2/CameraModes.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;

namespace avicap {

class CameraFormatDialog : public QDialog {
    Q_OBJECT
public:
    CameraFormatDialog(const std::vector<CameraMode>& modes, std::size_t current,
                       v4l2_fract interval, QWidget* parent);
    std::size_t mode() const;
    v4l2_fract interval() const;

private:
    void fillSizes(int width, int height);
    void fillRates(v4l2_fract interval);

    const std::vector<CameraMode>& modes_;
    QComboBox* formats_;
    QComboBox* sizes_;
    QComboBox* rates_;
};

class CameraSourceDialog : public QDialog {
    Q_OBJECT
public:
    CameraSourceDialog(CameraControls& controls, QWidget* parent);

    void reject() override;

private:
    struct Row {
        CameraControl control;
        QWidget* widget = nullptr;
        bool known = false;        // its value could be read
        std::int32_t original = 0; // as the dialog found it
        std::function<void(std::int32_t)> show;
    };
    void change(const CameraControl& control, std::int32_t value);
    void writeAll(bool defaults);
    void showValues();
    void refresh();

    CameraControls& controls_;
    std::vector<Row> rows_;
};

} // namespace avicap
