#pragma once
// The AVI file library: file and stream information of an AVI file, AVI 1.0 with an idx1 index
// or OpenDML with its indx and ix## indexes over RIFF parts past 4 GiB, and its frames decoded
// to packed bitmaps. Every size and offset is checked against the file, so
// a damaged or hostile file gives an error result, never a crash or a read out of range.

#include "platform/win/Records.h"
#include "platform/win/Types.h"

#include <cstdint>

namespace avifile {

using win::BITMAPINFOHEADER;
using win::DWORD;
using win::LONG;
using win::UINT;
using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

struct AviFile;
struct AviStream;
struct FrameGetter;
using PAVIFILE = AviFile*;
using PAVISTREAM = AviStream*;
using PGETFRAME = FrameGetter*;

inline constexpr HRESULT AVIERR_OK = 0;
// Failures are negative, each naming what went wrong.
inline constexpr HRESULT AVIERR_BADFORMAT = -1;   // not an AVI file we can read, or damaged
inline constexpr HRESULT AVIERR_FILEREAD = -2;    // the file could not be read
inline constexpr HRESULT AVIERR_FILEOPEN = -3;    // the file could not be opened
inline constexpr HRESULT AVIERR_NODATA = -4;      // no such stream or frame
inline constexpr HRESULT AVIERR_BADPARAM = -5;    // a null or foreign handle, a short record
inline constexpr HRESULT AVIERR_UNSUPPORTED = -6; // a mode other than reading
inline constexpr HRESULT AVIERR_BUFFERTOOSMALL = -7;

inline constexpr UINT OF_READ = 0;

// dwCaps of the file information: every file can be read; ALLKEYFRAMES when every index
// entry that names a chunk inside the file is a key frame. Streams report dwCaps 0.
inline constexpr DWORD AVIFILECAPS_CANREAD = 0x1;
inline constexpr DWORD AVIFILECAPS_ALLKEYFRAMES = 0x2;
inline constexpr DWORD streamtypeVIDEO = win::FourCC('v', 'i', 'd', 's');
inline constexpr DWORD streamtypeAUDIO = win::FourCC('a', 'u', 'd', 's');

// The library counts its users: each AVIFileInit is matched by one AVIFileExit.
void AVIFileInit();
void AVIFileExit();
// Test seam: tests check that every AVIFileInit was matched by its AVIFileExit.
int AVIFileUsers();
// Test seam: how many times a file's header list and index were read, for tests that check
// that opening a file again that has not changed since (same file, length and change times)
// takes the earlier reading instead.
std::uint64_t AVIFileLayoutReads();

// Opens a file (a drive-letter or host path) for reading; handler must be null.
HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, UINT mode, const void* handler);
// Opens a movie this program wrote as a movie of one frame: the chunk whose "00db" header lies
// at chunkOffset, with size data bytes, as the program's own index gives it. The file's index
// is not read, so this costs the same right after the file changed.
HRESULT AVIFileOpenOwnFrame(PAVIFILE* file, const char* name, std::int64_t chunkOffset,
                            std::uint32_t size);
// The information records: only the first size bytes are written (size 0 or less, or a null
// record: AVIERR_BADPARAM). The file's dwScale, dwRate and dwLength are its first stream's, as
// that stream's header gives the rate. A stream's dwLength counts the index entries of that
// stream whose chunk lies inside the file (for a stream with a fixed sample size, the header's
// own dwLength): the frames the getter can hand out. A file without an index has no frames.
HRESULT AVIFileInfo(PAVIFILE file, win::AVIFILEINFOA* info, LONG size);
// The index-th stream of a type (0: of any type); AVIERR_NODATA when there is none.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG index);
HRESULT AVIStreamInfo(PAVISTREAM stream, win::AVISTREAMINFOA* info, LONG size);
ULONG AVIStreamRelease(PAVISTREAM stream);
ULONG AVIFileRelease(PAVIFILE file);

// A frame getter for a video stream; wanted null asks for the default format: the stream's
// own when it is uncompressed, 24-bit through the codec manager for YUY2 and MJPG; wanted, when
// given, must name that same format (for YUY2 and MJPG: 24-bit BI_RGB of the stream's size),
// else the open fails. The getter stays usable after its stream and file are released, and
// after AVIFileExit.
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted);
// The frame at a position as a packed bitmap owned by the getter, valid until the next call or
// the close; null when there is no such frame or it cannot be decoded. An uncompressed frame
// whose chunk is shorter than the format's image gives null; a zero-length chunk (a dropped
// frame) gives the nearest frame before it, null when there is none.
void* AVIStreamGetFrame(PGETFRAME getter, LONG position);
HRESULT AVIStreamGetFrameClose(PGETFRAME getter);

// The stream's format (the strf chunk) as it is stored. With format null, *size receives the
// format's length; else the first *size bytes are copied and *size set to the length copied.
HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, void* format, LONG* size);
// The stored bytes of one frame of a stream whose frames are its index entries (no fixed
// sample size): samples must be 1. With buffer null only *bytes (the frame's length) is set;
// else the frame is copied, or AVIERR_BUFFERTOOSMALL when it does not fit. A dropped frame
// has 0 bytes. A read that fails sets both counts to 0. bytes and samplesRead may be null.
HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize,
                      LONG* bytes, LONG* samplesRead);

} // namespace avifile
