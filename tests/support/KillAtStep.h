#pragma once
// A program killed (SIGKILL: no clean-up of any kind) at a chosen step of the file layer: a
// block write about to start, or a change on the disk just made.

#include <functional>

namespace testsupport {

// From now on, the kill-th step kills the program; 0 never does. The count of steps so far.
const int& KillAtStep(int kill);

// For each step in turn: prepare, then work in a child process killed at that step, then
// check(step) once it is dead. Stops at the first step that the work does not reach; returns
// the number of steps the work has, or -1 when the child died of something else.
int KillAtEachStep(const std::function<void()>& prepare, const std::function<void()>& work,
                   const std::function<void(int step)>& check);

} // namespace testsupport
