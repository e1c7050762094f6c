/*
 * Reads and writes whole PTP/IP packets on a socket that the caller opens and closes. A read takes
 * the 8-byte header first, checks the length it gives, then fetches exactly that much payload, so
 * that the next read starts at a packet's edge. After a failed read that edge may be lost.
 */
#include "support/fakeptpip/Channel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakeptpip {
namespace {

// Packets larger than this are no PTP/IP the camera understands.
constexpr std::uint32_t LargestPacket = 64u << 20;

bool readAll(int fd, std::uint8_t* into, std::size_t count, std::chrono::milliseconds timeout) {
    // One deadline covers all the pieces, so a peer that sends byte by byte cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Spent time is caught first because poll() takes a negative timeout as no limit.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, into, count, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::optional<Packet> readPacket(int fd, std::chrono::milliseconds timeout) {
    Bytes header(8);
    if (!readAll(fd, header.data(), header.size(), timeout)) {
        return std::nullopt;
    }
    Reader r(header);
    const std::uint32_t length = *r.u32();
    Packet packet{*r.u32(), {}};
    // A length of 8 is a packet without payload; anything less would make length - 8 wrap round to
    // a huge size below.
    if (length < 8 || length > LargestPacket) {
        return std::nullopt;
    }
    packet.payload.resize(length - 8);
    if (!readAll(fd, packet.payload.data(), packet.payload.size(), timeout)) {
        return std::nullopt;
    }
    return packet;
}

bool writePacket(int fd, ptp::Packet type, const Bytes& payload) {
    Writer w;
    // A payload of 4 bytes is announced as length 12.
    w.u32(static_cast<std::uint32_t>(payload.size() + 8)).u32(static_cast<std::uint32_t>(type));
    Bytes whole = w.take();
    whole.insert(whole.end(), payload.begin(), payload.end());
    std::size_t sent = 0;
    while (sent < whole.size()) {
        const ssize_t n = ::send(fd, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace fakeptpip
