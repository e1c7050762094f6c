#pragma once
// The built-in test scene: a little animated set, painted afresh for every frame, so that the
// program can be seen working without a camera. A ball hops across the floor and a hand sweeps
// round a clock on the wall; the time and the frame number are written in the corner, so that
// consecutive frames differ and an onion skin shows the offset between them.

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <cstdint>

namespace avicap {

struct SceneSettings {
    int brightness = 0; // -100..100: added to every channel, in percent of full scale
    int speed = 2;      // 0..10: how far things move from one frame to the next; 0 = still
};

class TestScene {
public:
    // A Format_RGB32 picture of the given size. The same inputs give the same picture.
    QImage render(std::uint32_t frameNumber, QSize size, const SceneSettings& settings,
                  const QDateTime& now) const;
};

} // namespace avicap
