/*
 * Plays a tethered still camera in memory. ScriptedStillIo lists and opens the cameras, and each
 * open returns a Handle that shares the ScriptedStillCamera with the test, so a fault switched on
 * mid-session shows at the next call. A capture puts files on the card map, from which fetch reads
 * and remove erases by name. Every Handle call answers Gone once the camera is unplugged.
 */
#include "support/ScriptedStillCamera.h"

#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/gphoto/StillFrame.h"

#include <QImage>
#include <QPainter>

namespace testsupport {

using avicap::CameraFileRef;
using avicap::CameraSetting;
using avicap::StillFault;
using avicap::StillResult;

namespace {

StillResult fails(StillFault fault, const char* text) { return {fault, QString::fromLatin1(text)}; }

// The start value is not checked against the choices, so callers must pass one that is in the
// list.
CameraSetting choice(const char* path, const char* section, const char* label, const char* value,
                     QStringList choices) {
    CameraSetting s;
    s.path = QString::fromLatin1(path);
    s.section = QString::fromLatin1(section);
    s.label = QString::fromLatin1(label);
    s.kind = CameraSetting::Kind::Choice;
    s.value = QString::fromLatin1(value);
    s.choices = std::move(choices);
    return s;
}

// An open session. It keeps the camera alive through the shared pointer, and openNow counts the
// handles not yet destroyed; a copied handle would be subtracted without having been added.
class Handle : public avicap::StillCamera {
public:
    explicit Handle(std::shared_ptr<ScriptedStillCamera> camera) : c_(std::move(camera)) {
        ++c_->openNow;
    }
    ~Handle() override { --c_->openNow; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    StillResult preview(std::vector<std::uint8_t>& jpeg) override {
        // Unplugs before the check below, so this very preview fails with Gone, and so do all
        // later calls until plugged is set again.
        if (c_->goneAtPreview) {
            c_->plugged = false;
        }
        if (!c_->plugged) {
            return fails(StillFault::Gone, "I/O problem");
        }
        if (!c_->liveView) {
            return fails(StillFault::NotSupported, "Unsupported operation");
        }
        if (c_->previewStops) {
            return fails(StillFault::Other, "PTP Device Busy");
        }
        // Counts delivered previews only; the refusals above leave it alone.
        ++c_->previews;
        jpeg = c_->previewJpeg.empty() ? ScriptedStillCamera::jpegOf(c_->previewSize, 128)
                                       : c_->previewJpeg;
        return {};
    }

    StillResult capture(std::vector<CameraFileRef>& files) override {
        if (!c_->plugged) {
            return fails(StillFault::Gone, "I/O problem");
        }
        if (c_->captureFault != StillFault::None) {
            return fails(c_->captureFault, "the camera's answer");
        }
        // Raised only after the fault checks, so a failed capture uses up no number. From 0, the
        // first still is DSC_0001 with grey level 67.
        const int n = ++c_->captures;
        const QString base = QStringLiteral("DSC_%1").arg(n, 4, 10, QLatin1Char('0'));
        files = {{QStringLiteral("/store_00010001/DCIM/100D850"), base + QStringLiteral(".JPG")}};
        std::vector<std::uint8_t> jpeg =
            c_->stillJpeg.empty()
                ? ScriptedStillCamera::jpegOf(c_->stillSize, ScriptedStillCamera::levelOf(n))
                : c_->stillJpeg;
        // Keeps the first half of the bytes: the file still starts as a JPEG but its picture data
        // is cut short.
        if (c_->damagedStill) {
            jpeg.resize(jpeg.size() / 2);
        }
        c_->card[files[0].name] = std::move(jpeg);
        // The raw file comes second, after the JPG of the same base name. It is 4096 bytes of the
        // still's number, not a real picture, and the number wraps at 256.
        if (c_->raw) {
            files.push_back({files[0].folder, base + QStringLiteral(".NEF")});
            c_->card[files[1].name] = std::vector<std::uint8_t>(4096, static_cast<std::uint8_t>(n));
        }
        return {};
    }

    StillResult fetch(const CameraFileRef& file, std::vector<std::uint8_t>& bytes) override {
        if (!c_->plugged) {
            return fails(StillFault::Gone, "I/O problem");
        }
        // The card is keyed by name alone; the folder plays no part.
        const auto it = c_->card.find(file.name);
        if (it == c_->card.end()) {
            return fails(StillFault::Other, "File not found");
        }
        bytes = it->second;
        // Keeps a copy of what was handed over, so it can be compared after the file is removed
        // from the card.
        c_->fetched.push_back(bytes);
        return {};
    }

    StillResult remove(const CameraFileRef& file) override {
        if (!c_->plugged) {
            return fails(StillFault::Gone, "I/O problem");
        }
        // Erasing a name that is not on the card does nothing, yet the call succeeds and the name
        // is still recorded.
        c_->card.erase(file.name);
        c_->removed.push_back(file.name);
        return {};
    }

    StillResult settings(std::vector<CameraSetting>& out) override {
        if (!c_->plugged) {
            return fails(StillFault::Gone, "I/O problem");
        }
        out = c_->settings;
        return {};
    }

    StillResult set(const QString& path, const QString& value) override {
        if (!c_->plugged) {
            return fails(StillFault::Gone, "I/O problem");
        }
        for (CameraSetting& s : c_->settings) {
            if (s.path != path) {
                continue;
            }
            // Only choices are checked against a list; other writable kinds take any text. A
            // refused value changes neither the setting nor the record of writes.
            if (s.readOnly ||
                (s.kind == CameraSetting::Kind::Choice && !s.choices.contains(value))) {
                return fails(StillFault::Other, "Bad parameters");
            }
            s.value = value;
            c_->writes.emplace_back(path, value);
            return {};
        }
        // An unknown path gets the same answer as a refused value.
        return fails(StillFault::Other, "Bad parameters");
    }

    StillResult ping() override {
        return c_->plugged ? StillResult{} : fails(StillFault::Gone, "I/O problem");
    }

private:
    std::shared_ptr<ScriptedStillCamera> c_;
};

} // namespace

ScriptedStillCamera::ScriptedStillCamera() : settings(dslrSettings()) {}

// Grey level of a still, from 30 to 229 for numbers from 0 up. Neighbours differ clearly: still 1
// gives 67, still 2 gives 104, and still 5 wraps to 45. As 37 and 200 share no factor, levels
// repeat only after 200 stills.
int ScriptedStillCamera::levelOf(int still) { return 30 + (still * 37) % 200; }

// A grey picture with black bands at top and bottom, each an eighth of the height: 60 rows at a
// height of 480. Below 8 rows the division gives 0 and there are no bands.
std::vector<std::uint8_t> ScriptedStillCamera::jpegOf(QSize size, int level) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(level, level, level));
    QPainter painter(&picture);
    painter.fillRect(0, 0, size.width(), size.height() / 8, Qt::black);
    painter.fillRect(0, size.height() - size.height() / 8, size.width(), size.height() / 8,
                     Qt::black);
    // Drawing must be finished before the encoder reads the picture.
    painter.end();
    avicap::FrameCoder coder;
    return coder.encode(picture, avicap::stillMovieFormat(size), 90);
}

// The pointer leads into the settings vector, so it goes stale when that vector is replaced or
// grows. Null means no such path.
const CameraSetting* ScriptedStillCamera::setting(const QString& path) const {
    for (const CameraSetting& s : settings) {
        if (s.path == path) {
            return &s;
        }
    }
    return nullptr;
}

// The settings a new camera starts with. Each start value is among its own choices, so a test can
// write it back through set.
std::vector<CameraSetting> dslrSettings() {
    std::vector<CameraSetting> all{
        choice("/main/actions/manualfocusdrive", "Camera Actions", "Manual Focus Drive", "None",
               {QStringLiteral("None"), QStringLiteral("Near 1"), QStringLiteral("Far 1")}),
        choice("/main/imgsettings/iso", "Image Settings", "ISO Speed", "Auto",
               {QStringLiteral("Auto"), QStringLiteral("100"), QStringLiteral("200"),
                QStringLiteral("400"), QStringLiteral("800")}),
        choice("/main/imgsettings/whitebalance", "Image Settings", "WhiteBalance", "Auto",
               {QStringLiteral("Auto"), QStringLiteral("Daylight"), QStringLiteral("Tungsten"),
                QStringLiteral("Cloudy")}),
        choice(
            "/main/imgsettings/imageformat", "Image Settings", "Image Format", "JPEG Fine",
            {QStringLiteral("JPEG Fine"), QStringLiteral("NEF (Raw)"), QStringLiteral("NEF+Fine")}),
        choice("/main/capturesettings/autoexposuremode", "Capture Settings", "Exposure Mode", "P",
               {QStringLiteral("P"), QStringLiteral("A"), QStringLiteral("S"),
                QStringLiteral("Manual")}),
        choice("/main/capturesettings/focusmode", "Capture Settings", "Focus Mode", "AF-S",
               {QStringLiteral("AF-S"), QStringLiteral("AF-C"), QStringLiteral("Manual")}),
        choice("/main/capturesettings/shutterspeed", "Capture Settings", "Shutter Speed", "1/60",
               {QStringLiteral("1/30"), QStringLiteral("1/60"), QStringLiteral("1/125")}),
        choice("/main/capturesettings/f-number", "Capture Settings", "F-Number", "f/5.6",
               {QStringLiteral("f/4"), QStringLiteral("f/5.6"), QStringLiteral("f/8")}),
    };
    // Read-only, so set refuses every value for it.
    CameraSetting battery;
    battery.path = QStringLiteral("/main/status/batterylevel");
    battery.section = QStringLiteral("Camera Status Information");
    battery.label = QStringLiteral("Battery Level");
    battery.value = QStringLiteral("81%");
    battery.readOnly = true;
    all.push_back(battery);
    return all;
}

std::vector<avicap::StillCameraPort> ScriptedStillIo::autodetect() {
    ++autodetects;
    std::vector<avicap::StillCameraPort> found;
    for (const auto& c : cameras) {
        // Cameras on a ptpip port are left out of detection, but open still finds them when given
        // their model and port.
        if (c->plugged && !c->port.startsWith(QStringLiteral("ptpip:"))) {
            found.push_back({c->model, c->port});
        }
    }
    return found;
}

std::unique_ptr<avicap::StillCamera> ScriptedStillIo::open(const avicap::StillCameraPort& port,
                                                           StillResult& why) {
    for (const auto& c : cameras) {
        // Model and port must both match. An unplugged camera is passed over and ends in the Gone
        // answer below.
        if (c->model == port.model && c->port == port.port && c->plugged) {
            // Counted before the busy check, so refused attempts are included, while openNow rises
            // only when a Handle is made.
            ++c->opens;
            if (c->busy) {
                why = fails(StillFault::Busy, "Could not claim the USB device");
                return nullptr;
            }
            return std::make_unique<Handle>(c);
        }
    }
    why = fails(StillFault::Gone, "Could not find the requested device on the USB port");
    return nullptr;
}

} // namespace testsupport
