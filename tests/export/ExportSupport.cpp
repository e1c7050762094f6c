/*
 * Draws synthetic scenes, stores them as movies and as matching stills, and measures what an
 * export made of them. One index gives the same base scene in takePicture, writeTake and
 * originalPicture, so a movie frame and a still can be compared by number. Results are read back
 * through StoredFrames in ownDecode and through external tools in probe and ffmpegPicture, and
 * psnr turns two pictures into one figure. The functions share no state beyond the files and their
 * naming pattern. Writers throw on failure, while the picture readers return a null image, which
 * psnr scores as 0.
 */
#include "ExportSupport.h"

#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/mci/StoredFrames.h"
#include "support/ExternalTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace exporttest {

const char* nameOf(SceneFormat kind) {
    switch (kind) {
    case SceneFormat::Palette8:
        return "Palette8";
    case SceneFormat::Rgb565:
        return "Rgb565";
    case SceneFormat::Rgb24:
        return "Rgb24";
    case SceneFormat::Rgb32:
        return "Rgb32";
    case SceneFormat::Yuy2:
        return "Yuy2";
    case SceneFormat::Mjpg:
        return "Mjpg";
    }
    return "";
}

void runToEnd(exporter::ExportJob& job) {
    // An exception from step() leaves through here with the job intact in the caller's hands, so a
    // test can still ask how far it got.
    while (!job.finished()) {
        job.step();
    }
}

QImage takePicture(int i, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 200, 120));
    p.fillRect(image.rect(), sky);
    const int side = size.height() / 4;
    // At 160 x 120 the side is 30 and x wraps at 130: frame 1 is at 9, frame 14 at 126, frame 15
    // at 5. The max keeps the divisor above zero when the picture is no wider than the square. The
    // second square moves left at half the speed.
    const int x = (i * 9) % std::max(1, size.width() - side);
    p.fillRect(x, size.height() / 2, side, side, QColor(200, 40, 30));
    p.fillRect(size.width() - side - x / 2, side / 2, side / 2, side / 2, QColor(20, 160, 60));
    return image;
}

void writeTake(const QString& path, SceneFormat kind, int frames, QSize size, int rate) {
    std::vector<win::RGBQUAD> palette;
    if (kind == SceneFormat::Palette8) {
        // A 6 x 6 x 6 colour cube in steps of 51, so that 5 * 51 reaches 255. Red varies slowest:
        // r=1, g=0, b=2 is entry 38, stored blue first as {102, 0, 51, 0}.
        for (int r = 0; r < 6; ++r) {
            for (int g = 0; g < 6; ++g) {
                for (int b = 0; b < 6; ++b) {
                    palette.push_back({static_cast<win::BYTE>(b * 51), static_cast<win::BYTE>(g * 51),
                                       static_cast<win::BYTE>(r * 51), 0});
                }
            }
        }
    }
    const avicap::VideoFormat format =
        avicap::makeVideoFormat(kind, size.width(), size.height(), palette);
    avicap::FrameCoder coder;
    avicap::CaptureFileWriter writer;
    // The writer takes the time per frame in microseconds, cut to a whole number: 15 a second
    // gives 66666. A rate of 0 would divide by zero.
    writer.open(path, format, static_cast<std::uint32_t>(1000000 / rate));
    for (int i = 0; i < frames; ++i) {
        const std::vector<std::uint8_t> frame = coder.encode(takePicture(i, size), format, 90);
        if (frame.empty()) {
            throw std::runtime_error("the frame coder made no frame");
        }
        writer.appendFrame(frame.data(), frame.size());
    }
    writer.close();
}

QImage originalPicture(int i, QSize size) {
    QImage image = takePicture(i, size);
    QPainter p(&image);
    // The stripes shift by one column per frame and repeat after three, so frames 0 and 3 differ
    // by the white block and the squares, not the stripes. The block runs off the right edge from
    // i = 8 on.
    for (int x = i % 3; x < size.width(); x += 3) {
        p.fillRect(x, 0, 1, size.height() / 2, QColor(250, 250, 250));
    }
    // Where the frame's number is, in eighths across the bottom.
    p.fillRect(i * size.width() / 8, size.height() * 3 / 4, size.width() / 8, size.height() / 8,
               Qt::white);
    return image;
}

QString writeOriginals(const QString& movie, int frames, QSize size) {
    const QFileInfo info(movie);
    const QString folder =
        info.dir().filePath(info.completeBaseName() + QStringLiteral(" originals"));
    QDir().mkpath(folder);
    for (int frame = 1; frame <= frames; ++frame) {
        // File numbers count from 1 and pictures from 0, so file 1 holds picture 0. A folder that
        // could not be made shows up here as a failed save.
        if (!originalPicture(frame - 1, size).save(originalOf(folder, frame), "JPG", 95)) {
            throw std::runtime_error("no JPEG written");
        }
        QFile raw(QStringLiteral("%1/%2 DSC_%3.NEF")
                      .arg(folder)
                      .arg(frame, 5, 10, QLatin1Char('0'))
                      .arg(frame, 4, 10, QLatin1Char('0')));
        if (!raw.open(QIODevice::WriteOnly) || raw.write(QByteArray(4096, char(frame))) != 4096) {
            throw std::runtime_error("no RAW stand-in written");
        }
    }
    return folder;
}

// Frame 12 gives "00012 DSC_0012.JPG". writeOriginals builds the RAW names with the same padding,
// so the two patterns must change together.
QString originalOf(const QString& folder, int frame) {
    return QStringLiteral("%1/%2 DSC_%3.JPG")
        .arg(folder)
        .arg(frame, 5, 10, QLatin1Char('0'))
        .arg(frame, 4, 10, QLatin1Char('0'));
}

QImage ownDecode(const QString& take, int position) {
    win::AVISTREAMINFOA info{};
    auto frames = mci::StoredFrames::open(take, info);
    QImage picture;
    if (!frames || !frames->draw(position, picture)) {
        return {};
    }
    return picture;
}

Probe probe(const QString& file) {
    const auto r = testsupport::runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
         QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,pix_fmt,width,height,nb_read_frames:format=duration"),
         QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), file});
    Probe p;
    // Each line is key=value, matched by key, so the order ffprobe prints them in does not matter.
    // A key that is absent leaves the default of its field.
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("codec_name")) {
            p.codec = value;
        } else if (key == QLatin1String("pix_fmt")) {
            p.pixelFormat = value;
        } else if (key == QLatin1String("width")) {
            p.width = value.toInt();
        } else if (key == QLatin1String("height")) {
            p.height = value.toInt();
        } else if (key == QLatin1String("nb_read_frames")) {
            p.frames = value.toInt();
        } else if (key == QLatin1String("duration")) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            p.duration = ok ? d : -1;
        }
    }
    return p;
}

QImage ffmpegPicture(const QString& file, int index, QSize size) {
    QProcess ffmpeg;
    // The filter counts frames from 0, and its comma is escaped because a bare one would end the
    // filter. Passing timestamps through with -vsync 0 keeps ffmpeg from repeating or dropping
    // frames to fit a rate.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                  QStringLiteral("-i"), file, QStringLiteral("-vf"),
                  QStringLiteral("select=eq(n\\,%1)").arg(index), QStringLiteral("-vsync"),
                  QStringLiteral("0"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("bgra"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // Raw video has no header, so the length is the only check on the picture: 160 x 120 needs
    // 76800 bytes. No output, or a cut-off picture, fails it.
    const qsizetype wanted = qsizetype(size.width()) * size.height() * 4;
    if (ffmpeg.exitCode() != 0 || bytes.size() != wanted) {
        return {};
    }
    QImage picture(size, QImage::Format_RGB32);
    // The bytes b, g, r, a match the layout of Format_RGB32 on a little-endian machine, so rows
    // are copied unconverted.
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(picture.scanLine(y), bytes.constData() + qsizetype(y) * size.width() * 4,
                    static_cast<std::size_t>(size.width()) * 4);
    }
    return picture;
}

double psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) {
        return 0;
    }
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Both images must hold 32 bits a pixel, since rows are read as QRgb; alpha is ignored.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qRed(pa[x]) - qRed(pb[x]), qGreen(pa[x]) - qGreen(pb[x]),
                              qBlue(pa[x]) - qBlue(pb[x])};
            squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    // Identical pictures would divide by zero below. Infinity also lets a lossless target demand
    // exactly this value.
    if (squares == 0) {
        return std::numeric_limits<double>::infinity();
    }
    // The mean is over three channels per pixel. If every channel is off by 10, mse is 100 and the
    // result about 28.1 dB.
    const double mse = squares / (3.0 * a.width() * a.height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

QStringList stillsIn(const QString& folder) {
    // Callers index this list by picture number, which works only while the names sort in frame
    // order.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (QString& name : names) {
        name = QDir(folder).filePath(name);
    }
    return names;
}

std::string entriesOf(const QString& folder) {
    // Hidden entries are included so that a leftover dot file changes the result. Subfolders
    // appear by name only; a change inside one goes unseen.
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

} // namespace exporttest
