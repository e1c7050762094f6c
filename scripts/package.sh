#!/usr/bin/env bash
# Builds the Debian package of Kadrino in build/package (a release build of the program alone)
# with cpack; its dependencies are worked out from the shared libraries the program links.
# Prints the package's path on its last line.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/package" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKADRINO_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$top/build/package" --target kadrino
rm -f "$top"/build/package/kadrino_*.deb
(cd "$top/build/package" && cpack -G DEB >/dev/null)
ls "$top"/build/package/kadrino_*.deb
