#pragma once
// A drive letter pointed at a fresh temporary folder for the length of a test.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ScratchDrive {
public:
    explicit ScratchDrive(char letter = 'c');
    ~ScratchDrive();
    ScratchDrive(const ScratchDrive&) = delete;
    ScratchDrive& operator=(const ScratchDrive&) = delete;

    QString folder() const { return dir_.path(); }
    // The host path of a file in the folder.
    QString hostPath(const QString& name) const { return dir_.filePath(name); }

private:
    char letter_;
    QTemporaryDir dir_;
};

} // namespace testsupport
