#pragma once
// A profile file as a user has it: two profiles with another program's section between them;
// Old1 starts the program.

#include <QByteArray>

namespace testsupport {

inline const QByteArray TwoProfiles = "[Corvane]\r\nNames=,Old1,Old2\r\nDefaultSetup=Old1\r\n"
                                      "[Old1]\r\nGrabFrames=3\r\nLoopDelay=700\r\n"
                                      "[Another program]\r\nkey=its value\r\n"
                                      "[Old2]\r\nGrabFrames=4\r\n";

} // namespace testsupport
