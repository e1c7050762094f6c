// The built program's export from the command line: what it writes, and the exit code and
// message for each way it can go wrong.

#include "ExportSupport.h"

#include "export/ExportCommand.h"
#include "support/ExternalTool.h"
#include "support/OdmlMovie.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using namespace exporttest;

// Run where a window could not open: the X platform asked for, and no display to reach.
testsupport::ToolResult kadrino(const QStringList& arguments) {
    QProcess p;
    // setProcessEnvironment() replaces the whole environment, so this starts from the inherited
    // one and changes only the display settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KADRINO_PROGRAM), arguments);
    p.waitForFinished(60000);
    testsupport::ToolResult r;
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is reported as
    // -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        take = dir.filePath(QStringLiteral("take.avi"));
        writeTake(take, SceneFormat::Mjpg, 8);
    }
    QString in(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QString take;
};

TEST_F(ExportCommand, ExportsWithTheChoicesItIsGiven) {
    // 2:5 counts frames from 1 with both ends in, which is 4 frames; held for 3 each they make 12
    // video frames, and 12 at 30 a second last 0.4 s. Only the width of 80 is given, and the
    // height follows from the take's shape as 60.
    const auto r = kadrino({QStringLiteral("--export"), take, in("out.mp4"), QStringLiteral("--hold"),
                            QStringLiteral("3"), QStringLiteral("--fps"), QStringLiteral("30"),
                            QStringLiteral("--range"), QStringLiteral("2:5"), QStringLiteral("--size"),
                            QStringLiteral("80"), QStringLiteral("--quality"), QStringLiteral("30")});
    ASSERT_EQ(r.exitCode, exporter::ExitDone) << r.err.toStdString();
    const Probe p = probe(in("out.mp4"));
    EXPECT_EQ(p.frames, 12);
    EXPECT_NEAR(p.duration, 0.4, 0.001);
    EXPECT_EQ(QSize(p.width, p.height), QSize(80, 60));
    // Not a terminal: no progress line, one line saying what was done.
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("kadrino: exported 12 frames to %1").arg(in("out.mp4")));
}

TEST_F(ExportCommand, SaysWhatWentWrongInItsExitCode) {
    QFile damaged(in("damaged.avi"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The length is passed because the header holds zero bytes: without it the write would stop
    // after the first five. The 16 bytes end at the LIST mark, so the file starts like an AVI and
    // has nothing in it.
    damaged.write("RIFF\x10\0\0\0AVI LIST", 16);
    damaged.close();
    QFile taken(in("taken.mp4"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();

    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* message; // a piece of what it says
    };
    // Each row goes wrong in one way while the rest of its arguments hold good, so the exit code
    // can be tied to that one thing. The range 5:9 ends one past the 8 frames that SetUp() writes.
    const Case cases[] = {
        {"a missing take", {in("none.avi"), in("a.mp4")}, exporter::ExitMissingTake, "There is no take"},
        {"a damaged take", {in("damaged.avi"), in("a.mp4")}, exporter::ExitDamagedTake,
         "is not a movie Kadrino can read"},
        {"an unknown target", {take, in("a.mov")}, exporter::ExitUnknownTarget, "names no format"},
        {"no target", {take}, exporter::ExitUsage, "one file to export to"},
        {"a size that is no size", {take, in("a.mp4"), QStringLiteral("--size"), QStringLiteral("big")},
         exporter::ExitUsage, "--size takes"},
        {"a range past the take", {take, in("a.mp4"), QStringLiteral("--range"), QStringLiteral("5:9")},
         exporter::ExitUsage, "are not in the take"},
        {"a hold of nothing", {take, in("a.mp4"), QStringLiteral("--hold"), QStringLiteral("0")},
         exporter::ExitUsage, "held for 1 to"},
        {"a name that is taken", {take, in("taken.mp4")}, exporter::ExitExists, "exists already"},
        {"a folder that is not there", {take, in("none/a.mp4")}, exporter::ExitCannotWrite,
         "There is no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = kadrino(QStringList{QStringLiteral("--export")} + c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.startsWith(QLatin1String("kadrino: ")) && r.err.contains(QLatin1String(c.message)))
            << r.err.toStdString();
    }
    // After nine refusals the folder holds just what the test put there: no a.mp4, no half-written
    // file and no folder made for none/a.mp4.
    EXPECT_EQ(entriesOf(dir.path()), "damaged.avi take.avi taken.mp4");
    EXPECT_EQ(QFile(in("taken.mp4")).size(), 0);
}

TEST_F(ExportCommand, ReplacesAFileOnlyWithReplace) {
    QFile taken(in("taken.gif"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const auto r = kadrino({QStringLiteral("--export"), take, in("taken.gif"), QStringLiteral("--replace")});
    EXPECT_EQ(r.exitCode, exporter::ExitDone) << r.err.toStdString();
    EXPECT_EQ(probe(in("taken.gif")).frames, 8);
}

TEST_F(ExportCommand, TakesEachFrameFromItsOriginalWithOriginals) {
    // The originals get a size of their own, so an export of 480 by 360 shows that its pictures
    // came from them and not from the movie.
    const QString originals = writeOriginals(take, 8, {480, 360});
    const auto r =
        kadrino({QStringLiteral("--export"), take, in("full.mkv"), QStringLiteral("--originals")});
    ASSERT_EQ(r.exitCode, exporter::ExitDone) << r.err.toStdString();
    const Probe p = probe(in("full.mkv"));
    EXPECT_EQ(p.frames, 8);
    EXPECT_EQ(QSize(p.width, p.height), QSize(480, 360));
    // Index 7 in the video and original number 8 are the same frame: the video's pictures count
    // from 0, the originals from 1.
    EXPECT_GT(psnr(ffmpegPicture(in("full.mkv"), 7, {480, 360}),
                   ffmpegPicture(originalOf(originals, 8), 0, {480, 360})),
              35);

    // One missing original refuses the whole export; the movie's own frame is not put in its
    // place.
    ASSERT_TRUE(QFile::remove(originalOf(originals, 5)));
    const auto refused = kadrino(
        {QStringLiteral("--export"), take, in("refused.mkv"), QStringLiteral("--originals")});
    EXPECT_EQ(refused.exitCode, exporter::ExitBadOriginals);
    EXPECT_TRUE(refused.err.startsWith(QLatin1String("kadrino: Frame 5 has no JPEG original")))
        << refused.err.toStdString();
    // "take originals" is one folder with a space in its name. No refused.mkv may appear here.
    EXPECT_EQ(entriesOf(dir.path()), "full.mkv take originals take.avi");
}

TEST(ExportCommandLine, HelpAndVersionNeedNoDisplay) {
    const auto help = kadrino({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QLatin1String("--export <TAKE>"))) << help.out.toStdString();
    const auto version = kadrino({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QLatin1String("Kadrino "))) << version.out.toStdString();
    // Neither file exists, yet the message has to name the unknown option and not the missing
    // take.
    const auto unknown = kadrino({QStringLiteral("--export"), QStringLiteral("a.avi"), QStringLiteral("b.mp4"),
                                  QStringLiteral("--bogus")});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(QLatin1String("bogus"))) << unknown.err.toStdString();
}

} // namespace

TEST(ExportCommandOpenDml, ExportsEveryFrameOfAMoviePastFourGib) {
    constexpr QSize Size(16, 16);
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("long.avi"));
    const QString out = dir.filePath(QStringLiteral("out.mp4"));
    const std::vector<QByteArray> frames = testsupport::flatFrames(Size, 40);
    // The pictures are tiny, 16 by 16, so they cannot carry the file past 4 GiB themselves; that
    // is left to the 900 << 20 = 943718400 bytes asked for here.
    const auto movie =
        testsupport::writeOdmlMovie(take, {Size, 5, std::int64_t{900} << 20}, frames);
    // The premise of the test: the last chunk has to start beyond 1 << 32 = 4294967296, or an
    // export whose offsets are cut to 32 bits would pass as well.
    ASSERT_GT(movie.chunks.back(), std::int64_t{1} << 32);
    const auto r = kadrino({QStringLiteral("--export"), take, out});
    ASSERT_EQ(r.exitCode, exporter::ExitDone) << r.err.toStdString();
    EXPECT_EQ(probe(out).frames, 40);
    // Index 39 is the last frame, whose chunk was checked to lie past 4 GiB; the frame count alone
    // would not show a wrong picture there.
    for (const int i : {0, 5, 39}) {
        EXPECT_GE(psnr(ffmpegPicture(out, i, Size),
                       testsupport::odmlPicture(frames[static_cast<std::size_t>(i)], Size)),
                  30)
            << "frame " << i;
    }
}
