/*
 * Opens codecs and runs decodes and encodes through them. ICOpen turns the mode into rights, makes
 * the codec for the handler code and stores it in liveCodecs, which owns it until ICClose; the
 * handle is the codec's address. Both decode calls go through prepareDecode before any output is
 * allocated or written, while ICImageCompress makes its own checks. The map has no lock, so
 * callers on several threads must take turns.
 */
#include "platform/vcm/Vcm.h"

#include "platform/vcm/Codec.h"
#include "platform/vcm/MjpgCodec.h"
#include "platform/vcm/PackedDib.h"
#include "platform/vcm/Yuy2Codec.h"
#include "platform/win/Dib.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace vcm {

namespace {

// Every open codec, so that a closed or foreign handle is recognised without touching it.
std::unordered_map<Codec*, std::unique_ptr<Codec>>& liveCodecs() {
    static std::unordered_map<Codec*, std::unique_ptr<Codec>> codecs;
    return codecs;
}

Codec* liveCodec(HIC h) {
    auto it = liveCodecs().find(h);
    return it == liveCodecs().end() ? nullptr : it->second.get();
}

// known tells a valid mode without rights from an unknown one: ICMODE_QUERY opens a codec that
// then refuses both decode and encode, while an unknown mode opens nothing.
struct ModeRights {
    bool known = false;
    bool decompress = false;
    bool compress = false;
};

ModeRights rightsOf(UINT mode) {
    switch (mode) {
    case ICMODE_DECOMPRESS:
    case ICMODE_FASTDECOMPRESS:
        return {true, true, false};
    case ICMODE_COMPRESS:
    case ICMODE_FASTCOMPRESS:
        return {true, false, true};
    case ICMODE_QUERY:
    case ICMODE_DRAW:
        return {true, false, false};
    default:
        return {};
    }
}

std::unique_ptr<Codec> makeCodec(DWORD handler, const ModeRights& rights) {
    if (sameCode(handler, win::FourCC("YUY2")) || sameCode(handler, win::FourCC("YUYV"))) {
        auto codec = std::make_unique<Yuy2Codec>();
        codec->mayDecompress = rights.decompress;
        codec->mayCompress = rights.compress;
        return codec;
    }
    if (sameCode(handler, win::FourCC("MJPG"))) {
        return MjpgCodec::open(rights.decompress, rights.compress);
    }
    return nullptr;
}

// The output a decode produces: the default, or the 24- or 32-bit BI_RGB format asked for,
// which must have the input's width and row count.
std::optional<RgbLayout> decodeLayout(const win::BITMAPINFOHEADER& in, const BITMAPINFO* lpbiOut) {
    // Only the row count matters here. The default output is built from this positive number and
    // is therefore bottom-up, even for an input with a negative height.
    const auto rows = static_cast<LONG>(std::labs(in.biHeight));
    if (!lpbiOut) {
        return rgbLayout(in.biWidth, rows, 24);
    }
    const win::BITMAPINFOHEADER& out = lpbiOut->bmiHeader;
    // The size must match because decoding does not scale, but the sign of the height is free: for
    // a 640x480 input, an output height of -480 asks for top-down rows.
    if (out.biSize < sizeof(win::BITMAPINFOHEADER) || out.biCompression != win::BI_RGB ||
        out.biWidth != in.biWidth || std::labs(out.biHeight) != rows) {
        return std::nullopt;
    }
    return rgbLayout(out.biWidth, out.biHeight, out.biBitCount);
}

// Without an output header the codec's own format is taken. With one, the code and size must
// match; its bit count is not compared.
bool encodeTargetFits(const Codec& codec, const RgbLayout& in, const BITMAPINFO* lpbiOut) {
    if (!lpbiOut) {
        return true;
    }
    const win::BITMAPINFOHEADER& out = lpbiOut->bmiHeader;
    return codec.acceptsFormat(out.biCompression) && out.biWidth == in.width &&
           std::labs(out.biHeight) == in.height;
}

} // namespace

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
    const ModeRights rights = rightsOf(mode);
    if (!sameCode(fccType, ICTYPE_VIDEO) || !rights.known) {
        return nullptr;
    }
    std::unique_ptr<Codec> codec = makeCodec(fccHandler, rights);
    if (!codec) {
        return nullptr;
    }
    // Taken before the move below, which leaves codec empty.
    HIC h = codec.get();
    liveCodecs().emplace(h, std::move(codec));
    return h;
}

// Erasing destroys the codec along with what it holds. A second close of the same handle finds
// nothing and gets ICERR_BADHANDLE.
LRESULT ICClose(HIC codec) { return liveCodecs().erase(codec) == 1 ? ICERR_OK : ICERR_BADHANDLE; }

namespace {

// The codec and output layout of a decode, once its arguments and the frame have passed the
// checks that come before any output is written.
struct Decode {
    Codec* codec = nullptr;
    RgbLayout layout;
};

// The order decides which error is reported: a codec opened without the right to decompress counts
// as a bad handle, whatever the other arguments are. The frame is looked at last, since checkFrame
// needs an accepted format, valid dimensions and a non-zero biSizeImage. out is set only on
// success.
LRESULT prepareDecode(HIC h, const BITMAPINFO* lpbiIn, const void* lpBits,
                      const BITMAPINFO* lpbiOut, Decode& out) {
    Codec* codec = liveCodec(h);
    if (!codec || !codec->mayDecompress) {
        return ICERR_BADHANDLE;
    }
    if (!lpbiIn || !lpBits) {
        return ICERR_BADPARAM;
    }
    const win::BITMAPINFOHEADER& in = lpbiIn->bmiHeader;
    if (in.biSize < sizeof(win::BITMAPINFOHEADER) || !codec->acceptsFormat(in.biCompression) ||
        !win::dibDimensionsValid(in.biWidth, in.biHeight) || in.biSizeImage == 0) {
        return ICERR_BADFORMAT;
    }
    const auto layout = decodeLayout(in, lpbiOut);
    if (!layout) {
        return ICERR_BADFORMAT;
    }
    if (!codec->checkFrame(in, static_cast<const win::BYTE*>(lpBits))) {
        return ICERR_ERROR;
    }
    out = {codec, *layout};
    return ICERR_OK;
}

} // namespace

HGLOBAL ICImageDecompress(HIC h, UINT, const BITMAPINFO* lpbiIn, const void* lpBits,
                          const BITMAPINFO* lpbiOut) {
    Decode d;
    if (prepareDecode(h, lpbiIn, lpBits, lpbiOut, d) != ICERR_OK) {
        return nullptr;
    }
    PackedDib dib(rgbHeader(d.layout), d.layout.imageBytes());
    // When decoding fails, dib still owns the block and frees it on return.
    if (!dib.ok() || !d.codec->decode(lpbiIn->bmiHeader, static_cast<const win::BYTE*>(lpBits),
                                      d.layout, dib.pixels())) {
        return nullptr;
    }
    return dib.release();
}

LRESULT ICDecompress(HIC h, UINT, const BITMAPINFO* lpbiIn, const void* lpBits,
                     const BITMAPINFO* lpbiOut, void* lpBitsOut) {
    // The caller supplies the buffer here, so its format must be stated; prepareDecode would take
    // null as a request for the 24-bit default. A bad handle is still reported first.
    if (!lpbiOut) {
        return liveCodec(h) ? ICERR_BADPARAM : ICERR_BADHANDLE;
    }
    Decode d;
    if (const LRESULT checked = prepareDecode(h, lpbiIn, lpBits, lpbiOut, d); checked != ICERR_OK) {
        return checked;
    }
    // A null buffer makes the call a query: formats and frame have been checked, and nothing is
    // decoded.
    if (!lpBitsOut) {
        return ICERR_OK;
    }
    // The caller's buffer must hold the layout's imageBytes(), padding included; its size is not
    // known here.
    return d.codec->decode(lpbiIn->bmiHeader, static_cast<const win::BYTE*>(lpBits), d.layout,
                           static_cast<win::BYTE*>(lpBitsOut))
               ? ICERR_OK
               : ICERR_ERROR;
}

HGLOBAL ICImageCompress(HIC h, UINT, const BITMAPINFO* lpbiIn, const void* lpBits,
                        const BITMAPINFO* lpbiOut, LONG quality, LONG* plSize) {
    Codec* codec = liveCodec(h);
    if (!codec || !codec->mayCompress || !lpbiIn || !lpBits) {
        return nullptr;
    }
    const auto layout = rgbLayoutOf(lpbiIn->bmiHeader);
    if (!layout || !encodeTargetFits(*codec, *layout, lpbiOut)) {
        return nullptr;
    }
    HGLOBAL result = codec->encode(*layout, static_cast<const win::BYTE*>(lpBits), quality);
    // The encoded size is read back from the header at the start of the block, which is movable
    // and so must be locked for the copy. It counts the image bytes without the header. The block
    // itself passes to the caller.
    if (result && plSize) {
        win::BITMAPINFOHEADER header;
        std::memcpy(&header, win::GlobalLock(result), sizeof header);
        win::GlobalUnlock(result);
        *plSize = static_cast<LONG>(header.biSizeImage);
    }
    return result;
}

} // namespace vcm
