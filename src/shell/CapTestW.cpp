#include "shell/CapTestW.h"

#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "platform/fs/Paths.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/ErrorReport.h"
#include "platform/win/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell {
namespace {

QFrame* panel(QWidget* parent, int height) {
    auto* p = new QFrame(parent);
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p->setFixedSize(164, height);
    return p;
}

QToolButton* transportButton(QWidget* parent, const QString& text, int x, int y) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setGeometry(x, y, 40, 22);
    b->setEnabled(false);
    return b;
}

// A handler as one user action: an error it does not handle ends it with the default error
// report, and the program goes on.
template <typename Handler> auto userAction(Handler handler) {
    return [handler] { win::RunUserAction(handler); };
}

} // namespace

TZozuRazuva::TZozuRazuva() {
    setWindowTitle(QStringLiteral("Corvane"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    move(203, 129);
    buildPanels();
    buildMenus();
    commands_ = std::make_unique<TakeCommands>(
        take_, takeControls(),
        TakeHooks{[this] { MciStatus(); }, {}, {}, {}}, log_);
    FormCreate();
}

TZozuRazuva::~TZozuRazuva() {
    win::RunUserAction([this] { commands_->FormDestroy(); });
}

void TZozuRazuva::buildPanels() {
    auto* strip = new QWidget(this);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame* grab = panel(strip, 33);
    OpenButton = new QPushButton(QStringLiteral("Start"), grab);
    OpenButton->setGeometry(8, 8, 70, 21);
    NextButton = new QPushButton(QStringLiteral("Grab"), grab);
    NextButton->setGeometry(8, 8, 70, 21);
    NextButton->hide();
    CloseButton = new QPushButton(QStringLiteral("Done"), grab);
    CloseButton->setGeometry(86, 8, 70, 21);
    CloseButton->setEnabled(false);
    connect(OpenButton, &QPushButton::clicked, this, userAction([this] { OpenButtonClick(); }));
    connect(NextButton, &QPushButton::clicked, this, userAction([this] { NextButtonClick(); }));
    connect(CloseButton, &QPushButton::clicked, this, userAction([this] { CloseButtonClick(); }));

    QFrame* counter = panel(strip, 69);
    auto* box = new QFrame(counter);
    box->setGeometry(8, 10, 148, 34);
    box->setStyleSheet(QStringLiteral("background: black; color: yellow;"));
    PlayFilePosLabel = new QLabel(QStringLiteral("--"), box);
    PlayFilePosLabel->setGeometry(0, 0, 144, 17);
    PlayFilePosLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LengthLabel = new QLabel(QStringLiteral("+0"), box);
    LengthLabel->setGeometry(0, 17, 144, 17);
    LengthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TrackBar = new vcl::TrackBar(counter);
    TrackBar->setGeometry(4, 46, 156, 20);

    QFrame* play = panel(strip, 54);
    MciStepPreviousButton = transportButton(play, QStringLiteral("<|"), 8, 4);
    MciPlayButton = transportButton(play, QStringLiteral(">"), 50, 4);
    MciStepNextButton = transportButton(play, QStringLiteral("|>"), 92, 4);
    MciSeekStartButton = transportButton(play, QStringLiteral("|<<"), 8, 28);
    MciPlayStartToFinishButton = transportButton(play, QStringLiteral(">>"), 50, 28);
    MciSeekEndButton = transportButton(play, QStringLiteral(">>|"), 92, 28);

    QFrame* jump = panel(strip, 29);
    QFrame* onion = panel(strip, 40);
    OnionButton = new QToolButton(onion);
    OnionButton->setText(QStringLiteral("Onion"));
    OnionButton->setCheckable(true);
    OnionButton->setGeometry(8, 9, 50, 22);
    LoopTimer = new vcl::Timer(this);

    for (QFrame* p : {grab, counter, play, jump, onion}) {
        layout->addWidget(p);
    }
    VideoLabel = new QLabel(this);
    VideoLabel->hide();
    setCentralWidget(strip);

    // Enter presses Grab unless another push button has the focus.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, userAction([this] { pressEnter(); }));
    }
}

void TZozuRazuva::buildMenus() {
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    CaptureOptionsMI = options->addAction(QStringLiteral("&Capture Options..."));
    Source = options->addAction(QStringLiteral("&Source..."));
    Display = options->addAction(QStringLiteral("&Display..."));
    options->addSeparator();
    CapturePalette = options->addAction(QStringLiteral("Capture &Palette..."));
    LoadPalette = options->addAction(QStringLiteral("&Load Palette..."));
    SavePalette = options->addAction(QStringLiteral("S&ave Palette..."));
    options->addSeparator();
    Preferences = options->addAction(QStringLiteral("Pre&ferences..."));
    LoadPreferences = options->addAction(QStringLiteral("L&oad Preferences..."));
    SavePreferences = options->addAction(QStringLiteral("Sa&ve Preferences..."));
    for (QAction* a : {CaptureOptionsMI, Source, Display}) {
        a->setEnabled(false);
    }
    QMenu* special = menuBar()->addMenu(QStringLiteral("S&pecial"));
    Reconnect = special->addAction(QStringLiteral("&Reconnect"));
    Reconnect->setShortcut(Qt::CTRL | Qt::Key_R);
    TrailingIn = new QAction(QStringLiteral("Trailing &In"), this);
    TrailingOut = new QAction(QStringLiteral("Trailing &Out"), this);
    TrailingNum = new QAction(QStringLiteral("Trailing &#"), this);
    for (QAction* a : {TrailingIn, TrailingOut, TrailingNum}) {
        a->setCheckable(true);
    }
    TrailingOut->setChecked(true);
    connect(Source, &QAction::triggered, this,
            userAction([this] {
                log_.LogMessage(QStringLiteral("Opening Video Source Dialog."));
                capture::ShowVideoSourceDialog();
            }));
    connect(Display, &QAction::triggered, this, userAction([] { capture::ShowVideoDisplayDialog(); }));
}

TakeControls TZozuRazuva::takeControls() {
    TakeControls c;
    c.OpenButton = OpenButton;
    c.NextButton = NextButton;
    c.CloseButton = CloseButton;
    c.LengthLabel = LengthLabel;
    c.PlayFilePosLabel = PlayFilePosLabel;
    c.TrackBar = TrackBar;
    c.transport = {MciPlayButton,  MciStepPreviousButton, MciStepNextButton, MciPlayStartToFinishButton,
                   MciSeekStartButton, MciSeekEndButton};
    c.OnionButton = OnionButton;
    c.LoopTimer = LoopTimer;
    c.Source = Source;
    c.Display = Display;
    c.Reconnect = Reconnect;
    c.TrailingIn = TrailingIn;
    c.TrailingOut = TrailingOut;
    c.TrailingNum = TrailingNum;
    c.setupActions = {CapturePalette, LoadPalette, SavePalette, LoadPreferences, SavePreferences};
    return c;
}

void TZozuRazuva::FormCreate() {
    capture::SetStatusLabel(VideoLabel);
    capture::SetStatusNotify([this](QObject*) { CapStatus(); });
    capture::SetFrameNotify([](QObject*, win::VIDEOHDR*) {});
    capture::SetFrameRateSource([this] { return take_.FramesPerSecond; });
}

void TZozuRazuva::pressEnter() {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (focused && focused != NextButton && focused->isVisible() && focused->isEnabled()) {
        focused->click();
        return;
    }
    if (NextButton->isVisible() && NextButton->isEnabled()) {
        NextButton->click();
    }
}

void TZozuRazuva::OpenButtonClick() { commands_->OpenButtonClick(); }
void TZozuRazuva::NextButtonClick() { commands_->NextButtonClick(); }
void TZozuRazuva::CloseButtonClick() { commands_->CloseButtonClick(); }

void TZozuRazuva::StartCapture() {
    take_.ScratchDrive = 'c';
    take_.CaptureFile = fs::DrivePath(take_.ScratchDrive, QStringLiteral("cx104.tmp"));
    take_.PlayFile = fs::DrivePath(take_.ScratchDrive, QStringLiteral("cx103.avi"));
    capture::SetCaptureFileName(take_.CaptureFile);
    capture::SetCaptureHost(videoWindow_ ? videoWindow_->VideoArea() : nullptr);
    if (!capture::OpenCaptureDriver()) {
        win::MessageBox(QStringLiteral("Unable to open capture driver"), QApplication::applicationName(),
                        win::MB_OKCANCEL | win::MB_ICONERROR);
        return;
    }
    log_.LogMessage(QStringLiteral("Capture Driver Opened."));
    CaptureOptionsMI->setEnabled(true);
    Source->setEnabled(capture::HasVideoSourceDialog());
    Display->setEnabled(capture::HasVideoDisplayDialog());
    capture::StartPreview();
    log_.LogMessage(QStringLiteral("Preview Frames Started."));
}

void TZozuRazuva::CapStatus() {
    if (videoWindow_) {
        videoWindow_->setWindowTitle(QStringLiteral("Kadrino: ") + VideoLabel->text());
    }
}

// The return to the live picture.
void TZozuRazuva::MciStatus() {
    capture::ShowCaptureWindow();
    take_.CurrentFrame = take_.FrameCount;
    take_.DeviceOpen = false;
}

} // namespace shell
