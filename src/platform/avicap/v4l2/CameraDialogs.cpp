/*
 * Builds two dialogs from what a camera reports. The format dialog is a chain in which the format
 * decides the sizes and both decide the rates, so the lists are refilled in that order; its answer
 * is an index into the caller's modes and a frame interval. The source dialog makes one row per
 * control, writes to the camera as widgets change and reads values back after bulk writes. Signals
 * are blocked during read-back, so that showing a value does not write it again.
 */
#include "platform/avicap/v4l2/CameraDialogs.h"

#include "platform/winui/DialogFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace avicap {
namespace {

bool sameInterval(v4l2_fract a, v4l2_fract b) {
    // Cross-multiplying compares the fractions exactly, without rounding: 1/30 and 2/60 both give
    // 60. The products of two 32-bit numbers need the 64-bit type.
    return static_cast<unsigned long long>(a.numerator) * b.denominator ==
           static_cast<unsigned long long>(b.numerator) * a.denominator;
}

QString rateText(v4l2_fract interval) {
    // Four significant digits keep near rates apart: 1001/30000 shows as 29.97 and 1/30 as 30.
    return QStringLiteral("%1 fps").arg(framesPerSecond(interval), 0, 'g', 4);
}

QDialogButtonBox* buttons(QDialog* dialog, QDialogButtonBox::StandardButtons which) {
    auto* box = new QDialogButtonBox(which, dialog);
    // Restore Defaults raises neither of these signals, so the source dialog connects that button
    // itself. The call to reject is virtual and reaches an override.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

// modes is kept by reference, so the caller's vector must outlive the dialog and stay unchanged
// while it is open.
CameraFormatDialog::CameraFormatDialog(const std::vector<CameraMode>& modes, std::size_t current,
                                       v4l2_fract rate, QWidget* parent)
    : QDialog(parent), modes_(modes), formats_(new QComboBox(this)), sizes_(new QComboBox(this)),
      rates_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Video Format"));
    win::SetDialogFrame(this);
    formats_->setObjectName(QStringLiteral("format"));
    sizes_->setObjectName(QStringLiteral("size"));
    rates_->setObjectName(QStringLiteral("rate"));
    for (const CameraMode& m : modes_) {
        // Modes repeat a pixel format for each size; it is entered once, at its first appearance.
        if (formats_->findData(m.pixelFormat) < 0) {
            formats_->addItem(cameraKindName(m), m.pixelFormat);
        }
    }
    // An index past the end means there is no current mode: the first format stays selected and
    // fillSizes() takes its last size.
    const CameraMode* now = current < modes_.size() ? &modes_[current] : nullptr;
    if (now) {
        formats_->setCurrentIndex(formats_->findData(now->pixelFormat));
    }
    // Sizes come before rates, because fillRates() looks up the mode by the selected size. Both
    // run before the signals are connected, so nothing is filled twice.
    fillSizes(now ? now->width : 0, now ? now->height : 0);
    fillRates(rate);
    connect(formats_, &QComboBox::currentIndexChanged, this, [this] {
        // Read before fillSizes() clears the list, so that 1280 x 720 stays selected if the new
        // format has it too.
        const QSize size = sizes_->currentData().toSize();
        fillSizes(size.width(), size.height());
        // fillSizes() blocks the size list's signals, so the rates have to be refilled here. The
        // old interval is copied before fillRates() clears its list.
        fillRates(this->interval());
    });
    connect(sizes_, &QComboBox::currentIndexChanged, this, [this] { fillRates(this->interval()); });
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Format:"), formats_);
    form->addRow(QStringLiteral("&Size:"), sizes_);
    form->addRow(QStringLiteral("Frame &rate:"), rates_);
    form->addRow(buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

void CameraFormatDialog::fillSizes(int width, int height) {
    const QSignalBlocker quiet(sizes_);
    sizes_->clear();
    const auto format = formats_->currentData().toUInt();
    for (const CameraMode& m : modes_) {
        if (m.pixelFormat == format) {
            sizes_->addItem(QStringLiteral("%1 x %2").arg(m.width).arg(m.height),
                            QSize(m.width, m.height));
        }
    }
    const int same = sizes_->findData(QSize(width, height));
    // The modes of one format come sorted by width, then height, which puts the largest last. With
    // no sizes the index is -1, meaning no selection.
    sizes_->setCurrentIndex(same >= 0 ? same : sizes_->count() - 1); // else the largest
}

void CameraFormatDialog::fillRates(v4l2_fract interval) {
    rates_->clear();
    const std::size_t index = mode();
    if (index >= modes_.size() || modes_[index].intervals.empty()) {
        // The empty value makes interval() return 0/0, the sign that no rate was chosen.
        rates_->addItem(QStringLiteral("as the camera sends"), QVariant());
        return;
    }
    for (const v4l2_fract& f : modes_[index].intervals) {
        // A QSize serves as the carrier of the fraction, numerator as width and denominator as
        // height: 1/30 is stored as 1 x 30, and interval() unpacks it the same way.
        rates_->addItem(rateText(f),
                        QSize(static_cast<int>(f.numerator), static_cast<int>(f.denominator)));
        if (sameInterval(f, interval)) {
            rates_->setCurrentIndex(rates_->count() - 1);
        }
    }
}

std::size_t CameraFormatDialog::mode() const {
    const auto format = formats_->currentData().toUInt();
    const QSize size = sizes_->currentData().toSize();
    // The result uses the same numbering as the constructor's current. When nothing matches it is
    // the number of modes, which callers must check before indexing.
    for (std::size_t i = 0; i < modes_.size(); ++i) {
        if (modes_[i].pixelFormat == format && QSize(modes_[i].width, modes_[i].height) == size) {
            return i;
        }
    }
    return modes_.size();
}

v4l2_fract CameraFormatDialog::interval() const {
    const QSize f = rates_->currentData().toSize();
    if (!f.isValid()) {
        return {};
    }
    return {static_cast<std::uint32_t>(f.width()), static_cast<std::uint32_t>(f.height())};
}

CameraSourceDialog::CameraSourceDialog(CameraControls& controls, QWidget* parent)
    : QDialog(parent), controls_(controls) {
    setWindowTitle(QStringLiteral("Video Source"));
    win::SetDialogFrame(this);
    // Needs no parent here, since the scroll area takes ownership in setWidget() below.
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    for (const CameraControl& c : controls_.list()) {
        Row row;
        row.control = c;
        // Buttons and headings have no value to read, so they stay unknown, and writeAll() later
        // leaves them alone. That keeps a restore from pressing a button.
        row.known = c.kind != CameraControl::Kind::Button &&
                    c.kind != CameraControl::Kind::Heading && controls_.value(c.id, row.original);
        const std::int32_t value = row.known ? row.original : c.defaultValue;
        const QString range = QStringLiteral("%1 to %2, default %3")
                                  .arg(c.minimum)
                                  .arg(c.maximum)
                                  .arg(c.defaultValue);
        switch (c.kind) {
        case CameraControl::Kind::Heading: {
            auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(c.name.toHtmlEscaped()));
            form->addRow(heading);
            // Goes on to the next control without adding a row, so each entry in rows_ has a
            // widget.
            continue;
        }
        case CameraControl::Kind::Integer: {
            auto* box = new QWidget;
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal);
            auto* spin = new QSpinBox;
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            slider->setValue(value);
            spin->setRange(c.minimum, c.maximum);
            spin->setSingleStep(c.step);
            spin->setValue(value);
            line->addWidget(slider, 1);
            line->addWidget(spin);
            line->addWidget(new QLabel(QStringLiteral("(%1)").arg(range)));
            // Slider and spin box follow each other; this ends by itself, as setting an equal
            // value emits nothing. Just the spin box reports to change(), so one move is written
            // once.
            connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
            connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
            // The control is captured by copy because the list it comes from is gone after the
            // loop. Connecting after the first setValue() keeps opening the dialog from writing to
            // the camera.
            connect(spin, &QSpinBox::valueChanged, this, [this, c](int v) { change(c, v); });
            row.show = [slider, spin](std::int32_t v) {
                // With both blocked, neither passes the value to the other, so each is set by
                // hand.
                const QSignalBlocker a(slider), b(spin);
                slider->setValue(v);
                spin->setValue(v);
            };
            row.widget = box;
            spin->setObjectName(c.name);
            break;
        }
        case CameraControl::Kind::Boolean: {
            auto* check = new QCheckBox;
            check->setChecked(value != 0);
            connect(check, &QCheckBox::toggled, this,
                    [this, c](bool on) { change(c, on ? 1 : 0); });
            row.show = [check](std::int32_t v) {
                const QSignalBlocker quiet(check);
                check->setChecked(v != 0);
            };
            row.widget = check;
            check->setObjectName(c.name);
            break;
        }
        case CameraControl::Kind::Menu: {
            auto* combo = new QComboBox;
            for (const auto& [v, name] : c.choices) {
                combo->addItem(name, v);
            }
            // A value that is not among the choices gives -1 and leaves the box blank.
            combo->setCurrentIndex(combo->findData(value));
            connect(combo, &QComboBox::activated, this,
                    [this, c, combo](int i) { change(c, combo->itemData(i).toInt()); });
            row.show = [combo](std::int32_t v) {
                const QSignalBlocker quiet(combo);
                combo->setCurrentIndex(combo->findData(v));
            };
            row.widget = combo;
            combo->setObjectName(c.name);
            break;
        }
        case CameraControl::Kind::Button: {
            auto* button = new QPushButton(c.name);
            // Otherwise Enter, pressed in a spin box for instance, could trigger this button.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, c] { change(c, 1); });
            row.widget = button;
            button->setObjectName(c.name);
            break;
        }
        }
        row.widget->setToolTip(range);
        form->addRow(c.kind == CameraControl::Kind::Button ? QString() : c.name + QLatin1Char(':'),
                     row.widget);
        rows_.push_back(std::move(row));
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    auto* box = buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                  QDialogButtonBox::RestoreDefaults);
    connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { writeAll(true); });
    auto* hold = new QPushButton(QStringLiteral("&Manual Exposure, Focus and White Balance"));
    hold->setObjectName(QStringLiteral("hold"));
    hold->setAutoDefault(false);
    hold->setToolTip(QStringLiteral("Keeps the light and focus of the picture as they are now for "
                                    "the whole take"));
    connect(hold, &QPushButton::clicked, this, [this] {
        // Uses the controls as they were when the dialog opened. The writes bypass the widgets, so
        // showValues() has to bring these up to date.
        std::vector<CameraControl> all;
        for (const Row& row : rows_) {
            all.push_back(row.control);
        }
        controls_.holdForTake(all);
        showValues();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(hold);
    layout->addWidget(box);
    // Needs the finished rows_, since it enables or disables the widget of each row.
    refresh();
}

void CameraSourceDialog::change(const CameraControl& control, std::int32_t value) {
    controls_.set(control.id, value);
    refresh(); // an automatic mode switched on or off frees or holds other controls
}

void CameraSourceDialog::writeAll(bool defaults) {
    // Twice: a value held by an automatic mode can be written once that mode is put back.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : rows_) {
            // For example, an exposure listed before its automatic mode may be refused in the
            // first pass, while the mode itself goes back to manual; the second pass then writes
            // the exposure.
            if (row.known && !row.control.readOnly) {
                controls_.set(row.control.id, defaults ? row.control.defaultValue : row.original);
            }
        }
    }
    showValues();
}

void CameraSourceDialog::showValues() {
    for (const Row& row : rows_) {
        std::int32_t v = 0;
        // Buttons have no show function and are skipped. Reading back shows what the camera holds,
        // which can differ from what was written; a failed read leaves the widget as it is.
        if (row.show && controls_.value(row.control.id, v)) {
            row.show(v);
        }
    }
    refresh();
}

void CameraSourceDialog::refresh() {
    for (const Row& row : rows_) {
        // Asks the camera once per row, so read-only controls and those held by an automatic mode
        // are greyed out.
        row.widget->setEnabled(controls_.active(row.control.id));
    }
}

// Cancel, Escape and closing the window all come here. Changes are already on the camera, so they
// must be undone by writing the original values, while OK has nothing left to do.
void CameraSourceDialog::reject() {
    writeAll(false);
    QDialog::reject();
}

} // namespace avicap
