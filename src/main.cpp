#include "capture/VideoWindowW.h"
#include "shell/CapTestW.h"
#include "platform/win/ErrorReport.h"

int main(int argc, char** argv) {
    win::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrino"));
    shell::TZozuRazuva mainWindow;
    capture::TVideoWindow videoWindow(
        mainWindow.take(),
        {[&] { return mainWindow.CloseButton->isEnabled(); }, {}, [&] { mainWindow.StartCapture(); }});
    mainWindow.SetVideoWindow(&videoWindow);
    mainWindow.show();
    videoWindow.show();
    return QApplication::exec();
}
