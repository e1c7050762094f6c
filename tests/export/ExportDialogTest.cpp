// File > Export's dialog: an export with the bar counting its frames, the same movie as the
// command line makes of the same choices, Cancel, a name that is taken, and the choices kept
// for the next export and in a profile.

#include "ExportSupport.h"

#include "export/ExportDialog.h"
#include "platform/profile/IniFile.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/winui/MessageBox.h"
#include "support/ExternalTool.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace exporttest;
using exporter::ExportDialog;
using exporter::ExportSettings;
using exporter::Target;
using exporter::Timing;

// The hash of a movie's video packets as they are stored: equal for identical streams.
QString streamHash(const QString& file) {
    // The copy codec hands the packets on undecoded and 0:v leaves out the other streams, so the
    // md5 does not depend on the container's own bytes. -nostdin keeps ffmpeg from reading the
    // test's input.
    const auto r = testsupport::runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
         file, QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-c"), QStringLiteral("copy"),
         QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    // A failed run gives an empty string, and two failures would compare equal, so a caller has to
    // check for one that is not empty.
    return r.exitCode == 0 ? r.out.trimmed() : QString();
}

class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        take = dir.filePath(QStringLiteral("take.avi"));
        writeTake(take, SceneFormat::Mjpg, 12);
    }
    QString in(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // Exporting goes on in the event loop, which qWaitFor keeps running. True means only that the
    // export has ended, by success or otherwise, so the callers look at the result themselves.
    bool waitForEnd(ExportDialog& dialog) {
        return QTest::qWaitFor([&] { return !dialog.Exporting(); }, 60000);
    }

    QTemporaryDir dir;
    QString take;
    vcl::FileDialogRecorder files;
    // Declared after the recorder it points to, so it is destroyed first; the message box pair
    // below has the same order.
    vcl::ScopedFileDialogService filesScope{&files};
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxesScope{&boxes};
};

TEST_F(ExportDialogTest, ExportsWithTheBarCountingFramesAndMatchesTheCommandLine) {
    ExportSettings settings;
    settings.target = Target::Mp4;
    settings.inToOut = true;
    settings.width = 80;
    settings.timing = Timing::Hold;
    settings.rate = 24;
    settings.hold = 2;
    ExportDialog dialog(settings);
    // In and Out count from 0 with both included: 2 to 9 is 8 frames, and a hold of 2 makes 16
    // video frames of them. The command line counts from 1, so the same range is 3:10 there.
    dialog.SetTake(take, std::pair(2, 9));
    dialog.show();
    QSignalSpy bar(dialog.Progress, &QProgressBar::valueChanged);
    // The answer has to wait in the queue before ExportClick(), which asks for the file name while
    // it runs.
    files.queueAnswer(in("dialog.mp4"));
    dialog.ExportClick();
    EXPECT_TRUE(dialog.Exporting()) << "the export runs from the event loop";
    ASSERT_TRUE(waitForEnd(dialog));

    QList<int> seen;
    for (const QList<QVariant>& change : bar) {
        seen.append(change.front().toInt());
    }
    // The bar counts the 8 frames of the take and not the 16 copies in the video. Comparing the
    // whole list catches a skipped or repeated step as well as a wrong end.
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(dialog.Status->text().startsWith(QLatin1String("Exported 16 video frames")))
        << dialog.Status->text().toStdString();
    const Probe p = probe(in("dialog.mp4"));
    EXPECT_EQ(p.frames, 16);
    EXPECT_EQ(QSize(p.width, p.height), QSize(80, 60));

    const auto cli = testsupport::runTool(
        QStringLiteral(KADRINO_PROGRAM),
        {QStringLiteral("--export"), take, in("cli.mp4"), QStringLiteral("--range"), QStringLiteral("3:10"),
         QStringLiteral("--hold"), QStringLiteral("2"), QStringLiteral("--fps"), QStringLiteral("24"),
         QStringLiteral("--size"), QStringLiteral("80")});
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    EXPECT_FALSE(streamHash(in("dialog.mp4")).isEmpty());
    // Equal packets also need the choices that neither side spells out, such as the quality, to
    // have the same defaults in both.
    EXPECT_EQ(streamHash(in("dialog.mp4")), streamHash(in("cli.mp4")));
}

TEST_F(ExportDialogTest, CancelStopsWithinAFrameAndLeavesNothing) {
    ExportSettings settings;
    settings.target = Target::WebM;
    ExportDialog dialog(settings);
    dialog.SetTake(take, std::nullopt);
    dialog.show();
    files.queueAnswer(in("cancelled.webm"));
    dialog.ExportClick();
    // Three of the 12 frames have to be done first, so that Cancel meets an export well under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Progress->value() >= 3; }, 60000));
    dialog.CancelClick();
    // Asked without a wait: the export has to be over, and its files gone, when CancelClick()
    // returns. The dialog is still alive, so its destructor cannot be what tidied up.
    EXPECT_FALSE(dialog.Exporting());
    EXPECT_EQ(dialog.Status->text(), QStringLiteral("Cancelled; nothing was exported."));
    EXPECT_EQ(entriesOf(dir.path()), "take.avi");
}

TEST_F(ExportDialogTest, ATakenNameIsReplacedOnlyAfterYes) {
    QFile taken(in("taken.gif"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();
    ExportSettings settings;
    settings.target = Target::Gif;
    ExportDialog dialog(settings);
    dialog.SetTake(take, std::nullopt);
    dialog.show();

    files.queueAnswer(in("taken.gif"));
    // With No the click ends without an export, and the 4 bytes of "mine" stay.
    boxes.queueAnswer(win::IDNO);
    dialog.ExportClick();
    EXPECT_FALSE(dialog.Exporting());
    EXPECT_EQ(boxes.texts(), std::vector<QString>{QStringLiteral("\"%1\" exists already. Replace it?").arg(in("taken.gif"))});
    EXPECT_EQ(QFile(in("taken.gif")).size(), 4);

    files.queueAnswer(in("taken.gif"));
    boxes.queueAnswer(win::IDYES);
    dialog.ExportClick();
    ASSERT_TRUE(waitForEnd(dialog));
    EXPECT_EQ(probe(in("taken.gif")).frames, 12);
}

TEST_F(ExportDialogTest, TheChoicesAreKeptForTheNextExportAndInAProfile) {
    // The dialog writes the choices back into the settings it was constructed with, so they have
    // to outlive it. The block closes the first dialog before they are compared.
    ExportSettings settings;
    {
        ExportDialog dialog(settings);
        dialog.SetTake(take, std::pair(1, 4));
        dialog.show();
        dialog.TargetBox->setCurrentIndex(4); // PNG pictures
        dialog.InToOut->setChecked(true);
        dialog.Scaled->setChecked(true);
        dialog.ScaledWidth->setValue(320);
        dialog.HoldEach->setChecked(true);
        dialog.HoldFrames->setValue(3);
        dialog.HoldRate->setValue(25);
        // Closing without an export has to keep the choices too.
        dialog.reject();
    }
    ExportSettings expected;
    expected.target = Target::PngSequence;
    expected.inToOut = true;
    expected.width = 320;
    expected.timing = Timing::Hold;
    expected.rate = 25;
    expected.hold = 3;
    EXPECT_EQ(settings, expected);

    ExportDialog again(settings);
    again.SetTake(take, std::pair(1, 4));
    again.show();
    EXPECT_EQ(again.TargetBox->currentIndex(), 4);
    EXPECT_TRUE(again.InToOut->isChecked());
    EXPECT_EQ(again.ScaledWidth->value(), 320);
    EXPECT_TRUE(again.HoldEach->isChecked());
    EXPECT_EQ(again.HoldFrames->value(), 3);
    EXPECT_EQ(again.HoldRate->value(), 25);
    // Without In and Out the whole take is offered.
    again.hide();
    again.SetTake(take, std::nullopt);
    again.show();
    EXPECT_TRUE(again.WholeTake->isChecked());
    EXPECT_FALSE(again.InToOut->isEnabled());

    const QString iniPath = in("corvane.ini");
    profile::TIniFile ini(iniPath);
    // The stored choice is still In to Out, although the dialog now shows the whole take for want
    // of a range; the ExportInToOut=1 below depends on that.
    exporter::SaveExportSettings(ini, QStringLiteral("Scene"), settings);
    // A second TIniFile reads the path while the first is still open, so the values have to be in
    // the file already.
    EXPECT_EQ(exporter::ReadExportSettings(profile::TIniFile(iniPath), QStringLiteral("Scene")), settings);
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Opened without the Text flag, the file shows its real line ends. The key names, their order
    // and the written forms are fixed here: the target as a word, Timing::Hold as 1 and the
    // untouched quality as 23.
    EXPECT_EQ(file.readAll(), QByteArray("[Scene]\r\n"
                                         "ExportTarget=png\r\n"
                                         "ExportInToOut=1\r\n"
                                         "ExportWidth=320\r\n"
                                         "ExportTiming=1\r\n"
                                         "ExportRate=25\r\n"
                                         "ExportHold=3\r\n"
                                         "ExportQuality=23\r\n"
                                         "ExportOriginals=0\r\n"));
    // A profile from before the export, or with values that are no values, gives the defaults.
    EXPECT_EQ(exporter::ReadExportSettings(profile::TIniFile(in("none.ini")), QStringLiteral("Scene")),
              ExportSettings{});
}

// The originals are offered only where they match the movie's frames, off until chosen; the
// choice stays, also through a movie that has none, and in a profile.
TEST_F(ExportDialogTest, OffersTheOriginalsOnlyWhereTheyMatchTheMovieAndKeepsTheChoice) {
    ExportSettings settings;
    ExportDialog dialog(settings);
    dialog.SetTake(take, std::nullopt);
    dialog.show();
    EXPECT_FALSE(dialog.FromOriginals->isEnabled());
    EXPECT_TRUE(dialog.OriginalsNote->text().contains(QLatin1String("no folder")))
        << dialog.OriginalsNote->text().toStdString();
    dialog.hide();

    const QString originals = writeOriginals(take, 12, {320, 240});
    // The folder beside the movie has changed, so the take is given to the dialog again; the
    // stages below do the same after a change on the disk.
    dialog.SetTake(take, std::nullopt);
    dialog.show();
    ASSERT_TRUE(dialog.FromOriginals->isEnabled());
    EXPECT_FALSE(dialog.FromOriginals->isChecked());
    EXPECT_TRUE(dialog.OriginalsNote->text().contains(QLatin1String("RAW files are not decoded")));
    dialog.FromOriginals->setChecked(true);
    files.queueAnswer(in("full.mp4"));
    dialog.ExportClick();
    ASSERT_TRUE(waitForEnd(dialog));
    const Probe p = probe(in("full.mp4"));
    EXPECT_EQ(p.frames, 12);
    EXPECT_EQ(QSize(p.width, p.height), QSize(320, 240));
    // The export itself stores the choice; the dialog has not been closed yet.
    EXPECT_TRUE(settings.fromOriginals);
    dialog.hide();

    // A frame without its original: offered disabled with the reason, and the choice kept.
    ASSERT_TRUE(QFile::remove(originalOf(originals, 7)));
    dialog.SetTake(take, std::nullopt);
    dialog.show();
    EXPECT_FALSE(dialog.FromOriginals->isEnabled());
    EXPECT_FALSE(dialog.FromOriginals->isChecked());
    // The choice in force and the stored one part here: CurrentChoices() says false because the
    // originals cannot be used, while settings.fromOriginals stays true through reject().
    EXPECT_FALSE(dialog.CurrentChoices().fromOriginals);
    EXPECT_TRUE(
        dialog.OriginalsNote->text().startsWith(QLatin1String("Frame 7 has no JPEG original")))
        << dialog.OriginalsNote->text().toStdString();
    dialog.reject();
    EXPECT_TRUE(settings.fromOriginals);

    // The working movie of a take that runs: its originals are named by their grabs until Done.
    ASSERT_TRUE(QFile::copy(originalOf(originals, 6), originalOf(originals, 7)));
    dialog.SetTake(take, std::nullopt, ExportDialog::TakeRuns::WithOriginals);
    dialog.show();
    EXPECT_FALSE(dialog.FromOriginals->isEnabled());
    EXPECT_TRUE(dialog.OriginalsNote->text().contains(QLatin1String("at Done")));
    dialog.hide();
    // A take that keeps none says so, whatever lies beside its movie.
    dialog.SetTake(take, std::nullopt, ExportDialog::TakeRuns::WithoutOriginals);
    dialog.show();
    EXPECT_FALSE(dialog.FromOriginals->isEnabled());
    EXPECT_FALSE(dialog.FromOriginals->isChecked());
    EXPECT_TRUE(dialog.OriginalsNote->text().contains(QLatin1String("keeps no originals")));
    dialog.hide();
    // Given as a take that no longer runs, the movie has its full set, and the stored choice ticks
    // the box again without a click.
    dialog.SetTake(take, std::nullopt);
    dialog.show();
    EXPECT_TRUE(dialog.FromOriginals->isEnabled());
    EXPECT_TRUE(dialog.FromOriginals->isChecked());
    dialog.reject();

    const QString iniPath = in("corvane.ini");
    profile::TIniFile ini(iniPath);
    exporter::SaveExportSettings(ini, QStringLiteral("Scene"), settings);
    EXPECT_TRUE(exporter::ReadExportSettings(profile::TIniFile(iniPath), QStringLiteral("Scene"))
                    .fromOriginals);
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("ExportQuality=23\r\nExportOriginals=1\r\n"));
}

} // namespace
