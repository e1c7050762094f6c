#pragma once
// The frames of a movie's first video stream as the picture window shows them: each frame
// read once and decoded or converted straight into the picture that is painted (Format_RGB32,
// rows from the top), with no second pass over it. Uncompressed frames of 8 bits with their
// colour table, 16 bits as 5-5-5 or 5-6-5, 24 and 32 bits, in either row order; YUY2 and MJPG
// through the codec manager, which writes the picture's own pixel layout.

#include "platform/avifile/AviFile.h"
#include "platform/vcm/Vcm.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mci {

class StoredFrames {
public:
    // Null when the file cannot be read or its first video stream is not one we can show;
    // info then is untouched.
    static std::unique_ptr<StoredFrames> open(const QString& name, win::AVISTREAMINFOA& info);
    ~StoredFrames();
    StoredFrames(const StoredFrames&) = delete;
    StoredFrames& operator=(const StoredFrames&) = delete;

    // The frame at a position drawn into picture, whose memory serves again when it has the
    // frame's size and nobody else holds it. A dropped frame (no bytes) shows the frame before
    // it. False when there is no such frame, or it cannot be read or decoded; the picture may
    // then hold part of it.
    bool draw(int position, QImage& picture);

private:
    enum class Rows { Palette8, Rgb555, Rgb565, Rgb24, Rgb32 };

    explicit StoredFrames(avifile::PAVISTREAM stream) : stream_(stream) {}
    bool readFormat();
    bool readFrame(int position);
    void convertRows(QImage& picture) const;

    avifile::PAVISTREAM stream_;
    win::BITMAPINFOHEADER header_{};
    vcm::HIC codec_ = nullptr; // for YUY2 and MJPG
    Rows rows_ = Rows::Rgb24;  // for uncompressed frames
    std::size_t stride_ = 0;
    std::size_t imageBytes_ = 0;
    std::array<QRgb, 256> colours_{};
    std::vector<std::uint8_t> frame_; // the stored bytes of the frame read last
};

} // namespace mci
