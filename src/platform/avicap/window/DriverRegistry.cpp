#include "platform/avicap/window/DriverRegistry.h"

#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/v4l2/V4l2Devices.h"
#include "platform/avicap/v4l2/V4l2Driver.h"
#include "platform/avicap/window/AviCap.h"

namespace avicap {

std::vector<DriverEntry> machineDrivers(const QString& deviceFolder) {
    std::vector<DriverEntry> drivers;
    const std::shared_ptr<V4l2Io> io = libv4l2Io();
    for (const V4l2Device& device : listV4l2CaptureDevices(*io, deviceFolder)) {
        if (drivers.size() == MaxDriverIndex) {
            break; // the last index is kept for the test scene
        }
        drivers.push_back({device.description(), device.version,
                           [device, io] { return std::make_unique<V4l2Driver>(device, io); }});
    }
    drivers.push_back({TestSceneDriver::Name, TestSceneDriver::Version,
                       [] { return std::make_unique<TestSceneDriver>(); }});
    return drivers;
}

DriverRegistry& DriverRegistry::instance() {
    static DriverRegistry registry;
    return registry;
}

const std::vector<DriverEntry>& DriverRegistry::entries() {
    if (!loaded_) {
        entries_ = machineDrivers(deviceFolder_);
        loaded_ = true;
    }
    return entries_;
}

const DriverEntry* DriverRegistry::entry(unsigned index) {
    const auto& all = entries();
    return index < all.size() && index <= MaxDriverIndex ? &all[index] : nullptr;
}

void DriverRegistry::replace(std::vector<DriverEntry> entries) {
    entries_ = std::move(entries);
    loaded_ = true;
}

void DriverRegistry::setDeviceFolder(const QString& folder) {
    deviceFolder_ = folder;
    reset();
}

void DriverRegistry::reset() {
    entries_.clear();
    loaded_ = false;
}

} // namespace avicap
