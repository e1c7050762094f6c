#pragma once
// Scripted still cameras behind the still-camera driver's calls: each does what its script
// says (busy, unplugged, a full card, a capture that times out, a live view that stops) and
// writes down what it was asked.

#include "platform/avicap/gphoto/StillCameraIo.h"

#include <QSize>

#include <map>
#include <memory>
#include <vector>

namespace testsupport {

struct ScriptedStillCamera {
    QString model = QStringLiteral("Scripted D850");
    QString port = QStringLiteral("usb:001,004");
    bool plugged = true;
    bool busy = false;          // held by another program
    bool liveView = true;       // false: the camera has none
    bool previewStops = false;  // live view fails until this is cleared
    bool goneAtPreview = false; // the next live-view picture finds it unplugged
    bool raw = false;           // each still makes a RAW file beside the JPEG
    bool damagedStill = false;  // the JPEG fetched is cut short
    avicap::StillFault captureFault = avicap::StillFault::None; // every capture fails so
    QSize previewSize{640, 426};
    QSize stillSize{1800, 1200};
    std::vector<avicap::CameraSetting> settings;
    // When given, every live-view picture and every still is a copy of these.
    std::vector<std::uint8_t> previewJpeg;
    std::vector<std::uint8_t> stillJpeg;

    // What it was asked and gave.
    int opens = 0;
    int openNow = 0;
    int previews = 0;
    int captures = 0;
    std::vector<std::pair<QString, QString>> writes; // path, value
    std::vector<QString> removed;
    std::map<QString, std::vector<std::uint8_t>> card; // by name
    std::vector<std::vector<std::uint8_t>> fetched;    // every file handed out, in order

    ScriptedStillCamera();
    // The grey level of the n-th still (from 1), so that a frame tells which still it was.
    static int levelOf(int still);
    // A JPEG of one grey level, with bands of black at the top and bottom eighth.
    static std::vector<std::uint8_t> jpegOf(QSize size, int level);
    const avicap::CameraSetting* setting(const QString& path) const;
};

// A camera's settings tree as libgphoto2 reports a typical DSLR's.
std::vector<avicap::CameraSetting> dslrSettings();

class ScriptedStillIo : public avicap::StillCameraIo {
public:
    std::vector<avicap::StillCameraPort> autodetect() override;
    std::unique_ptr<avicap::StillCamera> open(const avicap::StillCameraPort& port,
                                              avicap::StillResult& why) override;

    std::vector<std::shared_ptr<ScriptedStillCamera>> cameras;
    int autodetects = 0;
};

} // namespace testsupport
