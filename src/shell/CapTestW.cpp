/*
 * Builds the program's narrow main window and passes each user action to the object that does the
 * work: TakeCommands for grabbing, Transport, Looping and Markers for playback, OnionSkin for
 * blending, EditCommands and FrameStrip for the taken frames. These objects share take_ and the
 * window's widgets, so the constructor builds them in an order where each finds what it needs.
 * SetWindows and SetVideoWindow then supply the other windows, and StartCapture opens the driver.
 * When a take starts, ends, continues or is edited, the handlers here tell the strip, the onion
 * and the undo history in turn.
 */
#include "shell/CapTestW.h"

#include "capture/CaptureDriver.h"
#include "capture/PaletteOptionsF.h"
#include "capture/VideoWindowW.h"
#include "edit/FrameStrip.h"
#include "onion/OnionSettings.h"
#include "onion/OnionSkin.h"
#include "platform/fs/Paths.h"
#include "platform/help/WinHelp.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/Glyphs.h"
#include "platform/vcl/MenuShortcuts.h"
#include "platform/vcl/SpeedButtonGroup.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/VirtualKeys.h"
#include "platform/winui/ErrorReport.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "playback/HotKeyCommands.h"
#include "playback/Looping.h"
#include "playback/Markers.h"
#include "playback/PlaybackDevice.h"
#include "playback/SetTrailForm.h"
#include "playback/Transport.h"
#include "shell/DebugW.h"
#include "shell/EditCommands.h"
#include "shell/OnionKeys.h"
#include "shell/Splash.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell {
namespace {

QToolButton* transportButton(QWidget* parent, vcl::Glyph glyph, const QString& tip, int x, int y) {
    auto* b = new QToolButton(parent);
    b->setIcon(vcl::ThemedGlyphIcon(glyph));
    b->setIconSize(vcl::GlyphBox(glyph));
    b->setToolTip(tip);
    b->setGeometry(x, y, 38, 20);
    // Disabled from the start. The six buttons made here go to TakeCommands as the transport group
    // of its controls.
    b->setEnabled(false);
    return b;
}

// A dialog that a pop-up menu left open without blocking would stay so under exec, and the hot
// keys would take the keys typed into it: it is shown afresh, modal.
void showModally(QDialog& dialog) {
    dialog.hide();
    dialog.exec();
}

// A handler as one user action: an error it does not handle ends it with the default error
// report, and the program goes on.
template <typename Handler> auto userAction(Handler handler) {
    // The handler is copied into the slot, so it outlives the function that connects it; objects
    // it points to must live as long as the connection. It takes no arguments, and Qt drops those
    // of the signal, such as the checked state of clicked.
    return [handler] { win::RunUserAction(handler); };
}

} // namespace

// The order of the build steps matters, because pointers are copied as they are at that moment.
// The transport needs the panels' buttons, the hot keys in buildMenus need the markers, and
// TakeCommands needs the menu items as well as the trailing actions. A step moved ahead of its
// source would hand on a pointer not yet set.
TZozuRazuva::TZozuRazuva() {
    setWindowTitle(QStringLiteral("Corvane"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    move(203, 129);
    QFont font = this->font();
    // The panels place their controls in fixed pixels, so a larger font could cut off the button
    // texts.
    font.setPointSize(8);
    setFont(font);
    buildPanels();
    buildTransport();
    buildFrameStrip();
    buildMenus();
    buildOnion();
    // The hooks look up the members when they are called, so they may name editCommands_ although
    // buildEditMenu creates it afterwards. For the same reason no hook that uses it may run before
    // then.
    commands_ = std::make_unique<TakeCommands>(
        take_, takeControls(),
        TakeHooks{[this] { MciStatus(); }, [] { playback::CloseDevice(); },
                  [this] { looping_->StopLoop(); }, [this] { onion_->codecs().Close(); },
                  [this](const QString& text) { ShowStatus(text); }, [this] { StandAside(); },
                  [this] { editCommands_->CompactForDone(); },
                  [this](std::int64_t shift) { editCommands_->MovieWidened(shift); }},
        log_);
    buildEditMenu();
    buildOnionKeys();
    FormCreate();
    // Comes after the last menu is added, as the window's height includes the menu bar's.
    UpdateClientHeight();
}

TZozuRazuva::~TZozuRazuva() {
    // An exception must not leave a destructor, or the program would be terminated; as a user
    // action, a failure is reported instead.
    win::RunUserAction([this] { commands_->FormDestroy(); });
    capture::SetFrameNotify({}); // the onion skin goes with this window
}

void TZozuRazuva::buildPanels() {
    auto* strip = new QWidget(this);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    GrabPanel = new CollapsiblePanel(QStringLiteral("Grab"), 33, strip);
    CounterPanel = new CollapsiblePanel(QStringLiteral("Counter"), 69, strip);
    PlayPanel = new CollapsiblePanel(QStringLiteral("Play"), 54, strip);
    JumpPanel = new CollapsiblePanel(QStringLiteral("Jump"), 29, strip);
    OnionPanel = new CollapsiblePanel(QStringLiteral("Onion"), 106, strip);
    // The order in which the panels are stacked. UpdateClientHeight has a list of its own, so a
    // further panel has to be entered in both.
    for (CollapsiblePanel* p : {GrabPanel, CounterPanel, PlayPanel, JumpPanel, OnionPanel}) {
        layout->addWidget(p);
        connectPanel(p);
    }
    buildGrabPanel();
    buildCounterPanel();
    buildPlayPanel();
    buildJumpPanel();
    buildOnionPanel();
    // Made with the panels because buildTransport hands it to Looping. The interval equals the one
    // a profile without LoopDelay gives.
    LoopTimer = new vcl::Timer(this);
    LoopTimer->SetInterval(1000);
    // Lies below the client area and is never shown; holds the driver's latest status text.
    VideoLabel = new QLabel(this);
    VideoLabel->hide();
    setCentralWidget(strip);

    // Enter presses Grab unless another push button has the focus.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt has separate codes for the main Enter key and the one on the number pad, hence two
        // shortcuts with the same handler.
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, userAction([this] { pressEnter(); }));
    }
}

// The window has a fixed size and does not follow its panels by itself, so each change of a panel
// is followed by a new sum of the heights.
void TZozuRazuva::connectPanel(CollapsiblePanel* panel) {
    connect(panel->HideButton(), &QToolButton::clicked, this, [this, panel] {
        panel->Collapse();
        UpdateClientHeight();
    });
    connect(panel->ShowButton(), &QToolButton::clicked, this, [this, panel] {
        panel->Expand();
        UpdateClientHeight();
    });
}

void TZozuRazuva::buildGrabPanel() {
    OpenButton = new QPushButton(QStringLiteral("Start"), GrabPanel);
    OpenButton->setGeometry(6, 8, 62, 21);
    // Lies exactly on the Start button and is hidden at first, so the two must take turns: showing
    // both would let one cover the other. pressEnter relies on this button's visibility to know
    // that a grab is possible.
    NextButton = new QPushButton(QStringLiteral("Grab"), GrabPanel);
    NextButton->setGeometry(6, 8, 62, 21);
    NextButton->hide();
    CloseButton = new QPushButton(QStringLiteral("Done"), GrabPanel);
    CloseButton->setGeometry(72, 8, 62, 21);
    CloseButton->setEnabled(false);
    connect(OpenButton, &QPushButton::clicked, this, userAction([this] { OpenButtonClick(); }));
    connect(NextButton, &QPushButton::clicked, this, userAction([this] { NextButtonClick(); }));
    connect(CloseButton, &QPushButton::clicked, this, userAction([this] { CloseButtonClick(); }));
}

void TZozuRazuva::buildCounterPanel() {
    auto* box = new QFrame(CounterPanel);
    box->setGeometry(6, 9, 128, 34);
    // A plain child widget does not paint its palette's background; without this the black would
    // not show. The two labels inherit the yellow text colour from the box.
    box->setAutoFillBackground(true);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::yellow);
    box->setPalette(colours);
    PlayFilePosLabel = new QLabel(QStringLiteral("--"), box);
    LengthLabel = new QLabel(QStringLiteral("+0"), box);
    // The labels are 124 pixels wide in a box of 128, which keeps the right-aligned digits 4
    // pixels off the edge.
    PlayFilePosLabel->setGeometry(0, 0, 124, 17);
    LengthLabel->setGeometry(0, 17, 124, 17);
    for (QLabel* l : {PlayFilePosLabel, LengthLabel}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    TrackBar = new vcl::TrackBar(CounterPanel);
    TrackBar->setGeometry(2, 45, 160, 22);
}

void TZozuRazuva::buildPlayPanel() {
    using vcl::Glyph;
    MciStepPreviousButton =
        transportButton(PlayPanel, Glyph::StepBack, QStringLiteral("Step back"), 4, 9);
    MciPlayButton =
        transportButton(PlayPanel, Glyph::Play, QStringLiteral("Play from In to Out"), 44, 9);
    MciStepNextButton =
        transportButton(PlayPanel, Glyph::StepForward, QStringLiteral("Step forward"), 84, 9);
    MciSeekStartButton =
        transportButton(PlayPanel, Glyph::SeekStart, QStringLiteral("First frame"), 4, 31);
    MciPlayStartToFinishButton =
        transportButton(PlayPanel, Glyph::PlayAll, QStringLiteral("Play the whole movie"), 44, 31);
    MciSeekEndButton =
        transportButton(PlayPanel, Glyph::SeekEnd, QStringLiteral("Last frame"), 84, 31);
    // Unlike the six transport buttons it is enabled from the start, so looping can be chosen
    // before there is anything to play.
    LoopButton = new QToolButton(PlayPanel);
    LoopButton->setText(QStringLiteral("Loop"));
    LoopButton->setCheckable(true);
    LoopButton->setGeometry(126, 20, 34, 22);
}

void TZozuRazuva::buildJumpPanel() {
    auto* group = new vcl::SpeedButtonGroup(this);
    // Kept as a member because buildTransport passes the group on to Transport.
    JumpGroup = group;
    int x = 4;
    for (QToolButton** b :
         {&InToggleButton, &NumberToggleButton, &OutToggleButton, &LiveToggleButton}) {
        *b = new QToolButton(JumpPanel);
        (*b)->setGeometry(x, 8, 32, 18);
        group->AddButton(*b);
        // Buttons of 32 pixels at steps of 33 stand at 4, 37, 70 and 103, with one pixel between
        // neighbours.
        x += 33;
    }
    InToggleButton->setText(QStringLiteral("In"));
    NumberToggleButton->setText(QStringLiteral("#"));
    OutToggleButton->setText(QStringLiteral("Out"));
    LiveToggleButton->setText(QStringLiteral("Live"));
    LiveToggleButton->setChecked(true);
}

void TZozuRazuva::buildOnionPanel() {
    OnionButton = new QToolButton(OnionPanel);
    OnionButton->setText(QStringLiteral("Onion"));
    OnionButton->setCheckable(true);
    OnionButton->setGeometry(4, 10, 44, 24);
    BetaBar = new QSlider(Qt::Horizontal, OnionPanel);
    BetaBar->setRange(0, 255);
    BetaBar->setSingleStep(1);
    BetaBar->setValue(128);
    BetaBar->setTickPosition(QSlider::NoTicks);
    BetaBar->setGeometry(52, 12, 108, 20);
    OnionFramesEdit = new QSpinBox(OnionPanel);
    // No value is set afterwards: the spin box lifts its initial 0 to the low end, so the onion
    // starts with one frame.
    OnionFramesEdit->setRange(1, int{onion::MaxGhostFrames});
    OnionFramesEdit->setSuffix(QStringLiteral(" fr"));
    OnionFramesEdit->setToolTip(
        QStringLiteral("Frames in the onion, ending at the cursor, or at # when pinned"));
    OnionFramesEdit->setGeometry(4, 38, 56, 20);
    OnionViewBox = new QComboBox(OnionPanel);
    // The position in this list is cast to onion::OnionView and back, so the texts must stay in
    // the order of that enumeration.
    OnionViewBox->addItems(
        {QStringLiteral("Blend"), QStringLiteral("Difference"), QStringLiteral("Flip")});
    OnionViewBox->setGeometry(64, 38, 96, 20);
    OnionFadeEdit = new QSpinBox(OnionPanel);
    OnionFadeEdit->setRange(onion::MinFade, onion::MaxFade);
    OnionFadeEdit->setSingleStep(onion::FadeStep);
    OnionFadeEdit->setValue(onion::DefaultFade);
    OnionFadeEdit->setSuffix(QStringLiteral(" %"));
    OnionFadeEdit->setToolTip(
        QStringLiteral("Fade: each older frame's share of the next newer one"));
    OnionFadeEdit->setGeometry(4, 60, 76, 20);
    OnionFlipEdit = new QSpinBox(OnionPanel);
    OnionFlipEdit->setRange(1, onion::MaxFlipsPerSecond);
    OnionFlipEdit->setValue(2);
    OnionFlipEdit->setSuffix(QStringLiteral(" /s"));
    OnionFlipEdit->setToolTip(QStringLiteral("Flip view: turns a second"));
    OnionFlipEdit->setGeometry(84, 60, 76, 20);
    OnionAfterEdit = new QSpinBox(OnionPanel);
    // Zero is allowed here, and is the starting value: no frames after the cursor's.
    OnionAfterEdit->setRange(0, int{onion::MaxAfterFrames});
    OnionAfterEdit->setPrefix(QStringLiteral("+"));
    OnionAfterEdit->setSuffix(QStringLiteral(" after"));
    OnionAfterEdit->setToolTip(
        QStringLiteral("Frames after the cursor's (or #) in the onion, where there are"));
    OnionAfterEdit->setGeometry(4, 82, 76, 20);
    OnionPinBox = new QCheckBox(QStringLiteral("Pin to #"), OnionPanel);
    OnionPinBox->setToolTip(
        QStringLiteral("The onion ends at the # frame, wherever the cursor is"));
    OnionPinBox->setGeometry(86, 82, 74, 20);
    // Set by the mouse, like the panels' buttons: a focus here would take the hot keys.
    for (QWidget* w : std::initializer_list<QWidget*>{OnionFramesEdit, OnionAfterEdit, OnionViewBox,
                                                      OnionFadeEdit, OnionFlipEdit, OnionPinBox}) {
        w->setFocusPolicy(Qt::NoFocus);
    }
}

// The height of the panels alone, without the menu bar.
int TZozuRazuva::ClientHeight() const { return centralWidget()->height(); }

// Works from the panels' present heights, so it has to run after Collapse or Expand. If a panel
// loses 20 pixels, both the central widget and the window become 20 lower; the menu bar's share
// stays the same.
void TZozuRazuva::UpdateClientHeight() {
    int height = 0;
    for (CollapsiblePanel* p : {GrabPanel, CounterPanel, PlayPanel, JumpPanel, OnionPanel}) {
        height += p->height();
    }
    centralWidget()->setFixedSize(164, height);
    setFixedSize(164, menuBar()->sizeHint().height() + height);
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
    // These need an open driver; StartCapture enables them once the connection stands.
    for (QAction* a : {CaptureOptionsMI, Source, Display}) {
        a->setEnabled(false);
    }
    QMenu* special = menuBar()->addMenu(QStringLiteral("S&pecial"));
    Reconnect = special->addAction(QStringLiteral("&Reconnect"));
    vcl::SetItemShortcut(Reconnect, win::ShortcutCtrl | 'R');
    special->addSeparator();
    VideoWindowSize1 = special->addAction(QStringLiteral("&Video Window Size..."));
    // Needs markers_ from buildTransport, whose marking actions are among the commands that get
    // hot keys.
    buildHotKeys();
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    Contents = help->addAction(QStringLiteral("&Contents..."));
    // After the design's menus, so that the shortcut search meets the design's items first.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    ContinueTake = file->addAction(QStringLiteral("&Continue Take..."));
    Export = file->addAction(QStringLiteral("&Export..."));
    file->addSeparator();
    ShowFrameStrip = file->addAction(QStringLiteral("Frame &Strip"));
    menuKeys_ = new vcl::MainMenuKeys(menuBar());
    connect(Source, &QAction::triggered, this, userAction([this] {
                log_.LogMessage(QStringLiteral("Opening Video Source Dialog."));
                capture::ShowVideoSourceDialog();
            }));
    connect(Display, &QAction::triggered, this,
            userAction([] { capture::ShowVideoDisplayDialog(); }));
    connect(Reconnect, &QAction::triggered, this, userAction([this] { ReconnectClick(); }));
    connect(Contents, &QAction::triggered, this, userAction([this] { ContentsClick(); }));
    connect(ShowFrameStrip, &QAction::triggered, this, userAction([this] { showFrameStrip(); }));
    connect(ContinueTake, &QAction::triggered, this, userAction([this] { ContinueTakeClick(); }));
    connect(Export, &QAction::triggered, this, userAction([this] {
                // links_ is filled by SetWindows after this connection is made, so the function is
                // looked up at the click. Until it is set, the item does nothing.
                if (links_.exportTake) {
                    links_.exportTake();
                }
            }));
    // Windows whose contents come with later parts of the program still open.
    const auto opens = [this](QAction* item, QDialog* ZozuRazuvaLinks::*window) {
        connect(item, &QAction::triggered, this, userAction([this, window] {
                    // The connection keeps which member to read, not the dialog itself: at this
                    // point links_ is still empty. Reading it at the click finds the dialog that
                    // SetWindows supplied, and a null one leaves the item without effect.
                    if (QDialog* dialog = links_.*window) {
                        showModally(*dialog);
                    }
                }));
    };
    // The driver's format and compression dialogs behind Capture Options can change the
    // capture format.
    connect(CaptureOptionsMI, &QAction::triggered, this, userAction([this] {
                if (links_.captureOptions) {
                    links_.captureOptions->exec();
                }
                // exec returns when the dialog is closed, so the codecs are opened for the format
                // the user left behind, whether or not it was changed.
                onion_->OpenOnionCodecs();
            }));
    opens(CapturePalette, &ZozuRazuvaLinks::palette);
    opens(Preferences, &ZozuRazuvaLinks::preferences);
    // The Load dialog is not modal: the main window stays usable while it is open.
    connect(LoadPreferences, &QAction::triggered, this, userAction([this] {
                if (QDialog* dialog = links_.loadPreferences) {
                    dialog->show();
                    // If the dialog is already open behind another window, show alone would change
                    // nothing; these two bring it to the front.
                    dialog->raise();
                    dialog->activateWindow();
                }
            }));
    connect(LoadPalette, &QAction::triggered, this,
            userAction([] { capture::LoadPaletteFromFile(); }));
    connect(SavePalette, &QAction::triggered, this,
            userAction([] { capture::SavePaletteToFile(); }));
    opens(SavePreferences, &ZozuRazuvaLinks::savePreferences);
    opens(VideoWindowSize1, &ZozuRazuvaLinks::videoWindowSize);
}

void TZozuRazuva::buildHotKeys() {
    QMenu* menu = menuBar()->addMenu(QString());
    menu->setObjectName(QStringLiteral("HotKeys"));
    HotKeys = menu->menuAction();
    // The menu is there for its shortcuts and not for the user to open.
    HotKeys->setVisible(false);
    // The entries are matched by position. The jump buttons come as In, Out, # here but as In, #,
    // Out in the panel; swapping two buttons would still compile and give each the other's key.
    hotKeys_ = new playback::HotKeyCommands(
        menu,
        {OpenButton, NextButton, CloseButton, MciPlayButton, MciPlayStartToFinishButton, LoopButton,
         MciStepPreviousButton, MciStepNextButton, MciSeekStartButton, MciSeekEndButton,
         markers_->MarkasInPoint, markers_->MarkasOutPoint, markers_->MarkasNumPoint,
         InToggleButton, OutToggleButton, NumberToggleButton, LiveToggleButton});
}

// After the Edit menu, so that the main menu's shortcut search meets the edit commands first.
void TZozuRazuva::buildOnionKeys() {
    QMenu* menu = menuBar()->addMenu(QString());
    menu->setObjectName(QStringLiteral("OnionKeys"));
    OnionKeys = menu->menuAction();
    OnionKeys->setVisible(false);
    AddOnionKeys(menu, {OnionFramesEdit, OnionViewBox, OnionFadeEdit, OnionPinBox});
}

// Reads the settings straight from the widgets, which are where they are kept. The values stand in
// the order of the structure's fields, and ShowOnionSettings is the way back.
onion::OnionSettings TZozuRazuva::OnionSettingsShown() const {
    return {OnionFramesEdit->value(), static_cast<onion::OnionView>(OnionViewBox->currentIndex()),
            OnionFadeEdit->value(),   OnionFlipEdit->value(),
            OnionPinBox->isChecked(), OnionAfterEdit->value()};
}

// The spin boxes hold a number to their range, so a stored frames value of 0 shows as 1. Each
// setting that really changes sends its signal, and those connected in connectGhostChanges refresh
// the ghost one by one on the way.
void TZozuRazuva::ShowOnionSettings(const onion::OnionSettings& s) {
    OnionFramesEdit->setValue(s.frames);
    OnionViewBox->setCurrentIndex(static_cast<int>(s.view));
    OnionFadeEdit->setValue(s.fade);
    OnionFlipEdit->setValue(s.flipsPerSecond);
    OnionPinBox->setChecked(s.pinned);
    OnionAfterEdit->setValue(s.after);
}

// To be called after construction and before StartCapture, which asks links_ for the scratch
// drive. Dialogs and functions may be left empty: the handlers test them at each use.
void TZozuRazuva::SetWindows(const ZozuRazuvaLinks& links) {
    links_ = links;
    commands_->AddSetupWidgets(links.setupWidgets);
    markers_->SetTrailDistanceForm(links.trailDistance);
}

// Copies the pointers as they are now, so the panels, the transport with its trailing actions and
// the menus must have been built. A widget created later would reach TakeCommands unset.
TakeControls TZozuRazuva::takeControls() {
    TakeControls c;
    c.OpenButton = OpenButton;
    c.NextButton = NextButton;
    c.CloseButton = CloseButton;
    c.LengthLabel = LengthLabel;
    c.PlayFilePosLabel = PlayFilePosLabel;
    c.StatusLabel = VideoLabel;
    c.TrackBar = TrackBar;
    c.transport = {MciPlayButton,      MciStepPreviousButton,
                   MciStepNextButton,  MciPlayStartToFinishButton,
                   MciSeekStartButton, MciSeekEndButton};
    c.OnionButton = OnionButton;
    c.LoopTimer = LoopTimer;
    c.Source = Source;
    c.Display = Display;
    c.Reconnect = Reconnect;
    c.ContinueTake = ContinueTake;
    c.TrailingIn = TrailingIn;
    c.TrailingOut = TrailingOut;
    c.TrailingNum = TrailingNum;
    c.setupActions = {CapturePalette, LoadPalette, SavePalette, LoadPreferences, SavePreferences};
    return c;
}

// Hooks the window up to the capture layer before any driver is opened. A driver message lands in
// VideoLabel, and the notice then makes CapStatus copy it to the video window's title.
void TZozuRazuva::FormCreate() {
    capture::SetStatusLabel(VideoLabel);
    capture::SetStatusNotify([this](QObject*) { CapStatus(); });
    capture::SetFrameNotify(
        [this](QObject* sender, win::VIDEOHDR* header) { onion_->CapFrame(sender, header); });
    // Given as a function and not as a number, so that the capture layer gets the frame rate in
    // force when it asks.
    capture::SetFrameRateSource([this] { return take_.FramesPerSecond; });
}

// Enter is Grab's: it does nothing while another push button has the focus (Space presses
// that one) and nothing while "Start" is shown, so that it never starts a take by itself.
void TZozuRazuva::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
    // A desktop without a window manager may never activate the window: the first showing
    // then counts as its first activation.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Closing the main window ends the program, although the video window refuses to close.
void TZozuRazuva::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    QCoreApplication::exit(0);
}

bool TZozuRazuva::event(QEvent* event) {
    // Only looks at the event and still passes it on, because QMainWindow needs the activation
    // too.
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    return QMainWindow::event(event);
}

void TZozuRazuva::FormShow() {
    if (take_.DebugView && links_.debugForm) {
        links_.debugForm->ShowIfDebugView();
    }
}

void TZozuRazuva::FormActivate() {
    if (!FirstActivation) {
        return;
    }
    if (links_.debugForm) {
        links_.debugForm->ShowIfDebugView();
    }
    // Cleared before the splash appears: should showing it activate this window again, the call
    // returns at the top instead of showing a second splash.
    FirstActivation = false;
    if (links_.splash) {
        links_.splash->ShowOver(*this);
    }
}

void TZozuRazuva::ReconnectClick() {
    log_.LogMessage(QStringLiteral("Reconnecting to Capture Driver."));
    capture::CloseCaptureDriver();
    // TakeCommands is told the result of each attempt to open, here as in StartCapture, so its
    // idea of the link follows the driver.
    commands_->SetCaptureLinkUp(capture::OpenCaptureDriver());
    log_.LogMessage(QStringLiteral("Capture Driver Opened."));
    capture::StartPreview();
}

void TZozuRazuva::ContentsClick() {
    // The help file has to be named before the command that opens it.
    help::SetApplicationHelpFile(QStringLiteral("KDR.HLP"));
    help::HelpCommand(help::HELP_FINDER, 0);
}

void TZozuRazuva::pressEnter() {
    // Null when the focus is nowhere or on something other than a push button, and Enter then
    // counts for Grab. With the focus on Done it does nothing; with the focus on the track bar it
    // grabs a frame.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if ((focused && focused != NextButton) || !NextButton->isVisible() ||
        !NextButton->isEnabled()) {
        return;
    }
    // A click and not a direct call of the handler, so the grab runs as the same user action as
    // one made with the mouse.
    NextButton->click();
}

// A new take, or none, has none of the frames the strip drew, nor their edits; a grab only
// adds to them.
void TZozuRazuva::OpenButtonClick() {
    // The old take's edits and ghost are dropped before the commands change the take. The strip
    // comes last, when take_ describes the new one, and is redrawn from frame 0.
    editCommands_->TakeEnded();
    onion_->ForgetGhost(); // a take as long as the last one has other frames
    commands_->OpenButtonClick();
    frameStrip_->TakeChanged(0);
}
void TZozuRazuva::NextButtonClick() {
    commands_->NextButtonClick();
    frameStrip_->Follow();
}
void TZozuRazuva::CloseButtonClick() {
    // Has to come before the edit commands forget the take: finishing it may call back into
    // CompactForDone through the hook given in the constructor. The onion button follows, since
    // Done closes the device.
    commands_->CloseButtonClick();
    popOnionUpWithoutDevice();
    frameStrip_->TakeEnded();
    editCommands_->TakeEnded();
}

// The take goes on in the movie chosen, with the undo history its journal brings back; the
// strip and the onion's ghost show its frames.
void TZozuRazuva::ContinueTakeClick() {
    // A refusal ends the command before the user is asked for a file.
    if (!commands_->PrepareToContinue()) {
        return;
    }
    const std::optional<QString> movie =
        vcl::ExecuteOpenDialog({QStringLiteral("Continue which take?"), QStringLiteral("avi|*.avi"),
                                QStringLiteral("avi")});
    // Cancelling the dialog leaves the edit history and the strip as they were.
    if (!movie) {
        return;
    }
    // The present undo history belongs to the old frames, so it goes before the take is replaced.
    editCommands_->TakeEnded();
    std::optional<movie::EditHistory> history = commands_->ContinueTake(*movie);
    onion_->OpenOnionCodecs(); // the capture format may have changed
    // An empty result means there is no continued take to show. Otherwise the history is moved
    // into the edit commands, and the ghost and the strip start again from the new frames.
    if (history) {
        editCommands_->TakeContinued(std::move(*history));
        onion_->ForgetGhost();
        frameStrip_->TakeChanged(0);
    }
}

// After the File menu, so that the shortcut search meets the design's items first. An edit
// shows the new take in the strip, and the onion's ghost is built anew from its frames.
void TZozuRazuva::buildEditMenu() {
    EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The callback runs after an edit with the first frame that changed, so the strip can keep
    // what lies before it. The ghost is forgotten whole, as its frames may have moved.
    editCommands_ =
        new EditCommands(take_, *commands_, *frameStrip_, this, [this](std::int32_t from) {
            onion_->ForgetGhost();
            popOnionUpWithoutDevice(); // the edit went back to live without the device
            frameStrip_->TakeChanged(from);
        });
    editCommands_->AddItems(EditMenu);
    const auto trailing = [this] {
        editCommands_->SetTrailing(
            {TrailingIn->isChecked(), TrailingOut->isChecked(), TrailingNum->isChecked()});
    };
    for (QAction* a : {TrailingIn, TrailingOut, TrailingNum}) {
        // toggled also reports a change made by code, such as setChecked, which triggered would
        // miss.
        connect(a, &QAction::toggled, this, trailing);
    }
    // Called once by hand, since the signals tell of later changes only and the edit commands need
    // the starting state.
    trailing();
}

// Expects SetWindows and SetVideoWindow to have been called; without them the drive is 'c' and the
// driver gets no host window. The working files, the capture file name and the host are settled
// before the driver is opened.
void TZozuRazuva::StartCapture() {
    commands_->DeriveWorkingFiles(links_.scratchDrive ? links_.scratchDrive() : 'c');
    if (!take_.CaptureFile.isEmpty()) { // not while another program holds the folder
        capture::SetCaptureFileName(take_.CaptureFile);
    }
    capture::SetCaptureHost(videoWindow_ ? videoWindow_->VideoArea() : nullptr);
    const bool connected = capture::OpenCaptureDriver();
    // Told before the test, so that TakeCommands learns of a failure as well.
    commands_->SetCaptureLinkUp(connected);
    if (!connected) {
        win::MessageBox(QStringLiteral("Unable to open capture driver"),
                        QApplication::applicationName(), win::MB_OKCANCEL | win::MB_ICONERROR);
        return;
    }
    log_.LogMessage(QStringLiteral("Capture Driver Opened."));
    CaptureOptionsMI->setEnabled(true);
    // Not every driver has these dialogs, so the items follow what the connected one reports.
    Source->setEnabled(capture::HasVideoSourceDialog());
    Display->setEnabled(capture::HasVideoDisplayDialog());
    capture::StartPreview();
    log_.LogMessage(QStringLiteral("Preview Frames Started."));
    // Left until the driver is connected, because the codecs depend on its capture format.
    onion_->OpenOnionCodecs();
}

void TZozuRazuva::CapStatus() { ShowStatus(VideoLabel->text()); }

// A second program starts where the first one's windows are; it moves its own off them.
void TZozuRazuva::StandAside() {
    const QPoint offset(48, 48);
    move(pos() + offset);
    if (videoWindow_) {
        videoWindow_->move(videoWindow_->pos() + offset);
    }
}

// The video window's title says what happened last: the driver's status, or why a command did
// nothing.
void TZozuRazuva::ShowStatus(const QString& text) {
    // Messages can arrive before SetVideoWindow has been called; they are then dropped.
    if (videoWindow_) {
        videoWindow_->setWindowTitle(QStringLiteral("Kadrino: ") + text);
    }
}

void TZozuRazuva::MciStatus() { transport_->MciStatus(); }

void TZozuRazuva::buildOnion() {
    // The onion skin gets functions instead of values, so it reads the widgets and the take as
    // they are at each use. The entries are matched by position and several have the same form, so
    // two in the wrong order would compile unnoticed. The empty braces leave one entry unset.
    onion_ = std::make_unique<onion::OnionSkin>(onion::OnionSkin::Controls{
        [this] { return take_.DeviceOpen; },
        [this] { return OnionButton->isChecked(); },
        [this] { return BetaBar->value(); },
        playback::GetPosition,
        playback::PlaybackFileName,
        [this]() -> const take::TakeState* { return &take_; },
        [this] { return OnionFramesEdit->value(); },
        [this] { return static_cast<onion::OnionView>(OnionViewBox->currentIndex()); },
        [this] { return OnionFadeEdit->value(); },
        [this] { return OnionFlipEdit->value(); },
        {},
        [this] { return OnionPinBox->isChecked(); },
        [this] { return OnionAfterEdit->value(); }});
    // Connected before the refresh in connectGhostChanges. Qt calls slots in the order of
    // connection, so the ghost is refreshed after the cursor has gone to the Out frame.
    connect(OnionButton, &QToolButton::clicked, this, userAction([this] { OnionButtonClick(); }));
    connectGhostChanges();
}

// The ghost's build starts from a change of its frames rather than waiting for the next live
// frame to see it: the panel's settings, a move of the cursor or of the # marker.
void TZozuRazuva::connectGhostChanges() {
    // The blend bar and the flip rate are not connected below: they do not change which frames the
    // ghost is made of, and the onion skin reads them through its controls.
    const auto refresh = [this] { onion_->RefreshGhost(); };
    connect(OnionButton, &QToolButton::clicked, this, refresh);
    connect(OnionFramesEdit, &QSpinBox::valueChanged, this, refresh);
    connect(OnionAfterEdit, &QSpinBox::valueChanged, this, refresh);
    connect(OnionFadeEdit, &QSpinBox::valueChanged, this, refresh);
    connect(OnionViewBox, &QComboBox::currentIndexChanged, this, refresh);
    connect(OnionPinBox, &QCheckBox::toggled, this, refresh);
    connect(TrackBar, &QSlider::valueChanged, this, refresh);
    connect(markers_->MarkasNumPoint, &QAction::triggered, this, refresh);
}

// A play that ends with looping off, an edit and Done close the device, and nothing is blended
// until the next click: the button comes up to say so.
void TZozuRazuva::popOnionUpWithoutDevice() {
    if (!take_.DeviceOpen) {
        // setChecked does not send clicked, so the button comes up without running
        // OnionButtonClick and moving the cursor.
        OnionButton->setChecked(false);
    }
}

// Down or up, the Out frame is under the cursor and the live picture shows: with the button
// down every live frame is blended with it.
void TZozuRazuva::OnionButtonClick() {
    // The order matters: going to Out shows a recorded frame, and the second call brings the live
    // picture back. The other way round the recorded frame would stay on view.
    markers_->OutToggleButtonClick();
    transport_->LiveToggleButtonClick();
}

// Transport was built with a null video area, which is replaced here. A null window is accepted
// and takes the area away again.
void TZozuRazuva::SetVideoWindow(capture::TVideoWindow* window) {
    videoWindow_ = window;
    transport_->SetVideoArea(window ? window->VideoArea() : nullptr);
}

void TZozuRazuva::buildTransport() {
    // Looping and Transport need each other. Looping comes first and reaches the transport through
    // functions that look up transport_ when called; Transport then takes the finished Looping by
    // reference. No loop may start a play before both exist.
    looping_ = std::make_unique<playback::Looping>(
        take_, playback::LoopControls{LoopButton, LoopTimer},
        playback::LoopPlays{[this] { transport_->MciPlayButtonClick(); },
                            [this] { transport_->MciPlayStartToFinishButtonClick(); }});
    transport_ = std::make_unique<playback::Transport>(
        take_,
        playback::TransportControls{MciStepPreviousButton, MciPlayButton, MciStepNextButton,
                                    MciSeekStartButton, MciPlayStartToFinishButton,
                                    MciSeekEndButton, LiveToggleButton, JumpGroup, PlayFilePosLabel,
                                    TrackBar, nullptr, this,
                                    [this](const QString& text) { ShowStatus(text); }},
        *looping_, log_);
    // Owned by this window as its Qt parent, unlike the two objects above. Its trailing actions
    // are copied to members for takeControls and the Edit menu.
    markers_ = new playback::Markers(take_, {InToggleButton, NumberToggleButton, OutToggleButton},
                                     *transport_, this);
    TrailingIn = markers_->TrailingIn;
    TrailingOut = markers_->TrailingOut;
    TrailingNum = markers_->TrailingNum;
    playback::Looping* loop = looping_.get();
    connect(LoopButton, &QToolButton::clicked, this,
            userAction([loop] { loop->LoopButtonClick(); }));
    connect(LoopTimer, &vcl::Timer::OnTimer, this, userAction([loop] { loop->LoopTimerTimer(); }));
    // The slots below keep this plain pointer, so transport_ must not be replaced while the window
    // lives.
    playback::Transport* t = transport_.get();
    const std::pair<QToolButton*, void (playback::Transport::*)()> buttons[] = {
        {MciPlayButton, &playback::Transport::MciPlayButtonClick},
        {MciPlayStartToFinishButton, &playback::Transport::MciPlayStartToFinishButtonClick},
        {MciStepPreviousButton, &playback::Transport::MciStepPreviousButtonClick},
        {MciStepNextButton, &playback::Transport::MciStepNextButtonClick},
        {MciSeekStartButton, &playback::Transport::MciSeekStartButtonClick},
        {MciSeekEndButton, &playback::Transport::MciSeekEndButtonClick},
        {LiveToggleButton, &playback::Transport::LiveToggleButtonClick}};
    for (auto [button, handler] : buttons) {
        // Each button is paired with its Transport method. After any of them the device may be
        // closed, so the onion button is checked against it each time.
        connect(button, &QToolButton::clicked, this, userAction([this, t, run = handler] {
                    (t->*run)();
                    popOnionUpWithoutDevice();
                }));
    }
    connect(TrackBar, &vcl::TrackBar::OnChange, this, userAction([t] { t->TrackBarChange(); }));
    // The playback device's notice of a play's end.
    win::setMessageHandler(win::handleFor(this),
                           [this, t](win::UINT message, win::WPARAM, win::LPARAM) {
                               // The notice comes as a window message and not through a Qt signal,
                               // so the handler starts the user action itself. Other messages get
                               // the same answer of 0 and have no effect.
                               if (message == win::MM_MCINOTIFY) {
                                   win::RunUserAction([this, t] {
                                       t->MciNotifyMessage();
                                       popOnionUpWithoutDevice();
                                   });
                               }
                               return win::LRESULT{0};
                           });
}

// The strip is a window of its own under the video window: the main window is a narrow column
// of fixed panels, and the video window's size is the user's.
void TZozuRazuva::buildFrameStrip() {
    frameStrip_ = new edit::FrameStrip(take_, this);
    frameStrip_->setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    frameStrip_->setWindowTitle(QStringLiteral("Frame Strip"));
    // Wide enough for eight cells; the height stays the strip's own.
    frameStrip_->resize(8 * edit::FrameStrip::CellWidth, frameStrip_->height());
    // A click seeks as a move of the track bar does.
    connect(frameStrip_, &edit::FrameStrip::seekRequested, this, [this](std::int32_t frame) {
        // userAction makes slots without arguments, and this one needs the frame number, so the
        // user action is started by hand. TrackBarChange has no parameter either: the bar has to
        // be at the frame before the call.
        win::RunUserAction([this, frame] {
            TrackBar->SetPosition(frame);
            transport_->TrackBarChange();
        });
    });
}

void TZozuRazuva::showFrameStrip() {
    // Placed just when it comes up from hidden, so a strip already on the screen stays where the
    // user put it. With a video window whose frame covers rows 50 to 349, the strip's top is at
    // 357 and seven rows stay free between them.
    if (!frameStrip_->isVisible() && videoWindow_) {
        frameStrip_->move(videoWindow_->frameGeometry().bottomLeft() + QPoint(0, 8));
    }
    frameStrip_->show();
    frameStrip_->raise();
}

} // namespace shell
