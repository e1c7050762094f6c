/*
 * Counts block writes and disk changes through the file layer's two observers and sends SIGKILL to
 * its own process at the chosen one. KillAtEachStep forks a child for each step, so observers and
 * kill stay out of the parent, which prepares and checks.
 */
#include "support/KillAtStep.h"

#include "platform/fs/File.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

const int& KillAtStep(int kill) {
    static int steps = 0;
    steps = 0;
    const auto step = [kill] {
        if (++steps == kill) {
            ::kill(::getpid(), SIGKILL);
        }
    };
    fs::SetWriteObserver([step](const QString&) { step(); });
    fs::SetEventObserver([step](const fs::FileEvent&) { step(); });
    return steps;
}

int KillAtEachStep(const std::function<void()>& prepare, const std::function<void()>& work,
                   const std::function<void(int step)>& check) {
    for (int kill = 1;; ++kill) {
        prepare();
        const pid_t child = ::fork();
        if (child == 0) {
            const int& steps = KillAtStep(kill);
            work();
            ::_exit(steps < kill ? 0 : 3);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) {
            return -1;
        }
        // The child left by an exit, not the signal: at kill 4 the work has 3 steps.
        if (WIFEXITED(status)) {
            return kill - 1;
        }
        if (WTERMSIG(status) != SIGKILL) {
            return -1; // it died of something else
        }
        check(kill);
    }
}

} // namespace testsupport
