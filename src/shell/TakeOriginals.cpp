/*
 * Keeps the files in folder_ in step with kept_, a list that ties each file to the movie chunk of
 * its frame. Start settles the folder and empties the list, so it comes before anything else. Keep
 * and ContinueFrom then write files and list them, and Shift moves the listed chunks. At the end
 * MatchFrames turns chunks into frame numbers, renaming, copying or deleting files to fit.
 * MoveBeside, Discard and Delete work from the same list and leave the disk alone when it is
 * empty.
 */
#include "shell/TakeOriginals.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/fs/Trash.h"
#include "take/OriginalNames.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace shell {
namespace {

QString joined(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// The name in the folder, with " (2)", " (3)" ... before its suffix where it is taken.
QString freeName(const QString& folder, const QString& name) {
    const QFileInfo file(name);
    QString free = name;
    for (int n = 2; fs::KindOf(joined(folder, free)) != fs::EntryKind::None; ++n) {
        // With "00003 DSC_0125.JPG" taken, the next try is "00003 DSC_0125 (2).JPG". Only the last
        // suffix is split off, so "a.b.JPG" becomes "a.b (2).JPG".
        free = QStringLiteral("%1 (%2).%3").arg(file.completeBaseName()).arg(n).arg(file.suffix());
    }
    return free;
}

// A file matched to its frame waits under this suffix until every file is matched, so that no
// frame's name is taken by a file still named by its grab.
const QString Matching = QStringLiteral(".matching");

} // namespace

QString TakeOriginals::FolderFor(const QString& movie) {
    return take::OriginalsFolderOf(fs::HostPath(movie));
}

QString TakeOriginals::Start(const QString& movie, const QString& rescuedMovie) {
    folder_ = FolderFor(movie);
    kept_.clear();
    if (fs::KindOf(folder_) == fs::EntryKind::None) {
        return {};
    }
    QString aside = rescuedMovie.isEmpty() ? QString() : FolderFor(rescuedMovie);
    // A folder already beside the rescued movie is not merged with this one; the name with the
    // time in it is used then too. Its dots replace the colons that some file systems refuse.
    if (aside.isEmpty() || fs::KindOf(aside) != fs::EntryKind::None) {
        aside = folder_ + QStringLiteral(" of an earlier take ") +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    }
    fs::RenameFile(folder_, aside);
    return aside;
}

void TakeOriginals::Keep(std::int32_t grab, std::int64_t chunk,
                         const std::vector<capture::FrameOriginal>& files) {
    // Leaves before the folder is made, so a take whose camera hands over no files gets no empty
    // folder.
    if (files.empty()) {
        return;
    }
    if (fs::KindOf(folder_) == fs::EntryKind::None) {
        fs::CreateFolder(folder_);
    }
    for (const capture::FrameOriginal& f : files) {
        // Drops any folders in the camera's name, since the rest has to follow the grab number as
        // a single file name.
        const QString onCard = QFileInfo(f.name).fileName();
        const QString name = take::OriginalName(grab, onCard);
        const QString part = joined(folder_, name + QStringLiteral(".part"));
        fs::File file = fs::File::Create(part);
        file.Write(f.bytes.data(), f.bytes.size());
        file.Flush();
        file.Close();
        fs::RenameFile(part, joined(folder_, name));
        // Listed after the rename, so a write that throws leaves no entry for a file that never
        // got its name.
        kept_.push_back({chunk, onCard, name, -1});
    }
}

void TakeOriginals::Shift(std::int64_t shift) {
    for (Kept& k : kept_) {
        // Only files already listed move. MatchFrames compares chunks for equality, so later ones
        // must come with their shifted place.
        k.chunk += shift;
    }
}

void TakeOriginals::ContinueFrom(const QString& movie, const std::vector<std::int64_t>& chunks) {
    const QString from = FolderFor(movie);
    if (fs::KindOf(from) != fs::EntryKind::Folder) {
        return;
    }
    for (const QString& name : QDir(from).entryList(QDir::Files, QDir::Name)) {
        const std::optional<int> frame = take::NumberOfOriginal(name);
        // Names count frames from 1: with three chunks, 00001 to 00003 are taken and 00004 is
        // passed over. NumberOfOriginal gives no number below 1, so the index *frame - 1 stays in
        // range.
        if (!frame || *frame > std::ssize(chunks)) {
            continue;
        }
        if (fs::KindOf(folder_) == fs::EntryKind::None) {
            fs::CreateFolder(folder_);
        }
        fs::File file = fs::File::OpenRead(joined(from, name));
        fs::CopyToNewName(file, joined(folder_, name));
        // Everything after the first blank is the camera's name, further blanks included;
        // MatchFrames puts a new number before it.
        kept_.push_back({chunks[static_cast<std::size_t>(*frame - 1)],
                         name.section(QLatin1Char(' '), 1), name, -1});
    }
}

// With chunks {500, 900, 500}, the file of chunk 500 is renamed for frame 1 and copied for frame
// 3, and that of 900 becomes frame 2. A file of chunk 700 keeps frame -1 and is deleted.
void TakeOriginals::MatchFrames(const std::vector<std::int64_t>& chunks) {
    // Taken before copies are added: a copy has the same chunk as its source, so a loop up to the
    // growing size would match it again.
    const std::size_t grabbed = kept_.size();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto frame = static_cast<std::int32_t>(i);
        for (std::size_t k = 0; k < grabbed; ++k) {
            if (kept_[k].chunk != chunks[i]) {
                continue;
            }
            const QString name = take::OriginalName(frame + 1, kept_[k].onCard) + Matching;
            if (kept_[k].frame < 0) {
                fs::RenameFile(joined(folder_, kept_[k].name), joined(folder_, name));
                kept_[k].name = name;
                kept_[k].frame = frame;
            } else {
                fs::File from = fs::File::OpenRead(joined(folder_, kept_[k].name));
                fs::CopyToNewName(from, joined(folder_, name));
                kept_.push_back({kept_[k].chunk, kept_[k].onCard, name, frame});
            }
        }
    }
    // Deleting comes first because a dropped frame's file may hold a name that a matched one
    // needs, as when a camera names every shot alike.
    deleteUnmatched();
    nameByFrames();
}

// The originals of frames the take no longer holds.
void TakeOriginals::deleteUnmatched() {
    while (true) {
        const auto gone =
            std::find_if(kept_.begin(), kept_.end(), [](const Kept& k) { return k.frame < 0; });
        if (gone == kept_.end()) {
            return;
        }
        fs::DeleteFile(joined(folder_, gone->name));
        kept_.erase(gone);
    }
}

void TakeOriginals::nameByFrames() {
    for (Kept& k : kept_) {
        if (k.name.endsWith(Matching)) {
            const QString name = k.name.chopped(Matching.size());
            fs::RenameFile(joined(folder_, k.name), joined(folder_, name));
            k.name = name;
        }
    }
}

// A folder that is there already (the originals of the movie a take went on in) takes these
// beside its own; one that cannot be renamed there (another file system) is copied file by
// file. The working folder is emptied only once every file is in its new place.
void TakeOriginals::moveFolder(const QString& to) {
    if (fs::KindOf(to) == fs::EntryKind::None) {
        try {
            fs::RenameFile(folder_, to);
            folder_ = to;
            return;
        } catch (const fs::FileError&) {
            // Copying is tried only while nothing stands at the target. Otherwise the error goes
            // on to the caller, with folder_ and kept_ unchanged.
            if (fs::KindOf(to) != fs::EntryKind::None) {
                throw;
            }
        }
        fs::CreateFolder(to);
    }
    // The new names go into a second list, so a copy that throws leaves kept_ naming the files
    // still in folder_.
    std::vector<Kept> moved = kept_;
    for (Kept& k : moved) {
        fs::File from = fs::File::OpenRead(joined(folder_, k.name));
        k.name = freeName(to, k.name);
        fs::CopyToNewName(from, joined(to, k.name));
    }
    for (const Kept& k : kept_) {
        fs::DeleteFile(joined(folder_, k.name));
    }
    fs::RemoveEmptyFolder(folder_);
    folder_ = to;
    kept_ = std::move(moved);
}

QString TakeOriginals::MoveBeside(const QString& savedMovie) {
    if (kept_.empty()) {
        return {};
    }
    moveFolder(FolderFor(savedMovie));
    return folder_;
}

bool TakeOriginals::Discard(QString& why) {
    if (kept_.empty()) {
        return true;
    }
    const fs::Trashed trashed = fs::MoveToTrash(folder_);
    why = trashed.why;
    // Without a path in the trash the list stays, so Delete can still find the files.
    if (!trashed.path.isEmpty()) {
        kept_.clear();
    }
    return !trashed.path.isEmpty();
}

void TakeOriginals::Delete() {
    for (const Kept& k : kept_) {
        fs::DeleteFile(joined(folder_, k.name));
    }
    if (!kept_.empty()) {
        fs::RemoveEmptyFolder(folder_);
    }
    kept_.clear();
}

} // namespace shell
