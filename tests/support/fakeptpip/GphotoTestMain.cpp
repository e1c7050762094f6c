// The program of libgphoto2's tests against the fake camera: GoogleTest on Qt's offscreen
// platform (the camera's pictures need the font system), with a data folder of its own.

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// libgphoto2 and its drivers leave some allocations behind (the tests keep the drivers loaded,
// so the check can name them), as Qt leaves a few of its own; leaks in our code, the fake
// camera's included, are still reported.
extern "C" const char* __lsan_default_suppressions() { // NOLINT(bugprone-reserved-identifier)
    return "leak:/libgphoto2/\nleak:/libgphoto2_port/\nleak:libgphoto2.so\n"
           "leak:libgphoto2_port.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\n"
           "leak:libfontconfig.so\nleak:libusb-1.0.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    // libgphoto2 keeps its settings (the host's PTP/IP GUID) in $HOME/.gphoto.
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(home.path()), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
