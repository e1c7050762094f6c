#pragma once
// The help viewer's resources: the built-in manual and the program's icon.

namespace help {

// Registers the resources once; safe to call any number of times.
void EnsureResources();

} // namespace help
