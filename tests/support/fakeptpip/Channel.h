#pragma once
// One TCP channel of PTP/IP: packets of a 32-bit length (the header's 8 bytes included), a
// 32-bit type and the payload. Writes never raise SIGPIPE; a peer that went away is an error.

#include "support/fakeptpip/Ptp.h"
#include "support/fakeptpip/Wire.h"

#include <chrono>
#include <optional>

namespace fakeptpip {

struct Packet {
    std::uint32_t type = 0;
    Bytes payload;
};

// The next packet, or nothing when the peer closed, the stream is broken or nothing whole
// came within the timeout.
std::optional<Packet> readPacket(int fd, std::chrono::milliseconds timeout);
bool writePacket(int fd, ptp::Packet type, const Bytes& payload);

} // namespace fakeptpip
