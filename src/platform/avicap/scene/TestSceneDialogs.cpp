/*
 * Builds the two modal-style dialogs of the test scene out of plain Qt widgets. Each is filled
 * from the current values when constructed and read back through its getters; nothing is applied
 * to the scene from here. The getters return what the widgets show, whichever button closed the
 * dialog, so the caller has to look at the dialog's result first.
 */
#include "platform/avicap/scene/TestSceneDialogs.h"

#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/winui/DialogFrame.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSlider>

namespace avicap {
namespace {

// The dialog is the parent and so deletes the buttons; OK and Cancel end it as accepted and
// rejected.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QSlider* slider(int low, int high, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    // The range has to come before the value: a new slider spans 0 to 99 and would clamp -40 to 0.
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// The order here is the order in the combo box, and a format left out cannot be chosen.
constexpr SceneFormat AllFormats[] = {SceneFormat::Palette8, SceneFormat::Rgb565,
                                      SceneFormat::Rgb24,    SceneFormat::Rgb32,
                                      SceneFormat::Yuy2,     SceneFormat::Mjpg};

} // namespace

SceneFormatDialog::SceneFormatDialog(SceneFormat kind, QSize size, QWidget* parent)
    : QDialog(parent), formats_(new QComboBox(this)), sizes_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Video Format"));
    win::SetDialogFrame(this);
    for (SceneFormat k : AllFormats) {
        // The enum value travels as the item's data, so kind() does not depend on the text or the
        // row.
        formats_->addItem(sceneFormatName(k), static_cast<int>(k));
        if (k == kind) {
            formats_->setCurrentIndex(formats_->count() - 1);
        }
    }
    for (QSize s : testSceneSizes()) {
        sizes_->addItem(QStringLiteral("%1 x %2").arg(s.width()).arg(s.height()), s);
        // A size that is not in the list matches nothing, and the combo box stays on its first
        // entry.
        if (s == size) {
            sizes_->setCurrentIndex(sizes_->count() - 1);
        }
    }
    // Constructed on the dialog, the layout installs itself there, and the ampersands in its
    // labels give the fields their shortcut keys.
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Format:"), formats_);
    form->addRow(QStringLiteral("&Size:"), sizes_);
    form->addRow(okCancel(this));
}

SceneFormat SceneFormatDialog::kind() const {
    return static_cast<SceneFormat>(formats_->currentData().toInt());
}

QSize SceneFormatDialog::size() const { return sizes_->currentData().toSize(); }

SceneSourceDialog::SceneSourceDialog(const SceneSettings& settings, QWidget* parent)
    : QDialog(parent), brightness_(slider(-100, 100, settings.brightness, this)),
      speed_(slider(0, 10, settings.speed, this)) {
    setWindowTitle(QStringLiteral("Video Source"));
    win::SetDialogFrame(this);
    brightness_->setObjectName(QStringLiteral("brightness"));
    speed_->setObjectName(QStringLiteral("speed"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Brightness:"), brightness_);
    form->addRow(QStringLiteral("S&peed:"), speed_);
    form->addRow(okCancel(this));
}

SceneSettings SceneSourceDialog::settings() const {
    SceneSettings s;
    s.brightness = brightness_->value();
    s.speed = speed_->value();
    return s;
}

} // namespace avicap
