// The edits of a take on the movie: after each edit, undo and redo the movie is complete, and
// ffmpeg, GStreamer and our own AVI reader all play exactly the expected frames in order.

#include "movie/TakeEdits.h"
#include "movie/EditJournal.h"
#include "movie/MovieTestSupport.h"
#include "movie/UnfinishedMovie.h"
#include "platform/avifile/AviFile.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace movietest;

namespace {

// A fixed time handed to the rescue, so that its argument is the same on each run.
const QDateTime Crash(QDate(2026, 12, 21), QTime(9, 30, 0));

// The stored bytes of every frame, as our own AVI reader plays them.
std::vector<QByteArray> ownReaderFrames(const QString& host) {
    using namespace avifile;
    std::vector<QByteArray> frames;
    // Pairs with AVIFileExit below, which must come after the stream and the file are released.
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    const QByteArray name = host.toLocal8Bit();
    if (AVIFileOpenA(&file, name.constData(), 0, nullptr) == AVIERR_OK &&
        AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK) {
        win::AVISTREAMINFOA info{};
        AVIStreamInfo(stream, &info, sizeof info);
        for (win::DWORD i = 0; i < info.dwLength; ++i) {
            LONG n = 0;
            // With no buffer the read only reports the size of the frame in n. The second read
            // then fetches the bytes into a buffer of that size.
            AVIStreamRead(stream, static_cast<LONG>(i), 1, nullptr, 0, &n, nullptr);
            QByteArray frame(n, '\0');
            AVIStreamRead(stream, static_cast<LONG>(i), 1, frame.data(), n, &n, nullptr);
            frames.push_back(frame);
        }
        AVIStreamRelease(stream);
    }
    // Released apart from the stream, because the file may have opened although it gave no video
    // stream.
    if (file) {
        AVIFileRelease(file);
    }
    AVIFileExit();
    return frames;
}

// A take of the test scene whose frames are known by the order they were grabbed in.
class EditedTake {
public:
    // The capture must be chosen and handed to the take before start. The edits work on the take's
    // own state and assembly, so what they change shows at once in take.state.
    explicit EditedTake(avicap::SceneFormat format) : scene_("c:\\cx104.tmp") {
        scene_.choose(format, {160, 120});
        take.useCapture(scene_.operations());
        take.start();
        edits = std::make_unique<movie::TakeEdits>(*take.state, *take.assembly);
    }
    // Closes the capture in the destructor's body, while the scene and the take, which are
    // destroyed after it, still exist.
    ~EditedTake() { scene_.operations().close(); }

    // Gives the new frame the next grab number, its index in the three lists, which must grow
    // together. The bytes and hashes are taken now, while the frame is the newest, and serve as
    // the reference wherever later edits put it.
    void grab() {
        take.grab();
        const auto& newest = take.state->FrameIndex[take.state->FrameCount - 1];
        // The first 8 bytes are the chunk's name and size. They are dropped so that the rest can
        // be compared with what the AVI reader returns, which is frame data alone.
        data_.push_back(chunkBytes(take.playBytes(), newest).mid(8));
        // The tool decodes the whole movie and the last hash is kept. If it plays fewer frames
        // than the take has, value gives an empty string instead of failing here.
        ffmpeg_.push_back(
            testsupport::ffmpegFrameHashes(take.playHost()).value(take.state->FrameCount - 1));
        gstreamer_.push_back(
            testsupport::gstreamerFrameHashes(take.playHost()).value(take.state->FrameCount - 1));
    }

    // The movie holds exactly these grabs, in this order, for every reader.
    ::testing::AssertionResult plays(const std::vector<int>& grabs) const {
        // Checks the file against the take's state first, then the index, then the three readers,
        // so the first message names the layer nearest to the fault.
        const QByteArray bytes = take.playBytes();
        if (auto m = MatchesTake(bytes, *take.state); !m) {
            return m;
        }
        QStringList ffmpeg, gstreamer;
        std::vector<QByteArray> data;
        // A grab may stand in the list more than once, as after a held frame: {0, 4, 4, 4} expects
        // the bytes and hashes of grab 4 three times.
        for (int g : grabs) {
            ffmpeg << ffmpeg_[static_cast<std::size_t>(g)];
            gstreamer << gstreamer_[static_cast<std::size_t>(g)];
            data.push_back(data_[static_cast<std::size_t>(g)]);
        }
        // This loop names the first wrong frame but runs only over the expected grabs. A movie
        // with extra frames at its end would pass it; the comparisons of whole lists below also
        // compare the number of frames.
        for (std::size_t i = 0; i < grabs.size(); ++i) {
            if (chunkBytes(bytes, take.state->FrameIndex[i]).mid(8) != data[i]) {
                return ::testing::AssertionFailure()
                       << "frame " << i << " is not grab " << grabs[i];
            }
        }
        if (ownReaderFrames(take.playHost()) != data) {
            return ::testing::AssertionFailure() << "our AVI reader plays other frames";
        }
        if (testsupport::ffmpegFrameHashes(take.playHost()) != ffmpeg) {
            return ::testing::AssertionFailure() << "ffmpeg plays other frames";
        }
        if (testsupport::gstreamerFrameHashes(take.playHost()) != gstreamer) {
            return ::testing::AssertionFailure() << "GStreamer plays other frames";
        }
        return ::testing::AssertionSuccess();
    }

    // Declared before the edits, which refer to its state and assembly, so that it is destroyed
    // after them.
    Take take;
    std::unique_ptr<movie::TakeEdits> edits;

private:
    SceneCapture scene_;
    // Indexed by grab number, not by place in the movie; edits leave these lists alone.
    std::vector<QByteArray> data_;
    QStringList ffmpeg_, gstreamer_;
};

// One edit and the order expected after it. A step starts from the take that the step before it
// left, so steps can't be reordered or dropped without working out the later lists again.
struct Step {
    const char* what;
    std::function<void(EditedTake&)> act;
    std::vector<int> plays; // the grabs, in order
};

// Every edit, grabs between them, undo past grabs, redo, and a new edit that drops the redo.
const std::vector<Step>& script() {
    // The texts number frames from 1, the arguments from 0: "delete frame 4" is DeleteFrames(3,
    // 3). The expected lists hold grab numbers, which start at 0.
    static const std::vector<Step> steps = {
        {"delete frame 4",
         [](EditedTake& t) { t.edits->DeleteFrames(3, 3); },
         {0, 1, 2, 4, 5, 6, 7}},
        {"delete frames 2-3", [](EditedTake& t) { t.edits->DeleteFrames(1, 2); }, {0, 4, 5, 6, 7}},
        {"grab", [](EditedTake& t) { t.grab(); }, {0, 4, 5, 6, 7, 8}},
        {"hold frame 2 twice more",
         [](EditedTake& t) { t.edits->DuplicateFrame(1, 2); },
         {0, 4, 4, 4, 5, 6, 7, 8}},
        {"move frames 6-7 before frame 2",
         [](EditedTake& t) { t.edits->MoveFrames(5, 6, 1); },
         {0, 6, 7, 4, 4, 4, 5, 8}},
        {"move frame 1 to the end",
         [](EditedTake& t) { t.edits->MoveFrames(0, 0, 8); },
         {6, 7, 4, 4, 4, 5, 8, 0}},
        {"undo the move to the end",
         [](EditedTake& t) { t.edits->Undo(); },
         {0, 6, 7, 4, 4, 4, 5, 8}},
        {"grab", [](EditedTake& t) { t.grab(); }, {0, 6, 7, 4, 4, 4, 5, 8, 9}},
        {"re-shoot frame 3",
         [](EditedTake& t) { t.edits->ReplaceWithNewest(2); },
         {0, 6, 9, 4, 4, 4, 5, 8}},
        {"grab and insert it first",
         [](EditedTake& t) {
             // The grab is not part of the edit. Undoing the insert in the next step puts grab 10
             // back at the end of the take and does not remove it.
             t.grab();
             t.edits->InsertNewestBefore(0);
         },
         {10, 0, 6, 9, 4, 4, 4, 5, 8}},
        {"undo the insert", [](EditedTake& t) { t.edits->Undo(); }, {0, 6, 9, 4, 4, 4, 5, 8, 10}},
        {"undo the re-shoot",
         [](EditedTake& t) { t.edits->Undo(); },
         {0, 6, 7, 4, 4, 4, 5, 8, 9, 10}},
        {"undo the move", [](EditedTake& t) { t.edits->Undo(); }, {0, 4, 4, 4, 5, 6, 7, 8, 9, 10}},
        {"redo the move", [](EditedTake& t) { t.edits->Redo(); }, {0, 6, 7, 4, 4, 4, 5, 8, 9, 10}},
        {"grab, redo the re-shoot",
         [](EditedTake& t) {
             // A grab between undo and redo keeps the redo. The redo must bring back grab 9, which
             // the re-shoot used, although grab 11 is now the newest: 7 gives way to 9 at index 2,
             // and 10 and 11 stay at the end.
             t.grab();
             t.edits->Redo();
         },
         {0, 6, 9, 4, 4, 4, 5, 8, 10, 11}},
        {"undo it again",
         [](EditedTake& t) { t.edits->Undo(); },
         {0, 6, 7, 4, 4, 4, 5, 8, 9, 10, 11}},
        {"delete frame 1, which drops the redo",
         [](EditedTake& t) {
             // The undone re-shoot and insert could still be redone before this. A new edit,
             // unlike a grab, ends that.
             t.edits->DeleteFrames(0, 0);
             EXPECT_FALSE(t.edits->CanRedo());
         },
         {6, 7, 4, 4, 4, 5, 8, 9, 10, 11}},
        {"undo everything",
         [](EditedTake& t) {
             // Five edits stand at this point: two deletions, the hold, the move of frames 6-7 and
             // the deletion of frame 1. The move to the end was undone and then dropped by the
             // re-shoot. Grabs are not undone, so all twelve remain, in the order they were made.
             for (int i = 0; i < 5; ++i) {
                 t.edits->Undo();
             }
             EXPECT_FALSE(t.edits->CanUndo());
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"redo everything",
         [](EditedTake& t) {
             // Goes through the same five edits, now with all twelve grabs in the take, and must
             // end in the order that stood before the undo.
             while (t.edits->CanRedo()) {
                 t.edits->Redo();
             }
         },
         {6, 7, 4, 4, 4, 5, 8, 9, 10, 11}},
        {"compact, which ends the undo history",
         [](EditedTake& t) {
             // Frames that edits left out still take up room in the file until the compaction, so
             // the size must fall although the take plays the same frames.
             const qsizetype before = t.take.playBytes().size();
             t.edits->Compact();
             EXPECT_EQ(t.edits->RetiredFrames(), 0);
             EXPECT_FALSE(t.edits->CanUndo());
             EXPECT_LT(t.take.playBytes().size(), before);
         },
         {6, 7, 4, 4, 4, 5, 8, 9, 10, 11}},
        {"grab and move it first after the compaction",
         [](EditedTake& t) {
             // The compacted take has ten frames, so the new grab stands at index 10. Moving it
             // and undoing the move shows that a new undo history begins after the compaction.
             t.grab();
             t.edits->MoveFrames(10, 10, 0);
         },
         {12, 6, 7, 4, 4, 4, 5, 8, 9, 10, 11}},
        {"undo that", [](EditedTake& t) { t.edits->Undo(); }, {6, 7, 4, 4, 4, 5, 8, 9, 10, 11, 12}},
    };
    return steps;
}

std::string formatName(const ::testing::TestParamInfo<avicap::SceneFormat>& format) {
    // Indexed by the value of the format, so the names must stand in the order of the enum,
    // including those of formats that the suite below does not run.
    static const char* const kinds[] = {"Palette8", "Rgb565", "Rgb24", "Rgb32", "Yuy2", "Mjpg"};
    return kinds[static_cast<int>(format.param)];
}

class TakeEditsPlay : public ::testing::TestWithParam<avicap::SceneFormat> {};

TEST_P(TakeEditsPlay, EveryReaderPlaysTheEditedTakeInItsNewOrder) {
    EditedTake t(GetParam());
    // Grabs 0 to 7, the take that the first step of the script expects.
    for (int i = 0; i < 8; ++i) {
        t.grab();
    }
    for (const Step& step : script()) {
        // Puts the step's text into a failure message. The assertion after the edit ends the test
        // at the first wrong order, since later steps build on it.
        SCOPED_TRACE(step.what);
        step.act(t);
        ASSERT_TRUE(t.plays(step.plays));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TakeEditsPlay,
                         ::testing::Values(avicap::SceneFormat::Palette8,
                                           avicap::SceneFormat::Rgb24, avicap::SceneFormat::Yuy2,
                                           avicap::SceneFormat::Mjpg),
                         formatName);

// A take of six small frames with edits ready, for tests that look at state and bytes more than at
// what players show.
class TakeEditsTiny : public ::testing::Test {
protected:
    void SetUp() override {
        take.useCapture(tiny.operations());
        take.start();
        for (int i = 0; i < 6; ++i) {
            take.grab();
        }
        edits = std::make_unique<movie::TakeEdits>(*take.state, *take.assembly);
    }
    void TearDown() override { tiny.operations().close(); }

    Take take;
    // Takes its file name from the take's state, so it must be declared after the take.
    TinyCapture tiny{take.state->CaptureFile, {16, 16}};
    std::unique_ptr<movie::TakeEdits> edits;
};

TEST_F(TakeEditsTiny, MarkersFollowTheirFramesAndTrailingOnesTrailTheNewest) {
    take::TakeState& s = *take.state;
    // Markers hold indexes from 0. Deleting indexes 1 and 2 leaves old frames 0, 3, 4, 5: the in
    // point follows frame 4 to index 2, and the out point, whose frame is gone, goes to frame 3 at
    // index 1.
    s.InPoint = 4;  // frame 5
    s.OutPoint = 2; // frame 3, deleted: to the next frame that stays
    s.NumPoint = 0;
    edits->DeleteFrames(1, 2);
    EXPECT_EQ(s.InPoint, 2);
    EXPECT_EQ(s.OutPoint, 1);
    EXPECT_EQ(s.NumPoint, 0);
    // The order becomes 4, 0, 3, 5, so the marker on frame 0 is pushed from index 0 to 1.
    edits->MoveFrames(2, 2, 0); // frame 5 to the front
    EXPECT_EQ(s.InPoint, 0);
    EXPECT_EQ(s.NumPoint, 1);
    // From here the out point keeps its distance from the newest frame instead of following its
    // own. After the undo the take has four frames, so it must stand at 3 - 1 = 2, while its old
    // frame is back at index 1.
    edits->SetTrailing({false, true, false});
    s.OutTrailDistance = 1;
    edits->Undo();
    EXPECT_EQ(s.InPoint, 2) << "undo brings a marker back with its frame";
    EXPECT_EQ(s.OutPoint, s.FrameCount - 2);
}

TEST_F(TakeEditsTiny, RefusedEditsWriteNothing) {
    const QByteArray before = take.playBytes();
    // A refusal must come before anything is written: the edit throws, and both the movie's bytes
    // and the frame count are as before.
    const auto refused = [&](const std::function<void()>& edit) {
        EXPECT_THROW(edit(), fs::FileError);
        EXPECT_EQ(take.playBytes(), before);
        EXPECT_EQ(take.state->FrameCount, 6);
    };
    refused([&] { edits->DeleteFrames(0, 5); });       // a take keeps a frame
    refused([&] { edits->DeleteFrames(2, 6); });       // no frame 7
    refused([&] { edits->DuplicateFrame(-1, 1); });    // no frame 0
    refused([&] { edits->DuplicateFrame(0, take::MaxFrames - 1); }); // past a movie's frames
    refused([&] { edits->ReplaceWithNewest(5); });     // the newest itself
    refused([&] { edits->Undo(); });                   // nothing to undo
    refused([&] { edits->Redo(); });
    EXPECT_FALSE(QFile::exists(fs::HostPath(movie::JournalFileFor(take.state->PlayFile))) &&
                 edits->CanUndo());
}

// An edit whose copies would pass the first part's 32,000 chunks, those left out too, takes the
// movie past it first, as a grab would.
TEST_F(TakeEditsTiny, FramesLeftOutCountAgainstTheChunksOfTheFirstPart) {
    // Passes the shift that the assembly reports on widening to the edits. The fixture does not
    // connect the two, and this test widens the movie after edits were made.
    take.assembly->SetWidened([&](std::int64_t shift) { edits->FollowWidening(shift); });
    edits->DuplicateFrame(5, movie::FirstPartFrames - 7); // 31,999 chunks
    // Leaves six frames in the take and 31,993 left out, whose chunks are still in the movie.
    edits->DeleteFrames(6, take.state->FrameCount - 1);
    ASSERT_EQ(edits->RetiredFrames(), movie::FirstPartFrames - 7);
    take.grab(); // the 32,000th chunk
    EXPECT_TRUE(MatchesTake(take.playBytes(), *take.state));
    // The take has only seven frames, but the first part is full with 32,000 chunks, so even one
    // copy has to go past it.
    edits->DuplicateFrame(0, 1);
    EXPECT_TRUE(take.assembly->PastFirstPart());
    EXPECT_EQ(take.state->FrameCount, 8);
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), 8);
    // The state's frames are compared with those read back from the file. Giving both ends of both
    // lists makes a difference in length fail too.
    const auto frames = take::TakeFrames(*take.state);
    const std::vector<take::FrameIndexEntry> found = completePartedFrames(take.state->PlayFile);
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), found.begin(), found.end(),
                           [](const auto& a, const auto& b) {
                               return a.offset == b.offset && a.size == b.size;
                           }));
}

TEST_F(TakeEditsTiny, ACancelledCopyLeavesTheTakeAsItWas) {
    const QByteArray before = take.playBytes();
    // A copy of the state, because the edit works on the original.
    const take::TakeState was = *take.state;
    int calls = 0;
    // Three calls are expected in all, so done counts from 1: the calls with 1 and 2 let the
    // copying go on, and the one with 3 cancels it after part of the work.
    edits->SetProgress([&](std::int32_t done, std::int32_t total) {
        EXPECT_EQ(total, 5);
        ++calls;
        return done < 3;
    });
    edits->MoveFrames(5, 5, 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(take.playBytes(), before);
    // The write offset must be back too, or the next grab would be written past the end of the
    // restored movie.
    EXPECT_EQ(take.state->PlayWriteOffset, was.PlayWriteOffset);
    EXPECT_FALSE(edits->CanUndo());
    take.grab(); // the take goes on
    EXPECT_TRUE(MatchesTake(take.playBytes(), *take.state));
}

TEST_F(TakeEditsTiny, ACancelledCompactionLeavesTheMovieAsItWas) {
    // Four of the six frames are left out, enough for a compaction to be wanted.
    edits->DeleteFrames(0, 3);
    EXPECT_TRUE(edits->WantsCompaction());
    const QByteArray before = take.playBytes();
    // Cancels at the second step. The movie, its undo history and the folder must be as before,
    // with no partial copy left behind.
    edits->SetProgress([](std::int32_t done, std::int32_t) { return done < 2; });
    edits->Compact();
    EXPECT_EQ(take.playBytes(), before);
    EXPECT_TRUE(edits->CanUndo());
    EXPECT_FALSE(QFile::exists(fs::HostPath(movie::CompactCopyFor(take.state->PlayFile))));
    // An empty function takes the cancelling callback away, so the second compaction runs to its
    // end.
    edits->SetProgress({});
    edits->Compact();
    EXPECT_FALSE(edits->WantsCompaction());
    EXPECT_TRUE(MatchesTake(take.playBytes(), *take.state));
    EXPECT_EQ(take.state->FrameCount, 2);
    take.grab(); // the take goes on in the compacted movie
    EXPECT_TRUE(MatchesTake(take.playBytes(), *take.state));
}

TEST_F(TakeEditsTiny, TheRescueKeepsTheJournalAndItsUndoHistoryGoesOn) {
    // Old frames 0 to 5 become 0, 2, 3, 4, 5, then 5, 0, 2, 3, 4. The duplicate and its undo leave
    // that order, with one edit to redo.
    edits->DeleteFrames(1, 1);
    edits->MoveFrames(4, 4, 0);
    edits->DuplicateFrame(0, 1);
    edits->Undo();
    const QByteArray edited = take.playBytes();
    // The frames' bytes in the edited order, so frames[0] is the sixth grab, which the move put
    // first.
    std::vector<QByteArray> frames;
    for (std::int32_t i = 0; i < take.state->FrameCount; ++i) {
        frames.push_back(chunkBytes(edited, take.state->FrameIndex[i]).mid(8));
    }
    // Killed here: the next Start's rescue.
    take.assembly->CloseWorkingFiles();
    const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->outcome, movie::RescuedMovie::Outcome::Kept);
    // The journal is set aside under a name derived from the movie's new one, so that the two can
    // be found together later.
    ASSERT_EQ(rescued->journal, movie::AsideJournalFor(rescued->movedTo));
    EXPECT_FALSE(QFile::exists(fs::HostPath(movie::JournalFileFor(take.state->PlayFile))));

    // Continued: the movie and its journal back in the scratch folder.
    ASSERT_TRUE(QFile::copy(fs::HostPath(rescued->movedTo), take.playHost()));
    ASSERT_TRUE(QFile::copy(fs::HostPath(rescued->journal),
                            fs::HostPath(movie::JournalFileFor(take.state->PlayFile))));
    // Only the two names are set. The frames and the count must come from the movie and its
    // journal, as in a new run of the program.
    take::TakeState again;
    again.PlayFile = take.state->PlayFile;
    again.CaptureFile = take.state->CaptureFile;
    QString why;
    movie::EditHistory history = movie::LoadEditedTake(
        take.state->PlayFile, movie::JournalFileFor(take.state->PlayFile), again, &why);
    EXPECT_EQ(why, QString());
    // The history holds all three edits, the undone one too; undoable counts the two that still
    // stand.
    EXPECT_EQ(history.undoable, 2u);
    EXPECT_EQ(history.done.size(), 3u);
    EXPECT_EQ(again.FrameCount, take.state->FrameCount);
    movie::PlayFileAssembly assembly(again, {}, {});
    assembly.HoldMovie();
    // The history is moved into the edits, so its contents are checked before this. From here the
    // edits change the new state and not take.state, and the movie must be compared with the new
    // one.
    movie::TakeEdits continued(again, assembly, std::move(history));
    continued.Undo(); // the move
    continued.Undo(); // the delete
    EXPECT_FALSE(continued.CanUndo());
    ASSERT_TRUE(MatchesTake(take.playBytes(), again));
    ASSERT_EQ(again.FrameCount, 6);
    continued.Redo();
    continued.Redo();
    continued.Redo(); // the duplicate, undone before the kill
    ASSERT_TRUE(MatchesTake(take.playBytes(), again));
    // After the three redos the moved frame stands first and its duplicate second, so both must
    // hold the same bytes.
    EXPECT_EQ(chunkBytes(take.playBytes(), again.FrameIndex[0]).mid(8), frames[0]);
    EXPECT_EQ(chunkBytes(take.playBytes(), again.FrameIndex[1]).mid(8), frames[0]);
}

struct JournalCase {
    const char* name;
    std::uint32_t version;
    movie::EditRecord edit;
};

// GoogleTest finds this by the type of its argument and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.name; }

class EditJournal : public ::testing::TestWithParam<JournalCase> {};

// The one-part case must stay first with runs of 1, 2 and 1: the layout test below takes
// JournalCases[0] and counts the bytes of its record from them.
const JournalCase JournalCases[] = {
    {"OnePart",
     movie::OnePartJournal,
     {movie::EditRecord::Kind::Edit, 4096, 8192, {{1024, 3}}, {{1024, 1}, {2048, 1}}, {{1536, 2}}, {}}},
    // Offsets past 4 GiB, and the parts the copies begin.
    {"PastTheFirstPart",
     movie::PartedJournal,
     {movie::EditRecord::Kind::Edit,
      (std::int64_t{5} << 32) + 512,
      (std::int64_t{5} << 32) + 8192,
      {{1024, 3}, {(std::int64_t{3} << 32) + 1536, 7}},
      {{1024, 1}, {(std::int64_t{5} << 32) + 4096, 2}},
      {{(std::int64_t{3} << 32) + 1536, 2}},
      {{(std::int64_t{5} << 32) + 512, 65536}}}},
};

INSTANTIATE_TEST_SUITE_P(Versions, EditJournal, ::testing::ValuesIn(JournalCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(EditJournal, DamageIsRefusedAndATornLastRecordIgnored) {
    const movie::EditRecord& edit = GetParam().edit;
    const std::uint32_t version = GetParam().version;
    // A complete journal of one edit: the header, the record of what the edit will do, and the
    // mark that it was done.
    const QByteArray whole = movie::JournalHeader(version) +
                             movie::IntentBytes(edit, version) + movie::DoneBytes();
    const auto read = movie::ParseJournal(whole);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, version);
    ASSERT_EQ(read->done.size(), 1u);
    EXPECT_EQ(read->done[0], edit);
    EXPECT_FALSE(read->pending);

    // Cuts at every length that keeps the 8-byte header and at least one byte more. A torn end is
    // no error, but the edit must not count as done without its whole mark.
    for (qsizetype cut = whole.size() - 1; cut > 8; --cut) {
        const auto torn = movie::ParseJournal(whole.left(cut));
        ASSERT_TRUE(torn) << "cut at " << cut;
        EXPECT_TRUE(torn->done.empty());
    }
    // With one byte gone only the done mark is torn. The intent before it is whole, so the edit is
    // reported as pending.
    const auto pending = movie::ParseJournal(whole.left(whole.size() - 1));
    ASSERT_TRUE(pending && pending->pending);
    EXPECT_EQ(*pending->pending, edit);

    QByteArray flipped = whole;
    // In the one-part layout byte 20 is the first of the second end: 8 bytes of header, 8 of kind
    // and length, 4 of the first end. The record is still complete, so this is damage and not a
    // torn end, and a reason must be given.
    flipped[20] = static_cast<char>(flipped[20] ^ 1);
    QString why;
    EXPECT_FALSE(movie::ParseJournal(flipped, &why));
    EXPECT_FALSE(why.isEmpty());
    // An unknown version is refused. The length is passed because the text holds zero bytes, at
    // the first of which the array would otherwise end.
    EXPECT_FALSE(movie::ParseJournal(QByteArray("KJNL\x03\0\0\0", 8)));
    // A done mark with no intent before it is refused.
    EXPECT_FALSE(movie::ParseJournal(movie::JournalHeader(version) + movie::DoneBytes()));
    // The same records under the other version's header are not read as this edit.
    const std::uint32_t other =
        version == movie::OnePartJournal ? movie::PartedJournal : movie::OnePartJournal;
    const auto misread = movie::ParseJournal(movie::JournalHeader(other) +
                                             movie::IntentBytes(edit, version) + movie::DoneBytes());
    // The parser may refuse the bytes or read something else from them; the one result not allowed
    // is this same edit as the sole one done.
    EXPECT_FALSE(misread && misread->done.size() == 1 && misread->done[0] == edit);
}

TEST(EditJournalOfOnePart, KeepsItsLayoutAndRefusesWhatOnlyAMovieOfPartsHolds) {
    // Kind, length, two 4-byte ends, three runs lists of 1, 2 and 1 runs of 8 bytes, CRC.
    const movie::EditRecord edit = JournalCases[0].edit;
    // The sum is 64 bytes. Each list of runs begins with a 4-byte count, so a list of two runs
    // takes 4 + 16.
    EXPECT_EQ(movie::IntentBytes(edit).size(), 8 + 8 + (4 + 8) + (4 + 16) + (4 + 8) + 4);
    EXPECT_EQ(movie::JournalHeader(), QByteArray("KJNL\x01\0\0\0", 8));
    movie::EditRecord far = edit;
    // 2 GiB would fit an unsigned 4-byte field, yet a journal of one part must refuse it as an
    // end.
    far.afterEnd = std::int64_t{1} << 31;
    EXPECT_THROW(movie::IntentBytes(far), fs::FileError);
    movie::EditRecord parted = edit;
    // The one-part layout has no place for new parts, so writing such a record must throw and not
    // drop them.
    parted.newParts = {{8192, 4}};
    EXPECT_THROW(movie::IntentBytes(parted), fs::FileError);
    // The journal of a movie of parts takes larger ends, but one byte past the largest movie is
    // refused there as well.
    far.afterEnd = movie::MaxMovieBytes + 1;
    EXPECT_THROW(movie::IntentBytes(far, movie::PartedJournal), fs::FileError);
}

} // namespace
