#pragma once
// The files a still camera made for the frames of a take (the JPEG, and the RAW file when it
// makes one), kept beside the take's movie in a folder named after it: "cx103 originals" beside
// the working movie while the take runs, "scene originals" beside a movie saved as scene.avi.
// They leave with the movie: saved with it, thrown away with it. Each file is written under a
// temporary name and named only once it is whole, so a name in the folder is a whole original.

#include "capture/CaptureDriver.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace shell {

class TakeOriginals {
public:
    // The folder of originals that belongs beside the movie.
    static QString FolderFor(const QString& movie);

    // A new take of the movie at its working name. A folder of originals left there by an
    // earlier take is kept beside the movie that take left, rescuedMovie (or under a name of
    // its own when none was kept); returns where it went, empty when there was none.
    QString Start(const QString& movie, const QString& rescuedMovie);
    // The files of the frame the take grabbed as its grab-th; throws fs::FileError.
    void Keep(std::int32_t grab, const std::vector<capture::FrameOriginal>& files);
    bool empty() const { return names_.empty(); }
    // The folder now, and the files in it.
    const QString& folder() const { return folder_; }
    const QStringList& names() const { return names_; }

    // Moves the folder beside the movie saved under that name; returns where it is now, or
    // throws fs::FileError with the folder left where it was.
    QString MoveBeside(const QString& savedMovie);
    // Moves the folder to the trash; false, with why, when no trash took it.
    bool Discard(QString& why);
    // Deletes them for good, as a movie without a trash is; throws fs::FileError.
    void Delete();

private:
    void moveFolder(const QString& to);

    QString folder_;
    QStringList names_;
};

} // namespace shell
