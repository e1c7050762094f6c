// Checks pictures of the video window taken under Xvfb with the onion skin:
//   OnionPictureCheck BETA STORED BLENDED LIVE...
// STORED shows the Out frame alone (blend bar at 0), BLENDED the picture with the blend bar at
// BETA, the LIVE pictures the live scene at times around it. Where the live scene stood still
// in all of them (its background) and the Out frame differs from it (a moving part of the scene
// where it was at the Out frame), the pixels of BLENDED must be the mix of the two that BETA
// says: all but the few that a moving part crossed just then. Prints what it found; exits 1
// when it does not hold.

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int grey(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3; }

QImage load(const char* path) { return QImage(QString::fromLocal8Bit(path)); }

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s BETA STORED BLENDED LIVE LIVE...\n", argv[0]);
        return 2;
    }
    const double beta = std::atof(argv[1]) / 256.0;
    const QImage stored = load(argv[2]);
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
            const int s = grey(stored.pixel(x, y));
            if (!still || std::abs(s - l) < 40) {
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
