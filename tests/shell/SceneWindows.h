#pragma once
// The real main window and video window with the built-in test scene, both shown and the main
// window active, for the tests of a take in the whole program; closed as the program ends them.

#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "shell/CapTestW.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <memory>

namespace testsupport {

struct SceneWindows {
    void open() {
        window = std::make_unique<shell::TZozuRazuva>();
        video = std::make_unique<capture::TVideoWindow>(
            window->take(),
            capture::VideoWindowHooks{[this] { return window->CloseButton->isEnabled(); },
                                      {},
                                      [this] { window->StartCapture(); }});
        window->SetVideoWindow(video.get());
        window->show();
        video->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The windows go, and the capture driver's module is as the program starts it.
    void close() {
        video.reset();
        window.reset();
        capture::ResetCaptureDriverModule();
    }

    std::unique_ptr<shell::TZozuRazuva> window;
    std::unique_ptr<capture::TVideoWindow> video;
};

} // namespace testsupport
