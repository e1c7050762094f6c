/*
 * Puts finished, damaged or foreign files under a take's working name, runs the rescue with a
 * fixed crash time, and checks the outcome it reports, where the file went and what it then holds.
 * Real takes supply most of the bytes: frames are grabbed into a play file, which the tests then
 * cut short or splice from two snapshots to copy a crash. Repaired movies are compared with the
 * undamaged take frame by frame and then read by ffprobe and ffmpeg. Loops over cases remove the
 * moved file after each pass, so the next pass finds the plain name free.
 */
#include "movie/UnfinishedMovie.h"

#include "movie/MovieTestSupport.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace movietest;
using movie::RescuedMovie;
using movie::RescueUnfinishedMovie;
using Outcome = RescuedMovie::Outcome;

namespace {

// The name below carries the date, hour and minute but not the 42 seconds, so two rescues with
// this time ask for the same name.
const QDateTime Crash(QDate(2026, 12, 20), QTime(14, 15, 42));
const QString Aside = QStringLiteral("c:\\cx103-unfinished-20261220-1415.avi");

// What a rescued movie must be: complete, frames intact, and read by ffmpeg.
void expectRescued(const QString& asideHost, const QByteArray& original,
                   const std::vector<take::FrameIndexEntry>& originalFrames, std::size_t frames) {
    const QByteArray rescued = readHostFile(asideHost);
    ParsedMovie parsed;
    // A failed ASSERT leaves just this helper. The caller goes on and still removes the moved file
    // before its next case.
    ASSERT_TRUE(IsCompleteMovie(rescued, &parsed));
    ASSERT_EQ(parsed.entries.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Repair must leave the frames where they were, so the offsets are compared as well as the
        // bytes.
        ASSERT_EQ(parsed.entries[i].offset, originalFrames[i].offset) << "frame " << i;
        ASSERT_EQ(chunkBytes(rescued, parsed.entries[i]), chunkBytes(original, originalFrames[i]))
            << "frame " << i;
    }
    EXPECT_EQ(testsupport::ffprobeFrameCount(asideHost), static_cast<int>(frames));
    EXPECT_EQ(testsupport::ffmpegDecodeErrors(asideHost), QString());
}

// FrameCount, not the size of FrameIndex, says how many entries are in use. The result is a copy,
// so later grabs do not change it.
std::vector<take::FrameIndexEntry> framesOf(const take::TakeState& take) {
    return {take.FrameIndex.begin(), take.FrameIndex.begin() + take.FrameCount};
}

// A finished take of tiny frames.
class UnfinishedMovie : public ::testing::Test {
protected:
    // No stop step is called after the grabs: the play file that the last grab leaves is already a
    // complete movie with its index.
    void grabTake(int frames) {
        take.useCapture(tiny.operations());
        take.start();
        for (int i = 0; i < frames; ++i) {
            take.grab();
        }
        tiny.operations().close();
    }
    std::optional<RescuedMovie> rescue() {
        return RescueUnfinishedMovie(take.state->PlayFile, Crash);
    }

    // The order matters: tiny is built from the capture path in take.state, so take must be
    // declared first.
    Take take;
    TinyCapture tiny{take.state->CaptureFile, {16, 16}}; // two blocks a frame
};

} // namespace

// No result at all means that nothing stood under the working name. An empty file there does give
// a result, Deleted.
TEST_F(UnfinishedMovie, NothingToRescueWithoutAPlayFile) { EXPECT_EQ(rescue(), std::nullopt); }

TEST_F(UnfinishedMovie, CompleteMovieIsMovedAsideUnchangedUnderAFreeName) {
    grabTake(3);
    const QByteArray movie = take.playBytes();
    const auto first = rescue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->outcome, Outcome::Kept);
    EXPECT_FALSE(first->repaired());
    EXPECT_EQ(first->movedTo, Aside);
    EXPECT_EQ(first->frames, 3);
    EXPECT_FALSE(QFile::exists(take.playHost()));
    EXPECT_EQ(readHostFile(fs::HostPath(Aside)), movie);

    // Same working name and same time, but the first name is now taken, so the second movie gets
    // "-2" before its extension.
    writeHostFile(take.playHost(), movie);
    const auto second = rescue();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->movedTo, QStringLiteral("c:\\cx103-unfinished-20261220-1415-2.avi"));
    EXPECT_EQ(readHostFile(fs::HostPath(Aside)), movie) << "the first one is never replaced";
}

TEST_F(UnfinishedMovie, PlayFileWithoutFramesIsDeleted) {
    take.useCapture(tiny.operations());
    take.assembly->PrepareFiles(); // a crash between Start and its first grab
    const auto headerOnly = rescue();
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(headerOnly->outcome, Outcome::Deleted);
    EXPECT_EQ(headerOnly->movedTo, QString());
    EXPECT_FALSE(QFile::exists(take.playHost()));

    take.start();
    // Raising the count by hand makes CopyFrame ask for a frame that was never captured. It
    // throws, yet leaves a well-formed movie without frames, so being complete is not enough for a
    // file to be kept.
    ++take.state->FrameCount; // a first grab that the capture file did not take
    EXPECT_ANY_THROW(take.assembly->CopyFrame());
    ASSERT_TRUE(IsCompleteMovie(take.playBytes())) << "a movie of no frames";
    const auto empty = rescue();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->outcome, Outcome::Deleted);
    EXPECT_FALSE(QFile::exists(take.playHost()));
}

TEST_F(UnfinishedMovie, FileThatIsNoMovieIsMovedAsideUnrepaired) {
    // The explicit 16 keeps the zero bytes of the size field; without it the array would end after
    // "RIFF\x10". The last case has the right RIFF type but a JUNK chunk at byte 12, where our
    // header has its first list. These files are as short as a torn header of ours, but they hold
    // somebody's data and must survive.
    const QByteArray cases[] = {
        QByteArray("notes of the animator\n"),
        QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16),
        QByteArray("RIFF\x10\0\0\0AVI JUNK", 16),
    };
    for (const QByteArray& content : cases) {
        writeHostFile(take.playHost(), content);
        const auto rescued = rescue();
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, Outcome::NotAMovie);
        EXPECT_EQ(readHostFile(fs::HostPath(rescued->movedTo)), content);
        EXPECT_FALSE(QFile::exists(take.playHost()));
        QFile::remove(fs::HostPath(rescued->movedTo));
    }
}

// Another capture program's movie in our layout, but with its stream named in a strn chunk
// (taken out of the JUNK chunk, so every offset stays) and its index relative to "movi", as
// AVI 1.0 writers have it: a reader takes it for a movie of ours that needs a repair.
QByteArray withNamedStream(QByteArray movie, const take::TakeState& take) {
    // These fixed offsets hold for our own header: the format's size is at 168, its data starts at
    // 172, and the JUNK chunk follows directly.
    const std::uint32_t formatBytes = le32(movie, 168);
    const qsizetype strfEnd = 172 + formatBytes;
    // Eight bytes of chunk head and eight of data, "camera" and two zeros. The length is given
    // because the text holds zero bytes.
    const QByteArray strn("strn\x08\0\0\0camera\0\0", 16);
    const std::uint32_t junk = le32(movie, strfEnd + 4);
    QByteArray junkHead("JUNK");
    junkHead.append(QByteArray(4, '\0'));
    put32(junkHead, 4, junk - 16);
    // 24 bytes go out and 24 come in: the old JUNK head and 16 bytes of its filler make room for
    // strn and a new JUNK head. This needs a JUNK chunk of at least 16 bytes.
    movie.replace(strfEnd, 24, strn + junkHead);
    // Both lists that enclose the new chunk must grow by its 16 bytes, or a reader would look for
    // the next chunk in the wrong place.
    put32(movie, 16, le32(movie, 16) + 16); // hdrl
    put32(movie, 92, le32(movie, 92) + 16); // strl
    // The "movi" tag stands 4 bytes before the first frame, so the first index entry becomes 4.
    const std::int64_t movi = take.FrameIndex[0].offset - 4;
    for (int i = 0; i < take.FrameCount; ++i) {
        // The index starts at PlayWriteOffset with an 8-byte head; its entries take 16 bytes, with
        // the offset at byte 8. For i = 2 that is 8 + 32 + 8 = 48 bytes past PlayWriteOffset.
        const qsizetype entry = take.PlayWriteOffset + 8 + 16 * i + 8;
        put32(movie, entry, le32(movie, entry) - static_cast<std::uint32_t>(movi));
    }
    return movie;
}

// Movies of other programs under the working name, compressed, uncompressed and with a colour
// table: no header of theirs is ours, so each is moved aside as it is, and none passes for a
// torn header of ours to be deleted, nor for a movie of ours to be repaired.
TEST_F(UnfinishedMovie, MoviesOfOtherProgramsAreMovedAsideUnchanged) {
    grabTake(3);
    struct Case {
        QString name;
        QByteArray bytes;
        Outcome outcome;
    };
    // The first case is the control. The second is the same take with a stream name and another
    // index base, and that alone must turn Kept into NotAMovie.
    std::vector<Case> cases = {{QStringLiteral("a movie of ours"), take.playBytes(), Outcome::Kept},
                               {QStringLiteral("a named stream, a relative index"),
                                withNamedStream(take.playBytes(), *take.state),
                                Outcome::NotAMovie}};
    const QString made = take.drive.hostPath(QStringLiteral("made.avi"));
    for (const char* codec : {"-c:v mjpeg -frames:v 10", "-c:v rawvideo -pix_fmt bgr24 -frames:v 4",
                              "-c:v rawvideo -pix_fmt pal8 -frames:v 4",
                              "-c:v rawvideo -pix_fmt bgr24 -s 16x12 -frames:v 1"}) {
        // The command is split at spaces, so the path of made must not contain one. With -y each
        // pass overwrites made.avi, whose bytes are read into the case before the next pass.
        const QStringList arguments =
            QStringLiteral("-v error -f lavfi -i testsrc=size=96x72:rate=10 %1 -y %2")
                .arg(QLatin1String(codec), made)
                .split(QLatin1Char(' '));
        const auto result = testsupport::runTool(QStringLiteral("ffmpeg"), arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        cases.push_back({QStringLiteral("ffmpeg ") + QLatin1String(codec), readHostFile(made),
                         Outcome::NotAMovie});
    }
    // The AVI reader's own test files: one a take of ours, the others ffmpeg's.
    const QDir corpus(QStringLiteral(AVI_CORPUS));
    for (const QString& name : corpus.entryList({QStringLiteral("*.avi")})) {
        // The file name decides the expected outcome: a take of ours added to this folder must be
        // named "scene-...", and another program's movie must not be.
        cases.push_back(
            {name, readHostFile(corpus.filePath(name)),
             name.startsWith(QLatin1String("scene-")) ? Outcome::Kept : Outcome::NotAMovie});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        writeHostFile(take.playHost(), c.bytes);
        const auto rescued = rescue();
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, c.outcome);
        EXPECT_FALSE(QFile::exists(take.playHost()));
        ASSERT_FALSE(rescued->movedTo.isEmpty()) << "deleted";
        EXPECT_EQ(readHostFile(fs::HostPath(rescued->movedTo)), c.bytes);
        QFile::remove(fs::HostPath(rescued->movedTo));
    }
}

// The play file as a kill or a power cut leaves it part way through a grab: the new frame's
// blocks written over the old index (in part or whole), the header patched or not, the new
// index written in part. The old index (71 entries, 1144 bytes) reaches past the new frame's
// two blocks, so its tail is still in the file behind the new frame.
TEST_F(UnfinishedMovie, GrabInterruptedAtAnyStepLeavesARepairableMovie) {
    take.useCapture(tiny.operations());
    take.start();
    // An index takes 8 bytes and 16 for each frame, so 70 frames give 1128 bytes, more than the
    // 1024 that one frame adds. With 63 frames it would be 1016, and no old index would be left
    // behind the new frame.
    for (int i = 0; i < 70; ++i) {
        take.grab();
    }
    const QByteArray before = take.playBytes();
    // PlayWriteOffset is both the end of the frames and the start of the index, so the next frame
    // overwrites the index from here.
    const std::int64_t oldEnd = take.state->PlayWriteOffset;
    take.grab();
    tiny.operations().close();
    const QByteArray after = take.playBytes();
    const std::int64_t newEnd = take.state->PlayWriteOffset;
    // Everything before the first frame is header, so h is also the header's length.
    const std::int64_t h = take.state->FrameIndex[0].offset;
    const std::vector<take::FrameIndexEntry> newFrames = framesOf(*take.state);
    ASSERT_EQ(newEnd - oldEnd, 1024);
    ASSERT_GT(before.size(), newEnd) << "the old index outlasts the new frame";

    // blocksCopied and indexBytes both count bytes, taken from the new frame and the new index.
    // frames is how many must survive the repair.
    struct State {
        const char* name;
        qsizetype blocksCopied;
        bool headerPatched;
        qsizetype indexBytes;
        std::size_t frames;
    };
    const qsizetype newIndex = after.size() - newEnd;
    // Half a frame is dropped, which leaves 70. Once the frame is whole it counts, even while the
    // header still describes 70. The last case lacks one 16-byte index entry.
    const State states[] = {
        {"one block of two copied", 512, false, 0, 70},
        {"frame copied, header not patched", 1024, false, 0, 71},
        {"header patched, no index", 1024, true, 0, 71},
        {"index half written", 1024, true, newIndex / 2, 71},
        {"index written but for its last entry", 1024, true, newIndex - 16, 71},
    };
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        QByteArray file = before;
        // Both pieces have the same length, so this overwrites in place and shifts nothing.
        file.replace(oldEnd, st.blocksCopied, after.mid(oldEnd, st.blocksCopied));
        if (st.headerPatched) {
            file.replace(0, h, after.left(h));
        }
        // Of the old index, 1128 - 1024 = 104 bytes lie behind newEnd. A longer piece replaces
        // them and extends the file; with 0 they stay, and the rescue must not take them for a
        // frame.
        file.replace(newEnd, st.indexBytes, after.mid(newEnd, st.indexBytes));
        writeHostFile(take.playHost(), file);
        const auto rescued = rescue();
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, Outcome::Repaired);
        EXPECT_EQ(rescued->frames, static_cast<std::int32_t>(st.frames));
        // The later snapshot serves the 70-frame case too, since adding a frame moves none of the
        // earlier ones.
        expectRescued(fs::HostPath(rescued->movedTo), after, newFrames, st.frames);
        QFile::remove(fs::HostPath(rescued->movedTo));
    }
}

TEST(UnfinishedMovieCut, MovieCutAtEveryBlockBoundaryKeepsItsWholeFrames) {
    Take take;
    SceneCapture scene("c:\\cx104.tmp");
    scene.choose(avicap::SceneFormat::Mjpg, {160, 120}); // frames of differing lengths
    take.useCapture(scene.operations());
    take.start();
    for (int i = 0; i < 4; ++i) {
        take.grab();
    }
    scene.operations().close();
    const QByteArray movie = take.playBytes();
    const std::vector<take::FrameIndexEntry> frames = framesOf(*take.state);
    const std::int64_t h = frames.front().offset;
    // The branch for cut <= h relies on this: the header ends right after the "movi" tag.
    ASSERT_EQ(movie.indexOf(QByteArray("movi")) + 4, h);
    // Frame i is whole once the file reaches the start of frame i + 1 (or the index).
    auto wholeFramesBefore = [&](qsizetype cut) {
        std::size_t n = 0;
        // The last frame has no successor, so PlayWriteOffset is its end. If frames started at
        // 2048, 3072 and 4608, a cut at 3584 would give 1: the first ends at 3072, the second not
        // before 4608.
        while (n < frames.size() && (n + 1 < frames.size() ? frames[n + 1].offset
                                                           : take.state->PlayWriteOffset) <= cut) {
            ++n;
        }
        return n;
    };
    // The full length is left out because an uncut movie is Kept. A cut within the index still
    // needs a repair, but loses no frame.
    for (qsizetype cut = 512; cut < movie.size(); cut += 512) {
        SCOPED_TRACE(cut);
        writeHostFile(take.playHost(), movie.left(cut));
        const auto rescued = RescueUnfinishedMovie(take.state->PlayFile, Crash);
        ASSERT_TRUE(rescued);
        const std::size_t whole = wholeFramesBefore(cut);
        if (cut <= h) {
            EXPECT_EQ(rescued->outcome, Outcome::Deleted) << "nothing but a header";
        } else if (whole == 0) {
            EXPECT_EQ(rescued->outcome, Outcome::NoWholeFrame) << "part of the first frame";
            // Part of a frame is still picture data, so it is kept byte for byte although there is
            // nothing to build a movie from.
            EXPECT_EQ(readHostFile(fs::HostPath(rescued->movedTo)), movie.left(cut));
        } else {
            EXPECT_EQ(rescued->outcome, Outcome::Repaired);
            EXPECT_EQ(rescued->frames, static_cast<std::int32_t>(whole));
            expectRescued(fs::HostPath(rescued->movedTo), movie, frames, whole);
        }
        // A deleted file has no new name, so there is nothing to remove.
        if (!rescued->movedTo.isEmpty()) {
            QFile::remove(fs::HostPath(rescued->movedTo));
        }
        EXPECT_FALSE(QFile::exists(take.playHost()));
    }
}

TEST_F(UnfinishedMovie, TornHeaderOfOursIsRemovedQuietly) {
    take.useCapture(tiny.operations());
    take.assembly->PrepareFiles();
    const QByteArray header = take.playBytes();
    // Unlike the foreign files above, the first four are beginnings of our own header, down to an
    // empty file. The block of zeros matches no header but holds no data either, so it is deleted
    // too.
    const QByteArray cases[] = {QByteArray(), header.left(3), header.left(100),
                                header.left(header.indexOf("movi")), QByteArray(2048, '\0')};
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.size());
        writeHostFile(take.playHost(), content);
        const auto rescued = rescue();
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, Outcome::Deleted);
        EXPECT_FALSE(QFile::exists(take.playHost()));
    }
}

// A name that is no file is never opened: a link to a movie elsewhere is not rewritten, and a
// pipe or a device cannot make Start wait.
TEST_F(UnfinishedMovie, WorkingNameThatIsNoFileIsMovedAsideUnread) {
    grabTake(2);
    QByteArray damaged = take.playBytes();
    // This cuts the last 16-byte index entry in half. A rescue that followed a link would repair
    // the target, and the comparisons after the loop would show it.
    damaged.truncate(damaged.size() - 8); // it would need a repair
    testsupport::ScratchDrive elsewhere('e');
    const QString outside = elsewhere.hostPath(QStringLiteral("take.avi"));
    writeHostFile(outside, damaged);
    writeHostFile(take.drive.hostPath(QStringLiteral("inside.avi")), damaged);
    QFile::remove(take.playHost());
    // The lambdas below hold this by reference and pass its pointer on, so it must outlive them.
    const QByteArray play = QFile::encodeName(take.playHost());
    struct Case {
        const char* name;
        std::function<bool()> make;
        fs::EntryKind kind;
    };
    const Case cases[] = {
        {"link out of the folder", [&] { return QFile::link(outside, take.playHost()); },
         fs::EntryKind::Link},
        {"link inside the folder", [&] { return ::symlink("inside.avi", play.constData()) == 0; },
         fs::EntryKind::Link},
        {"link to a device", [&] { return ::symlink("/dev/zero", play.constData()) == 0; },
         fs::EntryKind::Link},
        {"pipe", [&] { return ::mkfifo(play.constData(), 0644) == 0; }, fs::EntryKind::Pipe},
        {"device", [&] { return ::mknod(play.constData(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
         fs::EntryKind::Device},
        {"folder", [&] { return QDir().mkdir(take.playHost()); }, fs::EntryKind::Folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Making a device node takes privileges that an ordinary user lacks. A case that cannot be
        // set up counts as a failure, not a skip, and the others still run.
        if (!c.make()) {
            ADD_FAILURE() << "cannot make a " << c.name << " here";
            continue;
        }
        const auto rescued = rescue();
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, Outcome::NotAFile);
        EXPECT_EQ(rescued->detail, fs::KindText(c.kind));
        // KindOf reports a link as a link, so this checks the entry itself, whether or not its
        // target exists.
        EXPECT_EQ(fs::KindOf(take.state->PlayFile), fs::EntryKind::None);
        EXPECT_EQ(fs::KindOf(rescued->movedTo), c.kind);
        const QString aside = fs::HostPath(rescued->movedTo);
        // A folder needs rmdir. Removing a link deletes the link and not its target. The casts
        // give both branches the type void.
        c.kind == fs::EntryKind::Folder ? (void)QDir().rmdir(aside) : (void)QFile::remove(aside);
    }
    EXPECT_EQ(readHostFile(outside), damaged) << "nothing written through a link";
    EXPECT_EQ(readHostFile(take.drive.hostPath(QStringLiteral("inside.avi"))), damaged);
}

TEST_F(UnfinishedMovie, ReadOnlyLeftoverIsMovedAsideUnrepaired) {
    grabTake(2);
    QByteArray damaged = take.playBytes();
    // The cut touches the index alone, so both frames are still whole and are counted below
    // although no repair is made.
    damaged.truncate(damaged.size() - 8);
    writeHostFile(take.playHost(), damaged);
    ASSERT_TRUE(QFile::setPermissions(take.playHost(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Root may write any file: it looks at the files as somebody else.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Moving a file takes write permission on its folder, not on the file, so the other user
        // must be allowed to write here.
        ASSERT_EQ(::chmod(QFile::encodeName(take.drive.folder()).constData(), 0777), 0);
        ::setfsuid(65534);
    }
    // No check may come between the two setfsuid calls: a failed ASSERT would return at once and
    // leave the thread with the other user's file rights.
    const auto rescued = rescue();
    if (root) {
        ::setfsuid(0);
    }
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->outcome, Outcome::Unrepaired);
    EXPECT_EQ(rescued->detail, QStringLiteral("it is read-only"));
    EXPECT_EQ(rescued->frames, 2);
    EXPECT_EQ(readHostFile(fs::HostPath(rescued->movedTo)), damaged);
    EXPECT_FALSE(QFile::exists(take.playHost()));
}
