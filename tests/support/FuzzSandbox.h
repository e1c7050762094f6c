#pragma once
// What a fuzz target of the rescue or the edits keeps from one input to the next: the Qt
// application it needs, a temporary folder with a scratch folder in it, and a take made there
// once, whose files each input copies and damages.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace fuzzsupport {

template <typename Fixture> struct FuzzSandbox {
    QTemporaryDir top;
    QString scratch = top.filePath(QStringLiteral("scratch"));
    QString outside = top.filePath(QStringLiteral("outside.avi")); // a file beside the scratch
    Fixture fixture;

    explicit FuzzSandbox(Fixture (*make)(const QString& scratch)) {
        QDir().mkdir(scratch);
        fixture = make(scratch);
    }
};

// The sandbox of the target called name, made at its first input.
template <typename Fixture>
FuzzSandbox<Fixture>& SandboxOf(const char* name, Fixture (*make)(const QString& scratch)) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QCoreApplication app(argc, argv);
    static FuzzSandbox<Fixture> box(make);
    return box;
}

} // namespace fuzzsupport
