#pragma once
// RIFF palette files (.PAL): "RIFF", size, "PAL ", and a "data" chunk holding a logical
// palette (version 0x0300, entry count, then red, green, blue and flags for every entry).
// Paths may be drive-letter paths.

#include "platform/win/Records.h"

#include <QString>
#include <optional>
#include <vector>

namespace avicap {

// Writes the palette (1..256 colours) to the file, replacing it in one rename: a kill or a full
// disk leaves the old file whole. Throws fs::FileError, or std::invalid_argument for a palette
// of the wrong length.
void writePaletteFile(const QString& path, const std::vector<win::RGBQUAD>& palette);

// The palette of a file; nullopt, with the reason in *error when that is given, for a file that
// cannot be read or is not a sound palette file.
std::optional<std::vector<win::RGBQUAD>> readPaletteFile(const QString& path, QString* error);

} // namespace avicap
