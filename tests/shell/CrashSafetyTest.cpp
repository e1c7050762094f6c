// The program killed at every write of a grab in turn: the next Start keeps the unfinished
// movie, which then holds every frame grabbed before the killed grab. Killed right after a
// completed grab, the movie on disk is valid as it stands.

#include "platform/win/LittleEndian.h"
#include "support/ExternalTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct DriverRun {
    bool killed = false;
    QString out;
};

DriverRun runDriver(const QString& folder, int grabs, int killAt = 0) {
    QStringList args{folder, QString::number(grabs)};
    if (killAt > 0) {
        args << QString::number(killAt);
    }
    const auto r = testsupport::runTool(QStringLiteral(TAKE_DRIVER), args, 120000);
    return {r.exitCode != 0, r.out};
}

// Writes to the working files before each grab, as the driver counts them.
std::vector<int> grabMarkers(const QString& out) {
    std::vector<int> marks;
    static const QRegularExpression grab(QStringLiteral("^GRAB (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    auto it = grab.globalMatch(out);
    while (it.hasNext()) {
        marks.push_back(it.next().captured(1).toInt());
    }
    return marks;
}

// Header counts against the index, RIFF size against the length; the frame count, or -1.
int framesOfValidMovie(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray b = f.readAll();
    if (b.size() < 512) {
        return -1;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData());
    const auto frames = static_cast<qsizetype>(win::loadLE32(p + 48));
    const qsizetype idx1 = b.size() - 8 - 16 * frames;
    if (win::loadLE32(p + 4) != static_cast<std::uint32_t>(b.size() - 8) ||
        win::loadLE32(p + 140) != frames || idx1 < 512 || b.mid(idx1, 4) != "idx1" ||
        win::loadLE32(p + idx1 + 4) != 16 * frames) {
        return -1;
    }
    return static_cast<int>(frames);
}

constexpr int Grabs = 3; // the third grab is the one killed

} // namespace

TEST(CrashSafety, KilledAtEveryWriteOfAGrabTheMovieIsKept) {
    QTemporaryDir countRun;
    const DriverRun full = runDriver(countRun.path(), Grabs);
    ASSERT_FALSE(full.killed) << full.out.toStdString();
    const std::vector<int> marks = grabMarkers(full.out);
    ASSERT_EQ(marks.size(), static_cast<std::size_t>(Grabs)); // Start's grab, then two more
    const int first = marks.back() + 1;
    const int last = full.out.section(QStringLiteral("WRITES "), 1).trimmed().toInt();
    ASSERT_GT(last, first) << full.out.toStdString();

    for (int kill = first; kill <= last; ++kill) {
        SCOPED_TRACE(kill);
        QTemporaryDir folder;
        ASSERT_TRUE(runDriver(folder.path(), Grabs, kill).killed);
        const DriverRun next = runDriver(folder.path(), 1); // the next take's Start
        ASSERT_FALSE(next.killed) << next.out.toStdString();
        const QStringList kept =
            QDir(folder.path()).entryList({QStringLiteral("cx103-unfinished-*.avi")});
        ASSERT_EQ(kept.size(), 1) << next.out.toStdString();
        EXPECT_TRUE(next.out.contains(kept[0])) << "the user is told where it is";
        const QString movie = QDir(folder.path()).filePath(kept[0]);
        const int frames = framesOfValidMovie(movie);
        EXPECT_GE(frames, Grabs - 1);
        EXPECT_LE(frames, Grabs);
        EXPECT_EQ(testsupport::ffprobeFrameCount(movie), frames);
        EXPECT_EQ(testsupport::ffmpegDecodeErrors(movie), QString());
    }
}

TEST(CrashSafety, KilledRightAfterAGrabTheMovieIsValidAsItStands) {
    QTemporaryDir countRun;
    const DriverRun full = runDriver(countRun.path(), Grabs + 1);
    const std::vector<int> marks = grabMarkers(full.out);
    ASSERT_EQ(marks.size(), static_cast<std::size_t>(Grabs + 1));
    QTemporaryDir folder;
    // Killed at the first write of the next grab: the grab before it has returned.
    ASSERT_TRUE(runDriver(folder.path(), Grabs + 1, marks.back() + 1).killed);
    const QString movie = QDir(folder.path()).filePath(QStringLiteral("cx103.avi"));
    EXPECT_EQ(framesOfValidMovie(movie), Grabs);
    EXPECT_EQ(testsupport::ffprobeFrameCount(movie), Grabs);
}
