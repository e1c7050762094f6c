/*
 * Lets a test steer and inspect the fake camera while the camera's own thread talks to the host.
 * Faults, settings, pictures and the log are reached directly under the server's mutex, and read
 * back as copies that stay valid once the lock is gone. Work on the connection or the listening
 * socket is handed to onThread() instead. waitFor() ties the two sides together by sleeping until
 * a wanted log line appears.
 */
#include "support/fakeptpip/FakePtpIpCamera.h"

#include "support/fakeptpip/Server.h"

namespace fakeptpip {

std::vector<Setting> Setup::standardSettings() {
    using ptp::Type;
    namespace prop = ptp::prop;
    // Each row gives code, type, current value, text (unused for these integer types), choices and
    // whether it can be written. Apertures are in hundredths, so 560 is f/5.6; exposure times are
    // in units of 0.1 ms, so 80 is 1/125 s.
    return {
        // JPEG Basic, Normal, Fine; NEF; NEF + Fine.
        {prop::CompressionSetting, Type::UInt8, 2, {}, {0, 1, 2, 4, 7}, true},
        // Manual, automatic, daylight, fluorescent, tungsten, flash.
        {prop::WhiteBalance, Type::UInt16, 2, {}, {1, 2, 4, 5, 6, 7}, true},
        {prop::FNumber, Type::UInt16, 560, {}, {280, 400, 560, 800, 1100, 1600}, true},
        // Manual, AF-S, AF-C.
        {prop::FocusMode, Type::UInt16, 0x8010, {}, {1, 0x8010, 0x8011}, true},
        // 1/1000 s to 1 s.
        {prop::ExposureTime, Type::UInt32, 80, {}, {10, 40, 80, 166, 333, 666, 1250, 2500, 10000}, true},
        // M, P, A, S.
        {prop::ExposureProgramMode, Type::UInt16, 2, {}, {1, 2, 3, 4}, true},
        {prop::ExposureIndex, Type::UInt16, 400, {}, {100, 200, 400, 800, 1600, 3200}, true},
    };
}

Camera::Camera(Setup setup) : server_(std::make_unique<Server>(std::move(setup))) {}

// Defined here, where Server is a complete type, because the unique_ptr must be able to delete it.
Camera::~Camera() = default;

std::uint16_t Camera::port() const { return server_->port(); }

// libgphoto2 2.5.30 takes the event channel's port from a third field, and 15740 without one.
std::string Camera::portPath() const {
    const std::string port = std::to_string(server_->port());
    return joined({"ptpip:127.0.0.1", port, port}, ':');
}

void Camera::setBusy(bool busy) {
    std::lock_guard lock(server_->mutex);
    server_->busy = busy;
}

void Camera::setFullCard(FullCard full) {
    std::lock_guard lock(server_->mutex);
    server_->fullCard = full;
}

void Camera::setCaptureCompletes(bool completes) {
    std::lock_guard lock(server_->mutex);
    server_->captureCompletes = completes;
}

void Camera::setPreviewStopped(bool stopped) {
    std::lock_guard lock(server_->mutex);
    server_->previewStopped = stopped;
}

void Camera::dropOn(std::uint16_t operation) {
    std::lock_guard lock(server_->mutex);
    server_->dropOn = operation;
}

void Camera::disconnect() {
    server_->onThread([this] { server_->dropConnection(); });
}

void Camera::unplug() {
    // Both steps go in as one task, in this order: the present host is cut off, then new ones are
    // refused.
    server_->onThread([this] {
        server_->dropConnection();
        server_->stopListening();
    });
}

void Camera::plugBack() {
    server_->onThread([this] { server_->listen(); });
}

std::vector<StoredObject> Camera::objects() const {
    std::lock_guard lock(server_->mutex);
    std::vector<StoredObject> all;
    for (const auto& [handle, o] : server_->objects) {
        all.push_back(o);
    }
    return all;
}

std::optional<StoredObject> Camera::object(std::uint32_t handle) const {
    std::lock_guard lock(server_->mutex);
    const auto found = server_->objects.find(handle);
    return found != server_->objects.end() ? std::optional(found->second) : std::nullopt;
}

std::vector<StoredObject> Camera::captured() const {
    std::lock_guard lock(server_->mutex);
    return server_->captured;
}

Bytes Camera::lastPreview() const {
    std::lock_guard lock(server_->mutex);
    return server_->lastPreview;
}

std::uint32_t Camera::lastPreviewCounter() const {
    std::lock_guard lock(server_->mutex);
    return server_->lastPreviewCounter;
}

std::optional<Setting> Camera::setting(std::uint16_t code) const {
    std::lock_guard lock(server_->mutex);
    const auto found = server_->settings.find(code);
    return found != server_->settings.end() ? std::optional(found->second) : std::nullopt;
}

void Camera::turnDial(std::uint16_t code, std::int64_t value) {
    {
        // The lock ends with this block, before onThread() is called, so the mutex is not held
        // while the event is sent. A code the camera lacks returns early, with neither a log line
        // nor an event.
        std::lock_guard lock(server_->mutex);
        const auto found = server_->settings.find(code);
        if (found == server_->settings.end()) {
            return;
        }
        found->second.value = value;
        server_->note(joined({"dial", hex(code), std::to_string(value)}));
    }
    server_->onThread([this, code] { server_->sendEvent({ptp::ev::DevicePropChanged, {code}}); });
}

bool Camera::inLiveView() const {
    std::lock_guard lock(server_->mutex);
    return server_->liveView;
}

bool Camera::connected() const {
    // Filled in by the task through a reference, so it must outlive the task; if the task never
    // ran, the answer is false.
    std::optional<bool> is;
    server_->onThread([&] { is = server_->connected(); });
    return is.value_or(false);
}

std::vector<std::string> Camera::log() const {
    std::lock_guard lock(server_->mutex);
    return server_->log;
}

int Camera::waitFor(const std::string& text, std::size_t from,
                    std::chrono::milliseconds timeout) const {
    // "set 0x0000500f*" finds "set 0x0000500f 800"; a lone "*" finds any line.
    const bool prefix = !text.empty() && text.back() == '*';
    const std::string wanted = prefix ? text.substr(0, text.size() - 1) : text;
    std::unique_lock lock(server_->mutex);
    int found = -1;
    // The search runs once before any waiting, so a line already logged is found at once and a
    // timeout of zero is a single look. It runs with the mutex held, which keeps the log still
    // meanwhile.
    server_->logged.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < server_->log.size(); ++i) {
            const std::string& line = server_->log[i];
            if (prefix ? line.starts_with(wanted) : line == wanted) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace fakeptpip
