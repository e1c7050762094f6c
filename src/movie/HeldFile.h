#pragma once
// A working file that stays open for the whole take, so that a grab neither opens nor closes
// it. Its name is looked at before every use: a file removed or replaced since is let go and
// the name opened again, and a name that no longer opens fails as an open would.

#include "platform/fs/File.h"

#include <QString>
#include <optional>

namespace movie {

class HeldFile {
public:
    using Opener = fs::File (*)(const QString& path);

    explicit HeldFile(Opener open) : open_(open) {}

    // The file that the name stands for now.
    fs::File& at(const QString& path);
    // Its length when at() last looked at the name: the same look, no call of its own.
    std::int64_t length() const { return identity_.length; }
    // Closes it. Every grab has flushed what it wrote, so a close has nothing left to report.
    void release();

private:
    Opener open_;
    std::optional<fs::File> file_;
    fs::FileIdentity identity_;
};

} // namespace movie
