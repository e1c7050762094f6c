#pragma once
// The take's movie, held open from the moment Start makes it until Done lets it go, so that the
// program never loses it: a grab writes to it only while its working name still leads to it
// and it has the length the last grab left, and Done can save it from here when its name leads
// elsewhere.

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"

#include <QString>
#include <optional>

namespace movie {

// A grab that found the movie changed by another hand; nothing was written to it.
class MovieChanged : public fs::FileError {
public:
    using fs::FileError::FileError;
};

class TakeMovie {
public:
    void hold(fs::File file);
    void release() { file_.reset(); }
    bool held() const { return file_.has_value(); }

    // The movie for a grab that finds it `length` bytes long. Throws MovieChanged when the name
    // leads to another file or to none, or the length differs; fs::FileError when the name
    // leads to it through another mount that does not open it for writing.
    fs::File& forGrab(const QString& name, std::int64_t length);
    // Whether the name leads to the movie.
    bool isUnder(const QString& name) const;
    // The movie as held, for the steps that mend and keep it.
    fs::File& file() { return *file_; }

private:
    std::optional<fs::File> file_;
    fs::FileIdentity identity_;
};

} // namespace movie
