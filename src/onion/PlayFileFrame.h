#pragma once
// The stored frame under the playback cursor: the play file's frame at the playback device's
// position, decoded to a packed bitmap by the AVI file library. The caller says which file and
// which frame, so the onion needs nothing of the playback device.

#include "platform/avifile/AviFile.h"
#include "platform/win/Records.h"
#include "take/TakeState.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace onion {

struct StoredFrame {
    avifile::PGETFRAME getter = nullptr; // owns the frame; the caller closes it
    win::BITMAPINFOHEADER header{};
    const win::BYTE* pixels = nullptr; // after the header and its colour table or masks
    std::size_t pixelBytes = 0;
};

// Fetched anew on every call, so a move of the cursor shows at once. False, with nothing left
// open, when the file, its first stream or the frame cannot be had.
bool GetPlayFileFrame(const QString& playFile, std::int32_t position, StoredFrame& frame);
// The same for the play file of the take the program is writing, whose chunk comes from the
// take's own index: the file's index is never read, so a grab just now costs nothing extra.
bool GetTakeFrame(const take::TakeState& take, std::int32_t position, StoredFrame& frame);

} // namespace onion
