/*
 * Builds the numbered list of capture drivers and keeps it in one process-wide registry. The list
 * is read when first asked for, and again at each device event unless a replaced list is in force;
 * the listeners are told after that, so they already see the new list. Entries carry factories, so
 * a driver object is made only when a factory is called.
 */
#include "platform/avicap/window/DriverRegistry.h"

#include "platform/avicap/gphoto/StillCameraDriver.h"
#include "platform/avicap/gphoto/StillCameras.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/v4l2/V4l2Devices.h"
#include "platform/avicap/v4l2/V4l2Driver.h"
#include "platform/avicap/window/AviCap.h"

namespace avicap {

std::vector<DriverEntry> machineDrivers(const QString& deviceFolder, std::shared_ptr<V4l2Io> io,
                                        std::shared_ptr<StillCameraIo> stillIo) {
    std::vector<DriverEntry> drivers;
    for (const V4l2Device& device : listV4l2CaptureDevices(*io, deviceFolder)) {
        // The factory holds its own copies of the device and the shared io, so it still works
        // after the registry is given another io.
        drivers.push_back({device.description(), device.version,
                           [device, io] { return std::make_unique<V4l2Driver>(device, io); }});
    }
    for (const StillCameraPort& port : stillCameraPorts(*stillIo)) {
        drivers.push_back({stillCameraName(port), StillCameraDriver::Version, [port, stillIo] {
                               return std::make_unique<StillCameraDriver>(port, stillIo);
                           }});
    }
    // With a last index of 9, twelve cameras are cut to nine (0 to 8) and the test scene takes 9.
    // Still cameras come later in the list, so they are dropped first.
    if (drivers.size() > MaxDriverIndex) {
        drivers.resize(MaxDriverIndex); // the last index is kept for the test scene
    }
    drivers.push_back({TestSceneDriver::Name, TestSceneDriver::Version,
                       [] { return std::make_unique<TestSceneDriver>(); }});
    return drivers;
}

DriverRegistry& DriverRegistry::instance() {
    static DriverRegistry registry;
    return registry;
}

void DriverRegistry::load() {
    if (!io_) {
        io_ = libv4l2Io();
    }
    if (!stillIo_) {
        stillIo_ = libgphotoIo();
    }
    // Made once and kept across reloads, and started before the devices are listed.
    if (!monitor_ && deviceFolder_ == QStringLiteral("/dev")) {
        monitor_ = watchVideoDevices([this](const DeviceEvent& event) { deviceEvent(event); });
    }
    entries_ = machineDrivers(deviceFolder_, io_, stillIo_);
    loaded_ = true;
}

const std::vector<DriverEntry>& DriverRegistry::entries() {
    if (!loaded_) {
        load();
    }
    return entries_;
}

void DriverRegistry::deviceEvent(const DeviceEvent& event) {
    if (!scripted_) {
        load();
    }
    // A copy: a listener may stop listening while it is told.
    const auto listeners = listeners_;
    for (const auto& [key, listener] : listeners) {
        listener(event);
    }
}

// Keys count up and are not reused after forget().
int DriverRegistry::listen(std::function<void(const DeviceEvent&)> listener) {
    listeners_.emplace(nextListener_, std::move(listener));
    return nextListener_++;
}

void DriverRegistry::forget(int listener) { listeners_.erase(listener); }

void DriverRegistry::setCameraIo(std::shared_ptr<V4l2Io> io) {
    io_ = std::move(io);
    reset();
}

void DriverRegistry::setStillCameraIo(std::shared_ptr<StillCameraIo> io) {
    stillIo_ = std::move(io);
    reset();
}

// The pointer leads into the registry's own list, so it holds only until the list is next read,
// replaced or reset.
const DriverEntry* DriverRegistry::entry(unsigned index) {
    const auto& all = entries();
    return index < all.size() && index <= MaxDriverIndex ? &all[index] : nullptr;
}

void DriverRegistry::replace(std::vector<DriverEntry> entries) {
    entries_ = std::move(entries);
    loaded_ = true;
    scripted_ = true;
}

void DriverRegistry::setDeviceFolder(const QString& folder) {
    deviceFolder_ = folder;
    if (folder != QStringLiteral("/dev")) {
        monitor_.reset();
    }
    reset();
}

// The io objects, folder, monitor and listeners stay; only the list is dropped, to be read at the
// next request.
void DriverRegistry::reset() {
    entries_.clear();
    loaded_ = false;
    scripted_ = false;
}

} // namespace avicap
