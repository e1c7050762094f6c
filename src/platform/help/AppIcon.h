#pragma once
// The program's own icon, at every size it is drawn at.

#include <QIcon>

namespace help {

QIcon ApplicationIcon();

} // namespace help
