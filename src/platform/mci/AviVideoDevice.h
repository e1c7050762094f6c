#pragma once
// The AVI video device: one movie's first video stream shown in a picture window, seeks that
// land on the exact frame, and plays at the stream's own rate timed by the event loop. A play
// picks each frame by the time since it began, so a slow decode drops frames rather than
// falling behind. A play that asked for notification posts exactly one MM_MCINOTIFY: successful
// at its end, superseded when a later command with notify ends it, aborted when a seek, stop,
// close or play without notify ends it, failed when a frame cannot be decoded.

#include "platform/mci/Command.h"
#include "platform/mci/PictureWindow.h"
#include "platform/mci/StoredFrames.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class QEventLoop;

namespace mci {

class AviVideoDevice {
public:
    // The device for a movie, or an error (file missing or unreadable, bad parent window).
    static MCIERROR open(const OpenArguments& args, DWORD id, std::unique_ptr<AviVideoDevice>& out);
    ~AviVideoDevice();
    AviVideoDevice(const AviVideoDevice&) = delete;
    AviVideoDevice& operator=(const AviVideoDevice&) = delete;

    // Every verb but Open. After Close the owner destroys the device.
    MCIERROR execute(const Command& command, QString& reply, HWND notify);

    PictureWindow* picture() const { return picture_; }
    // Test seam: whether a play runs, for tests of how one ends.
    bool playing() const { return play_.active; }

private:
    AviVideoDevice(std::unique_ptr<StoredFrames> frames, const win::AVISTREAMINFOA& info, DWORD id);

    MCIERROR seek(const Command& command);
    MCIERROR play(const Command& command, HWND notify);
    MCIERROR status(StatusItem item, QString& reply) const;
    // Ends a running play; its notice is superseded when the ending command asked for one.
    void interruptPlay(const Command& by);
    void finishPlay(win::WPARAM code);
    void tick();
    bool show(int frame);
    bool inMovie(int frame) const { return frame >= 0 && frame < length_; }

    struct Play {
        bool active = false;
        int from = 0, to = 0;
        HWND notify = win::NullWindow;
        QEventLoop* waiting = nullptr;
    };

    std::unique_ptr<StoredFrames> frames_;
    QImage spare_; // the next frame is drawn here
    DWORD id_;
    int length_;
    double framesPerSecond_;
    int position_ = 0;
    QPointer<PictureWindow> picture_;
    Play play_;
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace mci
