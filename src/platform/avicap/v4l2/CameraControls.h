#pragma once
// The controls a camera reports (menus, integers, booleans, buttons), read and set on the open
// device. Exposure, focus, white balance and gain are among them on most cameras; setting
// them by hand keeps the picture steady across a take.

#include "platform/avicap/v4l2/V4l2Io.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace avicap {

struct CameraControl {
    enum class Kind { Integer, Boolean, Menu, Button, Heading };

    std::uint32_t id = 0;
    Kind kind = Kind::Integer;
    QString name;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    std::vector<std::pair<std::int32_t, QString>> choices; // of a menu: value and its name
    bool readOnly = false;
};

class CameraControls {
public:
    CameraControls(V4l2Io& io, int fd) : io_(io), fd_(fd) {}

    // Every control the camera reports, in its own order, with class headings.
    std::vector<CameraControl> list() const;
    bool value(std::uint32_t id, std::int32_t& out) const;
    // 0 or the errno; a button is pressed by setting it.
    int set(std::uint32_t id, std::int32_t value);
    // Whether the control can be changed now (an automatic mode may hold it).
    bool active(std::uint32_t id) const;
    // Switches the automatic exposure, focus, white balance and gain the camera has to manual,
    // so that the picture stays as it is now for the whole take.
    void holdForTake(const std::vector<CameraControl>& controls);

private:
    V4l2Io& io_;
    int fd_;
};

} // namespace avicap
