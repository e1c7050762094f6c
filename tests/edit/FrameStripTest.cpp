/*
 * Checks the path from a captured movie to the pictures in the frame strip: decoding one
 * thumbnail, keeping thumbnails within a byte limit, and the widget that paints, selects, drags
 * and deletes frames. The fixtures write a small movie of flat greys, read its index into a take
 * and repeat the index entries to get a take of the wanted length, so the grey at a point tells
 * which movie frame is shown. Painting and decoding are separate steps: a paint shows what the
 * cache holds, and DecodeStep or the event loop fills it. The strip reports edits as signals, and
 * the tests change the take themselves.
 */
#include "edit/FrameStrip.h"
#include "edit/Thumbnail.h"
#include "edit/ThumbnailCache.h"

#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avifile/AviFile.h"
#include "support/OwnIndex.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using avicap::SceneFormat;
using edit::FrameStrip;

// Grey levels far enough apart that every codec keeps them apart.
constexpr int Greys[] = {30, 90, 150, 210};
// Must equal the length of Greys, since it is both the number of movie frames and the modulus that
// maps a take's frame to its grey.
constexpr int GreyCount = 4;

// The 8-bit format gets a ramp of 256 greys in which entry v is grey v. The loop's condition
// includes the kind, so the other formats pass an empty palette.
avicap::VideoFormat formatOf(SceneFormat kind) {
    std::vector<win::RGBQUAD> palette;
    for (int i = 0; kind == SceneFormat::Palette8 && i < 256; ++i) {
        const auto v = static_cast<win::BYTE>(i);
        palette.push_back({v, v, v, 0});
    }
    return avicap::makeVideoFormat(kind, 160, 120, palette);
}

// One channel is enough because the pictures are pure grey.
int greyAt(const QImage& image, QPoint at) { return qGreen(image.pixel(at)); }

// The greys lie 60 apart, so a tolerance of 12 absorbs coding losses without letting one level
// pass for its neighbour.
bool near(int grey, int expected) { return std::abs(grey - expected) <= 12; }

// A movie of one frame per grey level and the take that reads it through its own index.
class StripTake : public ::testing::Test {
protected:
    void writeTake(SceneFormat kind) {
        const avicap::VideoFormat format = formatOf(kind);
        const QString path = drive.hostPath(QStringLiteral("cx103.avi"));
        avicap::FrameCoder coder;
        avicap::CaptureFileWriter writer;
        writer.open(path, format, 66666);
        for (int grey : Greys) {
            QImage picture(160, 120, QImage::Format_RGB32);
            picture.fill(QColor(grey, grey, grey));
            const std::vector<std::uint8_t> frame = coder.encode(picture, format, 90);
            ASSERT_FALSE(frame.empty());
            writer.appendFrame(frame.data(), frame.size());
        }
        // The file is finished here, before its index is read back into the take.
        writer.close();
        ASSERT_TRUE(testsupport::readOwnIndex(path, *take));
    }
    // A take of count frames whose frame i is the movie's frame i % 4.
    void cycleTo(std::int32_t count) {
        // The table does not shrink below the movie's own entries, so a count under 4 shortens
        // FrameCount alone. With a count of 6, frames 4 and 5 get copies of entries 0 and 1; the
        // movie file stays at four frames however long the take is.
        take->FrameIndex.resize(std::max(take->FrameIndex.size(), static_cast<std::size_t>(count)));
        for (std::int32_t i = GreyCount; i < count; ++i) {
            take->FrameIndex[static_cast<std::size_t>(i)] =
                take->FrameIndex[static_cast<std::size_t>(i % GreyCount)];
        }
        take->FrameCount = count;
    }
    // This runs before the members are destroyed, so a strip that is still alive must not be
    // keeping the AVI library in use.
    void TearDown() override { EXPECT_EQ(avifile::AVIFileUsers(), 0); }

    testsupport::ScratchDrive drive;
    std::unique_ptr<take::TakeState> take = std::make_unique<take::TakeState>();
};

class ThumbnailFormats : public StripTake, public ::testing::WithParamInterface<SceneFormat> {};

TEST_P(ThumbnailFormats, EachFrameOfTheTakeShowsItsOwnPicture) {
    writeTake(GetParam());
    for (int i = 0; i < GreyCount; ++i) {
        const QImage thumbnail = edit::TakeThumbnail(*take, i, FrameStrip::ThumbnailSize);
        ASSERT_FALSE(thumbnail.isNull()) << "frame " << i;
        EXPECT_EQ(thumbnail.size(), FrameStrip::ThumbnailSize);
        EXPECT_PRED2(near, greyAt(thumbnail, QPoint(40, 30)), Greys[i]) << "frame " << i;
    }
    // A frame number just past the end or below zero gives a null image.
    EXPECT_TRUE(edit::TakeThumbnail(*take, GreyCount, FrameStrip::ThumbnailSize).isNull());
    EXPECT_TRUE(edit::TakeThumbnail(*take, -1, FrameStrip::ThumbnailSize).isNull());
}

INSTANTIATE_TEST_SUITE_P(LiveFormats, ThumbnailFormats,
                         ::testing::Values(SceneFormat::Palette8, SceneFormat::Rgb565,
                                           SceneFormat::Rgb24, SceneFormat::Yuy2,
                                           SceneFormat::Mjpg));

TEST(ThumbnailCacheBound, KeepsTheRecentlyUsedWithinItsBytes) {
    QImage picture(10, 10, QImage::Format_RGB32); // 400 bytes
    edit::ThumbnailCache cache(1000);
    cache.put(0, picture);
    cache.put(1, picture);
    ASSERT_NE(cache.find(0), nullptr); // 0 is now used after 1
    // A third picture would make 1200 bytes, over the limit of 1000, so the one unused for longest
    // goes. That is 1, because the find above renewed 0, and 800 bytes remain.
    cache.put(2, picture);
    EXPECT_EQ(cache.bytes(), 800u);
    EXPECT_NE(cache.find(0), nullptr);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_NE(cache.find(2), nullptr);
    cache.put(2, picture); // again: replaced, not counted twice
    EXPECT_EQ(cache.bytes(), 800u);
    // This one takes 40 * 40 * 4 = 6400 bytes. It is not kept, and it must not push out the two
    // pictures already held.
    cache.put(3, QImage(40, 40, QImage::Format_RGB32)); // larger than the bound
    EXPECT_EQ(cache.find(3), nullptr);
    EXPECT_EQ(cache.bytes(), 800u);
    // Drops number 1 and those above it: picture 2 goes and picture 0 stays with its 400 bytes.
    cache.dropFrom(1);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), 400u);
}

// The strip shown over a take, wide enough for six frames.
class Strip : public StripTake {
protected:
    // The take must be complete before the strip is built on it. A current frame equal to the
    // count lies one past the last frame, so the strip starts without a selection.
    void show(std::int32_t count) {
        writeTake(SceneFormat::Rgb24);
        cycleTo(count);
        take->CurrentFrame = count; // the live picture
        strip = std::make_unique<FrameStrip>(*take);
        // The widget's own border is added on both sides, so that the viewport inside it is
        // exactly six cells wide.
        strip->resize(6 * FrameStrip::CellWidth + 2 * strip->frameWidth(), strip->height());
        strip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
        strip->Follow();
    }
    QWidget* view() const { return strip->viewport(); }
    QPoint centreOf(std::int32_t frame) const { return strip->FrameRect(frame).center(); }
    void click(std::int32_t frame, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(view(), Qt::LeftButton, keys, centreOf(frame));
    }
    // Runs the decoding to its end at once, without waiting for the event loop; DecodeStep returns
    // false when it has nothing left to do.
    void decodeAll() {
        while (strip->DecodeStep()) {
        }
    }
    // The picture of the viewport as a paint draws it now.
    QImage shot() const { return view()->grab().toImage(); }
    // A point of a frame's thumbnail clear of the outline and of a placeholder's number.
    QPoint thumbnailOf(std::int32_t frame) const {
        return strip->FrameRect(frame).topLeft() + QPoint(12, 12);
    }

    // Belongs to the derived fixture, so it is destroyed before the take it was built on.
    std::unique_ptr<FrameStrip> strip;
};

TEST_F(Strip, AClickSelectsAndSeeksAShiftClickStretchesTheSelection) {
    show(20);
    QSignalSpy seeks(strip.get(), &FrameStrip::seekRequested);
    QSignalSpy selections(strip.get(), &FrameStrip::selectionChanged);
    click(2);
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks[0][0].toInt(), 2);
    EXPECT_EQ(selections.last(), (QList<QVariant>{2, 2}));
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(seeks.size(), 1) << "a shift-click only selects";
    EXPECT_EQ(selections.last(), (QList<QVariant>{2, 4}));
    click(0, Qt::ShiftModifier); // the range stretches from where it began
    EXPECT_EQ(selections.last(), (QList<QVariant>{0, 2}));
    // A press inside the range can also begin a drag, which has to keep the range, as the drag
    // test checks. A plain click there still narrows it to one frame and seeks.
    click(1); // inside the range: that frame alone
    EXPECT_EQ(selections.last(), (QList<QVariant>{1, 1}));
    ASSERT_EQ(seeks.size(), 2);
    EXPECT_EQ(seeks[1][0].toInt(), 1);
}

TEST_F(Strip, TheFrameTheVideoWindowShowsIsSelectedAndBroughtIntoView) {
    show(200);
    take->CurrentFrame = 150;
    strip->Follow();
    EXPECT_TRUE(strip->HasSelection());
    EXPECT_EQ(strip->SelectionFirst(), 150);
    EXPECT_EQ(strip->SelectionLast(), 150);
    // FrameRect is in viewport coordinates, so this holds only once the strip has scrolled: 150 is
    // far beyond the six frames first in view.
    EXPECT_TRUE(view()->rect().contains(strip->FrameRect(150)));
    const QImage picture = shot();
    const QRgb highlight = strip->palette().color(QPalette::Highlight).rgb();
    EXPECT_EQ(picture.pixel(strip->FrameRect(150).topLeft() + QPoint(1, 1)), highlight);
    EXPECT_NE(picture.pixel(strip->FrameRect(149).topLeft() + QPoint(1, 1)), highlight);
}

// Frame numbers of the three markers; -1 stands for a marker that is not set and matches no frame.
struct MarkerCase {
    const char* what;
    std::int32_t in, num, out;
};

TEST_F(Strip, MarkersAreDrawnUnderTheirFramesOnly) {
    show(8);
    const MarkerCase cases[] = {{"apart", 1, 3, 5}, {"on one frame", 2, 2, 2}, {"none", -1, -1, -1}};
    const QRgb colours[] = {qRgb(0, 170, 0), qRgb(230, 180, 0), qRgb(200, 0, 0)};
    for (const MarkerCase& c : cases) {
        take->InPoint = c.in;
        take->NumPoint = c.num;
        take->OutPoint = c.out;
        strip->Follow();
        const QImage picture = shot();
        const std::int32_t at[] = {c.in, c.num, c.out};
        for (std::int32_t frame = 0; frame < 6; ++frame) {
            for (int slot = 0; slot < 3; ++slot) {
                // A corner of the marker's third of the band, clear of its label.
                const QPoint point = strip->FrameRect(frame).topLeft() +
                                     QPoint(slot * (FrameStrip::CellWidth / 3) + 1, 65);
                // Comparing two truth values checks both ways: the colour is there under the
                // marker's frame and absent under the rest. With all three on frame 2, each must
                // keep to its own third of the band.
                EXPECT_EQ(picture.pixel(point) == colours[slot], at[slot] == frame)
                    << c.what << ": frame " << frame << ", marker " << slot;
            }
        }
    }
}

TEST_F(Strip, APaintDrawsOnlyWhatIsDecodedAndDecodingFollowsFromTheEventLoop) {
    show(12);
    strip->horizontalScrollBar()->setValue(0);
    const QImage before = shot();
    EXPECT_EQ(strip->Cache().size(), 0u) << "the paint decodes nothing itself";
    EXPECT_EQ(before.pixel(thumbnailOf(0)), strip->palette().color(QPalette::Mid).rgb());
    // Waiting runs the event loop, which does the decoding. Of the 12 frames, the six in view are
    // the ones expected in the cache.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->Cache().size() == 6; }, 5000));
    const QImage after = shot();
    for (std::int32_t frame = 0; frame < 6; ++frame) {
        EXPECT_PRED2(near, greyAt(after, thumbnailOf(frame)), Greys[frame % GreyCount]);
    }
}

TEST_F(Strip, TheCacheStaysWithinItsBoundOverTheWholeTake) {
    // A thumbnail takes 80 * 60 * 4 = 19200 bytes, so CacheBound / 19200 of them fill the cache.
    // Half as many again forces it to drop some on the way.
    const auto frames = static_cast<std::int32_t>(3 * FrameStrip::CacheBound /
                                                  (80 * 60 * 4) / 2); // one and a half bounds
    show(frames);
    QScrollBar* bar = strip->horizontalScrollBar();
    std::size_t most = 0;
    // Goes through the take a page at a time; the paint shows which frames are in view and
    // decodeAll then loads them. The scroll bar limits its value to the maximum, and the test for
    // the end comes after the work, so the last page is covered too.
    for (bar->setValue(0);; bar->setValue(bar->value() + bar->pageStep())) {
        shot();
        decodeAll();
        most = std::max(most, strip->Cache().bytes());
        if (bar->value() == bar->maximum()) {
            break;
        }
    }
    EXPECT_LE(most, FrameStrip::CacheBound);
    // Without this lower limit a cache that held almost nothing would pass as well.
    EXPECT_GT(most, FrameStrip::CacheBound * 9 / 10);
    EXPECT_LT(strip->Cache().size(), static_cast<std::size_t>(frames));
    // The frames in view at the end are all held.
    const QImage picture = shot();
    const std::int32_t last = frames - 1;
    EXPECT_PRED2(near, greyAt(picture, thumbnailOf(last)), Greys[last % GreyCount]);
}

TEST_F(Strip, AChangedTakeDropsTheThumbnailsFromTheChangeOn) {
    show(6);
    shot();
    decodeAll();
    ASSERT_EQ(strip->Cache().size(), 6u);
    // An edit from frame 2 on: each of its frames now shows the movie's next one.
    const take::FrameIndexTable before = take->FrameIndex;
    // Reads from the copy because the loop overwrites entries it needs later: frame 5 takes entry
    // 6 % 4 = 2, which the first round has already replaced. Frames 2 to 5 end up with movie
    // frames 3, 0, 1 and 2.
    for (std::size_t i = 2; i < 6; ++i) {
        take->FrameIndex[i] = before[(i + 1) % GreyCount];
    }
    strip->TakeChanged(2);
    EXPECT_EQ(strip->Cache().size(), 2u);
    shot();
    decodeAll();
    const QImage picture = shot();
    for (std::int32_t frame = 0; frame < 6; ++frame) {
        const int expected = frame < 2 ? Greys[frame] : Greys[(frame + 1) % GreyCount];
        EXPECT_PRED2(near, greyAt(picture, thumbnailOf(frame)), expected) << "frame " << frame;
    }
    // A shorter take forgets what lies past its end, an empty one everything.
    take->FrameCount = 3;
    // Follow has to notice the new count by itself, since TakeChanged is not called here: of six
    // thumbnails, 0 to 2 remain.
    strip->Follow();
    EXPECT_EQ(strip->Cache().size(), 3u);
    take->FrameCount = 0;
    strip->Follow();
    EXPECT_EQ(strip->Cache().size(), 0u);
    EXPECT_FALSE(strip->HasSelection());
}

TEST_F(Strip, DraggingTheSelectionAsksForAMoveToTheGapItIsDroppedOn) {
    show(10);
    QSignalSpy moves(strip.get(), &FrameStrip::moveRequested);
    click(1);
    click(2, Qt::ShiftModifier);
    const auto drag = [&](std::int32_t from, QPoint to) {
        QTest::mousePress(view(), Qt::LeftButton, {}, centreOf(from));
        // A first move of 20 pixels gets past the distance at which a press turns into a drag,
        // before the pointer goes on to its target.
        QTest::mouseMove(view(), centreOf(from) + QPoint(20, 0));
        QTest::mouseMove(view(), to);
        QTest::mouseRelease(view(), Qt::LeftButton, {}, to);
    };
    drag(2, strip->FrameRect(5).topLeft() + QPoint(3, 30)); // the gap before frame 5
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], (QList<QVariant>{1, 2, 5}));
    EXPECT_EQ(strip->SelectionFirst(), 1) << "a drag keeps the range";
    EXPECT_EQ(strip->SelectionLast(), 2);
    // The selection is 1 to 2, so the gap before frame 3 is where it already ends. The count of
    // two after the next drag shows that this one sent no signal.
    drag(1, strip->FrameRect(3).topLeft() + QPoint(3, 30)); // just after itself: no move
    drag(1, strip->FrameRect(0).topLeft() + QPoint(3, 30));
    ASSERT_EQ(moves.size(), 2);
    // First frame, last frame and target gap, where gap n lies before frame n as numbered before
    // the move. The take was not edited after the first request, so the selection is still 1 to 2.
    EXPECT_EQ(moves[1], (QList<QVariant>{1, 2, 0}));
}

TEST_F(Strip, DeleteOnTheStripAsksToDeleteTheSelection) {
    show(10);
    QSignalSpy deletes(strip.get(), &FrameStrip::deleteRequested);
    QTest::keyClick(strip.get(), Qt::Key_Delete);
    EXPECT_EQ(deletes.size(), 0) << "nothing selected";
    click(3);
    click(6, Qt::ShiftModifier);
    QTest::keyClick(strip.get(), Qt::Key_Delete);
    ASSERT_EQ(deletes.size(), 1);
    // Both ends of the reported range are included: frames 3, 4, 5 and 6.
    EXPECT_EQ(deletes[0], (QList<QVariant>{3, 6}));
}

} // namespace
