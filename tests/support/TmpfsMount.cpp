#include "support/TmpfsMount.h"

#include <QFile>

#include <sys/mount.h>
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

TmpfsMount::~TmpfsMount() {
    if (mounted_) {
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
}

} // namespace testsupport
