// A grab killed (SIGKILL) at each of its file operations in turn, around the boundaries of a
// take's parts: the next Start's rescue gives a complete movie of the frames grabbed before it,
// and of the killed one too once its index entry was on the disk, each with its bytes.

#include "movie/MovieTestSupport.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"
#include "support/KillAtStep.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace movietest;

namespace {

const QDateTime Crash(QDate(2026, 12, 21), QTime(16, 5, 0));

struct Boundary {
    const char* name;
    int before; // frames grabbed before the killed grab
};

// Parts of two frames.
const Boundary Boundaries[] = {
    {"the last grab of the first part", 1},
    {"the grab that widens the movie and begins the first AVIX part", 2},
    {"a grab inside an AVIX part", 3},
    {"the first grab of the next part", 4},
};

class KilledTake {
public:
    explicit KilledTake(int frames) {
        take_.useCapture(tiny_.operations());
        take_.assembly->SetPartLimits(smallParts(2));
        take_.start();
        for (int i = 0; i < frames; ++i) {
            take_.grab();
        }
    }
    Take& take() { return take_; }
    std::vector<QByteArray> chunks() {
        std::vector<QByteArray> out;
        const QByteArray movie = take_.playBytes();
        for (const auto& f : take::TakeFrames(*take_.state)) {
            out.push_back(chunkBytes(movie, f));
        }
        return out;
    }

private:
    Take take_;
    TinyCapture tiny_{take_.state->CaptureFile, {16, 16}};
};

} // namespace

TEST(GrabKill, KilledAtEveryStepOfAGrabAcrossThePartBoundariesTheRescueKeepsTheTake) {
    for (const Boundary& b : Boundaries) {
        SCOPED_TRACE(b.name);
        // The frames a grab that is not killed leaves: the capture makes the same ones each time.
        const std::vector<QByteArray> all = [&] {
            KilledTake whole(b.before + 1);
            return whole.chunks();
        }();
        std::unique_ptr<KilledTake> killed;
        std::set<std::size_t> counts;
        const int steps = testsupport::KillAtEachStep(
            [&] {
                killed.reset();
                killed = std::make_unique<KilledTake>(b.before);
            },
            [&] { killed->take().grab(); },
            [&](int step) {
                SCOPED_TRACE(step);
                // Before any rescue, as a player finds the killed take's movie.
                const int unrescued = testsupport::ffprobeFrameCount(killed->take().playHost());
                EXPECT_TRUE(unrescued == b.before || unrescued == b.before + 1) << unrescued;
                const auto rescued =
                    movie::RescueUnfinishedMovie(killed->take().state->PlayFile, Crash);
                ASSERT_TRUE(rescued);
                ASSERT_FALSE(rescued->movedTo.isEmpty());
                const QString aside = fs::HostPath(rescued->movedTo);
                const auto chunks = completeMovieChunks(aside);
                ASSERT_TRUE(chunks) << "a complete movie";
                ASSERT_GE(chunks->size(), static_cast<std::size_t>(b.before));
                ASSERT_LE(chunks->size(), all.size());
                for (std::size_t i = 0; i < chunks->size(); ++i) {
                    ASSERT_EQ((*chunks)[i], all[i]) << "frame " << i;
                }
                EXPECT_EQ(testsupport::ffprobeFrameCount(aside), std::ssize(*chunks));
                counts.insert(chunks->size());
            });
        EXPECT_GT(steps, 3);
        EXPECT_EQ(counts.size(), 2u) << "kills before and after the frame became the movie's";
    }
}
