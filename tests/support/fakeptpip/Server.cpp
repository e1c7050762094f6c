/*
 * Runs one thread that sleeps in poll() over a wake-up eventfd, the listening socket and the
 * host's command and event sockets, handling one ready descriptor a turn. A host connects twice:
 * the first connection is given a number in its acknowledgement, and the second must send that
 * number back to become the event channel. A request then passes through readRequest(), answer()
 * and sendReply(), and its events follow on the other channel. The mutex covers state and log but
 * is free during socket writes, since dropConnection() and sendEvent() lock it themselves.
 */
#include "support/fakeptpip/Server.h"

#include "support/fakeptpip/Channel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakeptpip {
namespace {

using namespace std::chrono_literals;

// As long as libgphoto2 waits for a PTP/IP packet itself.
constexpr auto PacketTimeout = 2500ms;
constexpr std::size_t DataChunk = 64 * 1024;

// Resets the caller's variable to -1, so closing twice is harmless and run() leaves the descriptor
// out of its poll set.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The camera's descriptors stay clear of the lowest numbers: libgphoto2 2.5.30 closes
// descriptor 0 whenever a PTP/IP session ends (its unused third socket is 0, not -1), and
// the camera shares the test's process with it.
constexpr int LowestFd = 64;

int highFd(int fd) {
    if (fd < 0 || fd >= LowestFd) {
        return fd;
    }
    // Takes the lowest free number from 64 up, so 5 becomes 64 if that is free. The old descriptor
    // is closed even when the copy fails, and the caller then gets -1.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, LowestFd);
    ::close(fd);
    return moved;
}

// A write that the host stopped reading fails instead of holding the camera's thread.
void limitSends(int fd) {
    timeval limit{2, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// Payload of the first acknowledgement: the connection number, sixteen bytes 0xA0 to 0xAF, the
// name as 16-bit units with a closing zero, then the version.
Bytes commandAck(std::uint32_t connection) {
    Writer w;
    w.u32(connection);
    for (int i = 0; i < 16; ++i) {
        w.u8(static_cast<std::uint8_t>(0xA0 + i));
    }
    for (const char c : std::string("Kadrino fake camera")) {
        w.u16(static_cast<std::uint8_t>(c));
    }
    w.u16(0).u32(0x00010000); // protocol version 1.0
    return w.take();
}

} // namespace

std::string joined(const std::vector<std::string>& words, char between) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) {
            line += between;
        }
        line += word;
    }
    return line;
}

std::string hex(std::uint32_t value) {
    // "0x", eight digits and the closing zero take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

Server::Server(Setup setup) : setup_(std::move(setup)), port_(setup_.port) {
    for (const Setting& s : setup_.settings) {
        settings[s.code] = s;
    }
    // Builds the folder tree new pictures need: DCIM gets handle 1 under parent 0, 100KDRNO gets
    // handle 2 under parent 1, and the next object will get 3.
    objects[nextHandle_] = {nextHandle_, 0, ptp::format::Association, "DCIM", {}, 0, 0, 0};
    const std::uint32_t dcim = nextHandle_++;
    objects[nextHandle_] = {nextHandle_, dcim, ptp::format::Association, "100KDRNO", {}, 0, 0, 0};
    folder_ = nextHandle_++;
    wake_ = highFd(::eventfd(0, EFD_CLOEXEC));
    listen();
    if (listen_ < 0) {
        // A throwing constructor runs no destructor, so the eventfd must be closed here.
        closeFd(wake_);
        throw std::runtime_error(std::string("the fake PTP/IP camera cannot listen on port ") +
                                 std::to_string(setup_.port));
    }
    // Started last, because the thread uses the descriptors and folders set up above without
    // waiting for them.
    thread_ = std::thread([this] { run(); });
}

Server::~Server() {
    {
        // The flag is set before the wake-up, so the poll() that the write ends finds it. The
        // sockets are closed after the join, when the thread can no longer be using them.
        std::lock_guard lock(mutex);
        stop_ = true;
    }
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof(one));
    thread_.join();
    closeFd(command_);
    closeFd(event_);
    closeFd(listen_);
    closeFd(wake_);
}

// Leaves listen_ at -1 on failure. With port 0 the system picks one and getsockname() reads it
// back into port_, so a later call after stopListening() binds the same port again.
void Server::listen() {
    listen_ = highFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    socklen_t length = sizeof(address);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeFd(listen_);
        return;
    }
    port_ = ntohs(address.sin_port);
}

void Server::stopListening() { closeFd(listen_); }

void Server::note(std::string line) {
    log.push_back(std::move(line));
    logged.notify_all();
}

// Must be called without the mutex and from another thread: the camera's own thread would wait for
// itself. Each call takes a ticket, so the third task asked for returns once tasksDone_ reaches 3,
// or when the server stops.
void Server::onThread(std::function<void()> task) {
    std::unique_lock lock(mutex);
    tasks_.push_back(std::move(task));
    const std::uint64_t mine = ++tasksAsked_;
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof(one));
    taskRan_.wait(lock, [&] { return tasksDone_ >= mine || stop_; });
}

void Server::runTasks() {
    std::uint64_t count = 0;
    (void)::read(wake_, &count, sizeof(count));
    std::unique_lock lock(mutex);
    while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task runs unlocked because it may call dropConnection() or sendEvent(), which lock
        // the mutex themselves.
        lock.unlock();
        task();
        lock.lock();
        ++tasksDone_;
    }
    taskRan_.notify_all();
}

void Server::run() {
    while (true) {
        // Rebuilt each turn, since handlers open and close sockets. The eventfd stands first, so
        // waiting tasks go before socket traffic.
        std::vector<pollfd> watched{{wake_, POLLIN, 0}};
        for (const int fd : {listen_, command_, event_}) {
            if (fd >= 0) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        {
            std::lock_guard lock(mutex);
            if (stop_) {
                // Releases callers in onThread() whose tasks will not run any more.
                taskRan_.notify_all();
                return;
            }
        }
        // One descriptor a turn: its handler may close or replace the others.
        for (const pollfd& p : watched) {
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == wake_) {
                runTasks();
            } else if (p.fd == listen_) {
                accept();
            } else if (p.fd == command_) {
                serveRequest();
            } else if (p.fd == event_) {
                dropConnection(); // the host never speaks there after the handshake
            }
            break;
        }
    }
}

void Server::accept() {
    const int fd = highFd(::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd < 0) {
        return;
    }
    limitSends(fd);
    const std::optional<Packet> first = readPacket(fd, PacketTimeout);
    if (!first) {
        ::close(fd);
        return;
    }
    const auto type = static_cast<ptp::Packet>(first->type);
    if (type == ptp::Packet::InitCommandRequest) {
        // A new host takes over: libgphoto2 leaves the sockets of a session it failed to open
        // (a busy camera) open, so an older connection may be one nobody reads any more.
        dropConnection();
        // Stored only after the drop, which would otherwise close the new socket along with the
        // old ones.
        command_ = fd;
        writePacket(fd, ptp::Packet::InitCommandAck, commandAck(++connection_));
        std::lock_guard lock(mutex);
        note("connect");
        return;
    }
    Reader r(first->payload);
    // An event channel is taken only if a command channel exists, none is attached yet, and it
    // names the current connection. A payload too short for the number compares unequal and is
    // refused too.
    if (type == ptp::Packet::InitEventRequest && event_ < 0 && command_ >= 0 &&
        r.u32() == connection_) {
        event_ = fd;
        writePacket(fd, ptp::Packet::InitEventAck, {});
        return;
    }
    ::close(fd);
}

void Server::dropConnection() {
    // With nothing connected there is no "drop" line in the log, so repeated calls record one
    // drop.
    if (command_ < 0 && event_ < 0) {
        return;
    }
    closeFd(command_);
    closeFd(event_);
    std::lock_guard lock(mutex);
    sessionOpen = false;
    liveView = false;
    note("drop");
}

std::optional<Request> Server::readRequest(const Bytes& payload) {
    Reader r(payload);
    const auto phase = r.u32();
    const auto code = r.u16();
    const auto transaction = r.u32();
    if (!phase || !code || !transaction) {
        return std::nullopt;
    }
    Request request{static_cast<std::uint16_t>(*code), *transaction, {}, {}};
    // The parameter count is not sent but follows from the length: after the 10 fixed bytes, a
    // 22-byte payload holds three. More than five are ignored.
    while (r.left() >= 4 && request.params.size() < 5) {
        request.params.push_back(*r.u32());
    }
    if (*phase == ptp::DataOut && !readDataPhase(request)) {
        return std::nullopt;
    }
    return request;
}

bool Server::readDataPhase(Request& request) {
    const std::optional<Packet> start = readPacket(command_, PacketTimeout);
    if (!start || static_cast<ptp::Packet>(start->type) != ptp::Packet::StartData) {
        return false;
    }
    Reader r(start->payload);
    // Skips the transaction number; the announced total follows it.
    r.u32();
    const std::uint64_t total = r.u64().value_or(0);
    while (request.data.size() < total) {
        const std::optional<Packet> part = readPacket(command_, PacketTimeout);
        // A missing packet is treated as Cancel, so one test covers both a timeout and a wrong
        // type.
        const auto type = part ? static_cast<ptp::Packet>(part->type) : ptp::Packet::Cancel;
        if ((type != ptp::Packet::Data && type != ptp::Packet::EndData) ||
            part->payload.size() < 4) {
            return false;
        }
        // The first four bytes of each part are the transaction number, not data.
        request.data.insert(request.data.end(), part->payload.begin() + 4, part->payload.end());
        if (type == ptp::Packet::EndData) {
            break;
        }
    }
    return true;
}

void Server::serveRequest() {
    const std::optional<Packet> packet = readPacket(command_, PacketTimeout);
    if (!packet) {
        dropConnection(); // the host closed, or sent no whole packet
        return;
    }
    if (static_cast<ptp::Packet>(packet->type) != ptp::Packet::OperationRequest) {
        return;
    }
    const std::optional<Request> request = readRequest(packet->payload);
    if (!request) {
        dropConnection();
        return;
    }
    Reply reply;
    {
        std::lock_guard lock(mutex);
        reply = answer(*request);
    }
    if (reply.drop || !sendReply(*request, reply)) {
        dropConnection();
        return;
    }
    // The host has the response before any event about it. If one send fails, the connection drops
    // and sendEvent() skips the rest.
    for (const EventOut& e : reply.after) {
        sendEvent(e);
    }
}

bool Server::sendReply(const Request& request, const Reply& reply) {
    if (reply.data) {
        const Bytes& data = *reply.data;
        Writer start;
        start.u32(request.transaction).u64(data.size());
        if (!writePacket(command_, ptp::Packet::StartData, start.take())) {
            return false;
        }
        std::size_t sent = 0;
        // Runs at least once, so empty data still sends an EndData packet. 150000 bytes go out as
        // two Data packets of 65536 and an EndData of 18928.
        do {
            const std::size_t n = std::min(DataChunk, data.size() - sent);
            const bool last = sent + n == data.size();
            Writer part;
            part.u32(request.transaction);
            Bytes payload = part.take();
            payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(sent),
                           data.begin() + static_cast<std::ptrdiff_t>(sent + n));
            if (!writePacket(command_, last ? ptp::Packet::EndData : ptp::Packet::Data, payload)) {
                return false;
            }
            sent += n;
        } while (sent < data.size());
    }
    Writer response;
    response.u16(reply.code).u32(request.transaction);
    for (const std::uint32_t p : reply.params) {
        response.u32(p);
    }
    return writePacket(command_, ptp::Packet::OperationResponse, response.take());
}

void Server::sendEvent(EventOut event) {
    if (event_ < 0) {
        return;
    }
    Writer w;
    w.u16(event.code).u32(0xFFFFFFFF);
    for (const std::uint32_t p : event.params) {
        w.u32(p);
    }
    if (!writePacket(event_, ptp::Packet::Event, w.take())) {
        dropConnection();
        return;
    }
    // Logged after the write succeeded, so the log holds no event that failed to go out.
    std::lock_guard lock(mutex);
    std::vector<std::string> words{"event", eventName(event.code)};
    for (const std::uint32_t p : event.params) {
        words.push_back(hex(p));
    }
    note(joined(words));
}

} // namespace fakeptpip
