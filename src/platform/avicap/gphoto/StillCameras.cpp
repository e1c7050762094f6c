/*
 * Builds the still-camera part of the driver list and keeps the typed-in network addresses behind
 * it. The addresses are saved as one string list through the driver-choices store and read again
 * on each call, so nothing is cached here.
 */
#include "platform/avicap/gphoto/StillCameras.h"

#include "platform/avicap/driver/DriverChoices.h"

#include <QRegularExpression>

namespace avicap {
namespace {

const QString ListName = QStringLiteral("Network cameras");
const QString AddressesKey = QStringLiteral("Addresses");

// A host name or an IPv4 address, with the command channel's port and the event channel's
// when they are not 15740.
bool isAddress(const QString& address) {
    // Only the form is checked: "studio-cam:15740:15741" passes, while a space, a slash or a third
    // port does not.
    static const QRegularExpression host(QStringLiteral(R"(^[A-Za-z0-9.\-]+(:\d{1,5}){0,2}$)"));
    return host.match(address).hasMatch();
}

} // namespace

QStringList NetworkCameraAddresses() {
    return LoadDriverChoices(ListName).value(AddressesKey).toStringList();
}

bool AddNetworkCamera(const QString& address) {
    const QString a = address.trimmed();
    if (!isAddress(a)) {
        return false;
    }
    QStringList all = NetworkCameraAddresses();
    // A known address keeps its place in the list; the save still runs, so the result tells
    // whether the write worked.
    if (!all.contains(a)) {
        all << a;
    }
    return SaveDriverChoices(ListName, {{AddressesKey, all}});
}

std::vector<StillCameraPort> stillCameraPorts(StillCameraIo& io) {
    std::vector<StillCameraPort> ports = io.autodetect();
    for (const QString& a : NetworkCameraAddresses()) {
        ports.push_back({NetworkCameraModel, QStringLiteral("ptpip:") + a});
    }
    return ports;
}

QString stillCameraName(const StillCameraPort& port) {
    // mid(6) drops the "ptpip:" prefix that stillCameraPorts() put on.
    return port.isNetwork() ? QStringLiteral("%1 at %2").arg(port.model, port.port.mid(6))
                            : port.model;
}

} // namespace avicap
