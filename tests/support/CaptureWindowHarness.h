#pragma once
// A capture window as the camera tests drive it: a child of a shown host of 320 x 240, its
// status texts recorded, capturing into c:\cx104.tmp, connected to a driver of the registry.

#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace testsupport {

class CaptureWindowHarness {
public:
    CaptureWindowHarness();
    ~CaptureWindowHarness();
    CaptureWindowHarness(const CaptureWindowHarness&) = delete;
    CaptureWindowHarness& operator=(const CaptureWindowHarness&) = delete;

    // Connects the registry's driver at the index; the window is made the first time.
    bool connect(unsigned index = 0);
    avicap::LRESULT send(avicap::UINT message, avicap::WPARAM w, avicap::LPARAM l);
    // Null before the first connect.
    avicap::CaptureWindow* widget() const { return widget_; }

    std::vector<QString> status; // every status text, in order

private:
    QWidget host_;
    avicap::HWND window_;
    avicap::CaptureWindow* widget_ = nullptr;
};

// The frames of a capture file in the format, as the capture window wrote them.
std::vector<QByteArray> capturedFrames(const QString& file, const avicap::VideoFormat& format);

// Answers the next modal dialog from the event loop.
template <typename Dialog, typename Answer> void answerDialog(Answer answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

} // namespace testsupport
