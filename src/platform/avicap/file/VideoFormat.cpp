/*
 * Converts a format between its fields in memory and one packed run of bytes: header first, then
 * either three masks or the colour table. packed and packedSize choose between the two by the same
 * tests and must be changed together, as callers check the size before they use the bytes.
 */
#include "platform/avicap/file/VideoFormat.h"

#include "platform/win/Dib.h"
#include "platform/win/RecordIO.h"

namespace avicap {

std::vector<std::uint8_t> VideoFormat::packed() const {
    win::ByteWriter w;
    win::BITMAPINFOHEADER h = header;
    h.biSize = sizeof(win::BITMAPINFOHEADER);
    // The header's count follows the table really held, so a reader knows how many entries come
    // next.
    if (h.biBitCount <= 8) {
        h.biClrUsed = static_cast<win::DWORD>(colours.size());
    }
    win::write(w, h);
    if (header.biCompression == win::BI_BITFIELDS) {
        for (win::DWORD m : masks) {
            w.u32(m);
        }
    } else if (header.biBitCount <= 8) {
        for (const win::RGBQUAD& c : colours) {
            win::write(w, c);
        }
    }
    return w.take();
}

std::size_t VideoFormat::packedSize() const {
    if (header.biCompression == win::BI_BITFIELDS) {
        // Three masks of 4 bytes each.
        return sizeof(win::BITMAPINFOHEADER) + 12;
    }
    return sizeof(win::BITMAPINFOHEADER) +
           (header.biBitCount <= 8 ? colours.size() * sizeof(win::RGBQUAD) : 0);
}

std::size_t VideoFormat::frameBytes() const {
    if (isCompressed()) {
        return header.biSizeImage;
    }
    return win::dibImageBytes(header).value_or(0);
}

bool VideoFormat::fromPacked(const std::uint8_t* data, std::size_t size, VideoFormat& out) {
    win::ByteReader r({data, size});
    VideoFormat f;
    f.header = win::readBitmapInfoHeader(r);
    if (!r.ok() || f.header.biSize < sizeof(win::BITMAPINFOHEADER) ||
        !win::dibDimensionsValid(f.header.biWidth, f.header.biHeight)) {
        return false;
    }
    // A longer header than the 40 bytes read is skipped by its own stated size; masks or colours
    // are looked for after it.
    r.seek(f.header.biSize);
    if (f.header.biCompression == win::BI_BITFIELDS) {
        for (win::DWORD& m : f.masks) {
            m = r.u32();
        }
    } else if (f.header.biBitCount <= 8) {
        const auto table = win::dibColourTableBytes(f.header);
        if (!table) {
            return false;
        }
        f.colours.resize(*table / sizeof(win::RGBQUAD));
        for (win::RGBQUAD& c : f.colours) {
            c = win::readRgbQuad(r);
        }
    }
    // One check covers all the reads above, and out is left untouched on failure.
    if (!r.ok()) {
        return false;
    }
    // The extra fields of a longer header were not kept, so the size must not claim them.
    f.header.biSize = sizeof(win::BITMAPINFOHEADER);
    out = std::move(f);
    return true;
}

} // namespace avicap
