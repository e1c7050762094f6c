#pragma once
// The files a still camera made for the frames of a take (the JPEG, and the RAW file when it
// makes one), kept beside the take's movie in a folder named after it: "cx103 originals" beside
// the working movie while the take runs, "scene originals" beside a movie saved as scene.avi.
// They leave with the movie: saved with it, thrown away with it. Each file is written under a
// temporary name and named only once it is whole, so a name in the folder is a whole original.
// During the take a file is named by the frame it was grabbed as ("00003 DSC_0125.JPG"); at Done
// by the movie frame it belongs to after the edits. No file leaves the folder before Done: an undo
// can bring back a deleted frame.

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
    // The files of the frame the take grabbed as its grab-th, written to the movie's chunk at
    // `chunk`; throws fs::FileError.
    void Keep(std::int32_t grab, std::int64_t chunk,
              const std::vector<capture::FrameOriginal>& files);
    // A take that goes on from a saved movie: the originals beside it, named by its frames, are
    // copied in, frame i + 1's kept as written to chunks[i], so that the take's edits name them
    // as they name its own grabs. Files named for no frame stay where they are. Throws
    // fs::FileError, the files then as far as they got.
    void ContinueFrom(const QString& movie, const std::vector<std::int64_t>& chunks);
    // Done: frame i of the movie was grabbed as chunks[i]. Each file is named by its movie frame
    // (a frame held twice gets a copy of its own), and the files of frames no longer in the take
    // are deleted. Throws fs::FileError, the files then as far as they got, none lost.
    void MatchFrames(const std::vector<std::int64_t>& chunks);
    // The movie's chunks moved by `shift`, as they do when it goes on past its first part.
    void Shift(std::int64_t shift);
    bool empty() const { return kept_.empty(); }
    const QString& folder() const { return folder_; }

    // Moves the folder beside the movie saved under that name; returns where it is now, or
    // throws fs::FileError with the folder left where it was.
    QString MoveBeside(const QString& savedMovie);
    // Moves the folder to the trash; false, with why, when no trash took it.
    bool Discard(QString& why);
    // Deletes them for good, as a movie without a trash is; throws fs::FileError.
    void Delete();

private:
    struct Kept {
        std::int64_t chunk; // the grab's chunk in the movie
        QString onCard;     // the name the camera gave it
        QString name;       // in the folder
        std::int32_t frame; // the movie frame it is matched to at Done, -1 before
    };
    void moveFolder(const QString& to);
    void nameByFrames();
    void deleteUnmatched();

    QString folder_;
    std::vector<Kept> kept_;
};

} // namespace shell
