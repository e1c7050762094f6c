/*
 * Hands the program the module's two writer factories through one exported, unmangled C symbol.
 */
#include "platform/encoder/Module.h"

namespace {

const encoder::ModuleEntry Entry{&encoder::av::makeMovieWriter, &encoder::av::makeStillWriter};

} // namespace

extern "C" __attribute__((visibility("default"))) const encoder::ModuleEntry*
kadrino_encoder_entry() {
    return &Entry;
}
