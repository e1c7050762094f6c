#pragma once
// Motion JPEG: each frame a baseline JPEG, through libjpeg-turbo. Frames without Huffman
// tables (as many webcams send them) decode with the standard tables. The TurboJPEG handles
// are made once per opened codec, since the onion skin runs a decode and an encode per frame.

#include "platform/vcm/Codec.h"

#include <memory>
#include <vector>

namespace vcm {

inline constexpr int MjpgDefaultQuality = 85;

// Codec quality 1..10000 to JPEG quality 1..100; 0 and below take the default.
int jpegQuality(win::LONG quality);

class MjpgCodec final : public Codec {
public:
    // Null when libjpeg-turbo cannot make the handles the modes need.
    static std::unique_ptr<MjpgCodec> open(bool decompress, bool compress);
    ~MjpgCodec() override;

    bool acceptsFormat(win::FOURCC compression) const override;
    bool checkFrame(const win::BITMAPINFOHEADER& in, const win::BYTE* bits) override;
    bool decode(const win::BITMAPINFOHEADER& in, const win::BYTE* bits, const RgbLayout& out,
                win::BYTE* pixels) override;
    win::HGLOBAL encode(const RgbLayout& in, const win::BYTE* bits, win::LONG quality) override;

private:
    MjpgCodec() = default;
    void replaceDecoder();

    void* decoder_ = nullptr; // tjhandle
    void* encoder_ = nullptr;
    std::vector<unsigned char> encoded_; // reused between frames, sized for the worst case
};

} // namespace vcm
