/*
 * Gives tests a file system of their own to fill or lock, and a folder that refuses writes. The
 * constructors do the mounting and record in mounted_ and valid_ what succeeded, since nothing is
 * thrown; the destructors go by those flags to decide what to undo. A test must therefore check
 * valid() before it relies on either object.
 */
#include "support/TmpfsMount.h"

#include <QFile>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

TmpfsMount::TmpfsMount(const QString& size, bool readOnly) {
    if (::geteuid() != 0 || !dir_.isValid()) {
        return;
    }
    const QByteArray options = "size=" + size.toLatin1();
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                       readOnly ? MS_RDONLY : 0, options.constData()) == 0;
}

void TmpfsMount::fillUp() const {
    QFile filler(dir_.filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return;
    }
    const QByteArray block(4096, 'f');
    // A short or failed write marks the full file system. The file is unbuffered, so each block
    // goes straight down and its failure shows here.
    while (filler.write(block) == block.size()) {
    }
}

void TmpfsMount::makeReadOnly() const {
    ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
            nullptr);
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) {
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
}

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : path_(path) {
    const QByteArray point = QFile::encodeName(path);
    if (::geteuid() == 0) {
        mounted_ = ::mount(point.constData(), point.constData(), nullptr, MS_BIND, nullptr) == 0;
        // Linux ignores the read-only flag while a bind mount is being made, so a remount sets it.
        // If that fails, mounted_ still has the destructor detach the bind.
        valid_ = mounted_ && ::mount(nullptr, point.constData(), nullptr,
                                     MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        return;
    }
    valid_ = ::chmod(point.constData(), 0555) == 0;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    const QByteArray point = QFile::encodeName(path_);
    if (mounted_) {
        ::umount2(point.constData(), MNT_DETACH);
    } else if (valid_) {
        ::chmod(point.constData(), 0755);
    }
}

} // namespace testsupport
