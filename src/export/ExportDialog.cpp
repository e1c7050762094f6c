/*
 * Shows the export's choices in a dialog and runs the export inside the event loop. SetTake must
 * come before the dialog is shown, because showSettings fits the remembered settings to what that
 * take offers. ExportClick asks for a name and start creates the job; a timer then calls stepJob
 * until endJob clears it. Whether job_ is set is the one sign of a running export: it locks the
 * controls and decides what the Cancel button does.
 */
#include "export/ExportDialog.h"

#include "export/ExportError.h"
#include "export/Originals.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/winui/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace exporter {
namespace {

// The order of the rows in TargetBox. The box's index is used directly as an index into this
// array, so the two must keep the same order, and each Target needs its place here for
// showSettings to find it.
constexpr Target TargetOrder[] = {Target::Mp4,    Target::WebM,        Target::Gif,
                                  Target::Master, Target::PngSequence, Target::JpegSequence};

QSpinBox* spin(int low, int high, int value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    // The stretch takes up the spare width, so the widgets stay together at the left.
    layout->addStretch();
    return layout;
}

// For the other targets the slider is greyed out, but its value still goes into the choices.
bool takesQuality(Target target) {
    return target == Target::Mp4 || target == Target::WebM || target == Target::JpegSequence;
}

} // namespace

ExportDialog::ExportDialog(ExportSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), steps_(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Export"));
    build();
    // One frame a turn of the event loop, so that the bar moves and Cancel is heard.
    steps_->setInterval(0);
    // The timer is only connected here. start() sets it going once a job exists, and endJob()
    // stops it.
    connect(steps_, &QTimer::timeout, this, [this] { stepJob(); });
}

ExportDialog::~ExportDialog() = default;

void ExportDialog::build() {
    TargetBox = new QComboBox(this);
    for (Target t : TargetOrder) {
        TargetBox->addItem(describe(t));
    }
    WholeTake = new QRadioButton(QStringLiteral("The &whole take"), this);
    InToOut = new QRadioButton(QStringLiteral("From &In to Out"), this);
    Scaled = new QCheckBox(QStringLiteral("&Scaled to a width of"), this);
    ScaledWidth = spin(16, 7680, 640, this);
    ScaledWidth->setSuffix(QStringLiteral(" pixels"));
    FromOriginals = new QCheckBox(QStringLiteral("Full resolution (&originals)"), this);
    OriginalsNote = new QLabel(this);
    OriginalsNote->setWordWrap(true);
    PlayAt = new QRadioButton(QStringLiteral("&Play at"), this);
    // The limits 240 and 100 in these boxes repeat MaxRate and MaxHold of ExportChoices.cpp and
    // have to follow them; otherwise the dialog would offer values that makePlan refuses.
    PlayRate = spin(1, 240, 15, this);
    PlayRate->setSuffix(QStringLiteral(" frames a second"));
    HoldEach = new QRadioButton(QStringLiteral("&Hold each frame for"), this);
    HoldFrames = spin(1, 100, 2, this);
    HoldFrames->setSuffix(QStringLiteral(" video frames"));
    HoldRate = spin(1, 240, FilmRate, this);
    HoldRate->setPrefix(QStringLiteral("at "));
    HoldRate->setSuffix(QStringLiteral(" frames a second"));
    Quality = new QSlider(Qt::Horizontal, this);
    Quality->setRange(encoder::BestQuality, encoder::WorstQuality);
    Quality->setInvertedAppearance(true); // the finer end on the right
    QualityLabel = new QLabel(this);
    Progress = new QProgressBar(this);
    Progress->setFormat(QStringLiteral("frame %v of %m"));
    Status = new QLabel(this);
    Status->setWordWrap(true);
    ExportButton = new QPushButton(QStringLiteral("&Export..."), this);
    ExportButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);

    // All four radio buttons share the dialog as parent and would otherwise exclude one another.
    // The two groups let one range and one timing be chosen at the same time.
    auto* range = new QButtonGroup(this);
    range->addButton(WholeTake);
    range->addButton(InToOut);
    auto* timing = new QButtonGroup(this);
    timing->addButton(PlayAt);
    timing->addButton(HoldEach);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Format:"), TargetBox);
    form->addRow(QStringLiteral("Frames:"), row({WholeTake, InToOut}));
    form->addRow(QStringLiteral("Source:"), row({FromOriginals}));
    form->addRow(QString(), OriginalsNote);
    form->addRow(QStringLiteral("Size:"), row({Scaled, ScaledWidth}));
    form->addRow(QStringLiteral("Timing:"), row({PlayAt, PlayRate}));
    form->addRow(QString(), row({HoldEach, HoldFrames, HoldRate}));
    form->addRow(QStringLiteral("&Quality:"), row({Quality, QualityLabel}));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Progress);
    layout->addWidget(Status);
    layout->addLayout(row({ExportButton, CancelButton}));

    // Connected after all the widgets exist. Filling the combo box and setting ranges can already
    // send change signals, and updateControls uses nearly every control.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(WholeTake),
                               static_cast<QAbstractButton*>(InToOut),
                               static_cast<QAbstractButton*>(Scaled),
                               static_cast<QAbstractButton*>(PlayAt),
                               static_cast<QAbstractButton*>(HoldEach)}) {
        connect(b, &QAbstractButton::toggled, this, [this] { updateControls(); });
    }
    connect(TargetBox, &QComboBox::currentIndexChanged, this, [this] { updateControls(); });
    connect(Quality, &QSlider::valueChanged, this, [this] { updateControls(); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void ExportDialog::SetTake(const QString& movie, std::optional<std::pair<int, int>> inToOut,
                           TakeRuns runs) {
    movie_ = movie;
    inToOut_ = inToOut;
    switch (runs) {
    case TakeRuns::No:
        // An empty answer means that the originals can be used. From here on noOriginals_ is both
        // the flag and the text shown to the user.
        noOriginals_ = Originals::WhyNone(movie);
        break;
    case TakeRuns::WithOriginals:
        noOriginals_ = QStringLiteral("A still camera's originals are named by their frames at "
                                      "Done; export the saved movie for them.");
        break;
    case TakeRuns::WithoutOriginals:
        noOriginals_ = QStringLiteral("The take keeps no originals: only a still camera's do.");
        break;
    }
    OriginalsNote->setText(noOriginals_.isEmpty()
                               ? QStringLiteral("Each frame from its JPEG original beside the "
                                                "movie; RAW files are not decoded.")
                               : noOriginals_);
    // The pair counts from 0 and the label from 1, so (4, 9) reads "frames 5 to 10".
    InToOut->setText(inToOut ? QStringLiteral("From &In to Out (frames %1 to %2)")
                                   .arg(inToOut->first + 1)
                                   .arg(inToOut->second + 1)
                             : QStringLiteral("From &In to Out"));
}

void ExportDialog::showEvent(QShowEvent* event) {
    // The fields are loaded on each showing and not in the constructor, so they follow the latest
    // SetTake. Status and progress of an earlier export are cleared as well.
    showSettings();
    Status->clear();
    Progress->reset();
    QDialog::showEvent(event);
}

void ExportDialog::showSettings() {
    const ExportSettings& s = settings_;
    const auto* at = std::find(std::begin(TargetOrder), std::end(TargetOrder), s.target);
    TargetBox->setCurrentIndex(static_cast<int>(at - std::begin(TargetOrder)));
    (s.inToOut && inToOut_ ? InToOut : WholeTake)->setChecked(true);
    FromOriginals->setChecked(s.fromOriginals && noOriginals_.isEmpty());
    Scaled->setChecked(s.width > 0);
    // A width of 0 stands for "not scaled" and lies below the box's minimum of 16, so the box
    // keeps its number.
    if (s.width > 0) {
        ScaledWidth->setValue(s.width);
    }
    (s.timing == Timing::Hold ? HoldEach : PlayAt)->setChecked(true);
    // Settings hold a single rate for both timings. It goes only into the box of the remembered
    // timing, and the other box keeps its own number.
    if (s.timing == Timing::PlayAt && s.rate > 0) {
        PlayRate->setValue(s.rate);
    }
    if (s.timing == Timing::Hold && s.rate > 0) {
        HoldRate->setValue(s.rate);
    }
    HoldFrames->setValue(s.hold);
    Quality->setValue(s.quality);
    updateControls();
}

void ExportDialog::keepSettings() {
    ExportSettings s;
    s.target = TargetOrder[TargetBox->currentIndex()];
    s.inToOut = InToOut->isChecked();
    // The width is stored as 0 when the box is not checked, which is also how Choices says "the
    // take's own size".
    s.width = Scaled->isChecked() ? ScaledWidth->value() : 0;
    s.timing = HoldEach->isChecked() ? Timing::Hold : Timing::PlayAt;
    s.rate = s.timing == Timing::Hold ? HoldRate->value() : PlayRate->value();
    s.hold = HoldFrames->value();
    s.quality = Quality->value();
    // A movie without originals leaves the choice as it was for the next one.
    s.fromOriginals = noOriginals_.isEmpty() ? FromOriginals->isChecked() : settings_.fromOriginals;
    settings_ = s;
}

Choices ExportDialog::CurrentChoices() const {
    Choices c;
    c.target = TargetOrder[TargetBox->currentIndex()];
    // Without a range, first and last stay at -1 and the whole take is exported.
    if (InToOut->isChecked() && inToOut_) {
        c.first = inToOut_->first;
        c.last = inToOut_->second;
    }
    // The height stays 0, so planSize derives it from the width and the take's aspect.
    c.width = Scaled->isChecked() ? ScaledWidth->value() : 0;
    c.timing = HoldEach->isChecked() ? Timing::Hold : Timing::PlayAt;
    // Both boxes start at 1, so the 0 that asks planTiming for a default rate is not sent from
    // here.
    c.rate = c.timing == Timing::Hold ? HoldRate->value() : PlayRate->value();
    c.hold = HoldFrames->value();
    c.quality = Quality->value();
    // Tested against noOriginals_ again, so that a check mark left from an earlier movie does not
    // count for one without originals.
    c.fromOriginals = noOriginals_.isEmpty() && FromOriginals->isChecked();
    return c;
}

void ExportDialog::updateControls() {
    const bool idle = !job_;
    // A combo box with nothing selected has index -1; the first target stands in for it.
    const Target target = TargetOrder[std::max(0, TargetBox->currentIndex())];
    for (QWidget* w : std::initializer_list<QWidget*>{TargetBox, WholeTake, Scaled, PlayAt, HoldEach,
                                                      ExportButton}) {
        w->setEnabled(idle);
    }
    InToOut->setEnabled(idle && inToOut_.has_value());
    FromOriginals->setEnabled(idle && noOriginals_.isEmpty());
    ScaledWidth->setEnabled(idle && Scaled->isChecked());
    PlayRate->setEnabled(idle && PlayAt->isChecked());
    HoldFrames->setEnabled(idle && HoldEach->isChecked());
    HoldRate->setEnabled(idle && HoldEach->isChecked());
    Quality->setEnabled(idle && takesQuality(target));
    QualityLabel->setText(takesQuality(target)
                              ? QStringLiteral("%1 (0 finest, 51 smallest)").arg(Quality->value())
                              : QStringLiteral("lossless or fixed"));
    // CancelClick makes the same distinction by job_, so the text and the action change together.
    // The button itself is not disabled during an export.
    CancelButton->setText(idle ? QStringLiteral("&Close") : QStringLiteral("&Cancel"));
}

void ExportDialog::ExportClick() {
    if (job_) {
        return;
    }
    // Kept before the file dialog opens, so the choices are remembered even if the user backs out
    // of it.
    keepSettings();
    const Target target = settings_.target;
    const QString ext = extensionOf(target);
    vcl::SaveDialogOptions options;
    options.title = QStringLiteral("Export to");
    options.filter = QStringLiteral("%1|*.%2").arg(describe(target), ext);
    options.defaultExt = ext;
    const std::optional<QString> name = vcl::ExecuteSaveDialog(options);
    if (!name) {
        return;
    }
    // The existence check has to look at the path the export will write to, which can differ from
    // the typed name: pictures go into a folder named without the extension.
    const QString destination = ExportJob::destinationOf(*name, target);
    Replace replace = Replace::No;
    if (QFileInfo::exists(destination)) {
        // An existing folder is never offered for replacement; only a single file can be given
        // over.
        if (isSequence(target)) {
            win::MessageBox(QStringLiteral("The folder \"%1\" exists already. Choose another name.")
                                .arg(destination),
                            QStringLiteral("Export"), win::MB_OK | win::MB_ICONWARNING);
            return;
        }
        if (win::MessageBox(QStringLiteral("\"%1\" exists already. Replace it?").arg(destination),
                            QStringLiteral("Export"), win::MB_YESNO | win::MB_ICONQUESTION) != win::IDYES) {
            return;
        }
        replace = Replace::Yes;
    }
    // Passes on the name as typed, not the destination worked out above for the check.
    start(*name, replace);
}

void ExportDialog::start(const QString& name, Replace replace) {
    try {
        // If the constructor throws, job_ is left unset, so the dialog stays idle and the user can
        // try again after the message.
        job_ = std::make_unique<ExportJob>(movie_, name, CurrentChoices(), replace);
    } catch (const ExportError& e) {
        win::MessageBox(e.text(), QStringLiteral("Export"), win::MB_OK | win::MB_ICONERROR);
        return;
    }
    Progress->setRange(0, job_->totalSteps());
    Progress->setValue(0);
    Status->setText(QStringLiteral("Exporting to %1").arg(job_->destination()));
    // Comes after job_ is set, since updateControls reads it to lock the choices while the export
    // runs.
    updateControls();
    steps_->start();
}

void ExportDialog::stepJob() {
    if (!job_) {
        steps_->stop();
        return;
    }
    try {
        job_->step();
    } catch (const ExportError& e) {
        // The job is ended before the message box opens. The box runs its own message loop, in
        // which a running timer would call stepJob again on the failed job.
        endJob(QString());
        win::MessageBox(e.text(), QStringLiteral("Export"), win::MB_OK | win::MB_ICONERROR);
        return;
    }
    Progress->setValue(job_->stepsDone());
    if (job_->finished()) {
        // The status text is fully built from job_ before endJob runs and resets it.
        endJob(QStringLiteral("Exported %1 video frames to %2.")
                   .arg(job_->plan().videoFrames())
                   .arg(job_->destination()));
    }
}

void ExportDialog::endJob(const QString& status) {
    steps_->stop();
    // Reset before updateControls, which would otherwise still find a job and leave the controls
    // locked.
    job_.reset();
    Status->setText(status);
    updateControls();
}

void ExportDialog::CancelClick() {
    if (!job_) {
        reject();
        return;
    }
    // The job has to be told to cancel while it still exists, because endJob destroys it.
    job_->cancel();
    endJob(QStringLiteral("Cancelled; nothing was exported."));
    Progress->reset();
}

// Closing the dialog while it exports cancels the export.
void ExportDialog::reject() {
    if (job_) {
        // CancelClick takes its job branch here and clears job_ without calling reject again.
        // Control then carries on below, so a single request both cancels the export and closes
        // the dialog.
        CancelClick();
    }
    // Choices changed without exporting are remembered too when the dialog is closed.
    keepSettings();
    QDialog::reject();
}

} // namespace exporter
