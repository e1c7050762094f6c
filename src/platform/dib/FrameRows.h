#pragma once
// The row conversions of uncompressed frames: one row of picture pixels (QRgb, B G R X in
// memory) into one row of an uncompressed frame, and back. The capture facility packs and
// unpacks frames with them; the movie player unpacks stored ones. Each set exists as a plain per-pixel
// reference and as builds whose loops the compiler vectorises, one for every instruction set
// worth having; the processor's best is chosen once, and every build gives the reference's
// bytes exactly.

#include "platform/dib/PaletteIndex.h"

#include <QRgb>
#include <cstdint>
#include <vector>

namespace dib {

struct FrameRows {
    const char* name;
    void (*packRgb32)(const QRgb* src, int width, std::uint8_t* dst);
    void (*packRgb24)(const QRgb* src, int width, std::uint8_t* dst);
    void (*packRgb565)(const QRgb* src, int width, std::uint8_t* dst);
    void (*packPalette8)(const QRgb* src, int width, const PaletteIndex& index, std::uint8_t* dst);
    void (*unpackRgb32)(const std::uint8_t* src, int width, QRgb* dst);
    void (*unpackRgb24)(const std::uint8_t* src, int width, QRgb* dst);
    void (*unpackRgb565)(const std::uint8_t* src, int width, QRgb* dst);
    void (*unpackRgb555)(const std::uint8_t* src, int width, QRgb* dst);
    // table holds 256 colours; indexes beyond the palette show what the caller put there.
    void (*unpackPalette8)(const std::uint8_t* src, int width, const QRgb* table, QRgb* dst);
};

const FrameRows& referenceFrameRows();
// The fastest build this processor runs, chosen on first use.
const FrameRows& fastFrameRows();
// Every build this processor runs, the reference first.
std::vector<const FrameRows*> runnableFrameRows();

} // namespace dib
