/*
 * Turns a camera's nested V4L2 lists of formats, sizes and frame intervals into a flat list of
 * modes, ranks them, and builds the bitmap header for a chosen kind. enumerateModes() asks for the
 * sizes of each format and the intervals of each size. Its results are sorted, and other code
 * relies on that: bestRate() takes the first interval as the fastest. preferredModes() returns
 * indices and leaves the mode list in its order.
 */
#include "platform/avicap/v4l2/CameraModes.h"

#include "platform/win/Dib.h"

#include <algorithm>
#include <cerrno>
#include <numeric>

namespace avicap {
namespace {

// In frames per second; preferredModes() puts slower modes behind the others whatever their size.
constexpr double MinimumRate = 10.0;

// Sizes tried on a camera that reports a range rather than a list.
constexpr struct {
    int width, height;
} CommonSizes[] = {{160, 120},  {320, 240},  {352, 288},   {640, 480},   {800, 600},  {1024, 768},
                   {1280, 720}, {1280, 960}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

bool fits(const v4l2_frmsize_stepwise& s, int width, int height) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // The bounds are tested before the subtraction, which would wrap below the minimum, and a step
    // of 0 is tested before the division. From a minimum width of 160, 352 fits a step of 16 (192
    // = 12 x 16) but not one of 128.
    return w >= s.min_width && w <= s.max_width && h >= s.min_height && h <= s.max_height &&
           (s.step_width == 0 || (w - s.min_width) % s.step_width == 0) &&
           (s.step_height == 0 || (h - s.min_height) % s.step_height == 0);
}

std::vector<v4l2_fract> intervalsOf(V4l2Io& io, int fd, std::uint32_t format, int width,
                                    int height) {
    std::vector<v4l2_fract> out;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_frmivalenum e{};
        e.index = index;
        e.pixel_format = format;
        e.width = static_cast<std::uint32_t>(width);
        e.height = static_cast<std::uint32_t>(height);
        // The list has no count; the first index the driver refuses ends it.
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) {
            break;
        }
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            out.push_back(e.discrete);
        } else {
            out.push_back(e.stepwise.min); // a range: its fastest and slowest ends
            out.push_back(e.stepwise.max);
            // A range is described by a single entry, so there is nothing more to ask for.
            break;
        }
    }
    // Drops fractions that give no usable rate before they can be sorted or offered.
    std::erase_if(out, [](const v4l2_fract& f) { return f.numerator == 0 || f.denominator == 0; });
    std::sort(out.begin(), out.end(), [](const v4l2_fract& a, const v4l2_fract& b) {
        // Fastest first, the order bestRate() depends on.
        return framesPerSecond(a) > framesPerSecond(b);
    });
    return out;
}

std::vector<std::pair<int, int>> sizesOf(V4l2Io& io, int fd, std::uint32_t format) {
    std::vector<std::pair<int, int>> out;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_frmsizeenum e{};
        e.index = index;
        e.pixel_format = format;
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) != 0) {
            break;
        }
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            out.emplace_back(static_cast<int>(e.discrete.width),
                             static_cast<int>(e.discrete.height));
            continue;
        }
        for (const auto& s : CommonSizes) {
            if (fits(e.stepwise, s.width, s.height)) {
                out.emplace_back(s.width, s.height);
            }
        }
        // The largest size is added even if it is not a common one. If it is, it now appears
        // twice, and the duplicate is removed below.
        out.emplace_back(static_cast<int>(e.stepwise.max_width),
                         static_cast<int>(e.stepwise.max_height));
        break;
    }
    if (out.empty()) {
        // A device that lists no sizes: the size it is set to now.
        v4l2_format current{};
        current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // If this fails too, the list stays empty and the format adds no modes.
        if (io.ioctl(fd, VIDIOC_G_FMT, &current) == 0) {
            out.emplace_back(static_cast<int>(current.fmt.pix.width),
                             static_cast<int>(current.fmt.pix.height));
        }
    }
    std::erase_if(out, [](const auto& s) {
        // YUY2 shares its colour values between two neighbouring pixels, so widths have to be
        // even.
        return s.first < 2 || s.first % 2 != 0 || !win::dibDimensionsValid(s.first, s.second);
    });
    // Sorting by width, then height, brings equal sizes together, which unique() needs to find
    // them.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A lower rank is preferred; it decides between modes of equal area in preferredModes().
int kindRank(CameraKind kind) {
    switch (kind) {
    case CameraKind::Yuy2:
        return 0; // the picture as the sensor gave it
    case CameraKind::Mjpg:
        return 1;
    case CameraKind::Rgb24:
        return 2;
    }
    return 3;
}

} // namespace

bool cameraKindOf(std::uint32_t pixelFormat, CameraKind& kind) {
    switch (pixelFormat) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        kind = CameraKind::Mjpg;
        return true;
    case V4L2_PIX_FMT_YUYV:
        kind = CameraKind::Yuy2;
        return true;
    case V4L2_PIX_FMT_BGR24:
        kind = CameraKind::Rgb24;
        return true;
    default:
        // kind is left untouched, so callers must look at the result first.
        return false;
    }
}

CameraKind CameraMode::kind() const {
    CameraKind k = CameraKind::Rgb24;
    // A pixel format that is not known counts as 24-bit RGB, because captureFormat() asks for it
    // as BGR24.
    return cameraKindOf(pixelFormat, k) ? k : CameraKind::Rgb24;
}

std::uint32_t CameraMode::captureFormat() const {
    switch (kind()) {
    case CameraKind::Mjpg:
    case CameraKind::Yuy2:
        return pixelFormat;
    case CameraKind::Rgb24:
        break;
    }
    return V4L2_PIX_FMT_BGR24;
}

double CameraMode::bestRate() const {
    // 0 stands for unknown here, not for slow; preferredModes() checks for an empty list before
    // comparing rates.
    return intervals.empty() ? 0 : framesPerSecond(intervals[0]);
}

double framesPerSecond(const v4l2_fract& interval) {
    // An interval is the time per frame in seconds, so the rate is its inverse: 1/30 gives 30. A
    // zero numerator gives 0 instead of a division by zero.
    return interval.numerator == 0 ? 0
                                   : static_cast<double>(interval.denominator) / interval.numerator;
}

QString fourCCText(std::uint32_t code) {
    QString text;
    // The first character is in the lowest byte: 0x56595559 reads as YUYV. Unprintable bytes
    // become question marks, and the trim removes padding, as in "Y16 ".
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        text += QChar::fromLatin1(c >= ' ' && c <= '~' ? c : '?');
    }
    return text.trimmed();
}

QString cameraKindName(const CameraMode& mode) {
    switch (mode.kind()) {
    case CameraKind::Mjpg:
        return QStringLiteral("MJPG");
    case CameraKind::Yuy2:
        return QStringLiteral("YUY2");
    case CameraKind::Rgb24:
        break;
    }
    // The source format is named because several of them can end up as 24-bit RGB and would look
    // alike in a list.
    return QStringLiteral("24-bit RGB (from %1)").arg(fourCCText(mode.pixelFormat));
}

std::vector<CameraMode> enumerateModes(V4l2Io& io, int fd) {
    std::vector<CameraMode> modes;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_fmtdesc desc{};
        desc.index = index;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) {
            break;
        }
        // Emulated formats are converted in software from one the camera really has, so they are
        // not listed as modes of their own.
        if (desc.flags & V4L2_FMT_FLAG_EMULATED) {
            continue;
        }
        for (const auto& [width, height] : sizesOf(io, fd, desc.pixelformat)) {
            modes.push_back({desc.pixelformat, width, height,
                             intervalsOf(io, fd, desc.pixelformat, width, height)});
        }
    }
    return modes;
}

std::vector<std::size_t> preferredModes(const std::vector<CameraMode>& modes) {
    std::vector<std::size_t> order(modes.size());
    std::iota(order.begin(), order.end(), 0);
    // A camera that does not give its rates is taken at its word that it is fast enough.
    const auto fastEnough = [](const CameraMode& m) {
        // The small tolerance keeps a rate of exactly 10 from failing through rounding.
        return m.intervals.empty() || m.bestRate() >= MinimumRate - 1e-6;
    };
    const auto area = [](const CameraMode& m) {
        return static_cast<long long>(m.width) * m.height;
    };
    // Fast enough comes first, then the higher rate among slow modes, then area, then kind. Given
    // 1920 x 1080 YUY2 at 5 fps and 1280 x 720 as MJPG at 30 and YUY2 at 10, the order is 720
    // YUY2, 720 MJPG, 1080. Full ties keep the camera's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const CameraMode& x = modes[a];
        const CameraMode& y = modes[b];
        if (fastEnough(x) != fastEnough(y)) {
            return fastEnough(x);
        }
        if (!fastEnough(x) && x.bestRate() != y.bestRate()) {
            return x.bestRate() > y.bestRate();
        }
        if (area(x) != area(y)) {
            return area(x) > area(y);
        }
        return kindRank(x.kind()) < kindRank(y.kind());
    });
    return order;
}

VideoFormat cameraVideoFormat(CameraKind kind, int width, int height, std::uint32_t sizeImage) {
    VideoFormat f;
    auto& h = f.header;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    switch (kind) {
    case CameraKind::Mjpg:
        // Room for the camera's largest frame and for one encoded again from the picture.
        h = win::bitmapHeader(
            width, height, 24, win::FourCC("MJPG"),
            static_cast<win::DWORD>(std::max<std::size_t>(sizeImage, pixels * 3)));
        break;
    case CameraKind::Yuy2:
        // Two bytes per pixel: 640 x 480 needs 614400.
        h = win::bitmapHeader(width, height, 16, win::FourCC("YUY2"),
                              static_cast<win::DWORD>(pixels * 2));
        break;
    case CameraKind::Rgb24:
        h = win::bitmapHeader(width, height, 24, win::BI_RGB, 0);
        // The size is computed from the header, so the header must be filled in first; when no
        // size can be given, the field stays 0.
        h.biSizeImage = static_cast<win::DWORD>(win::dibImageBytes(h).value_or(0));
        break;
    }
    return f;
}

} // namespace avicap
