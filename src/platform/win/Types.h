#pragma once
// The basic value types of the records and messages the system exchanges, at the widths the
// records were laid out with (a 32-bit platform): a pointer-sized value only where a pointer
// travels in memory, never in a record that reaches a file.

#include <cstdint>

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using SHORT = std::int16_t;
using FOURCC = std::uint32_t;

// Message parameters carry pointers in memory, so they are pointer-sized here.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window handle: a small integer handed out by the window registry; 0 is no window.
enum class HWND : std::uint32_t {};
inline constexpr HWND NullWindow{0};

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// First character in bits 0 to 7, fourth in bits 24 to 31.
constexpr FOURCC FourCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) |
           (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

constexpr FOURCC FourCC(const char (&s)[5]) { return FourCC(s[0], s[1], s[2], s[3]); }

} // namespace win
