#include "platform/avicap/formats/Palette.h"

#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/formats/PaletteFile.h"
#include "platform/avicap/scene/TestScene.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"
#include "support/KillAtStep.h"
#include "support/ScratchDrive.h"
#include "support/TmpfsMount.h"

#include "support/Images.h"
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using avicap::buildPalette;
using avicap::FrameCoder;
using avicap::makeVideoFormat;
using avicap::SceneFormat;
using avicap::VideoFormat;
using testsupport::ScratchDrive;

using testsupport::meanError;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Colour = std::tuple<int, int, int>;

// The set drops order, the reserved byte and repeats, so a set as large as the palette shows that
// no colour occurs twice.
std::set<Colour> coloursOf(const std::vector<win::RGBQUAD>& palette) {
    std::set<Colour> out;
    for (const win::RGBQUAD& q : palette) {
        out.insert({q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    return out;
}

// The fixed start time keeps the pictures independent of when the test runs. Frame numbers go up
// by 7 and the clock by 100 ms: five frames are numbers 0, 7, 14, 21 and 28, far enough apart for
// the moving parts to have shifted.
std::vector<QImage> sceneFrames(int count, QSize size) {
    const QDateTime now(QDate(2024, 5, 17), QTime(9, 30));
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(avicap::TestScene().render(static_cast<std::uint32_t>(i * 7), size, {},
                                                    now.addMSecs(100 * i)));
    }
    return frames;
}

// Besides the count, the ends of the grey range and pure red have to be present exactly, not just
// nearly.
TEST(Palette, DefaultPaletteHas256DistinctColoursFromBlackToWhite) {
    const auto palette = avicap::defaultPalette();
    ASSERT_EQ(palette.size(), 256u);
    const auto colours = coloursOf(palette);
    EXPECT_EQ(colours.size(), 256u);
    EXPECT_TRUE(colours.count({0, 0, 0}));
    EXPECT_TRUE(colours.count({255, 255, 255}));
    EXPECT_TRUE(colours.count({255, 0, 0}));
}

TEST(Palette, SixteenColoursFromSceneFramesAreAllThatQuantisedFramesUse) {
    const QSize size(320, 240);
    const auto frames = sceneFrames(5, size);
    const auto palette = buildPalette(frames, 16);
    ASSERT_EQ(palette.size(), 16u);
    EXPECT_EQ(coloursOf(palette).size(), 16u);
    // Building twice from the same frames has to give the same palette, or saved and rebuilt
    // palettes could not be compared.
    EXPECT_TRUE(avicap::samePalette(palette, buildPalette(frames, 16)));

    FrameCoder coder;
    const VideoFormat format = makeVideoFormat(SceneFormat::Palette8, 320, 240, palette);
    const auto colours = coloursOf(palette);
    for (const QImage& frame : frames) {
        const auto bits = coder.encode(frame, format, 0);
        // One byte per pixel with no padding, as a width of 320 is already a multiple of 4. That
        // is why the loop below can take every byte as a palette index.
        ASSERT_EQ(bits.size(), 320u * 240u);
        for (std::uint8_t index : bits) {
            // The palette has 16 entries, so 16 is the first index that would point past its end.
            ASSERT_LT(index, 16);
        }
        const QImage back = coder.decode(bits.data(), bits.size(), format);
        // One sample pixel has to come back as a palette colour exactly. The mean error below then
        // covers the whole picture.
        EXPECT_TRUE(colours.count({qRed(back.pixel(100, 100)), qGreen(back.pixel(100, 100)),
                                   qBlue(back.pixel(100, 100))}));
        // Sixteen colours are allowed a coarse match; the 256-colour test below sets the limit at
        // 2.5.
        EXPECT_LT(meanError(frame, back), 8.0);
    }
}

// The palette is built from all five frames but judged on the middle one, number 14, so it has to
// suit a frame it shares with four others.
TEST(Palette, FullPaletteFromSceneFramesLooksRight) {
    const QSize size(320, 240);
    const auto frames = sceneFrames(5, size);
    const auto palette = buildPalette(frames, 256);
    ASSERT_EQ(palette.size(), 256u);
    FrameCoder coder;
    const VideoFormat format = makeVideoFormat(SceneFormat::Palette8, 320, 240, palette);
    const auto bits = coder.encode(frames[2], format, 0);
    EXPECT_LT(meanError(frames[2], coder.decode(bits.data(), bits.size(), format)), 2.5);
}

// Five colours in bands: asked for at least five, the palette is exactly those, and frames
// quantised to it come back unchanged.
TEST(Palette, FewDistinctColoursAreKeptExactly) {
    const QRgb bands[] = {qRgb(10, 20, 30), qRgb(200, 10, 10), qRgb(12, 220, 40),
                          qRgb(250, 250, 250), qRgb(90, 90, 200)};
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            // Cells 7 pixels wide and 5 high step through the colours along both axes: pixel (7,
            // 0) takes entry 1, and (14, 10) takes (2 + 2) % 5 = 4. All five colours therefore
            // occur many times.
            image.setPixel(x, y, bands[(x / 7 + y / 5) % 5]);
        }
    }
    const std::set<Colour> expected = {
        {10, 20, 30}, {200, 10, 10}, {12, 220, 40}, {250, 250, 250}, {90, 90, 200}};
    // Five is the exact fit; 6 and 256 ask for more than the picture has, and the palette must
    // stay at five entries instead of being filled up.
    for (int asked : {5, 6, 256}) {
        SCOPED_TRACE(asked);
        const auto palette = buildPalette({image}, asked);
        ASSERT_EQ(palette.size(), 5u);
        EXPECT_EQ(coloursOf(palette), expected);
        FrameCoder coder;
        const VideoFormat format = makeVideoFormat(SceneFormat::Palette8, 160, 120, palette);
        const auto bits = coder.encode(image, format, 0);
        // Exact equality holds only if each of the five colours finds its own entry in the coder's
        // look-up.
        EXPECT_EQ(coder.decode(bits.data(), bits.size(), format), image);
    }
    // One entry fewer than the picture has colours: some have to be merged, and the result still
    // has the size asked for.
    EXPECT_EQ(buildPalette({image}, 4).size(), 4u);
    EXPECT_EQ(buildPalette({image}, 1).size(), 2u); // two colours at the least
    // With no frames there is nothing to choose from, and the answer is an empty palette, not an
    // exception.
    EXPECT_TRUE(buildPalette({}, 16).empty());
}

// Since this returns a value it can only use EXPECT: a file that does not open is reported as a
// failure and yields no bytes, and the caller goes on.
Bytes readAll(const QString& hostPath) {
    QFile f(hostPath);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    return Bytes(data.begin(), data.end());
}

// The ASSERT ends only this helper. The calling test carries on, with the failure recorded.
void writeAll(const QString& hostPath, const Bytes& bytes) {
    QFile f(hostPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

TEST(PaletteFile, RoundTripsThroughADrivePathInTheRiffLayout) {
    ScratchDrive drive;
    const std::vector<win::RGBQUAD> three = {{1, 2, 3, 0}, {40, 50, 60, 0}, {255, 128, 0, 0}};
    avicap::writePaletteFile(QStringLiteral("c:\\three.pal"), three);

    const Bytes bytes = readAll(drive.hostPath(QStringLiteral("three.pal")));
    // RIFF id, size and form take 12 bytes, the chunk's id and size 8, version and count 4, and
    // each entry 4: 36 bytes for three colours.
    ASSERT_EQ(bytes.size(), 12u + 8u + 4u + 3u * 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // A RIFF size leaves out its own id and size field, so it is 36 - 8 = 28 here. The data
    // chunk's size is likewise only its body, 4 + 12 = 16.
    EXPECT_EQ(win::loadLE32(&bytes[4]), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "PAL data");
    EXPECT_EQ(win::loadLE32(&bytes[16]), 4u + 3u * 4u);
    EXPECT_EQ(win::loadLE16(&bytes[20]), 0x0300);
    EXPECT_EQ(win::loadLE16(&bytes[22]), 3);
    // Entries are red, green, blue, flags: the reverse of the colour table's order.
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), (Bytes{3, 2, 1, 0}));

    QString error;
    const auto back = avicap::readPaletteFile(QStringLiteral("c:\\three.pal"), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(avicap::samePalette(*back, three));

    const auto full = avicap::defaultPalette();
    // The new file is 24 + 256 * 4 = 1048 bytes against 36 before. The error pointer may be null
    // when the text is not wanted, as in the read below.
    avicap::writePaletteFile(QStringLiteral("c:\\three.pal"), full); // replaces the file
    const auto fullBack = avicap::readPaletteFile(QStringLiteral("c:\\three.pal"), nullptr);
    ASSERT_TRUE(fullBack);
    EXPECT_TRUE(avicap::samePalette(*fullBack, full));
}

// A folder that does not exist is a file error, while an empty palette is the caller's mistake and
// gets another exception type.
TEST(PaletteFile, WriteFailuresAreFileErrors) {
    ScratchDrive drive;
    EXPECT_THROW(
        avicap::writePaletteFile(QStringLiteral("c:\\missing\\x.pal"), avicap::defaultPalette()),
        fs::FileError);
    EXPECT_THROW(avicap::writePaletteFile(QStringLiteral("c:\\empty.pal"), {}),
                 std::invalid_argument);
}

// A save killed at each of its writes and steps in turn, and one on a full disk: the file holds
// the old palette or the new one, whole.
TEST(PaletteFile, AKilledOrFailedSaveLeavesAWholePalette) {
    ScratchDrive drive;
    const QString path = QStringLiteral("c:\\scene.pal");
    const std::vector<win::RGBQUAD> old = {{1, 2, 3, 0}, {40, 50, 60, 0}};
    const auto next = avicap::defaultPalette();
    // A file that cannot be read holds neither palette, so a half-written one fails both
    // comparisons.
    const auto holds = [&](const std::vector<win::RGBQUAD>& palette) {
        const auto found = avicap::readPaletteFile(path, nullptr);
        return found && avicap::samePalette(*found, palette);
    };
    // The first callback puts the old palette in place, the second is the save to be interrupted,
    // and the third looks at what is left.
    const int steps = testsupport::KillAtEachStep(
        [&] { avicap::writePaletteFile(path, old); },
        [&] { avicap::writePaletteFile(path, next); },
        [&](int step) { EXPECT_TRUE(holds(old) || holds(next)) << "killed at step " << step; });
    // Without at least one step the check above might never have run.
    EXPECT_GE(steps, 1);

    testsupport::TmpfsMount small(QStringLiteral("64k"));
    if (!small.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const QString full = small.path() + QStringLiteral("/scene.pal");
    // The old palette has to be saved before the disk is filled, or there would be nothing for the
    // failed save to preserve.
    avicap::writePaletteFile(full, old);
    small.fillUp();
    try {
        avicap::writePaletteFile(full, next);
        FAIL() << "the save found room on a full disk";
    } catch (const fs::FileError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("No space left on device")))
            << e.text().toStdString();
    }
    // The failed save must have left the earlier file readable and unchanged.
    const auto kept = avicap::readPaletteFile(full, nullptr);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(avicap::samePalette(*kept, old));
}

// Files put together chunk by chunk, with sizes that may lie.
struct Chunk {
    // Exactly four characters are written from this, so it must hold at least four.
    std::string id;
    Bytes body;
    // Left empty, the chunk declares the true size of its body; a value here is written instead,
    // whatever the body holds.
    std::optional<std::uint32_t> declaredSize;
};

// The declared count and the number of entries written are separate, so that a header can promise
// more colours than follow: count 16 with 15 entries gives 64 bytes where 68 are needed.
Bytes logPalette(std::uint16_t version, std::uint16_t count, std::size_t entries) {
    win::ByteWriter w;
    w.u16(version);
    w.u16(count);
    for (std::size_t i = 0; i < entries; ++i) {
        w.u32(static_cast<std::uint32_t>(0x00102030u + i));
    }
    return w.take();
}

// The RIFF size is written as 0 and patched once all chunks are in. riffSizeAdjust makes it wrong
// on purpose: four colours give a 40-byte file with size 32, and an adjustment of 2 declares 34.
Bytes riff(const std::vector<Chunk>& chunks, const std::string& form = "PAL ",
           std::int64_t riffSizeAdjust = 0) {
    win::ByteWriter w;
    w.bytes(reinterpret_cast<const std::uint8_t*>("RIFF"), 4);
    w.u32(0);
    w.bytes(reinterpret_cast<const std::uint8_t*>(form.data()), 4);
    for (const Chunk& c : chunks) {
        w.bytes(reinterpret_cast<const std::uint8_t*>(c.id.data()), 4);
        w.u32(c.declaredSize.value_or(static_cast<std::uint32_t>(c.body.size())));
        w.bytes(c.body.data(), c.body.size());
        // RIFF chunks start at even offsets. The pad byte is not part of the chunk's own size, but
        // it does count in the RIFF size.
        if (c.body.size() % 2 != 0) {
            w.u8(0);
        }
    }
    w.patch32(4,
              static_cast<std::uint32_t>(static_cast<std::int64_t>(w.size()) - 8 + riffSizeAdjust));
    return w.take();
}

Chunk goodData(std::uint16_t count = 4) { return {"data", logPalette(0x0300, count, count), {}}; }

// The sizes inside stay as they were for the full file, so they now point past the end.
Bytes truncated(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// Overwrites the first four bytes in place, so the input must be at least that long.
Bytes withMagic(Bytes bytes, const char* magic) {
    std::copy(magic, magic + 4, bytes.begin());
    return bytes;
}

TEST(PaletteFile, DamagedFilesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // Each entry breaks one thing and names a piece of the message expected for it. Eleven bytes
    // is one short of the 12-byte RIFF header, and the declared size 0xFFFFFFF0 is so near the
    // 32-bit limit that adding it to an offset in 32 bits would wrap around.
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"eleven bytes", truncated(riff({goodData()}), 11), "too short"},
        {"not RIFF", withMagic(riff({goodData()}), "RIFX"), "not a RIFF file"},
        {"another form", riff({goodData()}, "AVI "), "not a palette"},
        {"RIFF size beyond the file", riff({goodData()}, "PAL ", 2), "beyond the end of the file"},
        {"cut in the entries", truncated(riff({goodData()}), 30), "beyond the end of the file"},
        {"data chunk beyond RIFF", riff({{"data", logPalette(0x0300, 4, 4), 40}}), "chunk runs"},
        {"huge unknown chunk", riff({{"junk", Bytes(6), 0xFFFFFFF0u}, goodData()}), "chunk runs"},
        {"data too small for count", riff({{"data", logPalette(0x0300, 16, 15), {}}}),
         "too small for 16"},
        {"data too small for a header", riff({{"data", Bytes{0x00, 0x03}, {}}}), "too small to"},
        {"no colours", riff({{"data", logPalette(0x0300, 0, 0), {}}}), "0 colours"},
        {"too many colours", riff({{"data", logPalette(0x0300, 257, 257), {}}}), "257 colours"},
        {"other version", riff({{"data", logPalette(0x0200, 4, 4), {}}}), "version"},
        {"no data chunk", riff({{"junk", Bytes(5), {}}}), "no palette data"},
        {"only the form", riff({}), "no palette data"},
    };
    ScratchDrive drive;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(drive.hostPath(QStringLiteral("bad.pal")), c.bytes);
        QString error;
        EXPECT_FALSE(avicap::readPaletteFile(QStringLiteral("c:\\bad.pal"), &error));
        // The message has to name the file by the path the caller gave, not by its place on the
        // host.
        EXPECT_TRUE(error.contains(QStringLiteral("c:\\bad.pal")));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    QString error;
    // A file that is not there is reported in the same way as a damaged one.
    EXPECT_FALSE(avicap::readPaletteFile(QStringLiteral("c:\\absent.pal"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("absent.pal")));
}

TEST(PaletteFile, UnknownAndOddSizedChunksAreSteppedOver) {
    ScratchDrive drive;
    // The 3-byte chunk is followed by a pad byte. A reader that did not step over it would look
    // for the next chunk id one byte too early and never find the data chunk.
    const Bytes bytes =
        riff({{"info", Bytes(3, 0x7F), {}}, {"junk", Bytes(8, 0), {}}, goodData(2)});
    Bytes trailing = bytes;
    // The RIFF size is left alone, so these three bytes lie outside it and must not be taken for a
    // chunk.
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE}); // beyond the RIFF data
    for (const Bytes& file : {bytes, trailing}) {
        writeAll(drive.hostPath(QStringLiteral("ok.pal")), file);
        QString error;
        const auto palette = avicap::readPaletteFile(QStringLiteral("c:\\ok.pal"), &error);
        ASSERT_TRUE(palette) << error.toStdString();
        ASSERT_EQ(palette->size(), 2u);
        // Entry 0x00102030 is red 0x30, green 0x20, blue 0x10; entry 1 has red 0x31.
        EXPECT_EQ((*palette)[0].rgbRed, 0x30);
        EXPECT_EQ((*palette)[0].rgbGreen, 0x20);
        EXPECT_EQ((*palette)[0].rgbBlue, 0x10);
        EXPECT_EQ((*palette)[1].rgbRed, 0x31);
    }
}

} // namespace
