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
    // The same from a look at the name taken already, so that the name is looked at once.
    fs::File& at(const QString& path, const std::optional<fs::FileIdentity>& now);
    // Closes it. Every grab has flushed what it wrote, so a close has nothing left to report.
    void release();

private:
    Opener open_;
    std::optional<fs::File> file_;
    fs::FileIdentity identity_;
};

} // namespace movie
