/*
 * Follows settings from the profile file through the running program and back. A test writes
 * corvane.ini, builds the program, which reads its startup profile while it is being constructed,
 * and looks at the windows, menus, panel and take that result. Other tests work the dialogs and
 * read the file they save, where the order of the keys counts as well as their values. The file
 * has to be written before the program is built, and a trace of capture messages shows when the
 * driver was really called.
 */
#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "onion/OnionSettings.h"
#include "platform/fs/Paths.h"
#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/vcl/MenuShortcuts.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/Timer.h"
#include "platform/win/VirtualKeys.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "playback/HotKeyCommands.h"
#include "preferences/ProfileLayout.h"
#include "shell/EditCommands.h"
#include "shell/Program.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The program in a working directory of its own, drives c and d in temporary folders.
class PreferencesInTheProgram : public ::testing::Test {
protected:
    // The working directory changes before a program exists because the profile file is looked for
    // there. The trace is set here too, so the connects made at startup are already recorded.
    void SetUp() override {
        QDir::setCurrent(workDir.path());
        capture::SetCaptureMessageTrace(
            [this](const capture::CaptureMessage& m) { sent.push_back(m.operation); });
    }
    // The trace holds a pointer to this fixture, so it is cleared first, and messages sent while
    // the program closes are not recorded. The old directory is restored before the temporary one
    // is removed along with the fixture.
    void TearDown() override {
        capture::SetCaptureMessageTrace({});
        program.reset();
        capture::ResetCaptureDriverModule();
        QDir::setCurrent(previousDir);
    }
    // Replaces the whole file. It is opened without text mode, so the line ends in the string
    // reach the disk as they are, and it is closed on return, before a program reads it.
    void storeIni(const QByteArray& text) const {
        QFile f(workDir.filePath(QStringLiteral("corvane.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // When a program already exists, the new one is built in full before the assignment destroys
    // the old one.
    void start() {
        program = std::make_unique<shell::Program>();
        program->VideoWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->VideoWindow));
        QCoreApplication::processEvents();
    }
    long connects() const {
        return std::count(sent.begin(), sent.end(), QStringLiteral("capDriverConnect"));
    }
    shell::TZozuRazuva& w() { return program->ZozuRazuva; }
    // Saves the settings under the name and returns the profile file's text.
    QByteArray saveProfile(const QString& name) {
        program->SavePreferences.show();
        program->SavePreferences.ProfileName->setText(name);
        program->SavePreferences.SaveButtonClick();
        QFile f(workDir.filePath(QStringLiteral("corvane.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Exactly one profile must bear the name. The ASSERT ends just this helper, so the test's own
    // checks still run and fail on the settings.
    void loadProfile(const QString& name) {
        program->LoadPreferences.show();
        const auto names =
            program->LoadPreferences.ProfileNameList->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(names.size(), 1);
        program->LoadPreferences.ProfileNameList->setCurrentItem(names[0]);
        program->LoadPreferences.LoadButtonClick();
    }

    QString previousDir = QDir::currentPath();
    QTemporaryDir workDir;
    testsupport::ScratchDrive c{'c'};
    testsupport::ScratchDrive d{'d'};
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService dialogScope{&dialogs};
    std::unique_ptr<shell::Program> program;
    // Names of the capture messages in the order they were sent. A test that compares the whole
    // list has to clear it after start().
    std::vector<QString> sent;
};

} // namespace

TEST_F(PreferencesInTheProgram, TheStartupProfileIsInPlaceBeforeTheVideoWindowAndTheCapture) {
    storeIni("[Corvane]\r\nNames=,Set\r\nDefaultSetup=Set\r\n[Set]\r\nVideoWindowWidth=200\r\n"
             "VideoWindowHeight=150\r\nScratchDrive=d\r\nGrabHotKey=F9\r\nLoopDelay=750\r\n");
    // No window is shown yet, so whatever is checked up to start() was set by the constructor. The
    // window is two pixels larger each way than the video size in the profile: 200 by 150 gives
    // 202 by 152. Key code 120 is F9.
    program = std::make_unique<shell::Program>();
    EXPECT_EQ(program->VideoWindow.size(), QSize(202, 152));
    EXPECT_EQ(vcl::ItemShortcut(w().hotKeys().GrabProto), 120);
    EXPECT_EQ(vcl::ItemShortcut(w().hotKeys().DoneProto), 0) << "no entry, no hot key";
    EXPECT_EQ(w().LoopTimer->Interval(), 750);
    EXPECT_EQ(program->Preferences.ScratchDrive->Drive(), 'd');
    start();
    EXPECT_EQ(w().take().ScratchDrive, 'd');
    EXPECT_EQ(w().take().PlayFile, fs::DrivePath('d', QStringLiteral("cx103.avi")));
}

TEST_F(PreferencesInTheProgram, OnlyAnotherDriveRebuildsTheCaptureLink) {
    start();
    EXPECT_EQ(w().take().ScratchDrive, 'c');
    auto& prefs = program->Preferences;
    // Startup has connected already, so the count is compared with this one and not with zero. OK
    // with drive c unchanged must add nothing; OK with d must add at least one connect.
    const long before = connects();
    prefs.show();
    prefs.OKButtonClick();
    EXPECT_EQ(connects(), before) << "the drive in use";
    prefs.show();
    prefs.ScratchDrive->SetDrive('d');
    prefs.OKButtonClick();
    EXPECT_GT(connects(), before);
    EXPECT_EQ(w().take().ScratchDrive, 'd');
    EXPECT_EQ(w().take().CaptureFile, fs::DrivePath('d', QStringLiteral("cx104.tmp")));
    EXPECT_NE(capture::CaptureWindow(), win::NullWindow);
}

TEST_F(PreferencesInTheProgram, ATakeLocksTheDriveAndTheRateButNotTheOtherSettings) {
    start();
    auto& options = program->CaptureOptions;
    // The same widgets are checked twice, shut while the take is open and usable again once it has
    // ended.
    const std::vector<QWidget*> locked = {program->Preferences.ScratchDrive,
                                          options.FramesPerSecond, options.VideoFormatButton,
                                          options.CompressionButton};
    QTest::mouseClick(w().OpenButton, Qt::LeftButton);
    ASSERT_EQ(w().take().FrameCount, 1);
    for (QWidget* widget : locked) {
        EXPECT_FALSE(widget->isEnabled()) << widget->metaObject()->className();
    }
    EXPECT_TRUE(options.FramesPerClick->isEnabled());
    EXPECT_TRUE(options.SyncStepToGrab->isEnabled());
    EXPECT_TRUE(w().Preferences->isEnabled());
    EXPECT_FALSE(w().LoadPreferences->isEnabled());
    EXPECT_FALSE(w().SavePreferences->isEnabled());
    for (QAction* a : {w().CapturePalette, w().LoadPalette, w().SavePalette}) {
        EXPECT_FALSE(a->isEnabled());
    }
    // No answer is queued, and even so the take ends and the locks are lifted.
    QTest::mouseClick(w().CloseButton, Qt::LeftButton); // the save dialog is cancelled
    for (QWidget* widget : locked) {
        EXPECT_TRUE(widget->isEnabled()) << widget->metaObject()->className();
    }
    EXPECT_TRUE(w().LoadPreferences->isEnabled());
}

TEST_F(PreferencesInTheProgram, TheLoadDialogLeavesTheMainWindowUsable) {
    start();
    // A dialog run modally would keep trigger() from returning until it closed, so reaching the
    // next line is part of the proof.
    w().LoadPreferences->trigger();
    EXPECT_TRUE(program->LoadPreferences.isVisible());
    EXPECT_FALSE(program->LoadPreferences.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    program->LoadPreferences.CancelButtonClick();
    EXPECT_FALSE(program->LoadPreferences.isVisible());
}

// The profiles follow the working directory: both profile dialogs say where the file is.
TEST_F(PreferencesInTheProgram, TheProfileDialogsShowTheFilesFullPath) {
    start();
    // The labels are compared as text, so the path needs the separators the platform shows.
    const QString file = QDir::toNativeSeparators(workDir.filePath(QStringLiteral("corvane.ini")));
    QDialog* const profileDialogs[] = {&program->LoadPreferences, &program->SavePreferences};
    for (QDialog* dialog : profileDialogs) {
        dialog->show();
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            // A label counts as visible only while its dialog is shown, which is why show() comes
            // first. Exactly one visible label may hold the path.
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        EXPECT_EQ(texts.filter(file).size(), 1) << dialog->windowTitle().toStdString() << ": "
                                                << texts.join(QLatin1Char('|')).toStdString();
        dialog->hide();
    }
}

TEST_F(PreferencesInTheProgram, PaletteFilesFromTheMenu) {
    start();
    // Startup has sent messages of its own; without them the list can be compared as a whole. A
    // cancelled dialog must send nothing. Each queued answer serves one dialog, and saving comes
    // first so that there is a file to open.
    sent.clear();
    w().LoadPalette->trigger(); // cancelled
    w().SavePalette->trigger(); // cancelled
    EXPECT_TRUE(sent.empty());
    dialogs.queueAnswer(c.hostPath(QStringLiteral("set.pal")));
    w().SavePalette->trigger();
    dialogs.queueAnswer(c.hostPath(QStringLiteral("set.pal")));
    w().LoadPalette->trigger();
    EXPECT_EQ(sent, (std::vector<QString>{QStringLiteral("capPaletteSave"),
                                          QStringLiteral("capPaletteOpen")}));
}

TEST_F(PreferencesInTheProgram, HotKeysFromTheDialogReachTheCommandsOnlyAtOk) {
    start();
    auto& prefs = program->Preferences;
    // Both fields get F5, yet the first press starts a take and the second grabs. Had Done
    // answered the second one, the count would have stayed at 1 and the take would have closed.
    prefs.show();
    prefs.GrabHot->SetShortCut(116); // F5
    prefs.DoneHot->SetShortCut(116); // the same key: only the earlier command has it
    prefs.OKButtonClick();
    w().activateWindow();
    QTest::keyClick(&w(), Qt::Key_F5);
    ASSERT_EQ(w().take().FrameCount, 1) << "Start";
    QTest::keyClick(&w(), Qt::Key_F5);
    EXPECT_EQ(w().take().FrameCount, 2) << "Grab, and the take stays open";
    EXPECT_TRUE(w().CloseButton->isEnabled());

    // Cancel leaves the commands alone but does not restore the field. So F6 does nothing and F5
    // still grabs frame 3, until the dialog is opened again and OK applies the 117 left in the
    // field.
    prefs.show();
    prefs.GrabHot->SetShortCut(117); // F6, then Cancel
    prefs.CancelButtonClick();
    QTest::keyClick(&w(), Qt::Key_F6);
    EXPECT_EQ(w().take().FrameCount, 2) << "the command keeps its old key";
    QTest::keyClick(&w(), Qt::Key_F5);
    EXPECT_EQ(w().take().FrameCount, 3);
    prefs.show();
    EXPECT_EQ(prefs.GrabHot->ShortCut(), 117) << "the field keeps what was entered";
    prefs.OKButtonClick();
    QTest::keyClick(&w(), Qt::Key_F6);
    EXPECT_EQ(w().take().FrameCount, 4);
}

TEST_F(PreferencesInTheProgram, TheExportChoicesLiveInTheProfileAfterTheDesignsKeys) {
    storeIni("[Corvane]\r\nNames=,Set\r\nDefaultSetup=Set\r\n[Set]\r\nExportTarget=gif\r\n"
             "ExportHold=3\r\nExportTiming=1\r\n");
    program = std::make_unique<shell::Program>();
    EXPECT_EQ(program->ExportChoices.target, exporter::Target::Gif);
    EXPECT_EQ(program->ExportChoices.timing, exporter::Timing::Hold);
    EXPECT_EQ(program->ExportChoices.hold, 3);

    // Just the quality changes, so the target, timing and hold in the saved text must come from
    // the profile, and the keys it lacked are written as 0.
    program->ExportChoices.quality = 30;
    const QByteArray text = saveProfile(QStringLiteral("New"));
    // The stored profile has no such key, so the first match lies in the new section. Adding 2
    // steps over the line end to the start of the next key.
    const qsizetype lastDesignKey = text.indexOf("JumpLiveHotKey=");
    ASSERT_GE(lastDesignKey, 0);
    const QByteArray later = text.mid(text.indexOf("\r\n", lastDesignKey) + 2);
    EXPECT_TRUE(later.startsWith(
        "ExportTarget=gif\r\nExportInToOut=0\r\nExportWidth=0\r\nExportTiming=1\r\n"
        "ExportRate=0\r\nExportHold=3\r\nExportQuality=30\r\nExportOriginals=0\r\n"
        "UndoHotKey="))
        << later.toStdString();
}

// The edit commands' keys: a tab of their own on the hot-key pages, a block of profile keys
// after the design's 31 and the export's 8, and the defaults for a profile that lacks them.
TEST_F(PreferencesInTheProgram, TheEditKeysAreSetInTheDialogAndStoredAfterTheOtherKeys) {
    storeIni("[Corvane]\r\nNames=,Old\r\nDefaultSetup=Old\r\n[Old]\r\nGrabHotKey=F5\r\n");
    start();
    auto& prefs = program->Preferences;
    auto& edits = w().editCommands();
    const auto& fields = prefs.EditHotKeyFields();
    EXPECT_EQ(prefs.HotkeyPage->tabText(prefs.HotkeyPage->count() - 1), QStringLiteral("Edit"));
    for (int i = 0; i < preferences::EditHotKeyCount; ++i) {
        EXPECT_EQ(fields[i]->ShortCut(), preferences::EditHotKeyRows[i].initialKey)
            << "an old profile gives the defaults: " << preferences::EditHotKeyRows[i].field;
        EXPECT_EQ(vcl::ItemShortcut(edits.Items()[i]), preferences::EditHotKeyRows[i].initialKey);
    }
    prefs.show();
    // The fields stand in the order of the key rows: 0 is Undo, 2 Delete Frames and 4 Re-shoot.
    // Giving an edit command a key in use is allowed, and the design's command goes on answering
    // to it.
    fields[0]->SetShortCut(120);                     // Undo on F9
    fields[4]->SetShortCut(win::ShortcutCtrl | 'R'); // Re-shoot on Reconnect's key
    prefs.OKButtonClick();
    EXPECT_EQ(vcl::ItemShortcut(edits.Undo), 120);
    // The shortcut search meets the design's items first.
    const QList<QAction*> found = vcl::FindItem(w().menuBar()->actions(), win::ShortcutCtrl | 'R');
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.back(), w().Reconnect);
    fields[2]->SetShortCut(116); // Delete Frames on Grab's hot key
    prefs.OKButtonClick();
    EXPECT_EQ(vcl::FindItem(w().menuBar()->actions(), 116).back(), w().hotKeys().GrabProto);

    const QByteArray text = saveProfile(QStringLiteral("New"));
    // The search starts at the new section so that it can't match in the old one. The comparison
    // runs to the end of the file, so the block must be complete and nothing may follow it. A key
    // that clashes is stored all the same, as F5 for Delete Frames shows, and a command without a
    // key is written with an empty value.
    const qsizetype newSection = text.indexOf("[New]");
    const qsizetype exportKey = text.indexOf("ExportOriginals=", newSection);
    ASSERT_GE(exportKey, 0);
    EXPECT_EQ(text.mid(text.indexOf("\r\n", exportKey) + 2),
              QByteArray("UndoHotKey=F9\r\nRedoHotKey=Shift+Ctrl+Z\r\nDeleteFramesHotKey=F5\r\n"
                         "DuplicateFrameHotKey=Ctrl+D\r\nReshootFrameHotKey=Ctrl+R\r\n"
                         "InsertLiveFrameHotKey=\r\nCutFramesHotKey=Ctrl+X\r\n"
                         "PasteFramesHotKey=Ctrl+V\r\nOnionFrames=1\r\nOnionView=0\r\n"
                         "OnionFade=50\r\nOnionFlipRate=2\r\nOnionPin=0\r\nOnionAfter=0\r\n"));

    // Fields and menu items are emptied first, so the keys found after the load can only come from
    // the profile.
    for (auto* field : fields) {
        field->SetShortCut(0);
    }
    prefs.ApplyHotKeys();
    loadProfile(QStringLiteral("New"));
    EXPECT_EQ(fields[0]->ShortCut(), 120) << "loaded back";
    EXPECT_EQ(vcl::ItemShortcut(edits.Undo), 120);
    EXPECT_EQ(vcl::ItemShortcut(edits.ReshootFrame), win::ShortcutCtrl | 'R');
    EXPECT_EQ(vcl::ItemShortcut(edits.DuplicateFrame), win::ShortcutCtrl | 'D');
}

TEST_F(PreferencesInTheProgram, TheOnionSettingsLiveInTheProfileAfterTheEditKeys) {
    storeIni("[Corvane]\r\nNames=,Set\r\nDefaultSetup=Set\r\n[Set]\r\nOnionFrames=4\r\n"
             "OnionView=2\r\nOnionFade=70\r\nOnionFlipRate=5\r\nOnionPin=1\r\nOnionAfter=3\r\n");
    program = std::make_unique<shell::Program>();
    EXPECT_EQ(w().OnionSettingsShown(),
              (onion::OnionSettings{4, onion::OnionView::Flip, 70, 5, true, 3}));
    EXPECT_EQ(w().OnionViewBox->currentText(), QStringLiteral("Flip"));
    EXPECT_TRUE(w().OnionPinBox->isChecked());

    // Three of the six settings change. The other three must be saved as they were loaded, with
    // view 2, fade 70 and flip rate 5.
    w().OnionFramesEdit->setValue(7);
    w().OnionPinBox->setChecked(false);
    w().OnionAfterEdit->setValue(2);
    program->SavePreferences.show();
    program->SavePreferences.ProfileName->setText(QStringLiteral("New"));
    program->SavePreferences.SaveButtonClick();
    QFile f(workDir.filePath(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const qsizetype lastEditKey = text.indexOf("PasteFramesHotKey=");
    ASSERT_GE(lastEditKey, 0);
    EXPECT_EQ(text.mid(text.indexOf("\r\n", lastEditKey) + 2),
              QByteArray("OnionFrames=7\r\nOnionView=2\r\nOnionFade=70\r\nOnionFlipRate=5\r\n"
                         "OnionPin=0\r\nOnionAfter=2\r\n"));

    // Each of the six values differs from the saved one, so a setting that the load skipped would
    // show.
    w().ShowOnionSettings({2, onion::OnionView::Blend, 30, 1, true, 0});
    loadProfile(QStringLiteral("New"));
    EXPECT_EQ(w().OnionSettingsShown(),
              (onion::OnionSettings{7, onion::OnionView::Flip, 70, 5, false, 2}))
        << "loaded back";
}

// Missing keys read as the panel's first settings; values beyond the panel are held to it.
TEST_F(PreferencesInTheProgram, OnionValuesBeyondThePanelAreHeldToIt) {
    struct Case {
        const char* keys;
        onion::OnionSettings shown;
    };
    // In the second row 99 frames come down to 10, the unknown view 7 becomes Blend, fade 55
    // becomes 50, flip rate 0 rises to 1, pin 7 counts as on and 9 after becomes 5. In the third,
    // fade 5 rises to 10 and pin -1 counts as off. In the last, text that is no number reads like
    // a missing key, so frames are 1, while fade 1000 is held to 100.
    const Case cases[] = {
        {"", {1, onion::OnionView::Blend, 50, 2, false, 0}},
        {"OnionFrames=99\r\nOnionView=7\r\nOnionFade=55\r\nOnionFlipRate=0\r\nOnionPin=7\r\n"
         "OnionAfter=9\r\n",
         {10, onion::OnionView::Blend, 50, 1, true, 5}},
        {"OnionFrames=-3\r\nOnionView=1\r\nOnionFade=5\r\nOnionFlipRate=2147483647\r\n"
         "OnionPin=-1\r\nOnionAfter=-1\r\n",
         {1, onion::OnionView::Difference, 10, 10, false, 0}},
        {"OnionFrames=x\r\nOnionView=-1\r\nOnionFade=1000\r\nOnionPin=x\r\nOnionAfter=x\r\n",
         {1, onion::OnionView::Blend, 100, 2, false, 0}},
    };
    for (const Case& held : cases) {
        storeIni(QByteArray("[Corvane]\r\nNames=,Set\r\nDefaultSetup=Set\r\n[Set]\r\n") +
                 held.keys);
        program = std::make_unique<shell::Program>();
        EXPECT_EQ(w().OnionSettingsShown(), held.shown) << held.keys;
        // The program is gone before the next row's file is written, so no two programs share the
        // working directory.
        program.reset();
    }
}

// A startup profile of values beyond every dialog: the program starts, connects the driver at
// a size the screen shows, takes frames, and the log names each value it held.
TEST_F(PreferencesInTheProgram, AProfileOfValuesBeyondEveryDialogStartsAWorkingProgram) {
    storeIni("[Corvane]\r\nDefaultSetup=Wild\r\n[Wild]\r\nDebugView=1\r\n"
             "GrabFrames=2147483647\r\nInTrailDistance=-2147483648\r\n"
             "OutTrailDistance=2147483647\r\nNumTrailDistance=-1\r\n"
             "FramesPerSecond=100000000\r\nLoopDelay=-2147483648\r\n"
             "VideoWindowWidth=2147483647\r\nVideoWindowHeight=-2147483648\r\n"
             "NumTrailing=1\r\nInTrailing=1\r\n");
    start();
    // front() needs a list that isn't empty. That holds here, as the message is put together only
    // when the check has failed.
    EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front().toStdString();
    EXPECT_NE(capture::CaptureWindow(), win::NullWindow) << "the driver is connected";
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The huge width is held to the screen less the two pixels the window adds, and the negative
    // height rises to 16. The rate falls from 100000000 to 1000000 and the grab count to 1000.
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(screen.width() - 2, 16));
    EXPECT_EQ(w().take().FramesPerSecond, 1000000);
    EXPECT_EQ(w().take().GrabFrames, 1000);
    const QStringList log = program->ZozuRazuvaDebug.Lines();
    for (const char* key : {"GrabFrames", "InTrailDistance", "OutTrailDistance", "NumTrailDistance",
                            "FramesPerSecond", "LoopDelay", "VideoWindowWidth",
                            "VideoWindowHeight"}) {
        // The closing equals sign keeps a name from matching a longer one that begins the same
        // way. Each held value is logged once.
        EXPECT_EQ(log.filter(QStringLiteral("Profile Wild: %1=").arg(QLatin1String(key))).size(),
                  1)
            << key;
    }
    // The held count is put to use: one click has to bring all the frames, with no message box on
    // the way.
    QTest::mouseClick(w().OpenButton, Qt::LeftButton); // Start grabs a thousand frames
    EXPECT_EQ(w().take().FrameCount, 1000);
    EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front().toStdString();
}
