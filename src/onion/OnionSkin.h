#pragma once
// The onion skin: while the onion button is down and the play file is open in the playback
// device, every live preview frame is mixed with the stored frame under the playback cursor
// before the capture driver draws it. A compressed live frame is decoded, mixed and encoded
// again in place through the two codec handles kept for the capture format.
//
// With more than one frame, or another view than the blend, the skin mixes a ghost instead:
// the frames ending at the one under the cursor, summed once whenever that set changes (a
// grab, a seek, another count or fade), so that a live frame costs one pass, as with one frame.

#include "onion/OnionCodecs.h"
#include "onion/OnionGhost.h"
#include "onion/PlayFileFrame.h"
#include "platform/win/Records.h"
#include "take/TakeState.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QObject;

namespace onion {

class OnionSkin {
public:
    // What the main window's controls, the take and the playback device say, asked afresh for
    // every frame.
    struct Controls {
        std::function<bool()> deviceOpen;       // the play file is open in the playback device
        std::function<bool()> onionDown;        // the onion button is down
        std::function<int()> beta;              // the blend bar: the live picture's share, 0 to 255
        std::function<std::int32_t()> position; // the frame under the playback cursor
        std::function<QString()> playFile;      // the file the playback device shows
        // The take the program is writing, whose own index gives the stored frame of its play
        // file once it holds frames; none (or a null take) reads every file's index.
        std::function<const take::TakeState*()> ownTake;
        // The ghost's controls; one frame, the blend, the default fade and two flips a second
        // where none is given.
        std::function<int()> frames = {};          // 1 to MaxGhostFrames, the reference among them
        std::function<OnionView()> view = {};
        std::function<int()> fade = {};            // percent
        std::function<int()> flipsPerSecond = {};
        std::function<std::int64_t()> milliseconds = {}; // the flip view's clock
    };

    explicit OnionSkin(Controls controls);

    // The capture driver's frame notification: blends while the skin is on.
    void CapFrame(QObject* sender, win::VIDEOHDR* header);
    // Mixes the stored frame into the live frame at header->lpData. A frame that cannot be
    // mixed (no stored frame, other dimensions or depth, a codec missing, run-length data, a
    // format that cannot be read) is left as the driver delivered it.
    void BlendOnionFrame(win::VIDEOHDR* header);
    // Reads the capture format and opens or closes the codec handles for it.
    void OpenOnionCodecs();
    // Builds the ghost afresh at the next frame: for a change of the stored frames that leaves
    // the play file, the cursor and the take's frame count as they were.
    void ForgetGhost();

    const OnionCodecs& codecs() const { return codecs_; }
    OnionCodecs& codecs() { return codecs_; }

    // How a live frame takes the stored frame or the ghost.
    struct Mixing {
        OnionView view;
        unsigned beta;
    };

private:
    // What the ghost is made of; a new one is built when any of it changes.
    struct GhostKey {
        QString playFile;
        std::int32_t position = -1;
        int frames = 0;
        int fade = 0;
        std::int32_t takeFrames = -1; // the own take's count, -1 for another file
        bool operator==(const GhostKey&) const = default;
    };
    struct Ghost {
        GhostKey key;
        bool built = false;
        StoredFrame frame; // no getter: its pixels are below
        std::vector<win::BYTE> pixels;
    };

    bool fetchStored(std::int32_t position, StoredFrame& stored) const;
    GhostKey ghostKey(std::int32_t position) const;
    const StoredFrame* currentGhost(std::int32_t position);
    void buildGhost(const GhostKey& key);
    void mixLive(win::VIDEOHDR& header, const StoredFrame& stored, Mixing how);
    void blendCompressed(const win::BITMAPINFOHEADER& format, win::VIDEOHDR& frame,
                         const StoredFrame& stored, Mixing how);

    Controls controls_;
    OnionCodecs codecs_;
    Ghost ghost_;
};

} // namespace onion
