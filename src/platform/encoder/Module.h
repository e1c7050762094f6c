#pragma once
// What the program and the encoder module hand each other. FFmpeg and the hundred libraries it
// brings cost a program tens of megabytes from the moment it starts, so they live in a module
// of their own (kadrino-ffmpeg.so), loaded the first time a writer is made: a program that
// never exports never maps them. Included only inside this folder.

#include "platform/encoder/Encoder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace encoder {

// Where a movie's bytes go: a file of the file layer, which stays in the program. Every call
// throws EncodeError with the file layer's text and error number.
class MovieSink {
public:
    virtual ~MovieSink() = default;
    // The file's name on this machine, for a muxer that reads the movie back.
    virtual QString hostPath() const = 0;
    virtual void write(const std::uint8_t* bytes, std::size_t n) = 0;
    virtual void seek(std::int64_t offset) = 0;
    virtual std::int64_t length() = 0;
    // Puts the file on the disk and closes it.
    virtual void finish() = 0;
};

// The module's writers; each throws EncodeError.
struct ModuleEntry {
    std::unique_ptr<MovieWriter> (*movie)(std::unique_ptr<MovieSink> sink,
                                          const Settings& settings);
    std::unique_ptr<StillWriter> (*still)(const Settings& settings);
};

// The one symbol the module exports: a function returning its entry.
inline constexpr const char* ModuleEntrySymbol = "kadrino_encoder_entry";
using ModuleEntryFunction = const ModuleEntry* (*)();

namespace av {
// The module's own writers, reached through its entry.
std::unique_ptr<MovieWriter> makeMovieWriter(std::unique_ptr<MovieSink> sink,
                                             const Settings& settings);
std::unique_ptr<StillWriter> makeStillWriter(const Settings& settings);
} // namespace av

} // namespace encoder
