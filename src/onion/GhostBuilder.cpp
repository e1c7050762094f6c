#include "onion/GhostBuilder.h"

#include "onion/OnionGhost.h"
#include "platform/win/Dib.h"

#include <optional>

namespace onion {
namespace {

// The bytes of a bottom-up frame of a depth the blend handles, its rows whole (a ghost laid
// over part of a live picture is read row by row); 0 for any other.
std::size_t shapeBytes(const win::BITMAPINFOHEADER& h) {
    const std::optional<std::size_t> stride = win::dibStride(h.biWidth, h.biBitCount);
    return stride && h.biHeight > 0 && BlendBytesPerPixel(h.biBitCount) > 0
               ? *stride * static_cast<std::size_t>(h.biHeight)
               : 0;
}

// Whether a stored frame can go into the ghost of a reference of this header; any frame that
// has its bytes can be the reference.
bool fits(const win::BITMAPINFOHEADER& reference, const StoredFrame& f) {
    const std::size_t bytes = shapeBytes(reference);
    return bytes > 0 && f.header.biWidth == reference.biWidth &&
           f.header.biHeight == reference.biHeight && f.header.biBitCount == reference.biBitCount &&
           bytes <= f.pixelBytes;
}

} // namespace

GhostBuilder::GhostBuilder(Fetch fetch) : fetch_(std::move(fetch)) {}

void GhostBuilder::Want(const Key& key) {
    if (shownKey_ == key) {
        build_.reset();
    } else if (!build_ || !(build_->key == key)) {
        build_ = Build{key, {}, {}, false, {}};
    }
}

void GhostBuilder::Forget() {
    shownKey_.reset();
    shown_ = Ghost{};
    build_.reset();
}

void GhostBuilder::Step() {
    if (build_ && !fetchNext(*build_)) {
        finish(*build_);
        build_.reset();
    }
}

// The reference and up to frames - 1 before it, then up to after frames after it, each run as
// far as the take goes and its frames share the reference's size and depth; false when there
// is none more to fetch.
bool GhostBuilder::fetchNext(Build& build) {
    if (!build.olderDone) {
        const auto have = static_cast<std::int32_t>(build.frames.size());
        if (have < build.key.frames && take(build, build.key.reference - have, build.frames)) {
            return true;
        }
        build.olderDone = true;
        if (build.frames.empty()) {
            return false; // no reference, no ghost
        }
    }
    const auto have = static_cast<std::int32_t>(build.newer.size());
    return have < build.key.after && take(build, build.key.reference + 1 + have, build.newer);
}

// Fetches the frame at a position and keeps a copy of its pixels when it fits the ghost.
bool GhostBuilder::take(Build& build, std::int32_t at, std::vector<Pixels>& into) {
    StoredFrame f;
    if (at < 0 || !fetch_(build.key.playFile, at, f)) {
        return false;
    }
    const win::BITMAPINFOHEADER& shape = build.frames.empty() ? f.header : build.header;
    const bool taken = fits(shape, f);
    if (taken) {
        build.header = shape;
        into.emplace_back(f.pixels, f.pixels + shapeBytes(shape));
    }
    avifile::AVIStreamGetFrameClose(f.getter);
    return taken;
}

void GhostBuilder::finish(Build& build) {
    shownKey_ = build.key;
    shown_ = Ghost{};
    if (build.frames.empty()) {
        return;
    }
    std::vector<const win::BYTE*> pixels;
    for (const std::vector<Pixels>* run : {&build.frames, &build.newer}) {
        for (const Pixels& f : *run) {
            pixels.push_back(f.data());
        }
    }
    const std::size_t bytes = shapeBytes(build.header);
    Pixels sum(bytes);
    const std::vector<unsigned> weights =
        GhostWeights(static_cast<int>(build.frames.size()), build.key.fade,
                     static_cast<int>(build.newer.size()));
    if (!GhostPixels(ChosenBlend(), build.header.biBitCount, sum.data(), pixels, weights,
                     bytes / BlendBytesPerPixel(build.header.biBitCount))) {
        return;
    }
    shown_.pixels = std::move(sum);
    shown_.frame.header = build.header;
    shown_.frame.pixels = shown_.pixels.data();
    shown_.frame.pixelBytes = bytes;
}

} // namespace onion
