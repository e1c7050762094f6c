/*
 * Turns values into PTP bytes and back. Writer builds each wider integer from two narrower ones,
 * low half first, and returns itself so that calls chain. Reader passes its integer reads through
 * little(), which moves one shared position, so fields must be read in the order they were
 * written.
 */
#include "support/fakeptpip/Wire.h"

#include "support/fakeptpip/Ptp.h"

#include <algorithm>

namespace fakeptpip {

Writer& Writer::u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
}

Writer& Writer::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    // The low byte goes first: 0x1234 becomes 34 12.
    return u8(static_cast<std::uint8_t>(v >> 8));
}

Writer& Writer::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    return u16(static_cast<std::uint16_t>(v >> 16));
}

Writer& Writer::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    return u32(static_cast<std::uint32_t>(v >> 32));
}

Writer& Writer::string(const std::string& text) {
    if (text.empty()) {
        return u8(0);
    }
    // The count byte includes the closing zero and holds at most 255, so longer text is cut to 254
    // characters. "DCIM" writes 5, four units and a zero: 11 bytes.
    const std::size_t units = std::min<std::size_t>(text.size(), 254);
    u8(static_cast<std::uint8_t>(units + 1));
    for (std::size_t i = 0; i < units; ++i) {
        u16(static_cast<unsigned char>(text[i]));
    }
    return u16(0);
}

Writer& Writer::u16Array(const std::vector<std::uint16_t>& items) {
    u32(static_cast<std::uint32_t>(items.size()));
    for (const std::uint16_t item : items) {
        u16(item);
    }
    return *this;
}

Writer& Writer::u32Array(const std::vector<std::uint32_t>& items) {
    u32(static_cast<std::uint32_t>(items.size()));
    for (const std::uint32_t item : items) {
        u32(item);
    }
    return *this;
}

Writer& Writer::bytes(const Bytes& more) {
    data_.insert(data_.end(), more.begin(), more.end());
    return *this;
}

// Writes `text` for the string type and `number` otherwise, cut to the type's width: -1 as UInt16
// gives FF FF. An unlisted type writes nothing.
Writer& Writer::value(std::uint16_t type, std::int64_t number, const std::string& text) {
    switch (static_cast<ptp::Type>(type)) {
    case ptp::Type::UInt8:
        return u8(static_cast<std::uint8_t>(number));
    case ptp::Type::UInt16:
        return u16(static_cast<std::uint16_t>(number));
    case ptp::Type::UInt32:
        return u32(static_cast<std::uint32_t>(number));
    case ptp::Type::String:
        return string(text);
    }
    return *this;
}

std::optional<std::uint64_t> Reader::little(std::size_t width) {
    if (left() < width) {
        // A short read uses up the rest, so later fields fail as well instead of being read from
        // the wrong place.
        at_ = data_.size();
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234.
        v |= static_cast<std::uint64_t>(data_[at_ + i]) << (8 * i);
    }
    at_ += width;
    return v;
}

std::optional<std::uint32_t> Reader::u8() {
    const auto v = little(1);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}

std::optional<std::uint32_t> Reader::u16() {
    const auto v = little(2);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}

std::optional<std::uint32_t> Reader::u32() {
    const auto v = little(4);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}

std::optional<std::uint64_t> Reader::u64() { return little(8); }

std::optional<std::string> Reader::string() {
    const auto units = u8();
    if (!units) {
        return std::nullopt;
    }
    std::string text;
    for (std::uint32_t i = 0; i < *units; ++i) {
        const auto unit = u16();
        if (!unit) {
            return std::nullopt;
        }
        // Drops zero units, the closing one included, and turns units from 0x100 up into '?', as
        // one char cannot hold them.
        if (*unit != 0) {
            text.push_back(*unit < 0x100 ? static_cast<char>(*unit) : '?');
        }
    }
    return text;
}

// Strings and unlisted types give nothing and leave the position where it was.
std::optional<std::int64_t> Reader::number(std::uint16_t type) {
    std::optional<std::uint32_t> v;
    switch (static_cast<ptp::Type>(type)) {
    case ptp::Type::UInt8:
        v = u8();
        break;
    case ptp::Type::UInt16:
        v = u16();
        break;
    case ptp::Type::UInt32:
        v = u32();
        break;
    case ptp::Type::String:
        break;
    }
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

} // namespace fakeptpip
