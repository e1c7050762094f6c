#pragma once
// The onion skin: while the onion button is down and the play file is open in the playback
// device, every live preview frame is mixed with the stored frame under the playback cursor
// before the capture driver draws it. A compressed live frame is decoded, mixed and encoded
// again in place through the two codec handles kept for the live format. Where the live
// picture is not of the grabbed frames' size (a still camera's live view), the stored frame
// covers the part of it that a grab keeps.
//
// With more than one frame, or another view than the blend, the skin mixes a ghost instead:
// the frames ending at the reference (the one under the cursor, or the # frame when pinned)
// and as many after it as asked and there are, built whenever that set changes (a grab, a seek, a
// marker move, another count or fade) a frame at a time from the event loop, so that a live frame
// costs one pass, as with one frame, and never waits for a build.

#include "onion/FittedFrame.h"
#include "onion/GhostBuilder.h"
#include "onion/OnionCodecs.h"
#include "onion/OnionGhost.h"
#include "onion/PlayFileFrame.h"
#include "platform/win/Records.h"
#include "take/TakeState.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QTimer;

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
        std::function<int()> frames = {}; // 1 to MaxGhostFrames, the reference among them
        std::function<OnionView()> view = {};
        std::function<int()> fade = {}; // percent
        std::function<int()> flipsPerSecond = {};
        std::function<std::int64_t()> milliseconds = {}; // the flip view's clock
        // The reference is the own take's # frame rather than the one under the cursor.
        std::function<bool()> pinned = {};
        std::function<int()> after = {}; // 0 to MaxAfterFrames frames after the reference
    };

    explicit OnionSkin(Controls controls);
    ~OnionSkin();
    OnionSkin(const OnionSkin&) = delete; // its timer's steps run on this one
    OnionSkin& operator=(const OnionSkin&) = delete;

    // The capture driver's frame notification: blends while the skin is on.
    void CapFrame(QObject* sender, win::VIDEOHDR* header);
    // Mixes the stored frame into the live frame at header->lpData. A frame that cannot be
    // mixed (no stored frame, dimensions neither the live picture's nor the grabbed frames',
    // another depth, a codec missing, run-length data, a format that cannot be read) is left
    // as the driver delivered it.
    void BlendOnionFrame(win::VIDEOHDR* header);
    // Reads the live format and opens or closes the codec handles for it.
    void OpenOnionCodecs();
    // Starts building the ghost when its frames changed while the skin is on; the live frames
    // also look, so this only starts it sooner.
    void RefreshGhost();
    // Builds the ghost afresh, showing none meanwhile: for a change of the stored frames that
    // leaves the play file, the reference and the take's frame count as they were (an edit, a
    // new take).
    void ForgetGhost();
    // Whether a build is under way, and its next step, which the event loop runs by itself.
    bool GhostBuilding() const { return builder_.Building(); }
    void BuildGhostStep();

    const OnionCodecs& codecs() const { return codecs_; }
    OnionCodecs& codecs() { return codecs_; }

    // How a live frame takes the stored frame or the ghost.
    struct Mixing {
        OnionView view;
        unsigned beta;
    };

private:
    enum class Mix {
        Done,
        NotBlended, // nothing to blend at this depth or size; the frame goes on as it is
        Refused,    // the stored frame does not fit the live one; the frame is left alone
    };

    bool fetchStored(const QString& playFile, std::int32_t position, StoredFrame& stored) const;
    std::int32_t reference() const;
    bool usesGhost(OnionView view) const;
    void wantGhost(std::int32_t reference);
    void mixLive(win::VIDEOHDR& header, const StoredFrame& stored, Mixing how);
    Mix mixInto(const win::BITMAPINFOHEADER& working, bool topDown, win::BYTE* pixels,
                std::size_t bytes, const StoredFrame& stored, Mixing how);
    Mix mixGrabbedPart(const win::BITMAPINFOHEADER& working, win::BYTE* pixels, std::size_t bytes,
                       const StoredFrame& stored, Mixing how);
    void blendCompressed(const win::BITMAPINFOHEADER& format, win::VIDEOHDR& frame,
                         const StoredFrame& stored, Mixing how);

    Controls controls_;
    OnionCodecs codecs_;
    GhostBuilder builder_;
    FittedFrame fitted_; // the stored frame or ghost over part of a live picture of another size
    std::unique_ptr<QTimer> steps_; // runs the build's steps from the event loop
};

} // namespace onion
