#pragma once
// The program's own icon, at every size it is drawn at. The program sets it once as the
// application's, which every window wears.

#include <QIcon>

namespace help {

QIcon ApplicationIcon();

} // namespace help
