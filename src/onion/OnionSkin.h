#pragma once
// The onion skin: while the onion button is down and the play file is open in the playback
// device, every live preview frame is mixed with the stored frame under the playback cursor
// before the capture driver draws it. A compressed live frame is decoded, mixed and encoded
// again in place through the two codec handles kept for the capture format.

#include "onion/OnionCodecs.h"
#include "platform/win/Records.h"
#include "take/TakeState.h"

#include <QString>

#include <cstdint>
#include <functional>

class QObject;

namespace onion {

struct StoredFrame;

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

    const OnionCodecs& codecs() const { return codecs_; }
    OnionCodecs& codecs() { return codecs_; }

private:
    bool fetchStored(std::int32_t position, StoredFrame& stored) const;
    void blendCompressed(const win::BITMAPINFOHEADER& format, win::VIDEOHDR& frame,
                         const StoredFrame& stored, unsigned beta);

    Controls controls_;
    OnionCodecs codecs_;
};

} // namespace onion
