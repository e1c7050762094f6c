// The yardstick of bench/idle_memory.sh: a bare Qt Widgets window, a main window with a menu
// bar and nothing else, shown until it is ended.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.menuBar()
        ->addMenu(QStringLiteral("&File"))
        ->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
    window.show();
    return QApplication::exec();
}
