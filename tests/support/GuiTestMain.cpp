// Test programs run on Qt's offscreen platform with their own data folder, so that the scratch
// drive and settings of the user running them are never touched.

#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/ErrorReport.h"
#include "support/ScriptedStillCamera.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

// Qt is not built to be unwound by an exception; the default error report's last-resort catch
// leaks a few bytes of Qt's own bookkeeping when it does. Leaks in our code are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libQt6Widgets.so\nleak:libfontconfig.so\n"
           "leak:libgphoto2.so\nleak:libgphoto2_port.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    setenv("XDG_DATA_HOME", qPrintable(home.filePath(QStringLiteral("data"))), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.filePath(QStringLiteral("config"))), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(home.path()), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrino"));
    // The drivers are the test scene and what a test scripts, never a camera of this machine.
    avicap::DriverRegistry::instance().setDeviceFolder(home.filePath(QStringLiteral("dev")));
    avicap::DriverRegistry::instance().setStillCameraIo(
        std::make_shared<testsupport::ScriptedStillIo>());
    return RUN_ALL_TESTS();
}
