#pragma once
// Which still cameras the driver list holds: those found on USB, then the network cameras the
// user added by their address, remembered in the user's configuration.

#include "platform/avicap/gphoto/StillCameraIo.h"

#include <vector>

namespace avicap {

std::vector<StillCameraPort> stillCameraPorts(StillCameraIo& io);

// The addresses added, oldest first.
QStringList NetworkCameraAddresses();
// Adds the address (once); false when it is no address or the file cannot be written.
bool AddNetworkCamera(const QString& address);

// The name a camera has in the driver list.
QString stillCameraName(const StillCameraPort& port);

} // namespace avicap
