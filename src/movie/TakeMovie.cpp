/*
 * Pairs an open movie with the identity it had when taken in, and checks that identity against
 * what a name leads to now. A grab passes through the checks in order, identity, length, then
 * mount, and gets the held file only after all three.
 */
#include "movie/TakeMovie.h"

namespace movie {

// The identity is read before the move empties the parameter.
void TakeMovie::hold(fs::File file) {
    identity_ = file.Identity();
    file_ = std::move(file);
}

bool TakeMovie::isUnder(const QString& name) const {
    return file_ && fs::IdentityOf(name) == identity_;
}

fs::File& TakeMovie::forGrab(const QString& name, std::int64_t length) {
    if (!file_) {
        throw fs::FileError(QStringLiteral("No movie is open for the take."));
    }
    const std::optional<fs::FileIdentity> now = fs::IdentityOf(name);
    // A missing name gives an empty optional, which equals no identity, so `now` can be
    // dereferenced below.
    if (now != identity_) {
        throw MovieChanged(
            QStringLiteral("The movie \"%1\" was %2 during the take, so nothing was written to "
                           "it.")
                .arg(name,
                     now ? QStringLiteral("replaced by another file") : QStringLiteral("removed")));
    }
    if (now->length != length) {
        throw MovieChanged(QStringLiteral("The movie \"%1\" is %2 bytes long, not the %3 bytes "
                                          "the last grab left: another program changed it, so "
                                          "nothing was written to it.")
                               .arg(name)
                               .arg(now->length)
                               .arg(length));
    }
    // Through another mount the same file may no longer be writable.
    if (now->mount != identity_.mount) {
        fs::File again = fs::File::OpenReadWrite(name);
        // The name may have changed hands since the lookup above; throwing here keeps the old
        // handle.
        if (!(again.Identity() == identity_)) {
            throw MovieChanged(QStringLiteral("The movie \"%1\" was replaced by another file "
                                              "during the take, so nothing was written to it.")
                                   .arg(name));
        }
        // Storing the new mount too spares the next grab a reopening.
        hold(std::move(again));
    }
    return *file_;
}

} // namespace movie
