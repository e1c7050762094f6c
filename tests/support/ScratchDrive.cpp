#include "support/ScratchDrive.h"

#include "platform/fs/DriveTable.h"

#include <QFile>

namespace testsupport {

ScratchDrive::ScratchDrive(char letter) : letter_(letter) {
    fs::DriveTable::instance().setDrive(letter_, dir_.path());
}

ScratchDrive::~ScratchDrive() {
    // Leave the folder writable again so that it can be removed.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fs::DriveTable::instance().reset();
}

} // namespace testsupport
