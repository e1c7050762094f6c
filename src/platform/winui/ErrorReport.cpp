/*
 * Wraps the delivery of Qt events so that an exception from a handler ends in a message box
 * instead of leaving the event loop.
 */
#include "platform/winui/ErrorReport.h"

#include "platform/winui/MessageBox.h"

namespace win {

void ReportError(const QString& text) {
    MessageBox(text, QApplication::applicationName(), MB_OK | MB_ICONERROR);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Stays false when delivery throws, so that event is reported to Qt as not handled.
    bool handled = false;
    RunUserAction([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace win
