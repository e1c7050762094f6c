/*
 * Builds a whole program before each test, records a take by clicking its open button, then starts
 * the command trace, so `commands` begins empty of whatever the recording sent. Tests drive the
 * windows or the transport and read back button states, the frame label and the traced strings.
 * Teardown also resets the playback and capture modules, whose state outlives the program object.
 */
#pragma once
// The program's windows with a take of ten frames, every command string that reaches the
// media-control layer written down, and the log on.

#include "capture/CaptureDriver.h"
#include "platform/mci/Mci.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "playback/PlaybackDevice.h"
#include "shell/Program.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace testsupport {

class ProgramWithTake : public ::testing::Test {
protected:
    void SetUp() override {
        program = std::make_unique<shell::Program>();
        w().take().DebugView = true;
        program->VideoWindow.resize(322, 242);
        program->VideoWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->VideoWindow));
        QCoreApplication::processEvents();
        // A derived fixture that sets `framesAtStart` to 0 in its constructor starts without a
        // take. Otherwise one click grabs that many frames, and `GrabFrames` then goes back to 1
        // for the test itself.
        if (framesAtStart > 0) {
            w().take().GrabFrames = framesAtStart;
            QTest::mouseClick(w().OpenButton, Qt::LeftButton);
            ASSERT_EQ(w().take().FrameCount, framesAtStart);
            w().take().GrabFrames = 1;
        }
        mci::SetCommandTrace([this](const QString& command) { commands << command; });
    }
    void TearDown() override {
        // The trace holds `this`, so it goes first: commands sent while the program closes must
        // not reach the fixture.
        mci::SetCommandTrace({});
        program.reset();
        playback::ResetPlaybackDeviceModule();
        capture::ResetCaptureDriverModule();
    }

    shell::TZozuRazuva& w() { return program->ZozuRazuva; }
    playback::Transport& t() { return w().transport(); }
    QString label() { return w().PlayFilePosLabel->text(); }
    bool backEnabled() {
        return w().MciStepPreviousButton->isEnabled() && w().MciSeekStartButton->isEnabled();
    }
    bool forwardEnabled() {
        return w().MciStepNextButton->isEnabled() && w().MciSeekEndButton->isEnabled();
    }
    // Live means that the capture window's widget is on show, whatever the buttons or the counter
    // say.
    bool live() { return win::widgetFor(capture::CaptureWindow())->isVisible(); }
    int countCommands(const QString& command) const {
        return static_cast<int>(commands.count(command));
    }
    // The buttons of the jump panel that are down, left to right.
    QString buttonsDown() {
        QString down;
        for (QToolButton* b : {w().InToggleButton, w().NumberToggleButton, w().OutToggleButton,
                               w().LiveToggleButton}) {
            if (b->isChecked()) {
                down += (down.isEmpty() ? QString() : QStringLiteral(" ")) + b->text();
            }
        }
        return down;
    }

    int framesAtStart = 10;
    ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    // Declared after its recorder and so destroyed before it.
    win::ScopedMessageBoxService boxScope{&boxes};
    vcl::FileDialogRecorder dialogs; // every save dialog is cancelled
    vcl::ScopedFileDialogService dialogScope{&dialogs};
    std::unique_ptr<shell::Program> program;
    QStringList commands;
};

} // namespace testsupport
