/*
 * Drives one still camera as a video source: live-view JPEGs serve as the moving picture, and each
 * grabbed frame is a full still cut to the movie's size. connect opens the camera, restores the
 * saved settings and tries one live view; a single-shot timer then fetches further pictures and
 * reports them through the frameReady_ callback. camera_ is null while there is no connection, and
 * any preview or failed grab may reset it, so it must be tested again after those calls. lost_
 * holds the message of a lost camera until open succeeds, and the next fresh grab tries to reopen
 * it.
 */
#include "platform/avicap/gphoto/StillCameraDriver.h"

#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/gphoto/StillCameraDialogs.h"
#include "platform/avicap/gphoto/StillCameras.h"
#include "platform/vcm/JpegStill.h"
#include "platform/win/Dib.h"

#include <QFileInfo>

namespace avicap {
namespace {

// Live views are screen-sized; a bigger picture from the wire is refused before it is decoded.
constexpr std::int64_t MaxLiveViewPixels = std::int64_t{3840} * 2160;

// The camera's actions (focus drives, the shutter release, movie recording) act when they are
// written: never kept for the next connect, never written back.
bool isAction(const QString& path) { return path.startsWith(QStringLiteral("/main/actions/")); }

// The names the choices are saved under. keepChoices writes them and restoreChoices and
// restoreSettings read them, so renaming one drops what users have stored.
const QString MovieWidthKey = QStringLiteral("MovieWidth");
const QString MovieHeightKey = QStringLiteral("MovieHeight");
const QString DeleteKey = QStringLiteral("DeleteFromCard");
const QString SettingsKey = QStringLiteral("Settings");

// The movie's size before the user chose one: the live view's, so that the live picture and
// the frames have one size, else full HD.
QSize defaultMovieSize(const std::vector<std::uint8_t>& preview) {
    vcm::JpegSize s;
    // Movie frames need an even width. A 1024 x 680 live view is used as it is, while one 1023
    // wide falls through to 1920 x 1080.
    if (!preview.empty() && vcm::JpegDimensions(preview.data(), preview.size(), s) &&
        s.width % 2 == 0) {
        return {s.width, s.height};
    }
    return {1920, 1080};
}

// Judges by the file name alone, in any case: "IMG_0001.JPG" counts, whatever its bytes hold.
bool isJpeg(const CameraFileRef& file) {
    const QString suffix = QFileInfo(file.name).suffix().toLower();
    return suffix == QStringLiteral("jpg") || suffix == QStringLiteral("jpeg");
}

// The JPEG among the files a still made; the first file when none is named so.
const FrameOriginal* jpegOf(const std::vector<FrameOriginal>& files) {
    // With RAW + JPEG this passes over the raw file. The result points into the given list, so
    // that list must stay in place while it is used.
    for (const FrameOriginal& f : files) {
        if (isJpeg({{}, f.name})) {
            return &f;
        }
    }
    return files.empty() ? nullptr : &files.front();
}

} // namespace

StillCameraDriver::StillCameraDriver(StillCameraPort port, std::shared_ptr<StillCameraIo> io)
    : port_(std::move(port)), io_(std::move(io)) {
    // Each tick starts the next one itself once its picture is done, so a camera slower than the
    // interval does not pile up requests.
    liveView_.setSingleShot(true);
    QObject::connect(&liveView_, &QTimer::timeout, &liveView_, [this] { liveViewTick(); });
}

StillCameraDriver::~StillCameraDriver() { disconnect(); }

QString StillCameraDriver::lastingName() const { return stillCameraName(port_); }

// Turns a fault into the text shown to the user. It changes no state, so lose can store the result
// and other callers can simply pass it on.
QString StillCameraDriver::failure(const StillResult& why) const {
    switch (why.fault) {
    case StillFault::Busy:
        return QStringLiteral(
                   "%1: the camera is in use by another program. The desktop's automounter "
                   "(gvfs) takes a camera as soon as it is plugged in: unmount the camera in "
                   "the file manager, or run \"gio mount -s gphoto2\", close any other photo "
                   "program, then choose Reconnect.")
            .arg(port_.model);
    case StillFault::Gone:
        return QStringLiteral("%1: camera unplugged or switched off (%2). The frames grabbed "
                              "are kept; bring the camera back, then grab again or choose "
                              "Reconnect.")
            .arg(port_.model, why.text);
    case StillFault::CardFull:
        return QStringLiteral("%1: the camera's memory card is full. No frame was added; make "
                              "room on the card, or have each still deleted from the card in "
                              "Video Format, then grab again.")
            .arg(port_.model);
    case StillFault::Timeout:
        return QStringLiteral("%1: the camera took no picture in time (%2). No frame was "
                              "added; the take goes on.")
            .arg(port_.model, why.text);
    default:
        return QStringLiteral("%1: %2").arg(port_.model, why.text);
    }
}

// Success clears lost_, which lets grabFrame hand out pictures again. On failure lost_ stays, and
// comeBack relies on that for its message.
bool StillCameraDriver::open(QString& error) {
    StillResult why;
    camera_ = io_->open(port_, why);
    if (!camera_) {
        error = failure(why);
        return false;
    }
    lost_.clear();
    return true;
}

bool StillCameraDriver::connect(QString& error) {
    // Drops an earlier connection first, so the old camera object is released before the port is
    // opened again.
    disconnect();
    if (!open(error)) {
        return false;
    }
    const QVariantMap kept = LoadDriverChoices(lastingName());
    restoreSettings(kept);
    // Only a camera that says it has none goes without live view; another failure may pass.
    live_ = liveViewFrame() || previewFault_ != StillFault::NotSupported;
    if (!camera_) { // its first live-view picture found it gone
        error = lost_;
        return false;
    }
    // Has to come before restoreChoices, which keeps this size when none was saved.
    movieSize_ = defaultMovieSize(preview_);
    restoreChoices(kept);
    return true;
}

// Stops the timer before the camera goes. The last still, the choices and the callback are kept.
// It may be called when nothing is open, as connect and the destructor do.
void StillCameraDriver::disconnect() {
    liveView_.stop();
    camera_.reset();
    preview_.clear();
}

void StillCameraDriver::restoreChoices(const QVariantMap& kept) {
    // Missing keys read as 0, which makes the size empty, so the default already in movieSize_
    // stays. A missing delete flag reads as false.
    const QSize size(kept.value(MovieWidthKey).toInt(), kept.value(MovieHeightKey).toInt());
    setMovieSize(size.isEmpty() ? movieSize_ : size);
    deleteFromCard_ = kept.value(DeleteKey).toBool();
}

// Only what the user set is written back, and only where the camera holds another value now.
void StillCameraDriver::restoreSettings(const QVariantMap& kept) {
    // Taken over before the camera is asked, so that a failed read does not empty the map and the
    // next keepChoices does not save it empty.
    settings_ = kept.value(SettingsKey).toMap();
    if (settings_.isEmpty()) {
        return;
    }
    std::vector<CameraSetting> now;
    if (!camera_->settings(now).ok()) {
        return;
    }
    // Goes through what the camera reports now, so a kept path this camera does not have is passed
    // over but remains in the map.
    for (const CameraSetting& s : now) {
        const auto it = settings_.constFind(s.path);
        if (it != settings_.constEnd() && !s.readOnly && !isAction(s.path) &&
            it->toString() != s.value) {
            camera_->set(s.path, it->toString());
        }
    }
}

// Changes only the map in memory; it is stored when keepChoices runs. A later value for the same
// path replaces the earlier one.
void StillCameraDriver::keepSetting(const QString& path, const QString& value) {
    if (!isAction(path)) {
        settings_.insert(path, value);
    }
}

void StillCameraDriver::keepChoices() const {
    SaveDriverChoices(lastingName(), {{MovieWidthKey, movieSize_.width()},
                                      {MovieHeightKey, movieSize_.height()},
                                      {DeleteKey, deleteFromCard_},
                                      {SettingsKey, settings_}});
}

void StillCameraDriver::setMovieSize(QSize size) {
    // Keeps the width even and at least 2: 1281 becomes 1280, and 1 becomes 0 and is then raised
    // to 2. The upper bound is made even as well, or clamping could bring back an odd width.
    const int width = std::clamp(size.width() & ~1, 2, int{win::MaxDibDimension} & ~1);
    const int height = std::clamp(size.height(), 1, int{win::MaxDibDimension});
    movieSize_ = QSize(width, height);
    // Size and format are set together here, so the frames that takeStill makes agree with the
    // size the dialogs show.
    movieFormat_ = stillMovieFormat(movieSize_);
}

// Accepts MJPG with an even width and valid dimensions. A refusal leaves the current size
// untouched.
bool StillCameraDriver::setFormat(const VideoFormat& format) {
    const auto& h = format.header;
    if (h.biCompression != FccMjpg || h.biWidth % 2 != 0 ||
        !win::dibDimensionsValid(h.biWidth, h.biHeight)) {
        return false;
    }
    // In a bitmap header a negative height only means that the rows run from the top down, so its
    // absolute value is the size.
    setMovieSize({h.biWidth, std::abs(h.biHeight)});
    return true;
}

VideoFormat StillCameraDriver::liveFormat() const {
    // The test must stay the same as the one in grabFrame: this is the format of the picture
    // handed out there, and truePicture decodes with it.
    return live_ && !preview_.empty() ? previewFormat_ : movieFormat_;
}

// Pictures flow only once a callback is set. With an empty one the timer is not started again
// after its next tick, and tell does nothing.
bool StillCameraDriver::setFrameReady(std::function<void(const QString&)> ready) {
    frameReady_ = std::move(ready);
    startLiveView();
    if (!live_ && camera_) {
        tell(QStringLiteral("%1 has no live view: the picture shown is the last still taken.")
                 .arg(port_.model));
    }
    return true;
}

// An empty text means that a new picture is ready; anything else is a message for the user.
void StillCameraDriver::tell(const QString& fault) {
    if (frameReady_) {
        frameReady_(fault);
    }
}

void StillCameraDriver::startLiveView() {
    if (live_ && camera_ && frameReady_) {
        // After LiveViewFailures failures in a row the camera is asked at the slower
        // StoppedLiveViewMs pace. One good picture resets the count and with it the normal pace.
        liveView_.start(liveFailures_ >= LiveViewFailures ? StoppedLiveViewMs : liveViewMs_);
    }
}

// One live-view picture into preview_, and its format; false when the camera gave none whole.
bool StillCameraDriver::liveViewFrame() {
    // Received into a local buffer, so a failed or broken picture leaves the last good one in
    // preview_.
    std::vector<std::uint8_t> jpeg;
    const StillResult r = camera_->preview(jpeg);
    // connect reads this afterwards to tell a camera without live view from one whose first
    // picture merely failed.
    previewFault_ = r.fault;
    vcm::JpegSize s;
    // The product is taken in 64 bits because a JPEG may claim up to 65535 pixels each way, and
    // about 4.29 billion does not fit an int. The limit is 8,294,400 pixels.
    if (!r.ok() || !vcm::JpegDimensions(jpeg.data(), jpeg.size(), s) ||
        std::int64_t{s.width} * s.height > MaxLiveViewPixels) {
        if (r.fault == StillFault::Gone) {
            // This resets camera_, so callers have to look at it again after a false result.
            lose(r);
        }
        return false;
    }
    if (s.width != previewFormat_.header.biWidth || s.height != previewFormat_.header.biHeight) {
        previewFormat_ = stillMovieFormat({s.width, s.height});
    }
    preview_ = std::move(jpeg);
    return true;
}

void StillCameraDriver::liveViewTick() {
    if (!camera_) {
        return;
    }
    if (liveViewFrame()) {
        liveFailures_ = 0;
        // The count is compared for equality, so the message appears once and not at every later
        // failure. camera_ is tested first because a lost camera has been reported by lose
        // already.
        tell({});
    } else if (camera_ && ++liveFailures_ == LiveViewFailures) {
        tell(QStringLiteral("%1: the live view stopped; the last picture stands. It is tried "
                            "again every second.")
                 .arg(port_.model));
    }
    startLiveView();
}

// False with an error means the camera is lost, even if an old picture exists; false with an empty
// error means there is no picture yet. It takes no new still and does not contact the camera.
bool StillCameraDriver::grabFrame(std::vector<std::uint8_t>& out, QString& error) {
    if (!lost_.isEmpty()) {
        error = lost_;
        return false;
    }
    const std::vector<std::uint8_t>& picture = live_ && !preview_.empty() ? preview_ : lastStill_;
    error.clear();
    if (picture.empty()) {
        return false; // nothing to show yet
    }
    out = picture;
    return true;
}

QImage StillCameraDriver::truePicture() {
    std::vector<std::uint8_t> frame;
    QString error;
    return grabFrame(frame, error) ? coder_.decode(frame.data(), frame.size(), liveFormat())
                                   : QImage();
}

// A camera that stops answering after a failure is gone, whatever the failure was called (a
// network camera's dropped connection comes as a general error first).
void StillCameraDriver::fail(const StillResult& why, QString& error) {
    // Only a general error costs a ping. A full card or a timeout is reported as it is, and the
    // camera stays open.
    const bool gone =
        why.fault == StillFault::Gone || (why.fault == StillFault::Other && !camera_->ping().ok());
    if (!gone) {
        error = failure(why);
        return;
    }
    // Renamed to Gone so that the user reads the unplugged message instead of the general text,
    // with the camera's own reason inside it.
    lose({StillFault::Gone, why.text});
    error = lost_;
}

void StillCameraDriver::lose(const StillResult& why) {
    liveView_.stop();
    camera_.reset();
    // The camera is dropped and the message stored before tell runs, so a callback that asks for a
    // frame at once already gets the loss as its error.
    lost_ = failure(why);
    tell(lost_);
}

// A camera lost during a take comes back at the next grab: a USB camera by its model on
// whatever port it has now, a network camera at its address.
bool StillCameraDriver::comeBack(QString& error) {
    if (!port_.isNetwork()) {
        // A USB camera usually gets a new port number when plugged in again. The first one of the
        // same model is taken; if none is listed, the old port is tried.
        for (const StillCameraPort& p : io_->autodetect()) {
            if (p.model == port_.model) {
                port_.port = p.port;
                break;
            }
        }
    }
    QString why;
    if (!open(why)) {
        // The user sees why the camera was lost, not why this attempt to reopen it failed.
        error = lost_;
        return false;
    }
    startLiveView();
    return true;
}

bool StillCameraDriver::grabFreshFrame(std::vector<std::uint8_t>& out, QString& error) {
    if (!camera_ && !comeBack(error)) {
        return false;
    }
    return takeStill(out, error);
}

// Captures, fetches every file, makes the movie frame, and only then deletes from the card and
// updates the members. A failure on the way returns before stillSize_, originals_ or lastStill_
// change, so the previous still stands.
bool StillCameraDriver::takeStill(std::vector<std::uint8_t>& out, QString& error) {
    std::vector<CameraFileRef> files;
    const StillResult taken = camera_->capture(files);
    if (!taken.ok() || files.empty()) {
        // A capture that succeeds without a file counts as a general error, which makes fail check
        // whether the camera still answers.
        fail(taken.ok() ? StillResult{StillFault::Other, QStringLiteral("no file came")} : taken,
             error);
        return false;
    }
    std::vector<FrameOriginal> got;
    if (!fetchFiles(files, got, error)) {
        return false;
    }
    const FrameOriginal* jpeg = jpegOf(got);
    std::vector<std::uint8_t> frame;
    QSize still;
    if (!jpeg || !maker_.make(jpeg->bytes.data(), jpeg->bytes.size(), movieFormat_, MovieQuality,
                              frame, still)) {
        error = QStringLiteral("%1: the camera's picture %2 cannot be read as a JPEG; set its "
                               "image format to JPEG or RAW + JPEG. No frame was added.")
                    .arg(port_.model, jpeg ? jpeg->name : QString());
        return false;
    }
    // Placed after fetching and decoding, so a still that could not be read remains on the card.
    // All files of the shot are removed, the raw one included.
    if (deleteFromCard_) {
        for (const CameraFileRef& f : files) {
            camera_->remove(f); // the still is safe with the take already
        }
    }
    stillSize_ = still;
    originals_ = std::move(got);
    // Copied first, because the next line moves the frame out and leaves it without its bytes.
    lastStill_ = frame;
    out = std::move(frame);
    // Without live view the last still is the picture shown, so its arrival is announced here.
    // With live view the timer announces the pictures.
    if (!live_) {
        tell({});
    }
    return true;
}

bool StillCameraDriver::fetchFiles(const std::vector<CameraFileRef>& files,
                                   std::vector<FrameOriginal>& got, QString& error) {
    // All or nothing: the first file that fails or comes empty ends the still. got may then hold
    // the earlier files, so the caller must drop it. fail may also have closed the camera.
    for (const CameraFileRef& f : files) {
        FrameOriginal original{f.name, {}};
        const StillResult r = camera_->fetch(f, original.bytes);
        if (!r.ok() || original.bytes.empty()) {
            fail(r.ok()
                     ? StillResult{StillFault::Other, QStringLiteral("%1 came empty").arg(f.name)}
                     : r,
                 error);
            return false;
        }
        got.push_back(std::move(original));
    }
    return true;
}

// Needs no open camera, since it works on the driver's own values. Cancel changes nothing; OK
// applies the choices and stores them.
void StillCameraDriver::showFormatDialog(QWidget* parent) {
    StillFormatDialog dialog(*this, parent);
    if (dialog.exec() == QDialog::Accepted) {
        setMovieSize(dialog.movieSize());
        deleteFromCard_ = dialog.deletesFromCard();
        keepChoices();
    }
}

void StillCameraDriver::showSourceDialog(QWidget* parent) {
    if (!camera_) {
        return;
    }
    StillSourceDialog dialog(*this, parent);
    // By now the dialog's accept has passed its changes to keepSetting, so keepChoices stores
    // them. After Cancel there is nothing new to save.
    if (dialog.exec() == QDialog::Accepted) {
        keepChoices();
    }
}

} // namespace avicap
