#include "shell/TakeOriginals.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/fs/Trash.h"

#include <QDateTime>
#include <QFileInfo>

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
        free = QStringLiteral("%1 (%2).%3").arg(file.completeBaseName()).arg(n).arg(file.suffix());
    }
    return free;
}

} // namespace


QString TakeOriginals::FolderFor(const QString& movie) {
    const QFileInfo file(fs::HostPath(movie));
    return joined(file.path(), file.completeBaseName() + QStringLiteral(" originals"));
}

QString TakeOriginals::Start(const QString& movie, const QString& rescuedMovie) {
    folder_ = FolderFor(movie);
    names_.clear();
    if (fs::KindOf(folder_) == fs::EntryKind::None) {
        return {};
    }
    QString aside = rescuedMovie.isEmpty() ? QString() : FolderFor(rescuedMovie);
    if (aside.isEmpty() || fs::KindOf(aside) != fs::EntryKind::None) {
        aside = folder_ + QStringLiteral(" of an earlier take ") +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    }
    fs::RenameFile(folder_, aside);
    return aside;
}

void TakeOriginals::Keep(std::int32_t grab, const std::vector<capture::FrameOriginal>& files) {
    if (files.empty()) {
        return;
    }
    if (fs::KindOf(folder_) == fs::EntryKind::None) {
        fs::CreateFolder(folder_);
    }
    for (const capture::FrameOriginal& f : files) {
        const QString name = QStringLiteral("%1 %2")
                                 .arg(grab, 5, 10, QLatin1Char('0'))
                                 .arg(QFileInfo(f.name).fileName());
        const QString part = joined(folder_, name + QStringLiteral(".part"));
        fs::File file = fs::File::Create(part);
        file.Write(f.bytes.data(), f.bytes.size());
        file.Flush();
        file.Close();
        fs::RenameFile(part, joined(folder_, name));
        names_ << name;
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
            if (fs::KindOf(to) != fs::EntryKind::None) {
                throw;
            }
        }
        fs::CreateFolder(to);
    }
    QStringList moved;
    for (const QString& name : names_) {
        const QString target = freeName(to, name);
        fs::File from = fs::File::OpenRead(joined(folder_, name));
        fs::CopyToNewName(from, joined(to, target));
        moved << target;
    }
    for (const QString& name : names_) {
        fs::DeleteFile(joined(folder_, name));
    }
    fs::RemoveEmptyFolder(folder_);
    folder_ = to;
    names_ = moved;
}

QString TakeOriginals::MoveBeside(const QString& savedMovie) {
    if (names_.isEmpty()) {
        return {};
    }
    moveFolder(FolderFor(savedMovie));
    return folder_;
}

bool TakeOriginals::Discard(QString& why) {
    if (names_.isEmpty()) {
        return true;
    }
    const fs::Trashed trashed = fs::MoveToTrash(folder_);
    why = trashed.why;
    if (!trashed.path.isEmpty()) {
        names_.clear();
    }
    return !trashed.path.isEmpty();
}

void TakeOriginals::Delete() {
    for (const QString& name : names_) {
        fs::DeleteFile(joined(folder_, name));
    }
    if (!names_.isEmpty()) {
        fs::RemoveEmptyFolder(folder_);
    }
    names_.clear();
}

} // namespace shell
