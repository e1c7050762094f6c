/*
 * Builds the dialogs that StillCameraDriver shows, and works out the choices they offer. The
 * format dialog only collects a size and a flag, which the driver reads after it closes. The
 * source dialog writes each edit to the camera at once: every row keeps the setting as it was
 * found, and changed_ records the values the camera accepted. OK hands that record to the driver,
 * while Cancel uses the rows to write the found values back. The source dialog needs an open
 * camera from its constructor on.
 */
#include "platform/avicap/gphoto/StillCameraDialogs.h"

#include "platform/avicap/gphoto/StillCameraDriver.h"
#include "platform/winui/DialogFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace avicap {
namespace {

// The connections call accept and reject virtually, so a dialog that overrides them, as
// StillSourceDialog does, gets its own versions run by these buttons.
QDialogButtonBox* buttons(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// Takes the part after the last slash: "/main/imgsettings/whitebalance" gives "whitebalance". The
// manual rules can then match a setting whatever section it sits in.
QString nameOf(const CameraSetting& s) { return s.path.section(QLatin1Char('/'), -1); }

// Compares whole names and minds upper and lower case, so "exposuremode" does not stand for
// "exposuremode2".
bool isOneOf(const QString& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return name == QLatin1String(n); });
}

// The first choice that matches; empty when none does.
QString choiceMatching(const CameraSetting& s, const QRegularExpression& pattern) {
    for (const QString& c : s.choices) {
        // An unanchored pattern may match anywhere in the choice, so callers that need the whole
        // text must anchor it. Where several choices match, the camera's own order decides.
        if (pattern.match(c).hasMatch()) {
            return c;
        }
    }
    return {};
}

// Returns the choice that would hold this setting still, or an empty string when the setting has
// no part in it. The result may equal the current value; manualChoices filters that case out.
QString manualChoiceFor(const CameraSetting& s) {
    const QString name = nameOf(s);
    const auto i = QRegularExpression::CaseInsensitiveOption;
    if (isOneOf(name, {"autoexposuremode", "expprogram", "exposuremode", "autoexposuremodedial"})) {
        // Anchored at both ends so that a bare "M" or "Manual" counts, but not a longer mode name
        // that merely contains an m.
        return choiceMatching(s, QRegularExpression(QStringLiteral("^(m|manual)$"), i));
    }
    if (name == QLatin1String("focusmode")) {
        // Looser than the exposure pattern: "MF" must stand alone, but "manual" may be part of a
        // longer text such as "Manual focus".
        return choiceMatching(s, QRegularExpression(QStringLiteral("^mf$|manual"), i));
    }
    // Only an automatic balance is replaced. A fixed one such as "Cloudy" already holds the
    // colour, so it falls through to the empty result.
    if (name == QLatin1String("whitebalance") && s.value.contains(QStringLiteral("auto"),
                                                                   Qt::CaseInsensitive)) {
        const QString daylight =
            choiceMatching(s, QRegularExpression(QStringLiteral("^daylight$"), i));
        // Without a daylight choice, the first one that does not contain "auto" is used: from
        // "Auto", "Tungsten", "Cloudy" it picks "Tungsten".
        return !daylight.isEmpty()
                   ? daylight
                   : choiceMatching(s, QRegularExpression(QStringLiteral("^(?!.*auto)"), i));
    }
    return {};
}

} // namespace

// Either size may be empty. An empty still lifts the upper limit and leaves out the sizes in its
// shape; an empty preview adds nothing.
std::vector<QSize> movieSizes(QSize preview, QSize still) {
    std::vector<QSize> sizes;
    const auto add = [&](QSize s) {
        // Clears the lowest bit to make the width even, as StillCameraDriver::setMovieSize does
        // too. This comes before the duplicate check, so 1079 and 1078 become one entry.
        s.setWidth(s.width() & ~1);
        const bool fits = still.isEmpty() || (s.width() <= still.width() &&
                                              s.height() <= still.height());
        if (!s.isEmpty() && fits && std::find(sizes.begin(), sizes.end(), s) == sizes.end()) {
            sizes.push_back(s);
        }
    };
    add(preview);
    for (const int height : {720, 1080, 1440, 2160}) {
        // Gives the 16:9 width for each height: 1280, 1920, 2560 and 3840. The multiplication
        // comes first, so the integer division loses nothing.
        add({height * 16 / 9, height});
        if (!still.isEmpty()) {
            // The still's own shape at this height. A 6000 x 4000 still gives 1080 x 720; one of
            // 6016 x 4016 gives 1078.57, rounded to 1079 and then made even as 1078.
            add({static_cast<int>(std::lround(double(height) * still.width() / still.height())),
                 height});
        }
    }
    add(still);
    // Orders by height first, then width, so the shapes offered at one height stand together: 1080
    // x 720 comes before 1280 x 720.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        return std::pair(a.height(), a.width()) < std::pair(b.height(), b.width());
    });
    return sizes;
}

std::vector<std::pair<QString, QString>> manualChoices(const std::vector<CameraSetting>& settings) {
    std::vector<std::pair<QString, QString>> changes;
    for (const CameraSetting& s : settings) {
        // Only a writable setting with a list of choices can be switched here, since the manual
        // value must be one the camera itself offers.
        if (s.readOnly || s.kind != CameraSetting::Kind::Choice) {
            continue;
        }
        const QString manual = manualChoiceFor(s);
        if (!manual.isEmpty() && manual != s.value) {
            changes.emplace_back(s.path, manual);
        }
    }
    return changes;
}

StillFormatDialog::StillFormatDialog(const StillCameraDriver& driver, QWidget* parent)
    : QDialog(parent), sizes_(new QComboBox), delete_(new QCheckBox) {
    setWindowTitle(QStringLiteral("Video Format"));
    win::SetDialogFrame(this);
    sizes_->setObjectName(QStringLiteral("size"));
    delete_->setObjectName(QStringLiteral("delete"));
    const QSize preview = driver.hasLiveView() ? QSize(driver.liveFormat().header.biWidth,
                                                       driver.liveFormat().header.biHeight)
                                               : QSize();
    std::vector<QSize> sizes = movieSizes(preview, driver.stillSize());
    // The current size may be missing from the list, for instance when it is larger than the last
    // still. It is put in front, so findData below finds it and OK without an edit keeps the size.
    if (std::find(sizes.begin(), sizes.end(), driver.movieSize()) == sizes.end()) {
        sizes.insert(sizes.begin(), driver.movieSize());
    }
    for (const QSize s : sizes) {
        sizes_->addItem(QStringLiteral("%1 x %2").arg(s.width()).arg(s.height()), s);
    }
    sizes_->setCurrentIndex(sizes_->findData(driver.movieSize()));
    delete_->setText(QStringLiteral("&Delete each still from the camera's card once it is kept"));
    delete_->setChecked(driver.deletesFromCard());
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Movie frame &size (MJPG):"), sizes_);
    auto* note = new QLabel(QStringLiteral(
        "Each grab takes a full still. The movie gets it at this size, cut from the middle "
        "where the shapes differ; the still itself is kept beside the movie."));
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(delete_);
    layout->addWidget(note);
    layout->addWidget(buttons(this));
}

// Reads the QSize stored with the entry rather than its text. The driver asks for it after exec
// has returned Accepted.
QSize StillFormatDialog::movieSize() const { return sizes_->currentData().toSize(); }
bool StillFormatDialog::deletesFromCard() const { return delete_->isChecked(); }

StillSourceDialog::StillSourceDialog(StillCameraDriver& driver, QWidget* parent)
    : QDialog(parent), driver_(driver), refused_(new QLabel) {
    setWindowTitle(QStringLiteral("Video Source"));
    win::SetDialogFrame(this);
    std::vector<CameraSetting> settings;
    // The camera pointer is used unchecked, so the caller must have an open camera;
    // showSourceDialog tests for it. After a failed read the dialog still opens, with the reason
    // in refused_.
    const StillResult read = driver_.camera()->settings(settings);
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    QString section;
    for (const CameraSetting& s : settings) {
        // A heading is added whenever the section differs from the row before, so each section
        // gets a single heading only if its settings come next to each other.
        if (s.section != section) {
            section = s.section;
            form->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(section.toHtmlEscaped())));
        }
        Row row{s, {}};
        // editorFor also fills row.show, so it has to run before the row is moved into rows_.
        QWidget* editor = editorFor(s, row);
        editor->setObjectName(s.path);
        editor->setEnabled(!s.readOnly);
        form->addRow(s.label + QLatin1Char(':'), editor);
        rows_.push_back(std::move(row));
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    auto* manual = new QPushButton(QStringLiteral("&Manual Exposure, Focus and White Balance"));
    manual->setObjectName(QStringLiteral("hold"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
    // then press this one and change the camera.
    manual->setAutoDefault(false);
    manual->setToolTip(QStringLiteral("Keeps the light, focus and colour of the picture as they "
                                      "are set now for the whole take"));
    connect(manual, &QPushButton::clicked, this, &StillSourceDialog::switchToManual);
    refused_->setObjectName(QStringLiteral("refused"));
    refused_->setWordWrap(true);
    if (!read.ok()) {
        refused_->setText(QStringLiteral("The camera's settings cannot be read: %1").arg(read.text));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(manual);
    layout->addWidget(refused_);
    layout->addWidget(buttons(this));
}

// Creates the widget for a setting and stores in row.show the way to display a value in it. The
// handlers copy the setting, because the constructor's list it comes from is gone by the time the
// user edits.
QWidget* StillSourceDialog::editorFor(const CameraSetting& s, Row& row) {
    switch (s.kind) {
    case CameraSetting::Kind::Choice: {
        auto* combo = new QComboBox;
        combo->addItems(s.choices);
        // A value that is not among the choices gives index -1, which leaves the box blank instead
        // of showing a wrong choice.
        combo->setCurrentIndex(static_cast<int>(s.choices.indexOf(s.value)));
        // activated fires for the user's picks and not for setCurrentIndex, so filling the box
        // does not write to the camera.
        connect(combo, &QComboBox::activated, this,
                [this, s, combo](int i) { change(s, combo->itemText(i)); });
        row.show = [combo](const QString& v) {
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(combo->findText(v));
        };
        return combo;
    }
    case CameraSetting::Kind::Range: {
        auto* spin = new QDoubleSpinBox;
        spin->setRange(s.minimum, s.maximum);
        spin->setSingleStep(s.step > 0 ? s.step : 1);
        // A step of 0.5 shows two decimals, a step of 5 none. A missing step counts as 1 and so
        // shows whole numbers.
        spin->setDecimals(s.step > 0 && s.step < 1 ? 2 : 0);
        spin->setValue(s.value.toDouble());
        // Fires on Enter or when the field loses focus, so the camera gets the finished number
        // rather than every keystroke.
        connect(spin, &QDoubleSpinBox::editingFinished, this,
                [this, s, spin] { change(s, QString::number(spin->value())); });
        row.show = [spin](const QString& v) {
            const QSignalBlocker quiet(spin);
            spin->setValue(v.toDouble());
        };
        return spin;
    }
    case CameraSetting::Kind::Toggle: {
        auto* check = new QCheckBox;
        check->setChecked(s.value.toInt() != 0);
        connect(check, &QCheckBox::toggled, this,
                [this, s](bool on) { change(s, on ? QStringLiteral("1") : QStringLiteral("0")); });
        row.show = [check](const QString& v) {
            // toggled fires for setChecked too. Without the blocker, putting back a refused value
            // would call change again and send another write to the camera.
            const QSignalBlocker quiet(check);
            check->setChecked(v.toInt() != 0);
        };
        return check;
    }
    default: {
        auto* line = new QLineEdit(s.value);
        connect(line, &QLineEdit::editingFinished, this,
                [this, s, line] { change(s, line->text()); });
        row.show = [line](const QString& v) { line->setText(v); };
        return line;
    }
    }
}

// Writes to the camera first and records the value only if it was taken, so changed_ holds nothing
// the camera refused. One path may appear several times; the later entry counts.
void StillSourceDialog::change(const CameraSetting& s, const QString& value) {
    const StillResult r = driver_.camera()->set(s.path, value);
    if (!r.ok()) {
        // The three texts are filled in by a single arg call, so a percent sign within the value
        // or the label is not mistaken for a place to fill.
        refused_->setText(
            QStringLiteral("The camera did not take %1 for %2: %3").arg(value, s.label, r.text));
        for (const Row& row : rows_) {
            if (row.setting.path == s.path) {
                row.show(s.value);
            }
        }
        return;
    }
    refused_->clear();
    changed_.emplace_back(s.path, value);
}

void StillSourceDialog::switchToManual() {
    std::vector<CameraSetting> now;
    for (const Row& row : rows_) {
        now.push_back(row.setting);
    }
    // The rows still hold the values found at opening, so the accepted changes are laid over them
    // in order. A white balance the user has just moved from "Auto" to "Cloudy" is therefore left
    // alone.
    for (const auto& [path, value] : changed_) {
        for (CameraSetting& s : now) {
            if (s.path == path) {
                s.value = value;
            }
        }
    }
    for (const auto& [path, value] : manualChoices(now)) {
        for (const Row& row : rows_) {
            if (row.setting.path == path) {
                // Shown before it is sent: if the camera refuses, change resets the editor, and
                // showing afterwards would undo that.
                row.show(value);
                change(row.setting, value);
            }
        }
    }
}

// The camera has these values already; this only passes them to the driver, which saves them once
// exec has returned. Entries go in order, so the last value for a path wins.
void StillSourceDialog::accept() {
    for (const auto& [path, value] : changed_) {
        driver_.keepSetting(path, value);
    }
    QDialog::accept();
}

// What the dialog changed goes back to what the dialog found.
void StillSourceDialog::reject() {
    // Goes by row rather than by change, so a setting moved from 100 to 200 and then 400 is
    // written back once, as 100. Untouched settings are not written. Escape and the window's close
    // button end up here as well.
    for (const Row& row : rows_) {
        const bool changed = std::any_of(changed_.begin(), changed_.end(), [&](const auto& c) {
            return c.first == row.setting.path;
        });
        if (changed) {
            driver_.camera()->set(row.setting.path, row.setting.value);
            row.show(row.setting.value);
        }
    }
    changed_.clear();
    QDialog::reject();
}

NetworkCameraDialog::NetworkCameraDialog(QWidget* parent)
    : QDialog(parent), address_(new QLineEdit) {
    setWindowTitle(QStringLiteral("Network Camera"));
    win::SetDialogFrame(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setPlaceholderText(QStringLiteral("192.168.1.20"));
    auto* note = new QLabel(QStringLiteral(
        "A camera on the network (PTP/IP, as many cameras offer over Wi-Fi) is not found by "
        "itself: give its address. Kadrino remembers it and lists the camera with the others."));
    note->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Camera &address:"), address_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(buttons(this));
}

// Spaces around a pasted address are dropped, so a field of blanks gives an empty string. The form
// of the address is not checked.
QString NetworkCameraDialog::address() const { return address_->text().trimmed(); }

} // namespace avicap
