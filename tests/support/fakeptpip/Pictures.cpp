/*
 * Makes pictures that carry a number, so that a test can tell which one it received. A rendered
 * scene gets the counter stamped over its top quarter and is then coded as a JPEG or written as
 * grey rows behind a small header; pictureCounter() decodes a JPEG and reads the number back.
 * Stamping and reading both work on half the picture's height, so the two have to change together.
 */
#include "support/fakeptpip/Pictures.h"

#include "support/fakeptpip/FakePtpIpCamera.h"
#include "support/fakev4l2/Picture.h"

#include "platform/avicap/scene/TestScene.h"

#include <QDateTime>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <turbojpeg.h>

namespace fakeptpip {
namespace {

// The counter cells fill the top half of a picture half as tall, so the top quarter here.
std::vector<std::uint8_t> stampLuma(std::uint32_t counter, int width, int height) {
    // For a height of 480 this makes 240 rows with the cells in the top 120, a quarter of the
    // picture. The minimum of 1 covers a height of 1, whose half would be 0.
    return fakev4l2::lumaPicture(counter, width, std::max(1, height / 2), 128);
}

QImage scenePicture(std::uint32_t counter, int width, int height) {
    QImage image = avicap::TestScene().render(counter, QSize(width, height), {},
                                              QDateTime::currentDateTime());
    const std::vector<std::uint8_t> luma = stampLuma(counter, width, height);
    for (int y = 0; y < height / 4; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int v = luma[static_cast<std::size_t>(y) * width + x];
            // Equal red, green and blue keep the cells free of colour, so the grey decoding in
            // pictureCounter() sees the same levels, apart from JPEG loss.
            row[x] = qRgb(v, v, v);
        }
    }
    return image;
}

} // namespace

Bytes jpegPicture(std::uint32_t counter, int width, int height) {
    const QImage image = scenePicture(counter, width, height);
    tjhandle coder = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // Rows are found by bytesPerLine(), and pixels are read as four bytes with blue first. With
    // data null, TurboJPEG allocates the buffer, hence tjFree() below.
    const int failed = tjCompress2(coder, image.constBits(), width,
                                   static_cast<int>(image.bytesPerLine()), height, TJPF_BGRX,
                                   &data, &size, TJSAMP_422, 90, 0);
    tjDestroy(coder);
    Bytes out;
    // If the coding fails the result is empty.
    if (failed == 0) {
        out.assign(data, data + size);
    }
    tjFree(data);
    return out;
}

Bytes rawPicture(std::uint32_t counter, int width, int height) {
    const QImage grey = scenePicture(counter, width, height).convertToFormat(QImage::Format_Grayscale8);
    Writer w;
    w.bytes({'K', 'R', 'A', 'W'}).u32(static_cast<std::uint32_t>(width))
        .u32(static_cast<std::uint32_t>(height)).u32(counter);
    Bytes out = w.take();
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey.constScanLine(y);
        // Only width bytes of each row are taken, since QImage pads rows to a multiple of 4: a
        // width of 6 is stored as 8, and the last 2 bytes are left out.
        out.insert(out.end(), row, row + width);
    }
    return out;
}

// Empty when the header or the picture cannot be decoded.
std::optional<std::uint32_t> pictureCounter(const Bytes& jpeg) {
    tjhandle decoder = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    std::optional<std::uint32_t> counter;
    if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colours) == 0 &&
        width > 0 && height > 0) {
        std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
        if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), luma.data(), width, width, height,
                          TJPF_GRAY, 0) == 0) {
            counter = fakev4l2::readCounter(luma.data(), width, height / 2, width);
        }
    }
    tjDestroy(decoder);
    return counter;
}

} // namespace fakeptpip
