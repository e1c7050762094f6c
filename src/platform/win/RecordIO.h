#pragma once
// Field-by-field file forms of the records that reach files (AVI headers, index entries,
// bitmap formats, colour tables).

#include "platform/win/LittleEndian.h"
#include "platform/win/Records.h"

namespace win {

void write(ByteWriter& w, const BITMAPINFOHEADER& r);
void write(ByteWriter& w, const RGBQUAD& r);
void write(ByteWriter& w, const MainAVIHeader& r);
void write(ByteWriter& w, const AVIStreamHeader& r);
void write(ByteWriter& w, const AVIINDEXENTRY& r);

// Each read fills the record from the reader's position; check r.ok() afterwards.
BITMAPINFOHEADER readBitmapInfoHeader(ByteReader& r);
RGBQUAD readRgbQuad(ByteReader& r);
MainAVIHeader readMainAVIHeader(ByteReader& r);
AVIStreamHeader readAVIStreamHeader(ByteReader& r);
AVIINDEXENTRY readAVIIndexEntry(ByteReader& r);

} // namespace win
