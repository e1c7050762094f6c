#pragma once
// The default error report: an exception that no handler caught ends the user action that
// raised it with a message box showing its text, and the program goes on.

#include <QApplication>
#include <QString>

#include <exception>

namespace win {

// Shows the box of the default error report.
void ReportError(const QString& text);

// Runs an action and reports what it throws; returns whether it ran to its end.
template <typename Action> bool RunUserAction(Action&& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("Unknown error."));
    }
    return false;
}

// Delivers every event as a user action.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace win
