// Tells for each picture of a screen recording which frame of the movie it shows, or that it
// shows none of them (the live picture): FrameMatch MOVIE_FRAMES_FOLDER RECORDING_FOLDER X Y
// prints one word per recorded picture, in name order: the movie frame's number counted from 0,
// or L. The movie frames are drawn as the video window draws them into a picture of WIDTH x
// HEIGHT and compared with the recorded pictures at X, Y:
// FrameMatch MOVIE_FRAMES RECORDING X Y WIDTH HEIGHT

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdlib>
#include <vector>

namespace {

std::vector<QImage> load(const QString& folder) {
    std::vector<QImage> images;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        images.push_back(QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32));
    }
    return images;
}

// Pixels of the frame that differ from the recording at the offset, in any colour by more than
// a little.
int differing(const QImage& frame, const QImage& shot, int x0, int y0) {
    if (shot.width() < x0 + frame.width() || shot.height() < y0 + frame.height()) {
        return frame.width() * frame.height();
    }
    int count = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(shot.constScanLine(y0 + y)) + x0;
        for (int x = 0; x < frame.width(); ++x) {
            if (std::abs(qRed(a[x]) - qRed(b[x])) > 24 ||
                std::abs(qGreen(a[x]) - qGreen(b[x])) > 24 ||
                std::abs(qBlue(a[x]) - qBlue(b[x])) > 24) {
                ++count;
            }
        }
    }
    return count;
}

// The frame stretched over the picture, as the playback picture paints it.
QImage drawn(const QImage& frame, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.drawImage(picture.rect(), frame);
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 7) {
        return 2;
    }
    const QSize size(std::atoi(argv[5]), std::atoi(argv[6]));
    std::vector<QImage> frames = load(QString::fromLocal8Bit(argv[1]));
    for (QImage& frame : frames) {
        frame = drawn(frame, size);
    }
    const std::vector<QImage> shots = load(QString::fromLocal8Bit(argv[2]));
    const int x0 = std::atoi(argv[3]);
    const int y0 = std::atoi(argv[4]);
    if (frames.empty()) {
        return 2;
    }
    QTextStream out(stdout);
    for (const QImage& shot : shots) {
        // A shown frame is the movie's frame to the pixel; anything else is the live scene.
        const int tolerance = frames[0].width() * frames[0].height() / 500;
        QString word = QStringLiteral("L");
        int best = tolerance + 1;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int d = differing(frames[i], shot, x0, y0);
            if (d < best) {
                best = d;
                word = QString::number(i);
            }
        }
        out << word
            << (qEnvironmentVariableIsSet("FRAMEMATCH_DISTANCES") ? QStringLiteral("/%1 ").arg(best)
                                                                  : QStringLiteral(" "));
    }
    out << '\n';
    return 0;
}
