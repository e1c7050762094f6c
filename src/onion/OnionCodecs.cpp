/*
 * Open closes the old pair before it opens a new one, and the destructor closes what is left, so
 * no handle outlives its owner.
 */
#include "onion/OnionCodecs.h"

namespace onion {

OnionCodecs::~OnionCodecs() { Close(); }

void OnionCodecs::Open(const win::BITMAPINFOHEADER& format) {
    Close();
    // These codes are the numbers 0 to 3; a four-character code is far larger.
    if (format.biCompression <= win::BI_BITFIELDS) {
        return;
    }
    const win::DWORD type = FourCC('V', 'I', 'D', 'C');
    decompressor_ = vcm::ICOpen(type, format.biCompression, vcm::ICMODE_FASTDECOMPRESS);
    compressor_ = vcm::ICOpen(type, format.biCompression, vcm::ICMODE_FASTCOMPRESS);
}

void OnionCodecs::Close() {
    if (decompressor_) {
        vcm::ICClose(decompressor_);
        decompressor_ = nullptr;
    }
    if (compressor_) {
        vcm::ICClose(compressor_);
        compressor_ = nullptr;
    }
}

} // namespace onion
