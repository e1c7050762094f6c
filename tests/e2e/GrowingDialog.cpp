// A framed dialog whose text grows once the window manager has framed it must stay centred on
// the screen. Run under an X server with a window manager; exits 0 when it stays centred.
#include "platform/winui/DialogFrame.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace {

bool framed(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

QPoint offCentre(const QWidget& window) {
    return window.frameGeometry().center() - window.screen()->geometry().center();
}

} // namespace

// Qt's platform plugin leaves a few bytes of the session bus's bookkeeping at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget main; // the dialog borrows the frame of a window already shown, as in the program
    main.resize(200, 100);
    main.show();
    if (!QTest::qWaitFor([&] { return framed(main); }, 10000)) {
        std::puts("SKIPPED: no window manager frames windows");
        return 77;
    }
    QDialog dialog;
    auto* label = new QLabel(QStringLiteral("short"), &dialog);
    (new QVBoxLayout(&dialog))->addWidget(label);
    win::SetDialogFrame(&dialog);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog, 10000)) {
        std::puts("FAILED: the dialog was never shown");
        return 1;
    }
    (void)QTest::qWaitFor([&] { return framed(dialog); }, 2000);
    std::printf("shown %s\n", framed(dialog) ? "framed" : "with no frame known yet");
    const int before = dialog.width();
    label->setText(QString(100, QLatin1Char('x')));
    if (!QTest::qWaitFor([&] { return dialog.width() > before && framed(dialog); }, 10000)) {
        std::puts("FAILED: the dialog did not grow");
        return 1;
    }
    QTest::qWait(300); // let the manager answer the move that keeps the centre
    const QPoint off = offCentre(dialog);
    std::printf("grown from %d to %d px wide, frame centre off by %d,%d\n", before, dialog.width(),
                off.x(), off.y());
    return std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2 ? 0 : 1;
}
