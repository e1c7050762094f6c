#pragma once
// The test scene's own dialogs: Video Format (format and size) and Video Source (brightness
// and how fast the scene moves).

#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestScene.h"

#include <QDialog>
#include <QSize>

class QComboBox;
class QSlider;

namespace avicap {

class SceneFormatDialog : public QDialog {
    Q_OBJECT
public:
    SceneFormatDialog(SceneFormat kind, QSize size, QWidget* parent);
    SceneFormat kind() const;
    QSize size() const;

private:
    QComboBox* formats_;
    QComboBox* sizes_;
};

class SceneSourceDialog : public QDialog {
    Q_OBJECT
public:
    SceneSourceDialog(const SceneSettings& settings, QWidget* parent);
    SceneSettings settings() const;

private:
    QSlider* brightness_;
    QSlider* speed_;
};

} // namespace avicap
