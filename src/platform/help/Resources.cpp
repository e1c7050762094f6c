#include "platform/help/Resources.h"

#include <QtGlobal>

// A resource compiled into a static library registers itself only when asked to by name, and
// the macro must be used outside any namespace.
static void registerHelpResources() { Q_INIT_RESOURCE(help); }

namespace help {

void EnsureResources() {
    static const bool registered = [] {
        registerHelpResources();
        return true;
    }();
    (void)registered;
}

} // namespace help
