#pragma once
// A capture driver: something that delivers frames in a video format. The built-in test scene
// and V4L2 cameras are drivers; tests script their own.

#include "platform/avicap/driver/FrameOriginal.h"
#include "platform/avicap/file/VideoFormat.h"
#include "platform/win/Records.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace avicap {

class VideoDriver {
public:
    VideoDriver();
    virtual ~VideoDriver() = default;

    // Opens the device; false when it cannot be used, with a reason that the user is shown.
    virtual bool connect(QString& error) = 0;
    virtual void disconnect() {}

    virtual VideoFormat format() const = 0;
    // The format of the live picture, where it differs from the frames grabbed (a still
    // camera's live view is smaller than its stills).
    virtual VideoFormat liveFormat() const { return format(); }
    // False when the driver cannot deliver this format.
    virtual bool setFormat(const VideoFormat&) { return false; }
    // The colour table of 8-bit formats; false when the driver has no use for one.
    virtual bool setPalette(const std::vector<win::RGBQUAD>&) { return false; }

    // The current live picture, in the live format, into out (resized to the frame's bytes).
    virtual bool grabFrame(std::vector<std::uint8_t>& out, QString& error) = 0;
    // A frame of the scene as it is after this call, in the format, for single-frame capture: a
    // camera never hands out one it had buffered before.
    virtual bool grabFreshFrame(std::vector<std::uint8_t>& out, QString& error) {
        return grabFrame(out, error);
    }
    // Drivers whose frames arrive by themselves (cameras) take a function that the event loop
    // calls when a new frame is there for grabFrame (with an empty text) or when the device
    // failed (with what went wrong), and answer true; the others are asked for frames at the
    // preview rate.
    virtual bool setFrameReady(std::function<void(const QString& fault)>) { return false; }
    // A true-colour picture to build palettes from, when the driver can give one; null
    // otherwise, and palettes are built from decoded frames.
    virtual QImage truePicture() { return {}; }
    // The originals of the frame the last grabFreshFrame gave, handed over once.
    virtual std::vector<FrameOriginal> takeOriginals() { return {}; }

    // The device node was removed (a camera pulled out): a driver using it lets it go at once,
    // as when its device fails, and says so through its frame-ready function.
    virtual void deviceRemoved(const QString& /*node*/) {}

    virtual bool hasFormatDialog() const { return false; }
    virtual bool hasSourceDialog() const { return false; }
    virtual bool hasDisplayDialog() const { return false; }
    virtual void showFormatDialog(QWidget*) {}
    virtual void showSourceDialog(QWidget*) {}
    virtual void showDisplayDialog(QWidget*) {}

    // The capture setup; a driver may refuse to report it or to take a new one.
    virtual bool getSetup(win::CAPTUREPARMS& out) const;
    virtual bool setSetup(const win::CAPTUREPARMS& setup);

private:
    win::CAPTUREPARMS setup_{};
};

// What the registry lists at an index: the description, and how to make the driver.
struct DriverEntry {
    QString name;
    QString version;
    std::function<std::unique_ptr<VideoDriver>()> make;
};

} // namespace avicap
