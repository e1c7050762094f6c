#pragma once
// Where the counts sit in the header of a one-stream AVI file as the capture file writer lays
// it out, and so in a movie, which begins with the capture file's header. The writer patches
// them when it closes the file; the movie's assembly and rescue patch and check them after
// every grab.
//     0 "RIFF" size "AVI "    12 "LIST" size "hdrl"    24 "avih" size    32 main header
//    88 "LIST" size "strl"   100 "strh" size          108 stream header

#include "platform/win/Types.h"

namespace win {

inline constexpr DWORD RiffSizeOffset = 4;
inline constexpr DWORD TotalFramesOffset = 32 + 16;   // dwTotalFrames of the main header
inline constexpr DWORD StreamLengthOffset = 108 + 32; // dwLength of the video stream header

} // namespace win
