/*
 * Lists a camera's controls through V4L2 queries and reads or writes them one at a time by id.
 * list() gives a snapshot of names, ranges and menu choices, which holdForTake() then uses to
 * decide what it may write. Whether a control can be changed at the moment is not in that
 * snapshot: active() asks the device afresh, because writing one control may lock or free another.
 */
#include "platform/avicap/v4l2/CameraControls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>

namespace avicap {
namespace {

QString textOf(const std::uint8_t* bytes, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(bytes);
    // The kernel's text fields have a fixed size, so the length is bounded by the field and does
    // not rely on a closing zero.
    return QString::fromUtf8(chars, static_cast<qsizetype>(strnlen(chars, size)));
}

bool kindOf(std::uint32_t type, CameraControl::Kind& kind) {
    switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
        kind = CameraControl::Kind::Integer;
        return true;
    case V4L2_CTRL_TYPE_BOOLEAN:
        kind = CameraControl::Kind::Boolean;
        return true;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        kind = CameraControl::Kind::Menu;
        return true;
    case V4L2_CTRL_TYPE_BUTTON:
        kind = CameraControl::Kind::Button;
        return true;
    case V4L2_CTRL_TYPE_CTRL_CLASS:
        kind = CameraControl::Kind::Heading;
        return true;
    default:
        return false; // 64-bit, string and compound controls: nothing a camera needs by hand
    }
}

void readChoices(V4l2Io& io, int fd, const v4l2_queryctrl& q, CameraControl& c) {
    // Menu indices are unsigned in the query, so a negative minimum yields no choices.
    for (std::int32_t i = q.minimum; i <= q.maximum && i >= 0; ++i) {
        v4l2_querymenu m{};
        m.id = q.id;
        m.index = static_cast<std::uint32_t>(i);
        if (io.ioctl(fd, VIDIOC_QUERYMENU, &m) != 0) {
            continue; // gaps in a menu are normal
        }
        // The index is stored beside the text because it is what reading and setting the control
        // use. An integer menu carries a number in place of a name.
        c.choices.emplace_back(i, q.type == V4L2_CTRL_TYPE_INTEGER_MENU
                                      ? QString::number(m.value)
                                      : textOf(m.name, sizeof m.name));
    }
}

} // namespace

std::vector<CameraControl> CameraControls::list() const {
    std::vector<CameraControl> controls;
    v4l2_queryctrl q{};
    // With this flag the driver answers with the first control whose id is above the one given, so
    // starting from 0 finds the lowest.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    std::uint32_t last = 0;
    // The id must grow on each turn; a driver that repeats an id would otherwise keep the loop
    // running for ever.
    while (io_.ioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0 && q.id > last) {
        last = q.id;
        CameraControl c;
        // A disabled control or an unsupported type is left out, but last has already moved on, so
        // the walk continues behind it.
        if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) && kindOf(q.type, c.kind)) {
            c.id = q.id;
            c.name = textOf(q.name, sizeof q.name);
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            // A step of 0 becomes 1, so that sliders and spin boxes can still move.
            c.step = q.step > 0 ? q.step : 1;
            c.defaultValue = q.default_value;
            c.readOnly = (q.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
            if (c.kind == CameraControl::Kind::Menu) {
                readChoices(io_, fd_, q, c);
            }
            controls.push_back(std::move(c));
        }
        // The answer has overwritten the whole structure, flag included, so the next query starts
        // from a cleared one.
        q = v4l2_queryctrl{};
        q.id = last | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

bool CameraControls::value(std::uint32_t id, std::int32_t& out) const {
    v4l2_control c{};
    c.id = id;
    // On failure out keeps what the caller put there.
    if (io_.ioctl(fd_, VIDIOC_G_CTRL, &c) != 0) {
        return false;
    }
    out = c.value;
    return true;
}

int CameraControls::set(std::uint32_t id, std::int32_t value) {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return io_.ioctl(fd_, VIDIOC_S_CTRL, &c) == 0 ? 0 : errno;
}

void CameraControls::holdForTake(const std::vector<CameraControl>& controls) {
    constexpr std::pair<std::uint32_t, std::int32_t> Manual[] = {
        {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
        {V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0}, // else the camera slows down in the dark
        {V4L2_CID_FOCUS_AUTO, 0},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_AUTOGAIN, 0},
    };
    // Writes follow the order of the camera's list, not of the table, and a refused write does not
    // stop the others.
    for (const CameraControl& c : controls) {
        for (const auto& [id, value] : Manual) {
            // A menu must contain the wanted entry. Manual exposure is 1: a menu with choices 1
            // and 3 is set to 1, one with 0 and 2 is left alone.
            const bool offered = c.kind != CameraControl::Kind::Menu ||
                                 std::any_of(c.choices.begin(), c.choices.end(),
                                             [v = value](const auto& ch) { return ch.first == v; });
            if (c.id == id && !c.readOnly && offered) {
                set(id, value);
            }
        }
    }
}

bool CameraControls::active(std::uint32_t id) const {
    v4l2_queryctrl q{};
    q.id = id;
    // A failed query counts as not changeable, and so does a control that another program or a
    // running stream has grabbed.
    return io_.ioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0 &&
           !(q.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_READ_ONLY |
                        V4L2_CTRL_FLAG_GRABBED | V4L2_CTRL_FLAG_DISABLED));
}

} // namespace avicap
