#pragma once
// A still camera on the loopback network that libgphoto2's PTP/IP driver talks to as to a
// real one ("PTP/IP Camera" at ptpip:127.0.0.1:PORT:PORT). It answers the handshake of both
// channels (commands and events), a session, one card with a DCIM folder, the objects on it,
// InitiateCapture with its ObjectAdded and CaptureComplete events, device properties with
// their choices (ISO, shutter, aperture, white balance, focus mode, exposure program, image
// quality), and a Nikon's live view (StartLiveView, DeviceReady, GetLiveViewImg), which is the
// path libgphoto2 takes for gp_camera_capture_preview when the device info names Nikon.
//
// Every picture is the test scene with the camera's picture counter stamped over the top
// quarter (pictureCounter() reads it back); the counter goes up by one for every still and
// every preview. One host at a time: a new one takes over from the last. A thread of the
// camera's own serves the sockets; the test scripts faults and reads back what the camera
// holds and what it was asked, from any thread. Its descriptors are numbered 64 and up, out
// of the way of libgphoto2's close of descriptor 0 (see README.md).

#include "support/fakeptpip/Ptp.h"
#include "support/fakeptpip/Wire.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakeptpip {

// A device property the camera offers.
struct Setting {
    std::uint16_t code = 0;
    ptp::Type type = ptp::Type::UInt16;
    std::int64_t value = 0;            // of the integer types
    std::string text;                  // of a string
    std::vector<std::int64_t> choices; // an enumeration; empty: any value of the type
    bool writable = true;
};

// A file or folder on the card.
struct StoredObject {
    std::uint32_t handle = 0;
    std::uint32_t parent = 0; // 0: the card's root
    std::uint16_t format = ptp::format::Jpeg;
    std::string name;
    Bytes bytes; // exactly what GetObject serves; empty for a folder
    int width = 0;
    int height = 0;
    std::uint32_t counter = 0; // the picture counter its picture shows
};

// How a full card shows itself.
enum class FullCard {
    No,
    RefusesCapture,     // InitiateCapture is answered StoreFull
    FillsDuringCapture, // InitiateCapture is answered OK, then a StoreFull event and no picture
};

struct Setup {
    std::uint16_t port = 15740; // 0: a free port the system picks (see Camera::port)
    std::string manufacturer = "Kadrino";
    std::string model = "PTP/IP Test Camera";
    std::string serial = "KDR-0001";
    int stillWidth = 1200;
    int stillHeight = 800;
    int previewWidth = 640;
    int previewHeight = 424;
    bool liveView = true; // offers the view-finder operations
    std::uint64_t capacity = 8ull << 30;
    std::vector<Setting> settings = standardSettings();

    static std::vector<Setting> standardSettings();
};

class Server;

class Camera {
public:
    // Listens at once on 127.0.0.1; throws std::runtime_error when the port cannot be had.
    explicit Camera(Setup setup = {});
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    std::uint16_t port() const;
    // The port path libgphoto2 is given: "ptpip:127.0.0.1:PORT:PORT", the command channel's
    // port and the event channel's (libgphoto2 takes 15740 for the events when it has no second).
    std::string portPath() const;

    // --- Faults, as the test scripts them ---

    // Every operation but GetDeviceInfo and CloseSession is answered DeviceBusy (another
    // program holds the camera, or it is busy in its menus).
    void setBusy(bool busy);
    void setFullCard(FullCard full);
    // false: InitiateCapture is answered OK, then neither a picture nor CaptureComplete comes.
    void setCaptureCompletes(bool completes);
    // true: GetLiveViewImg is answered DeviceBusy, as a view finder that stopped sending.
    void setPreviewStopped(bool stopped);
    // The connection drops, unanswered, when this operation next arrives.
    void dropOn(std::uint16_t operation);
    // The connection drops now; a new one is answered as after a power cycle.
    void disconnect();
    // Gone from the network: the connection drops and connects are refused until plugBack().
    void unplug();
    void plugBack();

    // --- What the camera holds ---

    std::vector<StoredObject> objects() const;
    std::optional<StoredObject> object(std::uint32_t handle) const;
    // Files made by captures, oldest first (deleted ones too).
    std::vector<StoredObject> captured() const;
    // The JPEG of the last preview served, and its counter.
    Bytes lastPreview() const;
    std::uint32_t lastPreviewCounter() const;
    std::optional<Setting> setting(std::uint16_t code) const;
    // The photographer turns a dial: the setting (one the camera offers) takes the value and
    // DevicePropChanged is sent.
    void turnDial(std::uint16_t code, std::int64_t value);
    bool inLiveView() const;
    bool connected() const;

    // --- What it was asked ---

    // Lines in order: "connect", "OpenSession 0x00000001", "GetObject 0x00000003", "set
    // 0x0000500f 800" (a value taken), "event ObjectAdded 0x00000003", "drop", ...
    std::vector<std::string> log() const;
    // Waits until a line with this text (or, with a trailing '*', this start) has been logged
    // since line number `from`; its number, or -1 after the timeout.
    int waitFor(const std::string& text, std::size_t from = 0,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    std::unique_ptr<Server> server_;
};

// A number as the log writes it: "0x0000500f".
std::string hex(std::uint32_t value);

// The picture counter stamped on a JPEG the camera made; nothing when it shows none.
std::optional<std::uint32_t> pictureCounter(const Bytes& jpeg);

} // namespace fakeptpip
