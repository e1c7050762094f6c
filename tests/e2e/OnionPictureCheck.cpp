// Checks pictures of the video window taken under Xvfb with the onion skin:
//   OnionPictureCheck BETA STORED BLENDED LIVE...
// STORED shows the Out frame alone (blend bar at 0), or is a ghost of several frames written
// PICTURE:WEIGHT,PICTURE:WEIGHT... (weights out of 256), BLENDED the picture with the blend bar at
// BETA, the LIVE pictures the live scene at times around it. Where the live scene stood still
// in all of them (its background) and the Out frame differs from it (a moving part of the scene
// where it was at the Out frame), or, for a ghost, where its pictures differ from each other,
// the pixels of BLENDED must be the mix of the two that BETA says: all but the few that a
// moving part crossed just then. Prints what it found; exits 1
// when it does not hold.

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

int grey(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3; }

QImage load(const char* path) { return QImage(QString::fromLocal8Bit(path)); }

// The stored picture's grey levels: one picture, or the weighted sum of several.
struct Stored {
    std::vector<std::pair<QImage, int>> parts;
    QSize size() const { return parts.empty() ? QSize() : parts.front().first.size(); }
    bool isNull() const {
        for (const auto& [image, weight] : parts) {
            if (image.isNull() || image.size() != size()) {
                return true;
            }
        }
        return parts.empty();
    }
    int height() const { return size().height(); }
    int width() const { return size().width(); }
    int greyAt(int x, int y) const {
        if (parts.size() == 1) {
            return grey(parts.front().first.pixel(x, y));
        }
        int sum = 0;
        for (const auto& [image, weight] : parts) {
            sum += weight * grey(image.pixel(x, y));
        }
        return sum / 256;
    }
    // How far apart the parts are at a pixel: where they differ, the ghost differs from each.
    int spreadAt(int x, int y) const {
        int low = 255;
        int high = 0;
        for (const auto& [image, weight] : parts) {
            low = std::min(low, grey(image.pixel(x, y)));
            high = std::max(high, grey(image.pixel(x, y)));
        }
        return high - low;
    }
};

Stored loadStored(const char* spec) {
    Stored stored;
    for (const QString& part : QString::fromLocal8Bit(spec).split(QLatin1Char(','))) {
        const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
        const QString path = colon < 0 ? part : part.left(colon);
        const int weight = colon < 0 ? 256 : part.mid(colon + 1).toInt();
        stored.parts.emplace_back(QImage(path), weight);
    }
    return stored;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s BETA STORED BLENDED LIVE LIVE...\n", argv[0]);
        return 2;
    }
    const double beta = std::atof(argv[1]) / 256.0;
    const Stored stored = loadStored(argv[2]);
    const QImage blended = load(argv[3]);
    std::vector<QImage> live;
    for (int i = 4; i < argc; ++i) {
        live.push_back(load(argv[i]));
    }
    for (const QImage& image : live) {
        if (stored.isNull() || image.size() != stored.size() || blended.size() != stored.size()) {
            std::fprintf(stderr, "the pictures are missing or of different sizes\n");
            return 2;
        }
    }
    long pixels = 0;
    long mixed = 0; // within a few grey levels of the mix beta says
    for (int y = 0; y < stored.height(); ++y) {
        for (int x = 0; x < stored.width(); ++x) {
            const int l = grey(live.front().pixel(x, y));
            bool still = true;
            for (const QImage& image : live) {
                still = still && std::abs(grey(image.pixel(x, y)) - l) <= 3;
            }
            const int s = stored.greyAt(x, y);
            const int apart = stored.parts.size() > 1 ? stored.spreadAt(x, y) : std::abs(s - l);
            if (!still || apart < 40) {
                continue;
            }
            const double b = grey(blended.pixel(x, y));
            const bool isMix = std::abs(b - (beta * l + (1 - beta) * s)) <= 8;
            if (!isMix && pixels - mixed < 10) {
                std::printf("at %d,%d: stored %d, live %d, blended %.0f\n", x, y, s, l, b);
            }
            mixed += isMix ? 1 : 0;
            ++pixels;
        }
    }
    if (pixels < 20) {
        std::printf("only %ld pixels where the Out frame differs from the still live scene\n",
                    pixels);
        return 1;
    }
    // These pixels differ by 40 levels or more between the two pictures, so where either one
    // shows alone it is 20 levels from a half-way mix.
    std::printf("%ld of %ld pixels are the mix\n", mixed, pixels);
    return mixed * 4 >= pixels * 3 ? 0 : 1;
}
