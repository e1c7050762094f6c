// The fake camera preloaded into a program (LD_PRELOAD): FAKEV4L2_NODE names the node it
// answers at (made when missing); FAKEV4L2_DIR, when set, is a folder where the camera writes
// its event log ("events", one "<unix microseconds> <event>" line each) and reads commands
// from a FIFO ("commands"), one a line:
//   unplug | plug [node] | busy-open on|off | busy-stream on|off | stop | send
//   damage garbage|half|noend|error ...
// Each command is answered in the log with "did <command>".

#include "support/fakev4l2/FakeCamera.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fakev4l2 {
namespace {

FakeCamera* camera = nullptr;

bool onOff(const std::string& word) { return word == "on"; }

void obey(Camera& c, const std::string& line) {
    std::istringstream words(line);
    std::string command, argument;
    words >> command;
    if (command == "unplug") {
        c.unplug();
    } else if (command == "plug") {
        words >> argument;
        c.plugBack(argument);
    } else if (command == "busy-open" && words >> argument) {
        c.setBusyAtOpen(onOff(argument));
    } else if (command == "busy-stream" && words >> argument) {
        c.setBusyAtStreamOn(onOff(argument));
    } else if (command == "stop" || command == "send") {
        c.setSending(command == "send");
    } else if (command == "damage") {
        std::vector<Damage> damages;
        while (words >> argument) {
            damages.push_back(argument == "garbage" ? Damage::Garbage
                              : argument == "half"  ? Damage::Half
                              : argument == "noend" ? Damage::NoEnd
                                                    : Damage::ErrorFlag);
        }
        c.damageNext(std::move(damages));
    }
    c.note("did " + line);
}

// Reads the FIFO for the life of the process. Opened for writing too, so that it never reads
// an end of file between two writers.
void listen(Camera& c, const std::string& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::string pending;
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            obey(c, pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

__attribute__((constructor)) void plugInFromEnvironment() {
    const char* node = std::getenv("FAKEV4L2_NODE");
    if (!node || !*node) {
        return;
    }
    camera = new FakeCamera(node); // for the whole process: calls come until its very end
    const char* folder = std::getenv("FAKEV4L2_DIR");
    if (!folder || !*folder) {
        return;
    }
    const std::string dir = folder;
    (*camera)->logTo(dir + "/events");
    const std::string fifo = dir + "/commands";
    if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) {
        return;
    }
    std::thread([fifo] { listen(**camera, fifo); }).detach();
}

} // namespace
} // namespace fakev4l2
