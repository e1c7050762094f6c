/*
 * Scans /dev for names that begin with video, sorts them by number and asks each node for its
 * capabilities; a node that cannot be opened, does not answer or does not capture is left out.
 * V4l2Driver works from such a description alone: connect and grabFrame fill in an error text and
 * return false, so no device is held open between calls.
 */
#include "platform/avicap/V4l2Devices.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace avicap {
namespace {

// Sorting by number puts video2 before video10, which a sort by text would reverse. A name with no
// number after the prefix counts as 0.
int deviceNumber(const QString& name) { return name.mid(5).toInt(); } // "videoN"

bool describe(const QString& path, V4l2Device& out) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    v4l2_capability cap{};
    const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!queried) {
        return false;
    }
    // capabilities covers the whole physical device, while device_caps covers just the node that
    // was opened and is filled in only when the flag says so.
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
        return false; // metadata and output nodes of the same camera
    }
    out.path = path;
    // The name sits in a fixed-size array, so the length search is bounded by the array's size.
    out.card =
        QString::fromUtf8(reinterpret_cast<const char*>(cap.card),
                          qstrnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    // The version packs three numbers into one: 0x060102 reads as 6.1.2.
    out.version = QStringLiteral("%1 %2.%3.%4")
                      .arg(QString::fromUtf8(
                          reinterpret_cast<const char*>(cap.driver),
                          qstrnlen(reinterpret_cast<const char*>(cap.driver), sizeof cap.driver)))
                      .arg((cap.version >> 16) & 0xFF)
                      .arg((cap.version >> 8) & 0xFF)
                      .arg(cap.version & 0xFF);
    return true;
}

} // namespace

std::vector<V4l2Device> listV4l2CaptureDevices() {
    QStringList names = QDir(QStringLiteral("/dev"))
                            .entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return deviceNumber(a) < deviceNumber(b); });
    std::vector<V4l2Device> devices;
    for (const QString& name : names) {
        V4l2Device device;
        if (describe(QStringLiteral("/dev/") + name, device)) {
            devices.push_back(device);
        }
    }
    return devices;
}

bool V4l2Driver::connect(QString& error) {
    error = QStringLiteral("%1 (%2): capturing from cameras is not available yet.")
                .arg(device_.card, device_.path);
    return false;
}

bool V4l2Driver::grabFrame(std::vector<std::uint8_t>&, QString& error) {
    error = QStringLiteral("%1 is not connected.").arg(device_.card);
    return false;
}

} // namespace avicap
