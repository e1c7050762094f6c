#pragma once
// The built-in test scene as a capture driver: an animated set in any of six formats and many
// sizes, so the program can be used and tested without a camera.

#include "platform/avicap/driver/VideoDriver.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestScene.h"

#include <QSize>

namespace avicap {

class TestSceneDriver : public VideoDriver {
public:
    static inline const QString Name = QStringLiteral("Kadrino Test Scene");
    static inline const QString Version = QStringLiteral("Version 1.0");

    TestSceneDriver();

    bool connect(QString& error) override;
    VideoFormat format() const override { return format_; }
    bool setFormat(const VideoFormat& format) override;
    bool setPalette(const std::vector<win::RGBQUAD>& palette) override;
    bool grabFrame(std::vector<std::uint8_t>& out, QString& error) override;
    QImage truePicture() override;

    bool hasFormatDialog() const override { return true; }
    bool hasSourceDialog() const override { return true; }
    void showFormatDialog(QWidget* parent) override;
    void showSourceDialog(QWidget* parent) override;

    // The settings the two dialogs change.
    void choose(SceneFormat kind, QSize size);
    SceneFormat kind() const { return kind_; }
    QSize size() const { return size_; }
    SceneSettings& settings() { return settings_; }

private:
    void rebuildFormat();
    // The format, size and source settings chosen last, from the user's configuration.
    void restoreChoices();
    void keepChoices() const;

    SceneFormat kind_ = SceneFormat::Rgb24;
    QSize size_{320, 240};
    SceneSettings settings_;
    std::vector<win::RGBQUAD> palette_;
    VideoFormat format_;
    TestScene scene_;
    FrameCoder coder_;
    std::uint32_t frameNumber_ = 0;
};

// The formats and sizes the format dialog offers.
const std::vector<QSize>& testSceneSizes();
QString sceneFormatName(SceneFormat kind);

} // namespace avicap
