/*
 * Reads and writes little-endian fields over byte buffers. The reader's fields go through take,
 * which checks the bounds and advances. After one failure it refuses further reads, so later
 * fields come back as 0.
 */
#include "platform/win/LittleEndian.h"

#include <cstring>
#include <stdexcept>

namespace win {

const std::uint8_t* ByteReader::take(std::size_t n) {
    // pos_ stays within the span, so the subtraction cannot wrap, whereas pos_ + n could for a
    // huge n.
    if (!ok_ || n > bytes_.size() - pos_) {
        ok_ = false;
        return nullptr;
    }
    const std::uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
}

std::uint8_t ByteReader::u8() {
    const std::uint8_t* p = take(1);
    return p ? p[0] : 0;
}

std::uint16_t ByteReader::u16() {
    const std::uint8_t* p = take(2);
    return p ? loadLE16(p) : 0;
}

std::uint32_t ByteReader::u32() {
    const std::uint8_t* p = take(4);
    return p ? loadLE32(p) : 0;
}

void ByteReader::bytes(std::uint8_t* out, std::size_t n) {
    if (const std::uint8_t* p = take(n); p && n) {
        std::memcpy(out, p, n);
    }
}

void ByteReader::skip(std::size_t n) { take(n); }

// Moving to a valid offset does not clear an earlier failure; the very end is allowed.
void ByteReader::seek(std::size_t offset) {
    if (offset > bytes_.size()) {
        ok_ = false;
        return;
    }
    pos_ = offset;
}

void ByteWriter::u16(std::uint16_t v) {
    std::uint8_t b[2];
    storeLE16(b, v);
    bytes(b, 2);
}

void ByteWriter::u32(std::uint32_t v) {
    std::uint8_t b[4];
    storeLE32(b, v);
    bytes(b, 4);
}

void ByteWriter::patch32(std::size_t offset, std::uint32_t v) {
    // The first test keeps the subtraction from wrapping. With 10 bytes written, offset 6 is the
    // last one accepted.
    if (offset > out_.size() || out_.size() - offset < 4) {
        throw std::out_of_range("ByteWriter::patch32 outside the written data");
    }
    storeLE32(out_.data() + offset, v);
}

} // namespace win
