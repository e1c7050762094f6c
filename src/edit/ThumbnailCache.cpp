/*
 * Keeps pictures in a list ordered by use, with a map from frame to list position, so that find
 * needs no walk through the list.
 */
#include "edit/ThumbnailCache.h"

namespace edit {
namespace {

std::size_t bytesOf(const QImage& picture) { return static_cast<std::size_t>(picture.sizeInBytes()); }

} // namespace

const QImage* ThumbnailCache::find(std::int32_t frame) {
    const auto found = pictures_.find(frame);
    if (found == pictures_.end()) {
        return nullptr;
    }
    // splice moves the node itself, so the iterators held in the map stay valid.
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->picture;
}

void ThumbnailCache::put(std::int32_t frame, QImage picture) {
    if (const auto found = pictures_.find(frame); found != pictures_.end()) {
        // The old picture goes first, so its bytes do not count against the new one.
        erase(found->second);
    }
    const std::size_t bytes = bytesOf(picture);
    if (bytes > bound_) {
        return;
    }
    while (bytes_ + bytes > bound_) {
        erase(std::prev(order_.end()));
    }
    order_.push_front({frame, std::move(picture)});
    pictures_[frame] = order_.begin();
    bytes_ += bytes;
}

void ThumbnailCache::dropFrom(std::int32_t frame) {
    for (auto at = order_.begin(); at != order_.end();) {
        const auto next = std::next(at);
        if (at->frame >= frame) {
            erase(at);
        }
        at = next;
    }
}

void ThumbnailCache::erase(Order::iterator at) {
    bytes_ -= bytesOf(at->picture);
    // The key is read from the list entry, so the map entry must go before the list entry.
    pictures_.erase(at->frame);
    order_.erase(at);
}

} // namespace edit
