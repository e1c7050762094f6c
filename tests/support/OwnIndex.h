#pragma once
// The take's own index of a movie that a capture file writer wrote, as a grab would have kept
// it: for tests and benchmarks of what reads frames through the take instead of the file.

#include "take/TakeState.h"

#include <QString>

namespace testsupport {

// Fills the take's play file, frame count and index from the file's idx1; false when the file
// cannot be read or holds no index of key frames of the first stream.
bool readOwnIndex(const QString& path, take::TakeState& take);

} // namespace testsupport
