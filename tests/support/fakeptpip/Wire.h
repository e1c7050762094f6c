#pragma once
// PTP's little-endian data sets, one field at a time: integers, strings (a count of UTF-16
// units with the closing zero, then the units) and arrays (a 32-bit count, then the items).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fakeptpip {

using Bytes = std::vector<std::uint8_t>;

class Writer {
public:
    Writer& u8(std::uint8_t v);
    Writer& u16(std::uint16_t v);
    Writer& u32(std::uint32_t v);
    Writer& u64(std::uint64_t v);
    Writer& string(const std::string& text); // Latin-1 text, as the fake's own names are
    Writer& u16Array(const std::vector<std::uint16_t>& items);
    Writer& u32Array(const std::vector<std::uint32_t>& items);
    Writer& bytes(const Bytes& more);
    // A value of a property's data type: an integer of its width, or a string.
    Writer& value(std::uint16_t type, std::int64_t number, const std::string& text);

    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }

private:
    Bytes data_;
};

// Reads fields off a received packet or data phase; every read past the end gives nothing.
class Reader {
public:
    explicit Reader(const Bytes& data, std::size_t from = 0) : data_(data), at_(from) {}
    std::optional<std::uint32_t> u8();
    std::optional<std::uint32_t> u16();
    std::optional<std::uint32_t> u32();
    std::optional<std::uint64_t> u64();
    std::optional<std::string> string();
    // A value of a property's data type, as Writer::value writes it.
    std::optional<std::int64_t> number(std::uint16_t type);
    std::size_t left() const { return at_ < data_.size() ? data_.size() - at_ : 0; }

private:
    std::optional<std::uint64_t> little(std::size_t width);
    const Bytes& data_;
    std::size_t at_;
};

} // namespace fakeptpip
