/*
 * Offers a drawn scene as a capture device, in a format and size picked from fixed lists. Format,
 * size and palette together determine format_, so a change to one of them has to end in
 * rebuildFormat(), or grabFrame() would encode to an outdated header. Choices come back from the
 * configuration in connect() and are written there when a dialog is accepted; setFormat() and
 * setPalette() change the running driver without saving.
 */
#include "platform/avicap/scene/TestSceneDriver.h"

#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/scene/TestSceneDialogs.h"

#include <QDateTime>

#include <algorithm>

namespace avicap {

// Built on the first call and kept for the life of the program, so references and iterators from
// separate calls belong to the same vector. restoreChoices() and setFormat() refuse a size that is
// not listed here.
const std::vector<QSize>& testSceneSizes() {
    static const std::vector<QSize> sizes{{160, 120},  {176, 144},  {320, 240},  {352, 288},
                                          {640, 480},  {800, 600},  {1024, 768}, {1280, 720},
                                          {1280, 960}, {1920, 1080}};
    return sizes;
}

// These texts are also what keepChoices() stores and restoreChoices() compares, so rewording one
// makes a saved choice of that format unrecognised.
QString sceneFormatName(SceneFormat kind) {
    switch (kind) {
    case SceneFormat::Palette8:
        return QStringLiteral("8-bit palette");
    case SceneFormat::Rgb565:
        return QStringLiteral("16-bit RGB 5-6-5");
    case SceneFormat::Rgb24:
        return QStringLiteral("24-bit RGB");
    case SceneFormat::Rgb32:
        return QStringLiteral("32-bit RGB");
    case SceneFormat::Yuy2:
        return QStringLiteral("YUY2");
    case SceneFormat::Mjpg:
        return QStringLiteral("MJPG");
    }
    return {};
}

namespace {

// A number kept in the configuration, within its range; the fallback when there is none.
int keptNumber(const QVariantMap& kept, const QString& key, int fallback, int lowest, int highest) {
    // A missing key or text that is no number leaves ok false and gives the fallback. With the
    // range -100 to 100, a stored 250 becomes 100.
    bool ok = false;
    const int value = kept.value(key).toInt(&ok);
    return ok ? std::clamp(value, lowest, highest) : fallback;
}

} // namespace

// palette_ has to be filled first because rebuildFormat() reads it; kind and size come from their
// initialisers, 24-bit RGB at 320 x 240.
TestSceneDriver::TestSceneDriver() : palette_(defaultPalette()) { rebuildFormat(); }

bool TestSceneDriver::connect(QString&) {
    restoreChoices();
    return true;
}

void TestSceneDriver::restoreChoices() {
    // Missing width or height reads as 0, and 0 x 0 is not a listed size, so an empty
    // configuration leaves the format and size as they were.
    const QVariantMap kept = LoadDriverChoices(Name);
    const QSize size(kept.value(QStringLiteral("Width")).toInt(),
                     kept.value(QStringLiteral("Height")).toInt());
    const QString name = kept.value(QStringLiteral("Format")).toString();
    const auto& sizes = testSceneSizes();
    for (SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                             SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        if (sceneFormatName(kind) == name &&
            std::find(sizes.begin(), sizes.end(), size) != sizes.end()) {
            choose(kind, size);
        }
    }
    settings_.brightness = keptNumber(kept, QStringLiteral("Brightness"), settings_.brightness, -100, 100);
    settings_.speed = keptNumber(kept, QStringLiteral("Speed"), settings_.speed, 0, 10);
}

void TestSceneDriver::keepChoices() const {
    SaveDriverChoices(Name, {{QStringLiteral("Format"), sceneFormatName(kind_)},
                             {QStringLiteral("Width"), size_.width()},
                             {QStringLiteral("Height"), size_.height()},
                             {QStringLiteral("Brightness"), settings_.brightness},
                             {QStringLiteral("Speed"), settings_.speed}});
}

// Derives format_ from the three fields it depends on; it must run after each change to them.
void TestSceneDriver::rebuildFormat() {
    format_ = makeVideoFormat(kind_, size_.width(), size_.height(), palette_);
}

void TestSceneDriver::choose(SceneFormat kind, QSize size) {
    kind_ = kind;
    size_ = size;
    rebuildFormat();
}

bool TestSceneDriver::setFormat(const VideoFormat& format) {
    const auto& h = format.header;
    // A negative height, which marks a top-down bitmap, matches no listed size and is refused
    // here.
    const QSize size(h.biWidth, h.biHeight);
    if (std::find(testSceneSizes().begin(), testSceneSizes().end(), size) ==
        testSceneSizes().end()) {
        return false;
    }
    for (SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                             SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        // The candidate is built by the same function as format_, so a format this driver handed
        // out is recognised again by its compression and bit count.
        const VideoFormat candidate = makeVideoFormat(kind, size.width(), size.height(), palette_);
        if (candidate.header.biCompression == h.biCompression &&
            candidate.header.biBitCount == h.biBitCount) {
            if (kind == SceneFormat::Palette8 && !format.colours.empty()) {
                // Set before choose(), which rebuilds format_ from palette_. An empty colour table
                // keeps the palette in use.
                palette_ = format.colours;
            }
            choose(kind, size);
            return true;
        }
    }
    return false;
}

bool TestSceneDriver::setPalette(const std::vector<win::RGBQUAD>& palette) {
    // An 8-bit pixel can index at most 256 colours.
    if (palette.empty() || palette.size() > 256) {
        return false;
    }
    palette_ = palette;
    rebuildFormat();
    return true;
}

QImage TestSceneDriver::truePicture() {
    // Each call moves the animation on by one frame, whether it comes from grabFrame() or from a
    // caller that wants the picture itself.
    return scene_.render(frameNumber_++, size_, settings_, QDateTime::currentDateTime());
}

bool TestSceneDriver::grabFrame(std::vector<std::uint8_t>& out, QString& error) {
    const QImage picture = truePicture();
    if (!coder_.encode(picture, format_, 85, out)) {
        error =
            QStringLiteral("The test scene could not make a %1 frame.").arg(sceneFormatName(kind_));
        return false;
    }
    return true;
}

void TestSceneDriver::showFormatDialog(QWidget* parent) {
    SceneFormatDialog dialog(kind_, size_, parent);
    if (dialog.exec() == QDialog::Accepted) {
        // Applied before saving, since keepChoices() writes the members and not the dialog's
        // values.
        choose(dialog.kind(), dialog.size());
        keepChoices();
    }
}

void TestSceneDriver::showSourceDialog(QWidget* parent) {
    SceneSourceDialog dialog(settings_, parent);
    if (dialog.exec() == QDialog::Accepted) {
        // Brightness and speed are no part of the format, so nothing is rebuilt here.
        settings_ = dialog.settings();
        keepChoices();
    }
}

} // namespace avicap
