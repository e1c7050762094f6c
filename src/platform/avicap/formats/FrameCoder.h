#pragma once
// The capture formats of the built-in test scene, and the conversion of pictures into frames of
// those formats and back. Uncompressed and YUY2 frames are packed here a whole row at a time;
// MJPG goes through the codec manager, whose handles the coder opens at its first MJPG frame
// and keeps.

#include "platform/avicap/file/VideoFormat.h"
#include "platform/avicap/formats/Palette.h"
#include "platform/dib/PaletteIndex.h"
#include "platform/vcm/Vcm.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace avicap {

enum class SceneFormat { Palette8, Rgb565, Rgb24, Rgb32, Yuy2, Mjpg };

inline constexpr win::FOURCC FccYuy2 = win::FourCC("YUY2");
inline constexpr win::FOURCC FccMjpg = win::FourCC("MJPG");

inline constexpr int MinSceneWidth = 160;
inline constexpr int MinSceneHeight = 120;
inline constexpr int MaxSceneWidth = 1920;
inline constexpr int MaxSceneHeight = 1080;

// The format of one kind at one size: positive heights (bottom-up rows for the RGB kinds);
// Palette8 takes the palette (1..256 colours) as its colour table. Throws std::invalid_argument
// for a size outside 160x120..1920x1080, an odd width, or a palette of the wrong length.
VideoFormat makeVideoFormat(SceneFormat kind, int width, int height,
                            const std::vector<win::RGBQUAD>& palette);

// Which kind a format is, if it is one the coder handles (either row order).
std::optional<SceneFormat> sceneFormatOf(const VideoFormat& format);

class FrameCoder {
public:
    FrameCoder();
    ~FrameCoder();
    FrameCoder(const FrameCoder&) = delete;
    FrameCoder& operator=(const FrameCoder&) = delete;

    // The picture as one frame of the format, exactly as it is stored; a picture of another
    // size is scaled to the format's. Empty when the format is not one the coder handles, the
    // codec fails, or a compressed frame would not fit the format's biSizeImage. mjpgQuality
    // runs from 1 to 100.
    std::vector<std::uint8_t> encode(const QImage& picture, const VideoFormat& format,
                                     int mjpgQuality);
    // The same into frame, whose memory serves again from one frame to the next; false (and
    // frame empty) where the other gives nothing.
    bool encode(const QImage& picture, const VideoFormat& format, int mjpgQuality,
                std::vector<std::uint8_t>& frame);

    // The picture held by one frame of the format, as Format_RGB32; null when the data is short
    // or damaged. Reads nothing beyond size bytes.
    QImage decode(const std::uint8_t* data, std::size_t size, const VideoFormat& format) const;
    // The same into picture, written in place when it already has the frame's size and format
    // and is not shared; false where the other gives a null picture, and picture stays as it
    // was. An MJPG frame shows its damage only partway through, so it is decoded into a spare
    // picture that then changes places with picture: MJPG alone keeps two pictures.
    bool decode(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                QImage& picture);

private:
    struct Codec {
        vcm::HIC compressor = nullptr;
        vcm::HIC decompressor = nullptr;
    };
    bool encodeInto(const QImage& picture, const VideoFormat& format, int mjpgQuality,
                    std::vector<std::uint8_t>& frame);
    bool decodeInto(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                    QImage& picture) const;
    const dib::PaletteIndex& paletteIndexFor(const std::vector<win::RGBQUAD>& palette);
    vcm::HIC mjpgCompressor();
    vcm::HIC mjpgDecompressor() const;

    mutable Codec mjpg_;
    std::unique_ptr<dib::PaletteIndex> paletteIndex_;
    QImage spare_; // the MJPG picture decoded aside
};

} // namespace avicap
