/*
 * Runs one camera from opening to loss and delivers its pictures as bitmap, YUY2 or JPEG bytes.
 * connect() picks a mode and starts a stream; from then on the event loop's onReadable() keeps the
 * newest good frame in held_ for grabFrame(), while grabFreshFrame() empties the queue and waits
 * for a new one itself. Both paths share stream_, held_ and the settling count. A camera that
 * fails for good goes through lose(), which stores the reason in lost_ and closes the device;
 * connect() or a later grabFreshFrame() can bring it back.
 */
#include "platform/avicap/v4l2/V4l2Driver.h"

#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/v4l2/CameraDialogs.h"
#include "platform/win/Dib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace avicap {
namespace {

// The end of a JPEG: its last EOI marker; 0 when it does not begin and end as one.
std::size_t jpegLength(const std::uint8_t* data, std::size_t size) {
    // Four bytes are the least that hold both the start marker FF D8 and the end marker FF D9.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return 0;
    }
    // Searched from the back: in a 10-byte buffer with FF D9 at offsets 6 and 7 and two padding
    // bytes, end goes 10, 9, 8 and 8 is returned. Stopping at 4 keeps the match clear of the start
    // marker.
    for (std::size_t end = size; end >= 4; --end) {
        if (data[end - 2] == 0xFF && data[end - 1] == 0xD9) {
            return end; // cameras pad their buffers after the picture
        }
    }
    return 0;
}

bool unplugged(int error) { return error == ENODEV || error == ENOENT || error == ENXIO; }

// The id is written as eight hexadecimal digits: 0x980900 gives "Control00980900". Kept settings
// are found again under this key, so changing its form would orphan them.
QString controlKey(std::uint32_t id) {
    return QStringLiteral("Control%1").arg(id, 8, 16, QLatin1Char('0'));
}

// The buffer size is left out of the comparison, since it may differ between two starts of the
// same format.
bool sameFrames(const VideoFormat& a, const VideoFormat& b) {
    return a.header.biWidth == b.header.biWidth && a.header.biHeight == b.header.biHeight &&
           a.header.biCompression == b.header.biCompression &&
           a.header.biBitCount == b.header.biBitCount;
}

} // namespace

V4l2Driver::V4l2Driver(V4l2Device device, std::shared_ptr<V4l2Io> io)
    : device_(std::move(device)), io_(std::move(io)) {}

V4l2Driver::~V4l2Driver() {
    disconnect();
    // The decoder is independent of the connection: it outlives disconnects and is closed only
    // here.
    if (mjpgDecoder_) {
        vcm::ICClose(mjpgDecoder_);
    }
}

QString V4l2Driver::failure(int error) const {
    if (unplugged(error)) {
        return QStringLiteral("%1: camera unplugged").arg(device_.card);
    }
    switch (error) {
    case EBUSY:
        return QStringLiteral("%1: camera in use by another program; close it, then choose "
                              "Reconnect")
            .arg(device_.card);
    case EIO:
        return QStringLiteral("%1: the camera fails to send pictures (input/output error)")
            .arg(device_.card);
    case EACCES:
    case EPERM:
        return QStringLiteral("%1: no permission to use the camera (is this user in the "
                              "video group?)")
            .arg(device_.card);
    default:
        return QStringLiteral("%1: %2").arg(device_.card,
                                            QString::fromLocal8Bit(std::strerror(error)));
    }
}

// Each failure after the open closes the device again, so a false return leaves no descriptor
// behind. The steps build on each other: the modes are read before one is chosen, and the kept
// controls are written once the stream runs.
bool V4l2Driver::connect(QString& error) {
    disconnect();
    lost_.clear();
    node_ = device_.currentPath();
    fd_ = io_->open(node_);
    if (fd_ < 0) {
        error = failure(errno);
        return false;
    }
    if (!isListedCamera()) {
        error = failure(ENODEV); // another device has its node now
        closeDevice();
        return false;
    }
    modes_ = enumerateModes(*io_, fd_);
    if (modes_.empty()) {
        error = QStringLiteral("%1: the camera offers no picture format").arg(device_.card);
        closeDevice();
        return false;
    }
    const QVariantMap kept = LoadDriverChoices(device_.lastingName());
    std::vector<std::size_t> order = preferredModes(modes_);
    // The check above ensures that there is at least one mode here.
    const CameraMode& first = modes_[order.front()];
    v4l2_fract interval = first.intervals.empty() ? v4l2_fract{} : first.intervals[0];
    putKeptModeFirst(kept, order, interval);
    if (!startPreferred(order, interval, error)) {
        closeDevice();
        return false;
    }
    controls_ = std::make_unique<CameraControls>(*io_, fd_);
    restoreControls(kept);
    return true;
}

// Moves the kept mode to the front and leaves the others in their order as fallbacks: with mode 4
// kept, {2, 0, 4, 1} becomes {4, 2, 0, 1}. When nothing matches, both order and interval stay as
// the caller set them.
void V4l2Driver::putKeptModeFirst(const QVariantMap& kept, std::vector<std::size_t>& order,
                                  v4l2_fract& interval) const {
    const QString format = kept.value(QStringLiteral("Format")).toString();
    const int width = kept.value(QStringLiteral("Width")).toInt();
    const int height = kept.value(QStringLiteral("Height")).toInt();
    const auto same = std::find_if(order.begin(), order.end(), [&](std::size_t i) {
        const CameraMode& m = modes_[i];
        return fourCCText(m.pixelFormat) == format && m.width == width && m.height == height;
    });
    if (same == order.end()) {
        return; // nothing kept, or a mode this camera no longer offers
    }
    // Copied out first, because erase() invalidates the iterator.
    const std::size_t mode = *same;
    order.erase(same);
    order.insert(order.begin(), mode);
    const v4l2_fract rate{kept.value(QStringLiteral("RateNumerator")).toUInt(),
                          kept.value(QStringLiteral("RateDenominator")).toUInt()};
    // Numerator and denominator are compared as they stand, so 2/60 does not match an offered
    // 1/30. A rate no longer offered gives way to the mode's fastest; with no rates listed, the
    // zero interval leaves the camera's own rate alone.
    const auto& offered = modes_[mode].intervals;
    const bool known = std::any_of(offered.begin(), offered.end(), [&](const v4l2_fract& f) {
        return f.numerator == rate.numerator && f.denominator == rate.denominator;
    });
    interval = known ? rate : (offered.empty() ? v4l2_fract{} : offered[0]);
}

void V4l2Driver::restoreControls(const QVariantMap& kept) {
    // Needs controls_, so connect() creates it first. Buttons are left out because writing one
    // triggers its action, and headings hold no value.
    const std::vector<CameraControl> all = controls_->list();
    // Twice: a value held by an automatic mode can be written once that mode is set to manual.
    for (int pass = 0; pass < 2; ++pass) {
        for (const CameraControl& c : all) {
            const QVariant value = kept.value(controlKey(c.id));
            if (value.isValid() && !c.readOnly && c.kind != CameraControl::Kind::Button &&
                c.kind != CameraControl::Kind::Heading) {
                // The kept value is fitted to the range the camera reports now, which may be
                // narrower than when it was stored.
                controls_->set(c.id, std::clamp(value.toInt(), c.minimum, c.maximum));
            }
        }
    }
}

// Stores what the camera is really doing: interval_ is the rate read back from it, and the control
// values are fetched now. A control that cannot be read is left out of the map.
void V4l2Driver::keepChoices() const {
    if (mode_ >= modes_.size()) {
        return;
    }
    const CameraMode& mode = modes_[mode_];
    QVariantMap choices{{QStringLiteral("Format"), fourCCText(mode.pixelFormat)},
                        {QStringLiteral("Width"), mode.width},
                        {QStringLiteral("Height"), mode.height},
                        {QStringLiteral("RateNumerator"), interval_.numerator},
                        {QStringLiteral("RateDenominator"), interval_.denominator}};
    if (controls_) {
        for (const CameraControl& c : controls_->list()) {
            std::int32_t value = 0;
            if (!c.readOnly && c.kind != CameraControl::Kind::Button &&
                c.kind != CameraControl::Kind::Heading && controls_->value(c.id, value)) {
                choices.insert(controlKey(c.id), value);
            }
        }
    }
    SaveDriverChoices(device_.lastingName(), choices);
}

void V4l2Driver::disconnect() { closeDevice(); }

// A node number can pass to another device after the listing, so the open descriptor is asked
// again for its abilities and its name.
bool V4l2Driver::isListedCamera() const {
    v4l2_capability cap{};
    if (io_->ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) {
        return false;
    }
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    const auto* card = reinterpret_cast<const char*>(cap.card);
    // A camera listed before it could be opened has only its node name to go by.
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING) &&
           (device_.bus.isEmpty() ||
            QString::fromUtf8(card, static_cast<qsizetype>(strnlen(card, sizeof cap.card))) ==
                device_.card);
}

// Goes from the outside in: no more notifications, then the held frame, whose data points into the
// mappings, then the stream that unmaps them.
void V4l2Driver::stopStream() {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater(); // it may be the one calling us
    }
    held_.reset();
    stream_.reset();
}

// The stream and the controls use the descriptor, so they go before it is closed. Setting fd_ to
// -1 makes a second call harmless and marks the camera as closed for the other methods. modes_,
// mode_ and format_ are left for comeBack().
void V4l2Driver::closeDevice() {
    stopStream();
    controls_.reset();
    if (fd_ >= 0) {
        io_->close(fd_);
        fd_ = -1;
    }
}

// Tries the modes in turn until one starts. The given interval belongs to the first mode alone;
// each later one gets its own fastest. mode_ changes only on success.
bool V4l2Driver::startPreferred(std::vector<std::size_t> order, v4l2_fract interval,
                                QString& error) {
    int last = EINVAL;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const CameraMode& mode = modes_[order[i]];
        const v4l2_fract wanted =
            i == 0 ? interval : (mode.intervals.empty() ? v4l2_fract{} : mode.intervals[0]);
        last = startMode(mode, wanted);
        if (last == 0) {
            mode_ = order[i];
            return true;
        }
        if (last == EBUSY || unplugged(last)) {
            break; // no other format does better
        }
    }
    // EINVAL is also the starting value, so an empty order ends with this message too.
    error =
        last == EINVAL
            ? QStringLiteral("%1: the camera takes none of the formats it offers").arg(device_.card)
            : failure(last);
    return false;
}

int V4l2Driver::startMode(const CameraMode& mode, v4l2_fract interval) {
    // The old buffers have to be gone first, since drivers refuse a new format while buffers are
    // allocated.
    stopStream();
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = mode.captureFormat();
    f.fmt.pix.width = static_cast<std::uint32_t>(mode.width);
    f.fmt.pix.height = static_cast<std::uint32_t>(mode.height);
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (io_->ioctl(fd_, VIDIOC_S_FMT, &f) != 0) {
        return errno;
    }
    CameraKind kind;
    // The driver may adjust the size, so the answered one is used from here on, not the mode's.
    const auto width = static_cast<int>(f.fmt.pix.width);
    const auto height = static_cast<int>(f.fmt.pix.height);
    // A camera may answer with another format than the one asked for: then it is refused.
    if (f.fmt.pix.pixelformat != mode.captureFormat() ||
        !cameraKindOf(f.fmt.pix.pixelformat, kind) || width % 2 != 0 ||
        !win::dibDimensionsValid(width, height)) {
        return EINVAL;
    }
    // The least bytes a line can have: at 640 pixels 1280 for YUY2 and 1920 for RGB. It stands in
    // when the driver reports less, such as 0; a larger figure means padded lines and is kept.
    // Compressed frames have no lines.
    const std::uint32_t minimumLine =
        static_cast<std::uint32_t>(width) * (kind == CameraKind::Rgb24 ? 3 : 2);
    kind_ = kind;
    bytesPerLine_ = kind == CameraKind::Mjpg ? 0 : std::max(f.fmt.pix.bytesperline, minimumLine);
    format_ = cameraVideoFormat(kind, width, height, f.fmt.pix.sizeimage);
    // Set between the format and the stream start, because many drivers refuse a new rate while
    // streaming.
    setInterval(interval);
    stream_ = std::make_unique<CameraStream>(*io_, fd_);
    if (const int error = stream_->start(); error != 0) {
        stream_.reset();
        return error;
    }
    // The first SettleFrames frames after each start are passed over; usable() and drain() count
    // them down.
    settling_ = SettleFrames;
    watch();
    return 0;
}

void V4l2Driver::setInterval(v4l2_fract interval) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (interval.numerator != 0 && interval.denominator != 0) {
        p.parm.capture.timeperframe = interval;
        io_->ioctl(fd_, VIDIOC_S_PARM, &p); // a camera without a choice keeps its own rate
    }
    // The camera may round the rate or ignore it, so interval_ takes what it reports now. The
    // requested interval is recorded only when the camera reports none.
    v4l2_streamparm now{};
    now.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    interval_ = io_->ioctl(fd_, VIDIOC_G_PARM, &now) == 0 &&
                        (now.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)
                    ? now.parm.capture.timeperframe
                    : interval;
}

void V4l2Driver::watch() {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { onReadable(); });
}

bool V4l2Driver::setFrameReady(std::function<void(const QString&)> ready) {
    frameReady_ = std::move(ready);
    return true;
}

// ENODEV makes the message say unplugged, even if the descriptor still answers for a moment.
// Removals of other nodes, or with nothing open, are ignored.
void V4l2Driver::deviceRemoved(const QString& node) {
    if (fd_ < 0 || node != node_) {
        return;
    }
    lose(ENODEV);
    if (frameReady_) {
        frameReady_(lost_);
    }
}

// After a false return the camera has been lost and the mappings are gone, so callers must not
// touch the frame or stream_ again.
bool V4l2Driver::giveBack(std::uint32_t index) {
    const int error = stream_ ? stream_->requeue(index) : ENODEV;
    if (error != 0) {
        lose(error);
        return false;
    }
    return true;
}

// Call it once per frame, since it counts down the settling. A frame the camera marked as damaged
// arrives with 0 bytes and fails here, and a JPEG cut off before its end marker fails too.
bool V4l2Driver::usable(const CameraStream::Frame& frame) {
    if (settling_ > 0) {
        --settling_;
        return false;
    }
    return frame.bytes > 0 &&
           (kind_ != CameraKind::Mjpg || jpegLength(frame.data, frame.bytes) > 0);
}

// Sets why only when it returns no frame. Lost means that givesUp() has already closed the device,
// so stream_ is null by then.
std::optional<CameraStream::Frame> V4l2Driver::nextFrame(NoFrame& why) {
    int error = 0;
    auto frame = stream_->dequeue(error);
    if (frame) {
        streamErrors_ = 0;
    } else if (error == EAGAIN) {
        why = NoFrame::Empty;
    } else {
        why = givesUp(error) ? NoFrame::Lost : NoFrame::Damaged;
    }
    return frame;
}

// Passes each queued frame to take until the queue is empty, take returns false or the camera is
// lost. stream_ is tested on every round because both nextFrame() and take can end it. Damaged
// frames cannot keep the loop going for ever, as givesUp() counts them.
template <typename Take> void V4l2Driver::takeQueued(Take take) {
    while (stream_) {
        NoFrame why{};
        const auto frame = nextFrame(why);
        if (!frame && why == NoFrame::Damaged) {
            continue;
        }
        if (!frame || !take(*frame)) {
            return;
        }
    }
}

void V4l2Driver::onReadable() {
    bool news = false;
    // The newest good frame wins: with A, B and C queued, A is held, then returned for B, then B
    // for C. One buffer stays out of the queue while the others remain for the camera.
    takeQueued([&](const CameraStream::Frame& frame) {
        if (!usable(frame)) {
            return giveBack(frame.index);
        }
        // When this fails, the new frame's memory is unmapped as well, so it must not be stored.
        if (held_ && !giveBack(held_->index)) {
            return false;
        }
        held_ = frame;
        news = true;
        return true;
    });
    // Called once for the whole batch, after the loop, so that the callback is free to grab or
    // disconnect. An empty text announces a picture, any other the loss.
    if ((news || !lost_.isEmpty()) && frameReady_) {
        frameReady_(lost_);
    }
}

bool V4l2Driver::answers() const {
    v4l2_capability cap{};
    return fd_ >= 0 && io_->ioctl(fd_, VIDIOC_QUERYCAP, &cap) == 0;
}

// libv4l2 answers EIO both for a camera that is gone and for frames it could not convert;
// only a camera that is gone stops answering. A few bad frames in a row are passed over.
bool V4l2Driver::givesUp(int error) {
    // The order matters: streamErrors_ grows only when the camera still answers, and a good frame
    // sets it back to 0. So up to MaxDamagedFrames errors in a row are passed over and the next
    // one loses the camera.
    if (error == EAGAIN || (answers() && ++streamErrors_ <= MaxDamagedFrames)) {
        return false;
    }
    lose(error);
    return true;
}

void V4l2Driver::lose(int error) {
    // The first reason is kept; errors that follow from the loss do not replace it.
    if (!lost_.isEmpty()) {
        return;
    }
    // Has to come before closeDevice(), because answers() needs the open descriptor.
    lost_ = failure(answers() ? error : ENODEV);
    closeDevice(); // nothing is watched any more: no busy loop on a dead descriptor
}

// A false return with an empty error only means that no picture has come yet; with a text the
// camera is lost. The frame stays held, so a second call before the next one arrives copies the
// same picture.
bool V4l2Driver::grabFrame(std::vector<std::uint8_t>& out, QString& error) {
    if (!lost_.isEmpty()) {
        error = lost_;
        return false;
    }
    if (!held_) {
        error.clear(); // no new picture yet
        return false;
    }
    return copyFrame(*held_, out);
}

bool V4l2Driver::drain(QString& error) {
    if (held_) {
        // The index is saved and held_ cleared first, so that no frame is held once its buffer is
        // back with the camera.
        const std::uint32_t index = held_->index;
        held_.reset();
        giveBack(index);
    }
    // The result of giveBack() can be ignored here: a failure ends stream_, which stops the loop,
    // and lost_ then carries the reason.
    takeQueued([this](const CameraStream::Frame& frame) {
        if (settling_ > 0) {
            --settling_; // stale, but it still counts towards the settling
        }
        giveBack(frame.index);
        return true;
    });
    error = lost_;
    return lost_.isEmpty();
}

// Four frame times, but at least two seconds: at 30 frames a second 4 * 33 = 132 ms is raised to
// 2000, at one frame a second it is 4000.
int V4l2Driver::waitMilliseconds() const {
    const double rate = framesPerSecond(interval_);
    const int frameTime = rate > 0 ? static_cast<int>(1000 / rate) : 0;
    return std::max(2000, 4 * frameTime);
}

bool V4l2Driver::grabFreshFrame(std::vector<std::uint8_t>& out, QString& error) {
    // A lost camera gets one attempt to return per call. Without a loss, a missing stream means
    // that nothing is connected.
    if ((!lost_.isEmpty() && !comeBack()) || !stream_) {
        error = lost_.isEmpty() ? failure(ENODEV) : lost_;
        return false;
    }
    // Whatever is queued up was taken before this call: only a frame that arrives now counts.
    if (!drain(error)) {
        return false;
    }
    return waitForFrame(out, error);
}

// A camera lost in the middle of a take is taken back by the next grab once it answers at its
// node again, in the format the take's frames have; otherwise it stays lost as it was.
bool V4l2Driver::comeBack() {
    if (mode_ >= modes_.size()) {
        return false;
    }
    // Copies, because the attempt below overwrites modes_ and format_. Putting them back after a
    // failure lets the next attempt look for the same mode, with mode_ still pointing at it.
    const std::vector<CameraMode> modes = modes_;
    const CameraMode was = modes_[mode_];
    const VideoFormat format = format_;
    node_ = device_.currentPath();
    fd_ = io_->open(node_);
    if (fd_ >= 0 && isListedCamera()) {
        modes_ = enumerateModes(*io_, fd_);
        const auto same = std::find_if(modes_.begin(), modes_.end(), [&](const CameraMode& m) {
            return m.pixelFormat == was.pixelFormat && m.width == was.width &&
                   m.height == was.height;
        });
        // The format is compared after the start as well, since the driver may have adjusted the
        // size and the take's frames must all match.
        if (same != modes_.end() && startMode(*same, interval_) == 0 &&
            sameFrames(format_, format)) {
            mode_ = static_cast<std::size_t>(same - modes_.begin());
            controls_ = std::make_unique<CameraControls>(*io_, fd_);
            lost_.clear();
            return true;
        }
    }
    closeDevice();
    modes_ = modes;
    format_ = format;
    return false;
}

// Waits for one whole picture and gives up on whichever limit comes first: a silent camera, too
// many damaged frames or too many rounds. The round limit also ends a wait that keeps waking up
// without a frame.
bool V4l2Driver::waitForFrame(std::vector<std::uint8_t>& out, QString& error) {
    int damaged = 0;
    int waits = 0;
    while (stream_ && damaged <= MaxDamagedFrames &&
           waits < 4 * (SettleFrames + MaxDamagedFrames)) {
        ++waits;
        pollfd p{fd_, POLLIN, 0};
        const int ready = io_->poll(&p, 1, waitMilliseconds());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Silence fails this grab but does not lose the camera; the stream keeps running.
        if (ready == 0) {
            error = QStringLiteral("%1: the camera sends no picture").arg(device_.card);
            return false;
        }
        NoFrame why{};
        const auto frame = nextFrame(why);
        if (!frame) {
            if (why == NoFrame::Lost) {
                break;
            }
            damaged += why == NoFrame::Damaged ? 1 : 0;
            continue;
        }
        // Read before usable() counts down, so that frames dropped while settling do not count as
        // damaged.
        const bool settled = settling_ == 0;
        // Copied and checked before the buffer goes back, because the camera may refill it at
        // once. The trial decoding comes last, on frames that passed the cheaper tests.
        const bool whole = usable(*frame) && copyFrame(*frame, out) &&
                           (kind_ != CameraKind::Mjpg || decodes(out.data(), out.size()));
        if (!giveBack(frame->index)) {
            break;
        }
        if (whole) {
            return true;
        }
        damaged += settled ? 1 : 0;
    }
    error =
        !lost_.isEmpty()
            ? lost_
            : QStringLiteral("%1: no whole picture in %2 frames").arg(device_.card).arg(damaged);
    return false;
}

bool V4l2Driver::copyFrame(const CameraStream::Frame& frame, std::vector<std::uint8_t>& out) const {
    const int width = format_.header.biWidth;
    const int height = format_.header.biHeight;
    if (kind_ == CameraKind::Mjpg) {
        // With no end marker the length is 0, which leaves out empty and returns false.
        const std::size_t length = jpegLength(frame.data, frame.bytes);
        out.assign(frame.data, frame.data + length);
        return length > 0;
    }
    const std::size_t line = bytesPerLine_;
    if (frame.bytes < line * static_cast<std::size_t>(height)) {
        return false; // a short frame: never half a picture
    }
    // Bitmap rows are filled up to a multiple of 4 bytes: 642 RGB pixels take 1926 bytes and a
    // stride of 1928. YUY2 rows are packed without padding. dibStride() can be dereferenced
    // because startMode() accepted only valid dimensions.
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * (kind_ == CameraKind::Rgb24 ? 3 : 2);
    const std::size_t stride = kind_ == CameraKind::Rgb24 ? *win::dibStride(width, 24) : rowBytes;
    out.resize(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Bitmap rows go bottom-up; the camera's and YUY2's run top-down.
        const int to = kind_ == CameraKind::Rgb24 ? height - 1 - y : y;
        std::uint8_t* row = out.data() + stride * static_cast<std::size_t>(to);
        std::memcpy(row, frame.data + line * static_cast<std::size_t>(y), rowBytes);
        std::memset(row + rowBytes, 0, stride - rowBytes); // each row written once
    }
    return true;
}

bool V4l2Driver::decodes(const std::uint8_t* data, std::size_t size) const {
    // Opened on the first JPEG and reused for later ones.
    if (!mjpgDecoder_) {
        mjpgDecoder_ =
            vcm::ICOpen(vcm::ICTYPE_VIDEO, win::FourCC("MJPG"), vcm::ICMODE_FASTDECOMPRESS);
    }
    win::BITMAPINFO in{};
    in.bmiHeader = format_.header;
    // format_ carries the device's buffer size; the decoder needs the length of this picture.
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(size);
    const win::HGLOBAL picture = vcm::ICImageDecompress(mjpgDecoder_, 0, &in, data, nullptr);
    if (!picture) {
        return false;
    }
    // Only the success of the decoding matters; the caller keeps the compressed bytes.
    win::GlobalFree(picture);
    return true;
}

// Puts the chosen mode first and keeps the rest as fallbacks, so after success mode_ tells which
// one runs.
bool V4l2Driver::choose(std::size_t mode, v4l2_fract interval, QString& error) {
    if (fd_ < 0 || mode >= modes_.size()) {
        error = lost_.isEmpty() ? failure(ENODEV) : lost_;
        return false;
    }
    std::vector<std::size_t> order = preferredModes(modes_);
    std::erase(order, mode);
    order.insert(order.begin(), mode);
    if (!startPreferred(order, interval, error)) {
        // lose() closes the device and writes its own reason, so the more exact text from
        // startPreferred() is stored after it and before the callback reads it.
        lose(ENODEV);
        lost_ = error;
        if (frameReady_) {
            frameReady_(lost_);
        }
        return false;
    }
    return true;
}

bool V4l2Driver::setFormat(const VideoFormat& format) {
    const auto& h = format.header;
    for (std::size_t i = 0; i < modes_.size(); ++i) {
        const CameraMode& m = modes_[i];
        // Compares the format as delivered, not the camera's own, so the first mode that yields it
        // is taken. The buffer size is not compared, hence the 0.
        const VideoFormat offered = cameraVideoFormat(m.kind(), m.width, m.height, 0);
        // A negative height marks a top-down bitmap; only its amount counts here.
        if (m.width == h.biWidth && m.height == std::abs(h.biHeight) &&
            offered.header.biCompression == h.biCompression &&
            offered.header.biBitCount == h.biBitCount) {
            QString error;
            return choose(i, m.intervals.empty() ? v4l2_fract{} : m.intervals[0], error);
        }
    }
    return false;
}

void V4l2Driver::showFormatDialog(QWidget* parent) {
    if (fd_ < 0) {
        return;
    }
    CameraFormatDialog dialog(modes_, mode_, interval_, parent);
    if (dialog.exec() == QDialog::Accepted) {
        QString error;
        // The event loop runs while the dialog is open, so the camera may be gone by now; choose()
        // checks that itself. Only a mode that started is kept for the next connect.
        if (choose(dialog.mode(), dialog.interval(), error)) {
            keepChoices();
        }
    }
}

void V4l2Driver::showSourceDialog(QWidget* parent) {
    if (!controls_) {
        return;
    }
    CameraSourceDialog dialog(*controls_, parent);
    // Controls need no restart of the stream; keepChoices() reads their values back from the
    // camera.
    if (dialog.exec() == QDialog::Accepted) {
        keepChoices();
    }
}

} // namespace avicap
