#pragma once
// The codec manager: video codecs opened by type and handler, decoding compressed frames to
// packed 24-bit bitmaps and encoding packed bitmaps into the codec's format. Codecs: YUY2
// (also answering to YUYV) and MJPG. Results are packed bitmaps (header, then pixels) in
// movable memory handles that the caller frees with GlobalFree. Bad or truncated input gives
// a null handle, never a read outside the given data.

#include "platform/win/GlobalMemory.h"
#include "platform/win/Records.h"

namespace vcm {

using win::BITMAPINFO;
using win::DWORD;
using win::FOURCC;
using win::HGLOBAL;
using win::LONG;
using win::LRESULT;
using win::UINT;

struct Codec;
using HIC = Codec*;

inline constexpr DWORD ICTYPE_VIDEO = win::FourCC('V', 'I', 'D', 'C');

inline constexpr UINT ICMODE_COMPRESS = 1;
inline constexpr UINT ICMODE_DECOMPRESS = 2;
inline constexpr UINT ICMODE_FASTDECOMPRESS = 3;
inline constexpr UINT ICMODE_QUERY = 4;
inline constexpr UINT ICMODE_FASTCOMPRESS = 5;
inline constexpr UINT ICMODE_DRAW = 8;

inline constexpr LRESULT ICERR_OK = 0;
inline constexpr LRESULT ICERR_BADFORMAT = -2;
inline constexpr LRESULT ICERR_BADPARAM = -6;
inline constexpr LRESULT ICERR_BADHANDLE = -8;
inline constexpr LRESULT ICERR_ERROR = -100;

// Quality runs from 0 to 10000; ICQUALITY_DEFAULT, and 0, take the codec's own default.
inline constexpr LONG ICQUALITY_DEFAULT = -1;
inline constexpr LONG ICQUALITY_HIGH = 10000;

// The type is VIDC (either case); the handler a four-character code compared without regard
// to case. Null when there is no such codec or the mode is not one of the ICMODE values. The
// decompress modes allow only ICImageDecompress, the compress modes only ICImageCompress,
// query and draw neither.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
// ICERR_BADHANDLE for a handle that is not open (closed already, or never opened).
LRESULT ICClose(HIC codec);

// Decodes one frame of the codec's format (lpbiIn with its biSizeImage bytes at lpBits) to a
// packed DIB. lpbiOut null gives the default: 24-bit BI_RGB, bottom-up; a 24- or 32-bit BI_RGB
// lpbiOut of the same size chooses that format (a negative height for top-down). The fourth
// byte of 32-bit pixels is 255. YUY2 rows are top-down whatever the sign of lpbiIn's height,
// and its width must be even; a JPEG must have the header's width and height.
HGLOBAL ICImageDecompress(HIC codec, UINT flags, const BITMAPINFO* lpbiIn, const void* lpBits,
                          const BITMAPINFO* lpbiOut);

// Decodes one frame as ICImageDecompress does, into the caller's pixels: lpbiOut (required)
// is a 24- or 32-bit BI_RGB format of the input's size and lpBitsOut holds its rows. With
// lpBitsOut null only the checks that come before any pixel is written run, so that a caller
// can refuse a frame before it makes room for the pixels. ICERR_BADHANDLE for a handle that
// may not decompress, ICERR_BADPARAM for missing arguments, ICERR_BADFORMAT for formats it
// cannot honour, ICERR_ERROR for damaged data (pixels may then be partly written).
LRESULT ICDecompress(HIC codec, UINT flags, const BITMAPINFO* lpbiIn, const void* lpBits,
                     const BITMAPINFO* lpbiOut, void* lpBitsOut);

// Encodes one 24- or 32-bit BI_RGB frame into the codec's format. lpbiOut, when given, must
// name the codec's format and the same size. The result's header has the codec's code and
// depth ('YUY2' 16, 'MJPG' 24) and a positive height; its biSizeImage is the encoded size,
// also stored in *plSize when that is not null. Quality 1 to 10000 is JPEG quality 1 to 100
// (above the scale is its top); YUY2 has no quality.
HGLOBAL ICImageCompress(HIC codec, UINT flags, const BITMAPINFO* lpbiIn, const void* lpBits,
                        const BITMAPINFO* lpbiOut, LONG quality, LONG* plSize);

} // namespace vcm
