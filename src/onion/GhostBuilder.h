#pragma once
// The ghost built one stored frame at a time, from the event loop between live frames, so that
// no live frame waits for a whole build: each step fetches one frame and keeps a copy of its
// pixels, and a last step sums them. Only a whole ghost is ever shown: the one before stays
// until the new one is done.

#include "onion/PlayFileFrame.h"
#include "platform/win/Records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace onion {

class GhostBuilder {
public:
    // What a ghost is made of; a new one is built when any of it changes.
    struct Key {
        QString playFile;
        std::int32_t reference = -1; // the newest of its frames
        int frames = 0;              // the reference and the frames before it
        int after = 0;               // the frames after it, as far as there are
        int fade = 0;
        std::int32_t takeFrames = -1; // the own take's count, -1 for another file
        bool operator==(const Key&) const = default;
    };
    // Fetches the stored frame of a file at a position; the caller of it closes the getter.
    using Fetch =
        std::function<bool(const QString& playFile, std::int32_t position, StoredFrame& stored)>;

    explicit GhostBuilder(Fetch fetch);

    // Asks for the ghost of key: a build starts unless that ghost is shown or under way; one
    // under way for another key is dropped.
    void Want(const Key& key);
    // The stored frames changed under the same key: the ghost of the old ones is shown no
    // more, and the next Want builds anew.
    void Forget();
    bool Building() const { return build_.has_value(); }
    // One step of the build under way: one frame fetched, or the sum that makes it the ghost.
    void Step();
    // The last whole ghost; none before the first or when its reference could not be had.
    const StoredFrame* Shown() const { return shown_.pixels.empty() ? nullptr : &shown_.frame; }

private:
    using Pixels = std::vector<win::BYTE>;
    struct Build {
        Key key;
        win::BITMAPINFOHEADER header{}; // the reference's
        std::vector<Pixels> frames;     // copies, the reference first, then the older ones
        bool olderDone = false;
        std::vector<Pixels> newer; // copies of the frames after the reference, the nearest first
    };
    struct Ghost {
        StoredFrame frame; // no getter: its pixels are below
        std::vector<win::BYTE> pixels;
    };

    bool fetchNext(Build& build);
    bool take(Build& build, std::int32_t at, std::vector<Pixels>& into);
    void finish(Build& build);

    Fetch fetch_;
    std::optional<Key> shownKey_;
    Ghost shown_;
    std::optional<Build> build_;
};

} // namespace onion
