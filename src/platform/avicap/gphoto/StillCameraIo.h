#pragma once
// What a still-camera driver asks of a camera, and nothing more: find the cameras on USB, open
// one by its model and port (a network camera at ptpip:ADDRESS), take a live-view picture, take
// a still and fetch its files, and read and write its settings. The real one goes through
// libgphoto2; tests put a scripted camera behind the same calls. Every call blocks until the
// camera answers or gives up.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace avicap {

// A camera as libgphoto2 names it: "Canon EOS 80D" at "usb:001,004", or the network model
// "PTP/IP Camera" at "ptpip:192.168.1.20".
struct StillCameraPort {
    QString model;
    QString port;
    bool isNetwork() const { return port.startsWith(QStringLiteral("ptpip:")); }
};

inline const QString NetworkCameraModel = QStringLiteral("PTP/IP Camera");

// How a call went; what went wrong is sorted into the faults the driver answers differently.
enum class StillFault {
    None,
    Busy,         // another program, or the desktop's automounter, holds the camera
    Gone,         // unplugged, switched off, out of the network
    CardFull,     // no room on the memory card
    Timeout,      // the camera did not answer in time
    NotSupported, // the camera cannot do it (no live view)
    Other,
};

struct StillResult {
    StillFault fault = StillFault::None;
    QString text; // the library's own words, for the user

    bool ok() const { return fault == StillFault::None; }
};

// A file on the camera's card.
struct CameraFileRef {
    QString folder;
    QString name;
};

// One entry of the camera's settings tree.
struct CameraSetting {
    enum class Kind { Text, Range, Toggle, Choice, Date };
    QString path;    // from the root: "/main/imgsettings/iso"
    QString section; // the label of the section it stands in: "Image Settings"
    QString label;   // "ISO Speed"
    Kind kind = Kind::Text;
    QString value;       // as text: the choice, the number, "0" or "1"
    QStringList choices; // for Choice
    double minimum = 0, maximum = 0, step = 0; // for Range
    bool readOnly = false;
};

class StillCamera {
public:
    virtual ~StillCamera() = default;
    // One live-view picture, as JPEG bytes.
    virtual StillResult preview(std::vector<std::uint8_t>& jpeg) = 0;
    // Takes a still and waits for the files it made (a JPEG, a RAW file, or both), in the order
    // the camera reported them.
    virtual StillResult capture(std::vector<CameraFileRef>& files) = 0;
    virtual StillResult fetch(const CameraFileRef& file, std::vector<std::uint8_t>& bytes) = 0;
    virtual StillResult remove(const CameraFileRef& file) = 0;
    virtual StillResult settings(std::vector<CameraSetting>& out) = 0;
    virtual StillResult set(const QString& path, const QString& value) = 0;
    // Whether the camera still answers: a question it cannot answer from what it said before.
    virtual StillResult ping() = 0;
};

class StillCameraIo {
public:
    virtual ~StillCameraIo() = default;
    // The cameras on USB; network cameras are not found, they are added by their address.
    virtual std::vector<StillCameraPort> autodetect() = 0;
    // Null with why set when the camera cannot be opened.
    virtual std::unique_ptr<StillCamera> open(const StillCameraPort& port, StillResult& why) = 0;
};

// The machine's cameras through libgphoto2.
std::shared_ptr<StillCameraIo> libgphotoIo();

} // namespace avicap
