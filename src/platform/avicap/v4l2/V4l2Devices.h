#pragma once
// This machine's V4L2 video capture devices, in a lasting order: those with a persistent name
// under /dev/v4l/by-id by that name, then the others by node number.

#include "platform/avicap/v4l2/V4l2Io.h"

#include <QString>

#include <vector>

namespace avicap {

struct V4l2Device {
    QString path;       // the node it had when listed: /dev/videoN
    QString persistent; // its link under /dev/v4l/by-id, empty when it has none
    QString card;       // the device's own name
    QString bus;        // where it is plugged in
    QString version;    // kernel driver name and version

    // The name the registry gives it: card and bus.
    QString description() const;
    // The name it keeps wherever and whenever it is plugged in: its persistent link's, else
    // its description.
    QString lastingName() const;
    // The node to open now: where the persistent link points (a camera plugged back in may
    // have a new node), else the listed one.
    QString currentPath() const;
};

// Nodes named video* under devRoot that the io can open and that capture video.
std::vector<V4l2Device> listV4l2CaptureDevices(V4l2Io& io,
                                               const QString& devRoot = QStringLiteral("/dev"));

} // namespace avicap
