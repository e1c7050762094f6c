#pragma once
// The errors mciSendStringA answers with. The numbers are this layer's own; 0 is success and
// every refusal leaves the device as it was.

#include "platform/mci/Mci.h"

namespace mci {

// No device is open under the alias the command names.
inline constexpr MCIERROR MCIERR_UNKNOWN_DEVICE = 257;
// A device is already open under the alias an open asks for.
inline constexpr MCIERROR MCIERR_ALIAS_IN_USE = 258;
// The file an open names does not exist.
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 259;
// The file exists but holds no video stream the device can show.
inline constexpr MCIERROR MCIERR_INVALID_FILE = 260;
// An unknown command word or keyword, a missing argument, or words left over.
inline constexpr MCIERROR MCIERR_BAD_COMMAND = 261;
// A number that is not a decimal integer of 32 bits (or a negative size).
inline constexpr MCIERROR MCIERR_BAD_INTEGER = 262;
// A frame outside 0 to length - 1.
inline constexpr MCIERROR MCIERR_OUTSIDE_RANGE = 263;
// A play whose first frame comes after its last.
inline constexpr MCIERROR MCIERR_FIRST_AFTER_LAST = 264;
// Understood but not offered: a file type other than .avi, a time format other than frames,
// a window style other than child.
inline constexpr MCIERROR MCIERR_UNSUPPORTED = 265;
// "parent" names no window.
inline constexpr MCIERROR MCIERR_BAD_WINDOW = 266;
// A frame of the movie could not be decoded.
inline constexpr MCIERROR MCIERR_DECODE_FAILED = 267;

} // namespace mci
