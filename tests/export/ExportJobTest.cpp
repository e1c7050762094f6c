// What an export makes of the animator's choices, and what it leaves on the disk when it is
// cancelled, refused or runs out of room.

#include "ExportSupport.h"

#include "export/ExportError.h"
#include "export/ExportJob.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace exporttest;
using exporter::Choices;
using exporter::ExportError;
using exporter::ExportJob;
using exporter::Plan;
using exporter::Replace;
using exporter::Target;
using exporter::TakeFacts;
using exporter::Timing;
using Kind = ExportError::Kind;

Choices choicesFor(Target target) {
    Choices c;
    c.target = target;
    return c;
}

// The kind of ExportError that an action throws, or nullopt when it throws none.
template <typename Action> std::optional<Kind> refusal(Action&& action, QString* text = nullptr) {
    // Only ExportError is caught; another exception passes through and fails the test. The text is
    // filled only when an ExportError was thrown.
    try {
        action();
    } catch (const ExportError& e) {
        if (text) {
            *text = e.text();
        }
        return e.kind();
    }
    return std::nullopt;
}

TEST(ExportPlan, SizesKeepTheAspectAndAreEvenWhereTheCodecNeedsIt) {
    struct Case {
        const char* name;
        QSize take;
        Target target;
        QSize box;
        QSize expected;
        bool crop;
    };
    // A 0 in the box leaves that side free. A width of 101 gives a height of 101 * 120 / 160 =
    // 75.75, so 76; H.264 then takes the width down to 100, while PNG keeps 101. The crop flag is
    // set only where the take's own size loses an odd row or column, not where the picture is
    // scaled.
    const Case cases[] = {
        {"the take's own size", {160, 120}, Target::Mp4, {0, 0}, {160, 120}, false},
        {"an odd take cut to even for H.264", {161, 121}, Target::Mp4, {0, 0}, {160, 120}, true},
        {"an odd take kept whole as PNG", {161, 121}, Target::PngSequence, {0, 0}, {161, 121}, false},
        {"a width, the height following", {160, 120}, Target::Mp4, {101, 0}, {100, 76}, false},
        {"the same width as PNG stays odd", {160, 120}, Target::PngSequence, {101, 0}, {101, 76}, false},
        {"a height, the width following", {160, 120}, Target::WebM, {0, 60}, {80, 60}, false},
        {"a square box fits the wider side", {160, 120}, Target::Master, {80, 80}, {80, 60}, false},
        {"scaled up", {160, 120}, Target::Gif, {320, 0}, {320, 240}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices = choicesFor(c.target);
        choices.width = c.box.width();
        choices.height = c.box.height();
        const Plan plan = exporter::makePlan({12, c.take.width(), c.take.height(), 15}, choices);
        EXPECT_EQ(QSize(plan.settings.width, plan.settings.height), c.expected);
        EXPECT_EQ(plan.crop, c.crop);
    }
}

TEST(ExportPlan, TimingGivesTheVideoRateAndTheCopiesOfEachFrame) {
    const TakeFacts take{12, 160, 120, 15};
    struct Case {
        const char* name;
        Timing timing;
        int rate;
        int hold;
        int videoRate;
        int videoFrames;
    };
    // A rate of 0 means the take's own 15 with PlayAt and 24 with Hold. The hold multiplies frames
    // only with Hold: 12 frames on twos make 24, on threes 36, while PlayAt leaves 12 in spite of
    // the hold of 3.
    const Case cases[] = {
        {"the take's own rate", Timing::PlayAt, 0, 3, 15, 12},
        {"played at 12", Timing::PlayAt, 12, 3, 12, 12},
        {"on twos at film rate", Timing::Hold, 0, 2, 24, 24},
        {"on threes at 30", Timing::Hold, 30, 3, 30, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        choices.timing = c.timing;
        choices.rate = c.rate;
        choices.hold = c.hold;
        const Plan plan = exporter::makePlan(take, choices);
        EXPECT_EQ(plan.settings.rate, c.videoRate);
        EXPECT_EQ(plan.videoFrames(), c.videoFrames);
    }
}

TEST(ExportPlan, RefusesChoicesThatMakeNoVideo) {
    const TakeFacts take{12, 160, 120, 15};
    struct Case {
        const char* name;
        void (*change)(Choices&);
    };
    // Each row starts from the default choices and spoils one thing. Frames count from 0, so last
    // = 12 is one past the end of a take of 12.
    const Case cases[] = {
        {"a range ending before it starts", [](Choices& c) { c.first = 5, c.last = 4; }},
        {"a range past the take", [](Choices& c) { c.first = 5, c.last = 12; }},
        {"a hold of 0", [](Choices& c) { c.timing = Timing::Hold, c.hold = 0; }},
        {"a negative rate", [](Choices& c) { c.rate = -1; }},
        {"a rate past 240", [](Choices& c) { c.rate = 241; }},
        {"a quality past the worst", [](Choices& c) { c.quality = encoder::WorstQuality + 1; }},
        {"a size of one pixel", [](Choices& c) { c.width = 1, c.height = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        c.change(choices);
        EXPECT_EQ(refusal([&] { exporter::makePlan(take, choices); }), Kind::BadChoice);
    }
    // With no frames there is nothing to export, so even the default choices are refused.
    EXPECT_EQ(refusal([&] { exporter::makePlan({0, 160, 120, 15}, Choices{}); }), Kind::BadChoice);
}

class ExportOfTake : public ::testing::Test {
protected:
    void SetUp() override {
        take = dir.filePath(QStringLiteral("take.avi"));
        writeTake(take, SceneFormat::Rgb24, 10);
    }
    QString out(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QString take;
};

TEST_F(ExportOfTake, ARangeGivesExactlyItsFrames) {
    Choices choices = choicesFor(Target::Master);
    // Both ends are included: 3 to 7 is 5 frames, so the video's pictures 0 and 4 are the take's 3
    // and 7.
    choices.first = 3;
    choices.last = 7;
    ExportJob job(take, out("range.mkv"), choices);
    runToEnd(job);
    const Probe p = probe(job.destination());
    EXPECT_EQ(p.frames, 5);
    const QSize size(160, 120);
    // Infinity means that no pixel differs. This holds because the take is stored as Rgb24 and the
    // master loses nothing; a lossy target would need a threshold.
    EXPECT_EQ(psnr(ffmpegPicture(job.destination(), 0, size), ownDecode(take, 3)),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(psnr(ffmpegPicture(job.destination(), 4, size), ownDecode(take, 7)),
              std::numeric_limits<double>::infinity());
}

TEST_F(ExportOfTake, AnOddHeightIsCutNotScaledForH264) {
    const QString odd = out("odd.avi");
    writeTake(odd, SceneFormat::Rgb24, 3, {160, 121});
    ExportJob job(odd, out("odd.mp4"), choicesFor(Target::Mp4));
    runToEnd(job);
    const Probe p = probe(job.destination());
    EXPECT_EQ(QSize(p.width, p.height), QSize(160, 120));
    // The picture to expect is the top 120 rows as they are, with the last row gone. H.264 is
    // lossy, so the two are compared by a threshold.
    const QImage cut = ownDecode(odd, 0).copy(0, 0, 160, 120);
    EXPECT_GE(psnr(ffmpegPicture(job.destination(), 0, {160, 120}), cut), 32);
}

TEST_F(ExportOfTake, ScaledToAWidthKeepsTheAspect) {
    Choices choices = choicesFor(Target::WebM);
    // 81 * 120 / 160 = 60.75 rounds to 61, and both sides then go down to even numbers: 80 by 60.
    choices.width = 81;
    ExportJob job(take, out("small.webm"), choices);
    runToEnd(job);
    const Probe p = probe(job.destination());
    EXPECT_EQ(QSize(p.width, p.height), QSize(80, 60));
    EXPECT_EQ(p.frames, 10);
}

TEST_F(ExportOfTake, CancelAtAnyPointLeavesNothingBehind) {
    for (Target target : {Target::Mp4, Target::Gif, Target::PngSequence}) {
        // A job built just to learn the number of steps for this target. It is gone at the end of
        // the statement, and though dropped unstarted it must not leave a file either, or the
        // folder check below fails.
        const int total = ExportJob(take, out("probe"), choicesFor(target)).totalSteps();
        for (int at : {0, 1, total / 2, total - 1}) {
            SCOPED_TRACE(exporter::describe(target).toStdString() + " after " + std::to_string(at));
            {
                const QString name = out("cancelled.") + exporter::extensionOf(target);
                ExportJob job(take, name, choicesFor(target));
                for (int i = 0; i < at; ++i) {
                    job.step();
                }
                job.cancel();
                EXPECT_TRUE(job.finished());
                job.step(); // nothing more happens
            }
            EXPECT_EQ(entriesOf(dir.path()), "take.avi");
        }
    }
}

TEST_F(ExportOfTake, AJobLetGoOfUnfinishedLeavesNothingBehind) {
    {
        // No cancel() here: the destructor alone has to remove what the first step began.
        ExportJob job(take, out("dropped.mp4"), choicesFor(Target::Mp4));
        job.step();
    }
    EXPECT_EQ(entriesOf(dir.path()), "take.avi");
}

TEST_F(ExportOfTake, AnExistingNameIsReplacedOnlyWhenAsked) {
    const QString name = out("taken.mp4");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    // The refusal comes from the constructor, before a step is taken, so the 4 bytes of the old
    // file are untouched.
    EXPECT_EQ(refusal([&] { ExportJob job(take, name, choicesFor(Target::Mp4)); }), Kind::Exists);
    EXPECT_EQ(QFile(name).size(), 4);

    ExportJob job(take, name, choicesFor(Target::Mp4), Replace::Yes);
    runToEnd(job);
    EXPECT_EQ(probe(name).frames, 10);
    EXPECT_EQ(entriesOf(dir.path()), "take.avi taken.mp4");
}

TEST_F(ExportOfTake, AFolderOfPicturesIsNeverReplaced) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shots")));
    for (Replace replace : {Replace::No, Replace::Yes}) {
        // For pictures, shots.png names the folder shots, which is there already. Replace::Yes
        // gives Exists all the same, unlike for a single movie file.
        EXPECT_EQ(refusal([&] { ExportJob job(take, out("shots.png"), choicesFor(Target::PngSequence), replace); }),
                  Kind::Exists);
    }
}

TEST_F(ExportOfTake, ASequenceIsAFolderOfNumberedPictures) {
    Choices choices = choicesFor(Target::JpegSequence);
    choices.first = 0;
    choices.last = 2;
    ExportJob job(take, out("walk.jpg"), choices);
    runToEnd(job);
    // The extension is dropped to name the folder, and the pictures take its name. They are
    // numbered from 1, so take frames 0 to 2 become 0001 to 0003.
    EXPECT_EQ(job.destination(), out("walk"));
    EXPECT_EQ(entriesOf(job.destination()),
              "walk-0001.jpg walk-0002.jpg walk-0003.jpg");
}

TEST_F(ExportOfTake, AMissingOrDamagedTakeIsRefusedByName) {
    QString text;
    EXPECT_EQ(refusal([&] { ExportJob job(out("none.avi"), out("a.mp4"), Choices{}); }, &text),
              Kind::MissingTake);
    EXPECT_TRUE(text.contains(QLatin1String("none.avi"))) << text.toStdString();

    const QString damaged = out("damaged.avi");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 letters x have no RIFF header, so the file exists but cannot be read as a movie.
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_EQ(refusal([&] { ExportJob job(damaged, out("a.mp4"), Choices{}); }), Kind::DamagedTake);
    // The take is good here; only the folder for the result is missing, which counts as a failed
    // write.
    EXPECT_EQ(refusal([&] { ExportJob job(take, out("nowhere/a.mp4"), Choices{}); }), Kind::WriteFailed);
}

TEST_F(ExportOfTake, AFullDiskGivesItsMessageAndNoPartialFile) {
    testsupport::TmpfsMount small(QStringLiteral("64k"));
    if (!small.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // The take lies in the ordinary folder and only the result goes to the 64 KiB mount. A raw
    // frame is 1280 * 720 * 3 = 2764800 bytes, some 42 times the mount; a smaller take might fit
    // once encoded, and the disk would not fill.
    const QString big = out("big.avi");
    writeTake(big, SceneFormat::Rgb24, 4, {1280, 720});
    for (Target target : {Target::Master, Target::PngSequence}) {
        SCOPED_TRACE(exporter::describe(target).toStdString());
        QString text;
        // Building and running the job are both inside the action, so a full disk is caught at
        // either point. The exception destroys the job before refusal() returns, so the folder is
        // looked at after its cleanup.
        const auto kind = refusal(
            [&] {
                ExportJob job(big, small.path() + QStringLiteral("/full.") + exporter::extensionOf(target),
                              choicesFor(target));
                runToEnd(job);
            },
            &text);
        EXPECT_EQ(kind, Kind::WriteFailed);
        EXPECT_TRUE(text.startsWith(QLatin1String("The disk is full"))) << text.toStdString();
        EXPECT_EQ(entriesOf(small.path()), "");
    }
}

TEST_F(ExportOfTake, AReadOnlyFolderGivesItsMessage) {
    // A read-only mount is needed rather than permission bits: mounting needs root, and root
    // passes the permission bits of a folder.
    testsupport::TmpfsMount readOnly(QStringLiteral("1m"), true);
    if (!readOnly.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    for (Target target : {Target::Mp4, Target::PngSequence}) {
        QString text;
        const auto kind = refusal(
            [&] {
                // No step is taken: the constructor itself has to find out that the folder cannot
                // be written.
                ExportJob job(take, readOnly.path() + QStringLiteral("/out.") + exporter::extensionOf(target),
                              choicesFor(target));
            },
            &text);
        EXPECT_EQ(kind, Kind::WriteFailed);
        EXPECT_TRUE(text.startsWith(QLatin1String("The folder may not be written"))) << text.toStdString();
    }
}

} // namespace
