#pragma once
// The drivers at indexes 0 to 9: this machine's V4L2 capture devices in a lasting order, its
// still cameras (on USB, then those added by their network address), then the built-in test
// scene. Cameras plugged in or out while the program runs are followed: the
// list is read again at once, and the capture windows are told. Tests replace the list with
// scripted drivers.

#include "platform/avicap/driver/VideoDriver.h"
#include "platform/avicap/gphoto/StillCameraIo.h"
#include "platform/avicap/v4l2/DeviceMonitor.h"
#include "platform/avicap/v4l2/V4l2Io.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace avicap {

class DriverRegistry {
public:
    static DriverRegistry& instance();

    // At most ten entries; read from the machine on first use.
    const std::vector<DriverEntry>& entries();
    const DriverEntry* entry(unsigned index);

    // Test seam: tests list their scripted drivers in place of this machine's.
    void replace(std::vector<DriverEntry> entries);
    // Test seam: back to this machine's drivers after a test replaced them.
    void reset();
    // Test seam: where the device nodes are looked for, /dev; test programs point it at an
    // empty folder, so that they never meet the cameras of the machine they run on. Only in
    // /dev are cameras followed through udev.
    void setDeviceFolder(const QString& folder);
    QString deviceFolder() const { return deviceFolder_; }
    // Test seam: the calls through which cameras are listed and used; libv4l2's when null.
    void setCameraIo(std::shared_ptr<V4l2Io> io);
    // Test seam: the calls through which still cameras are listed and used; libgphoto2's when
    // null.
    void setStillCameraIo(std::shared_ptr<StillCameraIo> io);

    // A camera plugged in or pulled out: udev's monitor calls this, and tests for the cameras
    // they plug. The list is read again (unless a test replaced it), then every listener is told.
    void deviceEvent(const DeviceEvent& event);
    // Listeners (the capture windows) hear of every device event while they are listening.
    int listen(std::function<void(const DeviceEvent&)> listener);
    void forget(int listener);

private:
    DriverRegistry() = default;
    void load();

    QString deviceFolder_ = QStringLiteral("/dev");
    std::shared_ptr<V4l2Io> io_;
    std::shared_ptr<StillCameraIo> stillIo_;
    bool loaded_ = false;
    bool scripted_ = false;
    std::vector<DriverEntry> entries_;
    std::unique_ptr<DeviceMonitor> monitor_;
    std::map<int, std::function<void(const DeviceEvent&)>> listeners_;
    int nextListener_ = 0;
};

// This machine's drivers as the registry lists them: the cameras under the folder, the still
// cameras, then the test scene.
std::vector<DriverEntry> machineDrivers(const QString& deviceFolder, std::shared_ptr<V4l2Io> io,
                                        std::shared_ptr<StillCameraIo> stillIo);

} // namespace avicap
