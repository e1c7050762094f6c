// An export whose frames come from a still camera's originals beside the movie: the originals'
// own detail and size in place of the movie frames', and a folder that does not match the
// movie refused before anything is written.

#include "ExportSupport.h"

#include "export/ExportError.h"
#include "export/ExportJob.h"
#include "export/Originals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

using namespace exporttest;
using exporter::Choices;
using exporter::ExportError;
using exporter::ExportJob;
using exporter::Target;

constexpr int Frames = 5;
const QSize MovieSize(160, 120);
const QSize StillSize(960, 720);

Choices fromOriginals(Target target) {
    Choices c;
    c.target = target;
    c.fromOriginals = true;
    return c;
}

// A take shot small, with its originals large beside it.
class ExportFromOriginals : public ::testing::Test {
protected:
    void SetUp() override {
        take = dir.filePath(QStringLiteral("take.avi"));
        writeTake(take, SceneFormat::Mjpg, Frames, MovieSize);
        folder = writeOriginals(take, Frames, StillSize);
    }
    QString out(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString original(int frame) const { return originalOf(folder, frame); }

    QTemporaryDir dir;
    QString take;
    QString folder;
};

TEST_F(ExportFromOriginals, EachFrameIsItsOriginalAtTheOriginalsSize) {
    ExportJob job(take, out("full.mkv"), fromOriginals(Target::Master));
    runToEnd(job);
    const Probe p = probe(job.destination());
    EXPECT_EQ(p.frames, Frames);
    ASSERT_EQ(QSize(p.width, p.height), StillSize);
    std::vector<QImage> jpegs;
    for (int frame = 1; frame <= Frames; ++frame) {
        jpegs.push_back(ffmpegPicture(original(frame), 0, StillSize));
    }
    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        const QImage exported = ffmpegPicture(job.destination(), i, StillSize);
        const QImage movieFrame =
            ownDecode(take, i).scaled(StillSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The lossless master holds the original as decoded (ffmpeg's decode of the JPEG differs
        // from libjpeg-turbo's by rounding); the movie frame lost the stripes.
        EXPECT_GT(psnr(exported, jpegs[i]), 35);
        EXPECT_LT(psnr(exported, movieFrame), 25);
        // Each frame is its own original, not a neighbour's.
        EXPECT_LT(psnr(exported, jpegs[(i + 1) % Frames]), 25);
    }

    Choices fromMovie = fromOriginals(Target::Master);
    fromMovie.fromOriginals = false;
    ExportJob small(take, out("small.mkv"), fromMovie);
    runToEnd(small);
    EXPECT_EQ(QSize(probe(small.destination()).width, probe(small.destination()).height),
              MovieSize);
}

TEST_F(ExportFromOriginals, ScaledAndARangeTakeTheOriginalsOfThoseFrames) {
    Choices choices = fromOriginals(Target::PngSequence);
    choices.width = 320;
    choices.first = 1;
    choices.last = 3;
    ExportJob job(take, out("range.png"), choices);
    runToEnd(job);
    const QStringList stills = stillsIn(job.destination());
    ASSERT_EQ(stills.size(), 3);
    const QSize scaled(320, 240);
    std::vector<QImage> jpegs;
    for (int frame = 1; frame <= Frames; ++frame) {
        jpegs.push_back(ffmpegPicture(original(frame), 0, StillSize)
                            .scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // The stripes alias in any downscale, differently along other roads to the same size, so
    // each picture is held to its own original scaled by Qt only as the one nearest to it.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage exported = ffmpegPicture(stills[i], 0, scaled);
        const double own = psnr(exported, jpegs[i + 1]);
        EXPECT_GT(own, 20);
        for (int j = 0; j < Frames; ++j) {
            if (j != i + 1) {
                EXPECT_GT(own, psnr(exported, jpegs[j]) + 3) << "frame " << j + 1;
            }
        }
    }
}

// An original of another shape is cut from its middle, as the movie frame was.
TEST_F(ExportFromOriginals, AnOriginalOfAnotherShapeIsCutFromItsMiddle) {
    ASSERT_TRUE(QFile::remove(original(2)));
    QImage tall(720, 720, QImage::Format_RGB32);
    tall.fill(Qt::black);
    QPainter(&tall).fillRect(0, 80, 720, 560, QColor(200, 200, 200));
    ASSERT_TRUE(tall.save(original(2), "JPG", 95));
    ExportJob job(take, out("shapes.mkv"), fromOriginals(Target::Master));
    runToEnd(job);
    // 720 x 720 covers 960 x 720 at 960 x 960, of which rows 120 to 839 are kept: the grey band
    // of the original's rows 80 to 639 fills the frame. Squeezed or cut from the top, it would
    // leave black at the top.
    const QImage second = ffmpegPicture(job.destination(), 1, StillSize);
    ASSERT_FALSE(second.isNull());
    for (const QPoint at : {QPoint(480, 2), QPoint(480, 717), QPoint(5, 360), QPoint(954, 360)}) {
        EXPECT_GT(qGray(second.pixel(at)), 150) << at.x() << "," << at.y();
    }
}

// An odd-sized original into a codec of even sizes loses its last column and row, as a movie
// frame of that size does; resampled to the even size, its stripes would blur.
TEST_F(ExportFromOriginals, AnOddOriginalIntoAnEvenCodecLosesItsLastColumnAndRow) {
    const QSize odd(961, 721);
    const QSize even(960, 720);
    take = dir.filePath(QStringLiteral("odd.avi"));
    writeTake(take, SceneFormat::Mjpg, 1, MovieSize);
    const QImage still = ffmpegPicture(originalOf(writeOriginals(take, 1, odd), 1), 0, odd);
    const QImage cut = still.copy(QRect(QPoint(0, 0), even));
    const QImage resampled = still.scaled(even, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const Target target : {Target::Mp4, Target::WebM, Target::JpegSequence}) {
        SCOPED_TRACE(exporter::describe(target).toStdString());
        Choices choices = fromOriginals(target);
        choices.quality = encoder::BestQuality;
        ExportJob job(take, out("odd") + QLatin1Char('.') + exporter::extensionOf(target), choices);
        runToEnd(job);
        const QString picture =
            exporter::isSequence(target) ? stillsIn(job.destination()).front() : job.destination();
        const QImage exported = ffmpegPicture(picture, 0, even);
        EXPECT_GT(psnr(exported, cut), psnr(exported, resampled) + 6);
    }
}

TEST_F(ExportFromOriginals, AFolderThatDoesNotMatchTheMovieIsRefusedBeforeAnythingIsWritten) {
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const auto grow = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(qint64{64} << 30));
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* message;     // a piece of what it says
        bool seenInNames = true; // by the dialog, which reads no file
    };
    const Case cases[] = {
        {"no folder", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, "no folder"},
        {"a frame without its original", [&] { ASSERT_TRUE(QFile::remove(original(3))); },
         "Frame 3 has no JPEG original"},
        {"a frame with its RAW file only", [&] { ASSERT_TRUE(QFile::remove(original(5))); },
         "Frame 5 has no JPEG original in \"{folder}\"; RAW files are not decoded."},
        {"two for one frame",
         [&] {
             ASSERT_TRUE(
                 QFile::copy(original(2), folder + QStringLiteral("/00002 DSC_0002 (2).JPG")));
         },
         "Frame 2 has 2 JPEG originals"},
        {"one for a frame the movie lacks",
         [&] {
             ASSERT_TRUE(QFile::copy(original(1), folder + QStringLiteral("/00006 DSC_0009.JPG")));
         },
         "is named for frame 6, but the movie has 5 frames"},
        {"a file that is no JPEG", [&] { write(original(4), QByteArray(5000, 'x')); },
         "The original of frame 4, \"{4}\", is no JPEG that can be read.", false},
        {"an empty file", [&] { write(original(1), {}); }, "The original of frame 1", false},
        // Sparse files: nothing is read of them, nor memory asked for their length.
        {"a file of nothing far larger than any still",
         [&] {
             write(original(3), {});
             grow(original(3));
         },
         "The original of frame 3, \"{3}\", is 65536 MB long; no original above 256 MB is read.",
         false},
        {"a JPEG with a tail far larger than any still", [&] { grow(original(2)); },
         "The original of frame 2, \"{2}\", is 65536 MB long", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir each;
        take = QDir(each.path()).filePath(QStringLiteral("take.avi"));
        writeTake(take, SceneFormat::Mjpg, Frames, MovieSize);
        folder = writeOriginals(take, Frames, StillSize);
        c.change();
        const std::string before = entriesOf(each.path());
        try {
            ExportJob job(take, QDir(each.path()).filePath(QStringLiteral("out.mp4")),
                          fromOriginals(Target::Mp4));
            ADD_FAILURE() << "the export began";
        } catch (const ExportError& e) {
            EXPECT_EQ(e.kind(), ExportError::Kind::BadOriginals);
            const QString message = QString::fromLatin1(c.message)
                                        .replace(QStringLiteral("{folder}"), folder)
                                        .replace(QStringLiteral("{2}"), original(2))
                                        .replace(QStringLiteral("{3}"), original(3))
                                        .replace(QStringLiteral("{4}"), original(4));
            EXPECT_TRUE(e.text().contains(message)) << e.text().toStdString();
        }
        EXPECT_EQ(entriesOf(each.path()), before);
        EXPECT_EQ(exporter::Originals::WhyNone(take).isEmpty(), !c.seenInNames);
    }
}

// A still whose header reads but whose picture is cut short is found while the export runs:
// the export stops with the message and leaves nothing, neither the name nor a temporary file.
TEST_F(ExportFromOriginals, AnOriginalDamagedPastItsHeaderStopsTheExportAndLeavesNothing) {
    QFile file(original(4));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    const std::string before = entriesOf(dir.path());
    ExportJob job(take, out("cut.mp4"), fromOriginals(Target::Mp4));
    try {
        runToEnd(job);
        ADD_FAILURE() << "the export finished";
    } catch (const ExportError& e) {
        EXPECT_EQ(e.kind(), ExportError::Kind::BadOriginals);
        EXPECT_TRUE(e.text().contains(QStringLiteral("The original of frame 4")) &&
                    e.text().contains(QStringLiteral("cannot be decoded")))
            << e.text().toStdString();
    }
    EXPECT_EQ(job.stepsDone(), 3);
    EXPECT_EQ(entriesOf(dir.path()), before);
}

} // namespace
