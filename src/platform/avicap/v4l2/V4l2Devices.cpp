/*
 * Finds the capture nodes under a device directory and gives each a name that outlasts its node
 * number. The list is built in three steps: nodes sorted by number, each one opened briefly and
 * described, then matched by canonical path to a link under v4l/by-id. The link found here is what
 * lastingName() and currentPath() later rely on.
 */
#include "platform/avicap/v4l2/V4l2Devices.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <map>

namespace avicap {
namespace {

// Sorting by number puts video2 before video10, which a text sort would not; a name without a
// number counts as 0.
int deviceNumber(const QString& name) { return name.mid(5).toInt(); } // "videoN"

QString fieldText(const std::uint8_t* bytes, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(bytes);
    // The kernel's fields have a fixed size, and strnlen keeps the read inside them should the
    // terminator be absent.
    return QString::fromUtf8(chars, static_cast<qsizetype>(strnlen(chars, size)));
}

bool describe(V4l2Io& io, const QString& path, V4l2Device& out) {
    const int fd = io.open(path);
    if (fd < 0) {
        // A camera the user may not open, or one opened by another program alone, is still
        // listed under its node name, so that connecting to it says why it cannot be used.
        if (errno != EACCES && errno != EPERM && errno != EBUSY) {
            return false;
        }
        out.path = path;
        out.card = QFileInfo(path).fileName();
        return true;
    }
    v4l2_capability cap{};
    const bool queried = io.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    io.close(fd);
    if (!queried) {
        return false;
    }
    // One camera can have several nodes: capabilities covers the whole device, device_caps this
    // node alone, so the latter decides when the driver fills it in.
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        return false; // metadata and output nodes of the same camera
    }
    out.path = path;
    out.card = fieldText(cap.card, sizeof cap.card);
    out.bus = fieldText(cap.bus_info, sizeof cap.bus_info);
    // The version is packed a byte to each part: 0x060102 reads as 6.1.2.
    out.version = QStringLiteral("%1 %2.%3.%4")
                      .arg(fieldText(cap.driver, sizeof cap.driver))
                      .arg((cap.version >> 16) & 0xFF)
                      .arg((cap.version >> 8) & 0xFF)
                      .arg(cap.version & 0xFF);
    return true;
}

// Node (canonical path) to its first link under v4l/by-id, in name order.
std::map<QString, QString> persistentNames(const QString& devRoot) {
    std::map<QString, QString> names;
    const QDir byId(devRoot + QStringLiteral("/v4l/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        // emplace() keeps the entry already there, so of several links to one node the first by
        // name wins.
        names.emplace(link.canonicalFilePath(), link.absoluteFilePath());
    }
    return names;
}

} // namespace

QString V4l2Device::description() const {
    return bus.isEmpty() ? card : QStringLiteral("%1 (%2)").arg(card, bus);
}

QString V4l2Device::lastingName() const {
    return persistent.isEmpty() ? description() : QFileInfo(persistent).fileName();
}

QString V4l2Device::currentPath() const {
    if (!persistent.isEmpty()) {
        // The canonical path is empty when the link is gone or points nowhere, as with an
        // unplugged camera; the listed node is then used.
        const QString target = QFileInfo(persistent).canonicalFilePath();
        if (!target.isEmpty()) {
            return target;
        }
    }
    return path;
}

std::vector<V4l2Device> listV4l2CaptureDevices(V4l2Io& io, const QString& devRoot) {
    QStringList names =
        QDir(devRoot).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return deviceNumber(a) < deviceNumber(b); });
    const auto persistent = persistentNames(devRoot);
    std::vector<V4l2Device> devices;
    for (const QString& name : names) {
        V4l2Device device;
        const QString path = devRoot + QLatin1Char('/') + name;
        if (describe(io, path, device)) {
            const auto link = persistent.find(QFileInfo(path).canonicalFilePath());
            device.persistent = link == persistent.end() ? QString() : link->second;
            devices.push_back(device);
        }
    }
    // Devices without a link compare as equal, and the stable sort leaves them in the node order
    // made above. With a link only on video2, the result is video2, video0, video1.
    std::stable_sort(devices.begin(), devices.end(), [](const V4l2Device& a, const V4l2Device& b) {
        if (a.persistent.isEmpty() != b.persistent.isEmpty()) {
            return !a.persistent.isEmpty();
        }
        return a.persistent < b.persistent;
    });
    return devices;
}

} // namespace avicap
