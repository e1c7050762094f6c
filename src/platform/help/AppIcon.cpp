#include "platform/help/AppIcon.h"

#include "platform/help/Resources.h"

namespace help {

QIcon ApplicationIcon() {
    EnsureResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/kadrino/icons/kadrino-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace help
