#pragma once
// The drivers at indexes 0 to 9: this machine's V4L2 capture devices in a lasting order, then
// the built-in test scene. Tests replace the list with scripted drivers.

#include "platform/avicap/driver/VideoDriver.h"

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
    // empty folder, so that they never meet the cameras of the machine they run on.
    void setDeviceFolder(const QString& folder);

private:
    DriverRegistry() = default;

    QString deviceFolder_ = QStringLiteral("/dev");
    bool loaded_ = false;
    std::vector<DriverEntry> entries_;
};

// This machine's drivers as the registry lists them: the cameras under the folder, then the
// test scene.
std::vector<DriverEntry> machineDrivers(const QString& deviceFolder);

} // namespace avicap
