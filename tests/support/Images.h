#pragma once
// Comparing pictures in tests.

#include <QImage>

namespace testsupport {

// Mean absolute difference per colour channel over the whole picture (same sizes).
double meanError(const QImage& a, const QImage& b);

} // namespace testsupport
