// Tells whether a window manager drew a caption whole in a dialog's title bar. The caption is
// first drawn by the same window manager in the title bar of a wide window, once with the
// caption and once with a blank one; the pixels that differ are the caption's letters. The
// dialog's title bar must hold those letters somewhere along it, unchanged: a caption cut short
// ("Video... ession", "Palette...ttings") has other pixels where letters were.
// CaptionCheck WIDE_WITH_CAPTION.png WIDE_BLANK.png DIALOG_TITLE_BAR.png
// Exits 0 and prints where the caption was found, 1 when it is not there whole, 2 on bad input.

#include <QImage>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct Ink {
    int x = 0;
    int y = 0;
    QRgb colour = 0;
};

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The letters: pixels that a blank caption leaves clearly otherwise.
std::vector<Ink> letters(const QImage& with, const QImage& blank) {
    std::vector<Ink> ink;
    for (int y = 0; y < std::min(with.height(), blank.height()); ++y) {
        for (int x = 0; x < std::min(with.width(), blank.width()); ++x) {
            if (distance(with.pixel(x, y), blank.pixel(x, y)) > 64) {
                ink.push_back({x, y, with.pixel(x, y)});
            }
        }
    }
    return ink;
}

} // namespace

int main(int argc, char** argv) {
    QTextStream out(stdout);
    if (argc != 4) {
        out << "usage: CaptionCheck WIDE_WITH_CAPTION.png WIDE_BLANK.png DIALOG_TITLE_BAR.png\n";
        return 2;
    }
    const QImage with = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage blank = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    const QImage bar = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
    const std::vector<Ink> ink = letters(with, blank);
    if (ink.size() < 20 || bar.isNull()) {
        out << "no caption to look for (" << ink.size() << " pixels of letters)\n";
        return 2;
    }
    const auto [left, right] = std::minmax_element(
        ink.begin(), ink.end(), [](const Ink& a, const Ink& b) { return a.x < b.x; });
    const int x0 = left->x;
    const int width = right->x - x0 + 1;
    std::size_t best = 0;
    int bestAt = -1;
    for (int at = 0; at + width <= bar.width(); ++at) {
        std::size_t same = 0;
        for (const Ink& p : ink) {
            if (p.y < bar.height() && distance(bar.pixel(at + p.x - x0, p.y), p.colour) <= 48) {
                ++same;
            }
        }
        if (same > best) {
            best = same;
            bestAt = at;
        }
    }
    const double share = static_cast<double>(best) / static_cast<double>(ink.size());
    out << "caption of " << width << " pixels: best match " << qRound(share * 100) << "% at x "
        << bestAt << " of a title bar " << bar.width() << " wide\n";
    return share >= 0.95 ? 0 : 1;
}
