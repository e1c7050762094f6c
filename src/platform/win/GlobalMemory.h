#pragma once
// Movable memory handles for packed bitmaps passed between the codec manager, the AVI file
// library and their callers. A handle stays valid until GlobalFree; GlobalLock of an unknown
// or freed handle gives null instead of touching freed memory.

#include "platform/win/Types.h"

#include <cstddef>

namespace win {

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr UINT GMEM_FIXED = 0x0;
inline constexpr UINT GMEM_MOVEABLE = 0x2;
inline constexpr UINT GMEM_ZEROINIT = 0x40;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h); // TRUE while the block is still locked
std::size_t GlobalSize(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h); // null on success, the handle itself when it was not valid

// Test seam: the blocks alive, for tests that look for leaks.
std::size_t GlobalBlockCount();

} // namespace win
