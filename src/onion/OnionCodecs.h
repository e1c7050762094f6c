#pragma once
// The onion skin's two codec handles for the capture format: one to decode each live frame,
// one to encode it again after the blend. Both stay null for an uncompressed format or when
// the format's codec cannot be opened.

#include "platform/vcm/Vcm.h"
#include "platform/win/Records.h"

namespace onion {

using win::FourCC;

class OnionCodecs {
public:
    OnionCodecs() = default;
    ~OnionCodecs();
    OnionCodecs(const OnionCodecs&) = delete;
    OnionCodecs& operator=(const OnionCodecs&) = delete;

    // Closes both handles, then opens them for the format's compression unless it is one of
    // BI_RGB, BI_RLE8, BI_RLE4 and BI_BITFIELDS.
    void Open(const win::BITMAPINFOHEADER& format);
    // The decompressor first, then the compressor, each only when open.
    void Close();

    vcm::HIC DecompressorHandle() const { return decompressor_; }
    vcm::HIC CompressorHandle() const { return compressor_; }

private:
    vcm::HIC decompressor_ = nullptr;
    vcm::HIC compressor_ = nullptr;
};

} // namespace onion
