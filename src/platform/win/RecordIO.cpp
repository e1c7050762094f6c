/*
 * Turns records into their file bytes and back, one field at a time in declaration order. Each
 * write has a read that takes the same fields in the same order and at the same widths, so a
 * change to one side has to be made in the other, or the fields after it shift. Sizes, counts and
 * tags pass through as they are, without being checked or computed here.
 */
#include "platform/win/RecordIO.h"

namespace win {

// Nine 4-byte fields and two 2-byte fields give the 40 bytes of the header. Width and height go
// out signed because a negative height marks a top-down bitmap.
void write(ByteWriter& w, const BITMAPINFOHEADER& r) {
    w.u32(r.biSize);
    w.i32(r.biWidth);
    w.i32(r.biHeight);
    w.u16(r.biPlanes);
    w.u16(r.biBitCount);
    w.u32(r.biCompression);
    w.u32(r.biSizeImage);
    w.i32(r.biXPelsPerMeter);
    w.i32(r.biYPelsPerMeter);
    w.u32(r.biClrUsed);
    w.u32(r.biClrImportant);
}

// Blue goes first. PALETTEENTRY begins with red, so the two 4-byte records are not
// interchangeable.
void write(ByteWriter& w, const RGBQUAD& r) {
    w.u8(r.rgbBlue);
    w.u8(r.rgbGreen);
    w.u8(r.rgbRed);
    w.u8(r.rgbReserved);
}

void write(ByteWriter& w, const MainAVIHeader& r) {
    w.u32(r.dwMicroSecPerFrame);
    w.u32(r.dwMaxBytesPerSec);
    w.u32(r.dwPaddingGranularity);
    w.u32(r.dwFlags);
    w.u32(r.dwTotalFrames);
    w.u32(r.dwInitialFrames);
    w.u32(r.dwStreams);
    w.u32(r.dwSuggestedBufferSize);
    w.u32(r.dwWidth);
    w.u32(r.dwHeight);
    // The reserved words are written too, to keep the header at its full length: ten fields take
    // 40 bytes and these four add 16, which makes 56.
    for (DWORD v : r.dwReserved) {
        w.u32(v);
    }
}

void write(ByteWriter& w, const AVIStreamHeader& r) {
    w.u32(r.fccType);
    w.u32(r.fccHandler);
    w.u32(r.dwFlags);
    w.u16(r.wPriority);
    w.u16(r.wLanguage);
    w.u32(r.dwInitialFrames);
    w.u32(r.dwScale);
    w.u32(r.dwRate);
    w.u32(r.dwStart);
    w.u32(r.dwLength);
    w.u32(r.dwSuggestedBufferSize);
    w.u32(r.dwQuality);
    w.u32(r.dwSampleSize);
    // The edges are 16-bit here: the fields above take 48 bytes and the rectangle 8, giving 56.
    // Edges of 32 bits would make it 64.
    w.i16(r.rcFrame.left);
    w.i16(r.rcFrame.top);
    w.i16(r.rcFrame.right);
    w.i16(r.rcFrame.bottom);
}

void write(ByteWriter& w, const AVIINDEXENTRY& r) {
    w.u32(r.ckid);
    w.u32(r.dwFlags);
    w.u32(r.dwChunkOffset);
    w.u32(r.dwChunkLength);
}

// The value read into biSize does not steer the read. With biSize 124 this still takes 40 bytes
// and leaves the other 84 to the caller.
BITMAPINFOHEADER readBitmapInfoHeader(ByteReader& r) {
    BITMAPINFOHEADER h{};
    h.biSize = r.u32();
    h.biWidth = r.i32();
    h.biHeight = r.i32();
    h.biPlanes = r.u16();
    h.biBitCount = r.u16();
    h.biCompression = r.u32();
    h.biSizeImage = r.u32();
    h.biXPelsPerMeter = r.i32();
    h.biYPelsPerMeter = r.i32();
    h.biClrUsed = r.u32();
    h.biClrImportant = r.u32();
    return h;
}

RGBQUAD readRgbQuad(ByteReader& r) {
    RGBQUAD q{};
    q.rgbBlue = r.u8();
    q.rgbGreen = r.u8();
    q.rgbRed = r.u8();
    q.rgbReserved = r.u8();
    return q;
}

MainAVIHeader readMainAVIHeader(ByteReader& r) {
    MainAVIHeader h{};
    h.dwMicroSecPerFrame = r.u32();
    h.dwMaxBytesPerSec = r.u32();
    h.dwPaddingGranularity = r.u32();
    h.dwFlags = r.u32();
    h.dwTotalFrames = r.u32();
    h.dwInitialFrames = r.u32();
    h.dwStreams = r.u32();
    h.dwSuggestedBufferSize = r.u32();
    h.dwWidth = r.u32();
    h.dwHeight = r.u32();
    // The loop variable is a reference so that the values land in the record; a copy would drop
    // them.
    for (DWORD& v : h.dwReserved) {
        v = r.u32();
    }
    return h;
}

AVIStreamHeader readAVIStreamHeader(ByteReader& r) {
    AVIStreamHeader h{};
    h.fccType = r.u32();
    h.fccHandler = r.u32();
    h.dwFlags = r.u32();
    h.wPriority = r.u16();
    h.wLanguage = r.u16();
    h.dwInitialFrames = r.u32();
    h.dwScale = r.u32();
    h.dwRate = r.u32();
    h.dwStart = r.u32();
    h.dwLength = r.u32();
    h.dwSuggestedBufferSize = r.u32();
    h.dwQuality = r.u32();
    h.dwSampleSize = r.u32();
    // Edges are signed: the stored bytes FF FF come back as -1.
    h.rcFrame.left = r.i16();
    h.rcFrame.top = r.i16();
    h.rcFrame.right = r.i16();
    h.rcFrame.bottom = r.i16();
    return h;
}

AVIINDEXENTRY readAVIIndexEntry(ByteReader& r) {
    AVIINDEXENTRY e{};
    e.ckid = r.u32();
    e.dwFlags = r.u32();
    e.dwChunkOffset = r.u32();
    e.dwChunkLength = r.u32();
    return e;
}

} // namespace win
