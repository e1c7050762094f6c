#pragma once
// Little-endian readers and writers that every file format goes through. A reader never reads
// outside its span: a read past the end gives 0 and marks the reader failed, so a parser checks
// ok() once after a group of fields.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace win {

// The host's value as it lies in a little-endian file; a no-op on a little-endian host.
constexpr std::uint32_t toLE32(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return v;
    } else {
        return (v >> 24) | ((v >> 8) & 0xFF00U) | ((v << 8) & 0xFF0000U) | (v << 24);
    }
}
constexpr std::uint16_t toLE16(std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return v;
    } else {
        return static_cast<std::uint16_t>((v >> 8) | (v << 8));
    }
}

// One word load or store through memcpy at run time, so that a loop of them stays a loop of
// word moves; byte by byte only where the compiler evaluates them.
constexpr std::uint16_t loadLE16(const std::uint8_t* p) {
    if (std::is_constant_evaluated()) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return toLE16(v);
}
constexpr std::uint32_t loadLE32(const std::uint8_t* p) {
    if (std::is_constant_evaluated()) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return toLE32(v);
}
constexpr void storeLE16(std::uint8_t* p, std::uint16_t v) {
    if (std::is_constant_evaluated()) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        return;
    }
    v = toLE16(v);
    std::memcpy(p, &v, sizeof v);
}
constexpr void storeLE32(std::uint8_t* p, std::uint32_t v) {
    if (std::is_constant_evaluated()) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p[3] = static_cast<std::uint8_t>(v >> 24);
        return;
    }
    v = toLE32(v);
    std::memcpy(p, &v, sizeof v);
}

// 64-bit numbers (OpenDML offsets) as two 32-bit halves, the low one first.
constexpr std::uint64_t loadLE64(const std::uint8_t* p) {
    return loadLE32(p) | std::uint64_t{loadLE32(p + 4)} << 32;
}
constexpr void storeLE64(std::uint8_t* p, std::uint64_t v) {
    storeLE32(p, static_cast<std::uint32_t>(v));
    storeLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Copies n bytes into out; on a short span copies nothing and fails.
    void bytes(std::uint8_t* out, std::size_t n);
    void skip(std::size_t n);
    void seek(std::size_t offset);

    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    std::size_t size() const { return bytes_.size(); }

private:
    const std::uint8_t* take(std::size_t n);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Appends to a growing buffer; patch32 overwrites a value already written (a chunk's size).
class ByteWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(const std::uint8_t* data, std::size_t n) { out_.insert(out_.end(), data, data + n); }
    void zeros(std::size_t n) { out_.resize(out_.size() + n, 0); }
    void patch32(std::size_t offset, std::uint32_t v);

    std::size_t size() const { return out_.size(); }
    const std::vector<std::uint8_t>& data() const { return out_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

} // namespace win
