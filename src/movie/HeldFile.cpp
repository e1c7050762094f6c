#include "movie/HeldFile.h"

namespace movie {

fs::File& HeldFile::at(const QString& path) { return at(path, fs::IdentityOf(path)); }

fs::File& HeldFile::at(const QString& path, const std::optional<fs::FileIdentity>& now) {
    if (file_ && file_->path() == path) {
        // Through another mount the same file may no longer be writable.
        if (now == identity_ && now->mount == identity_.mount) {
            identity_ = *now;
            return *file_;
        }
    }
    file_.reset();
    fs::File opened = open_(path);
    identity_ = opened.Identity();
    file_ = std::move(opened);
    return *file_;
}

void HeldFile::release() { file_.reset(); }

} // namespace movie
