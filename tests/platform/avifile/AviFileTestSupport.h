#pragma once
// What the AVI file library tests share: movies of the test scene made by a real take, movies
// made by ffmpeg, and a reader that drives every call of the library over one file.

#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avifile/AviFile.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace avifiletest {

// A play file of the test scene in one format, assembled by a take of that many grabs.
QByteArray sceneMovie(avicap::SceneFormat kind, QSize size, int frames);

// Runs ffmpeg with the arguments and the output file last; false when it failed.
bool makeWithFfmpeg(const QStringList& arguments, const QString& output);

// Offset of the first occurrence of a four-character code at a multiple of 2, or -1.
std::int64_t findTag(const QByteArray& file, const char* tag, std::int64_t from = 0);

// What a full pass over a file gave.
struct ReadReport {
    avifile::HRESULT open = avifile::AVIERR_OK;
    avifile::HRESULT streamResult = avifile::AVIERR_OK;
    win::AVIFILEINFOA file{};
    win::AVISTREAMINFOA stream{};
    bool getterOpened = false;
    int framesGiven = 0;
};

// Opens the file as the playback device and the onion skin do, reads both records, opens a
// getter on the first stream and fetches up to maxFrames frames (and two positions past the
// end), touching every byte each bitmap's own header announces; releases all and exits.
ReadReport readEverything(const QString& path, int maxFrames = 64);

// Bytes of a packed bitmap as its header describes it: header, colour table, pixels.
std::size_t packedBytes(const void* dib);

} // namespace avifiletest
