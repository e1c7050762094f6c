#pragma once
// The strip's thumbnails by frame position, in a bound of bytes: the picture used longest ago
// goes first when a new one would pass the bound.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace edit {

class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t boundBytes) : bound_(boundBytes) {}

    // The thumbnail of a frame, marked as used just now; null when there is none.
    const QImage* find(std::int32_t frame);
    // A picture larger than the whole bound is not kept.
    void put(std::int32_t frame, QImage picture);
    // Forgets the frames from this one on: their pictures no longer show the take.
    void dropFrom(std::int32_t frame);

    std::size_t bytes() const { return bytes_; }
    std::size_t bound() const { return bound_; }
    std::size_t size() const { return pictures_.size(); }

private:
    struct Entry {
        std::int32_t frame;
        QImage picture;
    };
    using Order = std::list<Entry>; // the most recently used first

    void erase(Order::iterator at);

    std::size_t bound_;
    std::size_t bytes_ = 0;
    Order order_;
    std::unordered_map<std::int32_t, Order::iterator> pictures_;
};

} // namespace edit
