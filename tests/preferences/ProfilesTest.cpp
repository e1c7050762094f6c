/*
 * Saves and loads profiles through the two dialogs and through LoadStartupProfile, and compares
 * the bytes of corvane.ini and the settings that result. A Settings object stands for a running
 * program: it has the take state, the controls, a working folder, and records of applied hot keys,
 * calls and log lines. A test usually stores a file or fills the settings, drives a dialog by
 * calling its handlers, then looks at both ends. The profile file is found through the process's
 * working directory, and CurrentProfile is shared by the whole process, so the order in which
 * Settings objects are made and directories set matters. Message boxes go to a recorder, which
 * lets the tests read their texts.
 */
#include "Settings.h"

#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/winui/MessageBox.h"
#include "preferences/PrefLoad.h"
#include "preferences/PrefSave.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QListWidget>
#include <QTest>

using preferences::CurrentProfile;
using preferences::HotKeyCount;

namespace {

// Compared as a whole with the recorded box, so the two spaces between the sentences count.
const QString Commas =
    QStringLiteral("Profile names may not contain commas.  Please enter a new name.");

// One program with both dialogs linked to the same settings. The tests begin after a start-up
// without a profile file.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The Save dialog gets its links here, the Load dialog in its constructor. That
        // constructor has already applied hot keys, so the record is emptied for a test to find
        // only its own.
        save.SetLinks(s.links());
        s.applied.clear();
    }

    // A missing file and an empty one both give an empty result; tests that must tell them apart
    // ask QFile::exists.
    QByteArray iniText() const {
        QFile f(s.iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void storeIni(const QByteArray& text) const {
        // WriteOnly truncates, so the text replaces the whole file. It is flushed when f goes out
        // of scope, before a dialog reads it.
        QFile f(s.iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Keeps the order of the list and its blank entries, which stand for the empty name.
    QStringList entries(const QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) {
            out << list->item(i)->text();
        }
        return out;
    }
    // Opens the Save dialog, types the name and saves.
    void saveAs(const QString& name, bool atStartup = false) {
        // Showing comes first because it fills in the name and the tick from the current profile;
        // what was typed before it would be lost.
        save.show();
        save.ProfileName->setText(name);
        save.MakeDefault->setChecked(atStartup);
        save.SaveButtonClick();
    }
    void loadEntry(const QString& name) {
        load.show();
        // The match is on the whole text with its case, so Walk and WALK are found apart. The
        // check guards front(), which must not be called on an empty list.
        const auto found = load.ProfileNameList->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << qPrintable(name);
        load.ProfileNameList->setCurrentItem(found.front());
        load.LoadButtonClick();
    }
    // Every setting of a profile set to something other than its default.
    void setEverything() {
        s.take.DebugView = true;
        s.take.GrabFrames = 4;
        s.syncStepToGrab.setChecked(false);
        s.take.InTrailDistance = 2;
        // Below what the trail dialog takes. A save writes it as it stands, -3, and a load then
        // holds it to 0.
        s.take.OutTrailDistance = -3;
        s.take.NumTrailDistance = 7;
        s.take.FramesPerSecond = 24;
        s.take.LoopOn = true;
        s.loopTimer.SetInterval(2500);
        s.take.VideoWindowWidth = 320;
        s.take.VideoWindowHeight = 240;
        s.trailingIn.setChecked(true);
        s.trailingOut.setChecked(false);
        s.trailingNum.setChecked(true);
        s.dialog.ScratchDrive->SetDrive('d');
        for (int i = 0; i < HotKeyCount; ++i) {
            // 0x4000 is the Ctrl bit and 0x41 the letter A, so the fields run from 0x4041, Ctrl+A,
            // to 0x4050, Ctrl+P, for i = 15.
            s.dialog.HotKeyFields()[i]->SetShortCut(static_cast<win::WORD>(0x4041 + i)); // Ctrl+A..
        }
        // Replaces Ctrl+F, which the loop gave to field 5. The fields are not in the order of the
        // file: step back is field 5 and step forward field 6, but the file has
        // StepForwardHotKey=Ctrl+G first.
        s.dialog.StepBackHot->SetShortCut(101); // keypad 5
    }

    // The order of the members matters: load takes its links from s, and boxScope points at boxes.
    // Being destroyed in reverse, the dialogs go before the things they use.
    testsupport::Settings s;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    preferences::TSavePreferencesDialog save;
    preferences::TLoadPreferencesDialog load{s.links()}; // start-up on an empty folder
};

} // namespace

TEST_F(Profiles, StartingWithoutAnIniFileGivesTheReadDefaults) {
    testsupport::Settings fresh; // an empty working directory of its own
    // Values that are not the defaults, so that the checks for 1 show that start-up has really set
    // them.
    fresh.take.GrabFrames = 9;
    fresh.take.StepSize = 9;
    preferences::LoadStartupProfile(fresh.links());
    // ERROR is the name used when the file has no DefaultSetup.
    EXPECT_EQ(CurrentProfile, QStringLiteral("ERROR"));
    const take::TakeState& t = fresh.take;
    EXPECT_FALSE(t.DebugView);
    EXPECT_EQ(t.GrabFrames, 1);
    EXPECT_TRUE(fresh.syncStepToGrab.isChecked());
    // The step follows GrabFrames because SyncStepToGrab is on by default, and the track bar's
    // page is ten steps.
    EXPECT_EQ(t.StepSize, 1);
    EXPECT_EQ(fresh.trackBar.singleStep(), 1);
    EXPECT_EQ(fresh.trackBar.pageStep(), 10);
    EXPECT_EQ(t.InTrailDistance, 0);
    EXPECT_EQ(t.OutTrailDistance, 0);
    EXPECT_EQ(t.NumTrailDistance, 0);
    EXPECT_EQ(t.FramesPerSecond, 15);
    EXPECT_FALSE(t.LoopOn);
    EXPECT_EQ(fresh.loopTimer.Interval(), 1000);
    EXPECT_EQ(t.VideoWindowWidth, 160);
    EXPECT_EQ(t.VideoWindowHeight, 120);
    EXPECT_FALSE(fresh.trailingIn.isChecked());
    EXPECT_TRUE(fresh.trailingOut.isChecked());
    EXPECT_FALSE(fresh.trailingNum.isChecked());
    EXPECT_EQ(fresh.dialog.ScratchDrive->Drive(), 'c');
    // Rows without a hot key are applied too, with 0, so that a key from before would be cleared.
    ASSERT_EQ(fresh.applied.size(), static_cast<std::size_t>(HotKeyCount));
    for (const auto& [row, key] : fresh.applied) {
        EXPECT_EQ(key, 0) << "no hot key for row " << row;
        EXPECT_EQ(fresh.dialog.HotKeyFields()[row]->ShortCut(), 0);
    }
    EXPECT_TRUE(fresh.calls.empty()) << "start-up leaves the video window alone";
    EXPECT_FALSE(QFile::exists(fresh.iniPath())) << "reading writes nothing";
}

// Compares the whole file, so the order of the keys, the CRLF line ends and the spelling of the
// numbers are all fixed by this test.
TEST_F(Profiles, AFirstSaveWritesTheListAndThe31KeysInOrder) {
    setEverything();
    // There is no list yet, and that reads as one empty piece. Adding First to it gives ",First",
    // which is why Names begins with a comma. The tick adds the DefaultSetup line.
    saveAs(QStringLiteral("First"), true);
    EXPECT_FALSE(save.isVisible());
    EXPECT_EQ(CurrentProfile, QStringLiteral("First"));
    EXPECT_EQ(iniText(), QByteArray("[Corvane]\r\n"
                                    "Names=,First\r\n"
                                    "DefaultSetup=First\r\n"
                                    "[First]\r\n"
                                    "DebugView=1\r\n"
                                    "GrabFrames=4\r\n"
                                    "SyncStepToGrab=0\r\n"
                                    "InTrailDistance=2\r\n"
                                    "OutTrailDistance=-3\r\n"
                                    "NumTrailDistance=7\r\n"
                                    "FramesPerSecond=24\r\n"
                                    "LoopOn=1\r\n"
                                    "LoopDelay=2500\r\n"
                                    "VideoWindowWidth=320\r\n"
                                    "VideoWindowHeight=240\r\n"
                                    "InTrailing=1\r\n"
                                    "OutTrailing=0\r\n"
                                    "NumTrailing=1\r\n"
                                    "ScratchDrive=d\r\n"
                                    "GrabHotKey=Ctrl+A\r\n"
                                    "DoneHotKey=Ctrl+B\r\n"
                                    "PlayHotKey=Ctrl+C\r\n"
                                    "PlayAllHotKey=Ctrl+D\r\n"
                                    "LoopHotKey=Ctrl+E\r\n"
                                    "StepForwardHotKey=Ctrl+G\r\n"
                                    "StepBackHotKey=5\r\n"
                                    "SeekBeginningHotKey=Ctrl+H\r\n"
                                    "SeekEndHotKey=Ctrl+I\r\n"
                                    "MarkInHotKey=Ctrl+J\r\n"
                                    "MarkOutHotKey=Ctrl+K\r\n"
                                    "MarkNumHotKey=Ctrl+L\r\n"
                                    "JumpInHotKey=Ctrl+M\r\n"
                                    "JumpOutHotKey=Ctrl+N\r\n"
                                    "JumpNumHotKey=Ctrl+O\r\n"
                                    "JumpLiveHotKey=Ctrl+P\r\n"));
    for (QDialog* dialog : {static_cast<QDialog*>(&save), static_cast<QDialog*>(&load)}) {
        dialog->show();
        auto* list = dialog->findChild<QListWidget*>();
        EXPECT_EQ(entries(list), (QStringList{QString(), QStringLiteral("First")}));
        // Row 0 is the blank entry from the leading comma, so First is in row 1.
        EXPECT_EQ(list->currentRow(), 1) << "the current profile, the startup profile";
        dialog->hide();
    }
}

TEST_F(Profiles, ALoadGivesBackEverySettingButTheStepSync) {
    setEverything();
    saveAs(QStringLiteral("Scene 1"));
    // Everything back to other values.
    s.take = take::TakeState{};
    // Set apart from the dialog's drive, which the load changes to d, to show further down that
    // the load leaves this one alone.
    s.take.ScratchDrive = 'c';
    // The profile was saved with SyncStepToGrab=0, so a box that is still ticked after the load
    // shows that the key was not read. The step size therefore stays at 1 although GrabFrames
    // becomes 4.
    s.syncStepToGrab.setChecked(true);
    s.take.StepSize = 1;
    s.loopTimer.SetInterval(1000);
    s.trailingIn.setChecked(false);
    s.trailingOut.setChecked(true);
    s.trailingNum.setChecked(false);
    s.dialog.ScratchDrive->SetDrive('c');
    for (vcl::HotKeyField* f : s.dialog.HotKeyFields()) {
        f->SetShortCut(0);
    }
    // The check below takes applied[row] as the entry of that row, so entries from before the load
    // must not stand in front.
    s.applied.clear();
    // Saving has made Scene 1 current; it is cleared so that the name checked below can only come
    // from the load.
    CurrentProfile.clear();

    loadEntry(QStringLiteral("Scene 1"));
    EXPECT_FALSE(load.isVisible());
    EXPECT_EQ(CurrentProfile, QStringLiteral("Scene 1"));
    const take::TakeState& t = s.take;
    EXPECT_TRUE(t.DebugView);
    EXPECT_EQ(t.GrabFrames, 4);
    EXPECT_TRUE(s.syncStepToGrab.isChecked()) << "not read by a load";
    EXPECT_EQ(t.StepSize, 1);
    EXPECT_EQ(t.InTrailDistance, 2);
    EXPECT_EQ(t.OutTrailDistance, 0) << "held to the trail dialog's 0 to 1000000";
    EXPECT_EQ(t.NumTrailDistance, 7);
    EXPECT_EQ(t.FramesPerSecond, 24);
    EXPECT_TRUE(t.LoopOn);
    EXPECT_EQ(s.loopTimer.Interval(), 2500);
    EXPECT_EQ(t.VideoWindowWidth, 320);
    EXPECT_EQ(t.VideoWindowHeight, 240);
    EXPECT_TRUE(s.trailingIn.isChecked());
    EXPECT_FALSE(s.trailingOut.isChecked());
    EXPECT_TRUE(s.trailingNum.isChecked());
    EXPECT_EQ(s.dialog.ScratchDrive->Drive(), 'd');
    EXPECT_EQ(t.ScratchDrive, 'c') << "the working files follow only at the next StartCapture";
    ASSERT_EQ(s.applied.size(), static_cast<std::size_t>(HotKeyCount));
    for (int row = 0; row < HotKeyCount; ++row) {
        // Row 5 was saved as keypad 5, code 101, but its text in the file is just "5", which reads
        // back as the digit key, code 53. The other rows come back unchanged.
        const win::WORD expected = row == 5 ? 53 : static_cast<win::WORD>(0x4041 + row);
        EXPECT_EQ(s.applied[row].second, expected) << "row " << row;
    }
    // A load resizes the video window once; start-up does not.
    EXPECT_EQ(s.calls, (std::vector<const char*>{"resizeVideoWindow"}));
}

TEST_F(Profiles, TheStartupProfileAlsoSetsTheStepSync) {
    setEverything();
    // setEverything clears the box; ticked again, it is saved as 1, and start-up then takes the
    // step from GrabFrames=4, with a page of 40.
    s.syncStepToGrab.setChecked(true);
    saveAs(QStringLiteral("Main"), true);
    testsupport::Settings next; // the next start of the program, in the same folder
    // Making next moved the process into that object's own empty folder. Without going back,
    // start-up would find no file and give the defaults.
    QDir::setCurrent(s.workDir.path());
    preferences::LoadStartupProfile(next.links());
    EXPECT_EQ(CurrentProfile, QStringLiteral("Main"));
    EXPECT_TRUE(next.syncStepToGrab.isChecked());
    EXPECT_EQ(next.take.StepSize, 4);
    EXPECT_EQ(next.trackBar.singleStep(), 4);
    EXPECT_EQ(next.trackBar.pageStep(), 40);
    EXPECT_EQ(next.take.VideoWindowWidth, 320);
    EXPECT_EQ(next.dialog.ScratchDrive->Drive(), 'd');
    // Ctrl+P, the key that setEverything gave to the last field: 0x4041 + 15.
    EXPECT_EQ(next.dialog.JumpLiveHot->ShortCut(), 0x4050);
}

TEST_F(Profiles, AProfileNamedErrorIsTheOneAppliedWithoutADefaultSetup) {
    // The section is written [error] and is still found as ERROR, since section names are matched
    // without regard to case. SyncStepToGrab is missing and so on, which makes the step 6 and the
    // page 60.
    storeIni("[Corvane]\r\nNames=,ERROR\r\n[error]\r\nGrabFrames=6\r\nLoopDelay=$1F4\r\n");
    preferences::LoadStartupProfile(s.links());
    EXPECT_EQ(CurrentProfile, QStringLiteral("ERROR"));
    EXPECT_EQ(s.take.GrabFrames, 6);
    EXPECT_EQ(s.take.StepSize, 6);
    EXPECT_EQ(s.trackBar.pageStep(), 60);
    // A leading $ marks a hexadecimal number: $1F4 is 256 + 240 + 4 = 500.
    EXPECT_EQ(s.loopTimer.Interval(), 500);
}

TEST_F(Profiles, AHugeStepIsHeldToWhatTheCaptureOptionsTake) {
    // DefaultSetup is enough for start-up; the profile need not be in Names.
    storeIni("[Corvane]\r\nDefaultSetup=Big\r\n[Big]\r\nGrabFrames=2147483647\r\n");
    preferences::LoadStartupProfile(s.links());
    EXPECT_EQ(s.take.StepSize, 1000);
    // Ten times the held step of 1000. The page is worked out after the holding, since ten times
    // the stored number would not fit an int.
    EXPECT_EQ(s.trackBar.pageStep(), 10000);
}

TEST_F(Profiles, ValuesAsTheFileHoldsThem) {
    // A list without the leading comma works as well; it just has no blank entry.
    storeIni("[Corvane]\r\nNames=P\r\n"
             "[P]\r\nGrabFrames=0x1F4\r\nFramesPerSecond=500ms\r\nLoopOn=2\r\n"
             "LoopDelay=25000\r\nScratchDrive=\r\nGrabHotKey=ctrl+shift+a\r\nDoneHotKey=^A\r\n"
             "PlayHotKey=Shift+\r\nLoopHotKey=Num *\r\n");
    // Not the default drive c, so the check can tell a drive that was kept from one that was
    // reset. A missing key, unlike an empty value, does give c.
    s.dialog.ScratchDrive->SetDrive('d');
    loadEntry(QStringLiteral("P"));
    // 0x is read as hexadecimal just as $ is, so 0x1F4 is 500. A number with text after it, like
    // 500ms, is no number at all and gives the default.
    EXPECT_EQ(s.take.GrabFrames, 500);
    EXPECT_EQ(s.take.FramesPerSecond, 15) << "not a number: the default";
    EXPECT_TRUE(s.take.LoopOn);
    EXPECT_EQ(s.loopTimer.Interval(), 10000) << "held to the dialog's field";
    EXPECT_EQ(s.dialog.ScratchDrive->Drive(), 'd') << "an empty value keeps the drive in use";
    // Names of keys are read without regard to case: Ctrl 0x4000, Shift 0x2000 and A 0x41 add up
    // to 0x6041. A leading ^ means Ctrl. "Shift+" has no key and "Num *" is not a known name, so
    // both give 0.
    EXPECT_EQ(s.dialog.GrabHot->ShortCut(), 0x6041);
    EXPECT_EQ(s.dialog.DoneHot->ShortCut(), 0x4041);
    EXPECT_EQ(s.dialog.PlayHot->ShortCut(), 0);
    EXPECT_EQ(s.dialog.LoopHot->ShortCut(), 0);
    // The drive letter is read by its first character and folded.
    storeIni("[Corvane]\r\nNames=P\r\n[P]\r\nScratchDrive=C:\\\r\n");
    // Showing the dialog again reads the changed file; the drive goes from d to c, so the effect
    // can be seen.
    loadEntry(QStringLiteral("P"));
    EXPECT_EQ(s.dialog.ScratchDrive->Drive(), 'c');
}

TEST_F(Profiles, SavingAListedNameRewritesItsSectionInPlace) {
    storeIni("[Corvane]\r\nNames=,Scene\r\n; kept\r\n[Scene]\r\nGrabFrames=9\r\nOther=x\r\n"
             "[Later]\r\nGrabFrames=2\r\n");
    s.take.GrabFrames = 3;
    saveAs(QStringLiteral("Scene"));
    const QByteArray text = iniText();
    // A key that is already there gets its new value on its own line, a key the program does not
    // know stays, and the missing keys follow after the section's last line. The comment line and
    // the list are left as they were.
    EXPECT_TRUE(text.startsWith("[Corvane]\r\nNames=,Scene\r\n; kept\r\n[Scene]\r\n"
                                "GrabFrames=3\r\nOther=x\r\nDebugView=0\r\n"));
    // The added keys stay inside [Scene], ahead of the next section. A field without a hot key is
    // written with an empty value, not left out.
    EXPECT_TRUE(text.endsWith("JumpLiveHotKey=\r\n[Later]\r\nGrabFrames=2\r\n"));
    EXPECT_EQ(text.count("[Scene]"), 1);
}

TEST_F(Profiles, NamesDifferingInCaseAreTwoEntriesOfOneSection) {
    s.take.GrabFrames = 2;
    saveAs(QStringLiteral("Walk"));
    s.take.GrabFrames = 5;
    // The list compares names with their case and so gains a second entry, but the section lookup
    // ignores case and finds [Walk]. The second save overwrites the first, and the heading keeps
    // its first spelling.
    saveAs(QStringLiteral("WALK"));
    const QByteArray text = iniText();
    EXPECT_TRUE(text.contains("Names=,Walk,WALK\r\n"));
    EXPECT_EQ(text.count("GrabFrames="), 1);
    EXPECT_TRUE(text.contains("[Walk]\r\nDebugView=0\r\nGrabFrames=5\r\n"));
    load.show();
    EXPECT_EQ(entries(load.ProfileNameList),
              (QStringList{QString(), QStringLiteral("Walk"), QStringLiteral("WALK")}));
}

TEST_F(Profiles, AnEmptyNameIsAProfileToo) {
    saveAs(QString());
    EXPECT_FALSE(save.isVisible());
    // The section of the empty name is []. It is the first thing in the file because neither the
    // list nor DefaultSetup had to be written.
    EXPECT_TRUE(iniText().startsWith("[]\r\nDebugView=0\r\n"));
    EXPECT_FALSE(iniText().contains("Names=")) << "a missing list splits into one empty piece";
    // Adding A to the one empty piece gives ",A". Saving the empty name again finds that piece and
    // leaves the list alone.
    saveAs(QStringLiteral("A"));
    saveAs(QString());
    EXPECT_TRUE(iniText().contains("Names=,A\r\n"));
    storeIni("[Corvane]\r\nNames=A\r\n");
    // "A" splits into one piece that is not empty, so the empty name is added after it, as a comma
    // with nothing behind.
    saveAs(QString());
    EXPECT_TRUE(iniText().contains("Names=A,\r\n")) << "a list without an empty piece grows";
}

TEST_F(Profiles, TheStartupTickFollowsTheListAndAClearedTickChangesNothing) {
    storeIni("[Corvane]\r\nNames=,A,B\r\nDefaultSetup=B\r\n");
    // Set by hand because no profile has been loaded from this file; the dialog selects the entry
    // with this name when it is shown.
    CurrentProfile = QStringLiteral("B");
    save.show();
    // Rows count the blank entry: 0 is blank, 1 is A and 2 is B.
    EXPECT_EQ(save.ProfileNameList->currentRow(), 2);
    EXPECT_EQ(save.ProfileName->text(), QStringLiteral("B"));
    EXPECT_TRUE(save.MakeDefault->isChecked());
    save.ProfileNameList->setCurrentRow(1);
    // Changing the row from code is not a click, so the handler is called here. It copies the name
    // and ticks the box only for the startup profile.
    save.ProfileNameListClick();
    EXPECT_EQ(save.ProfileName->text(), QStringLiteral("A"));
    EXPECT_FALSE(save.MakeDefault->isChecked());
    save.ProfileName->setText(QStringLiteral("B")); // typing leaves the tick alone
    EXPECT_FALSE(save.MakeDefault->isChecked());
    // Saves B, the startup profile, with the box not ticked. DefaultSetup is written only for a
    // ticked box, so it goes on naming B; another profile saved with the tick is what replaces it.
    save.SaveButtonClick();
    EXPECT_TRUE(iniText().contains("DefaultSetup=B\r\n"));
    saveAs(QStringLiteral("A"), false);
    EXPECT_TRUE(iniText().contains("DefaultSetup=B\r\n")) << "never cleared";
    saveAs(QStringLiteral("A"), true);
    EXPECT_TRUE(iniText().contains("DefaultSetup=A\r\n"));
}

TEST_F(Profiles, ADoubleClickSavesUnderTheEntry) {
    storeIni("[Corvane]\r\nNames=,A,B\r\n");
    save.show();
    save.ProfileNameList->setCurrentRow(1);
    // A double click takes the entry's name and saves at once, without the Save button.
    save.ProfileNameListDblClick();
    EXPECT_FALSE(save.isVisible());
    EXPECT_EQ(CurrentProfile, QStringLiteral("A"));
    EXPECT_TRUE(iniText().contains("[A]\r\n"));
}

TEST_F(Profiles, ACommaInTheNameWritesNothing) {
    // A name to recognise: it must survive, as the comma is refused before the current profile
    // changes or the file is made. A comma separates the names in the list, so "a,b" would come
    // back as two.
    CurrentProfile = QStringLiteral("Before");
    saveAs(QStringLiteral("a,b"));
    EXPECT_EQ(boxes.texts(), (std::vector<QString>{Commas}));
    EXPECT_TRUE(save.isVisible()) << "open for another name";
    EXPECT_EQ(CurrentProfile, QStringLiteral("Before"));
    EXPECT_FALSE(QFile::exists(s.iniPath()));
    // The dialog is still open, so the new name is typed straight into it, without showing it
    // again.
    save.ProfileName->setText(QStringLiteral("ab"));
    save.SaveButtonClick();
    EXPECT_FALSE(save.isVisible());
    EXPECT_TRUE(iniText().contains("Names=,ab\r\n"));
}

TEST_F(Profiles, AListThatWouldOutgrowOneReadIsRefused) {
    const QByteArray names = "," + QByteArray(1020, 'n'); // 1021 characters
    storeIni("[Corvane]\r\nNames=" + names + "\r\n");
    // Adding ",xy" would make 1021 + 3 = 1024 characters, one more than a read of the list gives
    // back. The save is refused as a whole: not even the profile's section is written.
    saveAs(QStringLiteral("xy"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("full")));
    EXPECT_TRUE(save.isVisible());
    EXPECT_EQ(iniText(), "[Corvane]\r\nNames=" + names + "\r\n") << "nothing written";
    boxes.clear();
    saveAs(QStringLiteral("x")); // exactly 1023 characters: still read back whole
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(iniText().contains("Names=" + names + ",x\r\n"));
    boxes.clear();
    // The list is now at its limit of 1023, but only a name that has to be added is measured
    // against it.
    saveAs(QStringLiteral("x")); // listed already: the list does not grow
    EXPECT_TRUE(boxes.shown().empty());
}

// Not built on the Profiles fixture, since the dialog has to work in a folder that cannot be
// written.
TEST(ProfileWriteFailure, TheErrorNamesTheFileAndTheDialogStaysOpen) {
    testsupport::TmpfsMount readOnly(QStringLiteral("64k"), true);
    if (!readOnly.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    testsupport::Settings s;
    // Must come after s is made, because a Settings object moves the process into its own folder,
    // where the save would succeed.
    QDir::setCurrent(readOnly.path());
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService scope(&boxes);
    preferences::TSavePreferencesDialog save;
    save.SetLinks(s.links());
    save.show();
    save.ProfileName->setText(QStringLiteral("Kept"));
    save.SaveButtonClick();
    ASSERT_EQ(boxes.texts().size(), 1u);
    // The path of the file comes first, then an empty line, then the system's reason.
    EXPECT_TRUE(boxes.texts()[0].startsWith(
        QStringLiteral("Unable to write to %1/corvane.ini\n\n").arg(readOnly.path())))
        << boxes.texts()[0].toStdString();
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("Read-only file system")));
    EXPECT_TRUE(save.isVisible());
    // The name becomes current before the file is written, and a failed write does not take it
    // back. A name refused for its comma never gets that far.
    EXPECT_EQ(CurrentProfile, QStringLiteral("Kept"));
}

TEST_F(Profiles, TheFileFollowsTheWorkingDirectory) {
    saveAs(QStringLiteral("Here"));
    QTemporaryDir elsewhere;
    // The directory is looked up at each save, so the same dialog now writes to another file. That
    // file starts its own list, without Here.
    QDir::setCurrent(elsewhere.path());
    saveAs(QStringLiteral("There"));
    EXPECT_FALSE(iniText().contains("There"));
    QFile there(elsewhere.filePath(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(there.open(QIODevice::ReadOnly));
    EXPECT_TRUE(there.readAll().contains("Names=,There\r\n"));
}

TEST_F(Profiles, AListedNameWithoutASectionLoadsTheDefaults) {
    storeIni("[Corvane]\r\nNames=,Ghost\r\nDefaultSetup=Ghost\r\n");
    // Moves the settings away from the defaults, so the checks show that a missing section sets
    // them back and does not merely leave them.
    setEverything();
    load.show();
    // Showing the dialog has already selected Ghost, so Load can be pressed without picking a row.
    EXPECT_EQ(load.ProfileNameList->currentRow(), 1);
    load.LoadButtonClick();
    EXPECT_EQ(s.take.GrabFrames, 1);
    EXPECT_EQ(s.loopTimer.Interval(), 1000);
    EXPECT_EQ(s.dialog.GrabHot->ShortCut(), 0);
    EXPECT_EQ(s.dialog.ScratchDrive->Drive(), 'c');
    EXPECT_EQ(s.take.VideoWindowWidth, 160);
}

// Every key with values beyond what its dialog takes, at start-up: each number is held to the
// dialog's range and the log names the key and the value used; booleans and hot keys have no
// range (any number but 0 is true, a text that names no key is none).
TEST_F(Profiles, ValuesBeyondTheirDialogsAreHeldToItsRange) {
    // The upper limits for the video window depend on the screen the test runs on: with 1280
    // pixels available, the widest is 1278.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const int widest = screen.width() - 2; // the video window's frame
    const int tallest = screen.height() - 2;
    using Read = int (*)(testsupport::Settings&);
    // One stored value and what start-up must make of it. The result is an int for all keys:
    // booleans are 0 or 1, and a drive is the code of its letter.
    struct Case {
        const char* key;
        const char* stored;
        Read applied;
        int expected;
        bool held; // a log line names it
    };
    // These lambdas capture nothing and so turn into plain function pointers, which can be
    // compared; the loop uses that to recognise the drive cases.
    const Read grab = [](testsupport::Settings& t) { return t.take.GrabFrames; };
    const Read in = [](testsupport::Settings& t) { return t.take.InTrailDistance; };
    const Read out = [](testsupport::Settings& t) { return t.take.OutTrailDistance; };
    const Read num = [](testsupport::Settings& t) { return t.take.NumTrailDistance; };
    const Read rate = [](testsupport::Settings& t) { return t.take.FramesPerSecond; };
    const Read delay = [](testsupport::Settings& t) { return t.loopTimer.Interval(); };
    const Read width = [](testsupport::Settings& t) { return t.take.VideoWindowWidth; };
    const Read height = [](testsupport::Settings& t) { return t.take.VideoWindowHeight; };
    const Read drive = [](testsupport::Settings& t) {
        return static_cast<int>(t.dialog.ScratchDrive->Drive());
    };
    const Read debug = [](testsupport::Settings& t) { return static_cast<int>(t.take.DebugView); };
    const Read sync = [](testsupport::Settings& t) {
        return static_cast<int>(t.syncStepToGrab.isChecked());
    };
    const Read loop = [](testsupport::Settings& t) { return static_cast<int>(t.take.LoopOn); };
    const Read trailing = [](testsupport::Settings& t) {
        return static_cast<int>(t.trailingNum.isChecked());
    };
    const Read hot = [](testsupport::Settings& t) {
        return static_cast<int>(t.dialog.JumpLiveHot->ShortCut());
    };
    // Numbers exactly on a limit, such as GrabFrames=1000, are used without a log line; those
    // beyond it are held and logged. $7FFFFFFF is 2147483647 and is held to 1000000. Booleans and
    // hot keys are not logged whatever they hold.
    const Case cases[] = {
        {"GrabFrames", "0", grab, 1, true},
        {"GrabFrames", "-7", grab, 1, true},
        {"GrabFrames", "2147483647", grab, 1000, true},
        {"GrabFrames", "1000", grab, 1000, false},
        {"InTrailDistance", "-2147483648", in, 0, true},
        {"InTrailDistance", "1000001", in, 1000000, true},
        {"InTrailDistance", "1000000", in, 1000000, false},
        {"OutTrailDistance", "-1", out, 0, true},
        {"NumTrailDistance", "$7FFFFFFF", num, 1000000, true},
        {"FramesPerSecond", "100000000", rate, 1000000, true},
        {"FramesPerSecond", "0", rate, 1, true},
        {"FramesPerSecond", "-2147483648", rate, 1, true},
        {"FramesPerSecond", "1000000", rate, 1000000, false},
        {"LoopDelay", "-1", delay, 0, true},
        {"LoopDelay", "2147483647", delay, 10000, true},
        {"VideoWindowWidth", "2147483647", width, widest, true},
        {"VideoWindowWidth", "0", width, 16, true},
        {"VideoWindowWidth", "-2147483648", width, 16, true},
        {"VideoWindowHeight", "99999", height, tallest, true},
        {"VideoWindowHeight", "15", height, 16, true},
        {"ScratchDrive", "q", drive, 'c', true},
        {"ScratchDrive", "\xc3\xa4", drive, 'c', true},
        {"DebugView", "-2147483648", debug, 1, false},
        {"SyncStepToGrab", "2", sync, 1, false},
        {"LoopOn", "99", loop, 1, false},
        {"NumTrailing", "-1", trailing, 1, false},
        {"JumpLiveHotKey", "Ctrl+Alt+Shift+F99", hot, 0, false},
        {"JumpLiveHotKey", "\x7f", hot, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        // A new object for each case gives it its own folder, defaults and empty log.
        testsupport::Settings t;
        QFile f(t.iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Corvane]\r\nDefaultSetup=P\r\n[P]\r\n") + c.key + "=" + c.stored +
                "\r\n");
        // f lives to the end of the loop body, so it is closed here to have the text on disk
        // before start-up reads it.
        f.close();
        // Start-up is used and not the Load dialog because only start-up reads SyncStepToGrab.
        preferences::LoadStartupProfile(t.links());
        EXPECT_EQ(c.applied(t), c.expected);
        if (c.held) {
            // Exactly one line: the keys missing from this short section take their defaults
            // without being logged.
            ASSERT_EQ(t.logged.size(), 1u);
            const QString line = t.logged[0];
            // The space before and the = after make sure that the whole key is matched and not the
            // end of a longer one.
            EXPECT_TRUE(line.contains(QStringLiteral(" %1=").arg(QString::fromUtf8(c.key))))
                << line.toStdString();
            // A drive is logged as its letter, so the code 99 has to be turned back into c; the
            // others are logged as numbers.
            const QString used = c.applied == drive ? QString(QLatin1Char(static_cast<char>(c.expected)))
                                                    : QString::number(c.expected);
            EXPECT_TRUE(line.endsWith(QStringLiteral("; %1 is used.").arg(used)))
                << line.toStdString();
        } else {
            // The text after << is evaluated only when the check fails, and then the log has a
            // first line to show.
            EXPECT_TRUE(t.logged.empty()) << t.logged.front().toStdString();
        }
    }
}
