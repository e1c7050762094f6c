/*
 * Turns udev's messages about video devices into calls of tell. watchVideoDevices() opens the udev
 * socket and passes it to a UdevMonitor, whose notifier calls receive() from the event loop when a
 * message waits. The callback runs inside receive(), so a slow one holds up the event loop.
 */
#include "platform/avicap/v4l2/DeviceMonitor.h"

#include <QSocketNotifier>

#include <cstring>
#include <libudev.h>

namespace avicap {
namespace {

class UdevMonitor : public DeviceMonitor {
public:
    UdevMonitor(udev* context, udev_monitor* monitor, std::function<void(const DeviceEvent&)> tell)
        : udev_(context), monitor_(monitor), tell_(std::move(tell)),
          notifier_(udev_monitor_get_fd(monitor), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_,
                         [this] { receive(); });
    }
    ~UdevMonitor() override {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }

private:
    void receive() {
        // One message is taken per activation; the notifier fires again while more are waiting.
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) {
            return;
        }
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node) {
            const bool added = std::strcmp(action, "add") == 0;
            // Other actions, such as "change", are dropped, as is a device without a node.
            if (added || std::strcmp(action, "remove") == 0) {
                tell_({added ? DeviceEvent::Kind::Added : DeviceEvent::Kind::Removed,
                       QString::fromLocal8Bit(node)});
            }
        }
        udev_device_unref(device);
    }

    udev* udev_;
    udev_monitor* monitor_;
    std::function<void(const DeviceEvent&)> tell_;
    QSocketNotifier notifier_;
};

} // namespace

std::unique_ptr<DeviceMonitor> watchVideoDevices(std::function<void(const DeviceEvent&)> tell) {
    udev* context = udev_new();
    if (!context) {
        return nullptr;
    }
    // The "udev" source reports a device after the udev rules have run, when its node and links
    // are in place.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux",
                                                                    nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        return nullptr;
    }
    // From here the UdevMonitor owns both references and drops them in its destructor.
    return std::make_unique<UdevMonitor>(context, monitor, std::move(tell));
}

} // namespace avicap
