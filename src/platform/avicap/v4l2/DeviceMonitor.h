#pragma once
// Cameras plugged in and out while the program runs, as udev tells them: the event loop watches
// udev's socket, so a camera plugged in appears among the drivers at once and one pulled out is
// let go of at once, without waiting for its descriptor to fail.

#include <QString>

#include <functional>
#include <memory>

namespace avicap {

struct DeviceEvent {
    enum class Kind { Added, Removed };
    Kind kind = Kind::Added;
    QString node; // /dev/videoN
};

class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;
};

// Watches video4linux devices through libudev and hands each event to tell; null when udev
// cannot be reached (the drivers are then found at each connect, as before).
std::unique_ptr<DeviceMonitor> watchVideoDevices(std::function<void(const DeviceEvent&)> tell);

} // namespace avicap
