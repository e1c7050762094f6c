#pragma once
// One frame of the take as a small picture for the strip: the chunk the take's own index
// names, decoded as the player decodes it (8-bit with its colour table, 16, 24 and 32 bits;
// YUY2 and MJPG through the codec manager) and scaled to the thumbnail's size.

#include "take/TakeState.h"

#include <QImage>
#include <QSize>

#include <cstdint>

namespace edit {

// Null when the frame cannot be read or decoded, or its format is not one the player shows.
QImage TakeThumbnail(const take::TakeState& take, std::int32_t frame, QSize size);

} // namespace edit
