// The still cameras' calls through the real libgphoto2, on a machine without a camera: what a
// network camera that does not answer and a model the library does not know come to.

#include "platform/avicap/gphoto/StillCameraIo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace avicap;

// libgphoto2's camera libraries keep a few blocks they never free, and are unloaded before the
// leak check: only the slow unwinder finds libgphoto2 itself on those stacks, which the test
// main's suppressions name.
extern "C" const char* __lsan_default_options() { // NOLINT(bugprone-reserved-identifier)
    return "fast_unwind_on_malloc=0";
}

namespace {

// libgphoto2 keeps the host's PTP/IP identity in $HOME/.gphoto: a home of the test's own,
// set before the library first reads it.
const bool ownHome = [] {
    static char home[] = "/tmp/kadrino-gphoto-XXXXXX";
    return mkdtemp(home) && setenv("HOME", home, 1) == 0;
}();

// A loopback port nothing listens on: one the kernel handed out and that was closed again.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    ::close(s);
    return ntohs(a.sin_port);
}

TEST(LibGphoto, ANetworkCameraThatDoesNotAnswerIsGoneWithTheLibrarysWords) {
    ASSERT_TRUE(ownHome);
    StillResult why;
    const StillCameraPort port{NetworkCameraModel,
                               QStringLiteral("ptpip:127.0.0.1:%1").arg(closedPort())};
    EXPECT_EQ(libgphotoIo()->open(port, why), nullptr);
    EXPECT_EQ(why.fault, StillFault::Gone);
    EXPECT_TRUE(why.text.contains(QStringLiteral("I/O problem"))) << why.text.toStdString();
}

TEST(LibGphoto, AModelTheLibraryDoesNotKnowIsRefused) {
    StillResult why;
    EXPECT_EQ(libgphotoIo()->open({QStringLiteral("No Such Camera 9000"),
                                   QStringLiteral("usb:001,001")},
                                  why),
              nullptr);
    EXPECT_FALSE(why.ok());
    EXPECT_FALSE(why.text.isEmpty());
}

} // namespace
