#include "platform/win/ErrorReport.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    win::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrino"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.show();
    return QApplication::exec();
}
