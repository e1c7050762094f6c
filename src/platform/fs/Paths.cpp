/*
 * Turns drive-letter paths into host paths by looking up the letter's folder in the drive table
 * and appending the parts one by one; any other path passes through unchanged, ".." included.
 */
#include "platform/fs/Paths.h"

#include "platform/fs/DriveTable.h"
#include "platform/fs/FileError.h"

#include <QRegularExpression>

namespace fs {

std::optional<char> driveLetterOf(const QString& path) {
    // The length test comes first because both characters are indexed. isLetter also accepts
    // letters beyond ASCII, which the last test turns away.
    if (path.size() < 2 || path[1] != QLatin1Char(':') || !path[0].isLetter() ||
        path[0].unicode() > 0x7F) {
        return std::nullopt;
    }
    return static_cast<char>(path[0].toLower().toLatin1());
}

QString HostPath(const QString& path) {
    const auto letter = driveLetterOf(path);
    if (!letter) {
        return path;
    }
    const auto folder = DriveTable::instance().folderOf(*letter);
    if (!folder) {
        throw FileError(
            QStringLiteral("Drive %1: does not exist, so \"%2\" cannot be used.")
                .arg(QChar::fromLatin1(static_cast<char>(std::toupper(*letter))), path));
    }
    QString host = *folder;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    // With c: at /data, "C:\a\.\b//c" gives "/data/a/b/c", and "c:" alone gives "/data".
    for (const QString& part : path.mid(2).split(separators, Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        // Refused even where the path would stay inside, as in "c:\a\..\b".
        if (part == QLatin1String("..")) {
            throw FileError(QStringLiteral("The path \"%1\" leaves its drive's folder.").arg(path));
        }
        host += QLatin1Char('/') + part;
    }
    return host;
}

QString DrivePath(char letter, const QString& name) {
    return QChar::fromLatin1(letter) + QStringLiteral(":\\") + name;
}

} // namespace fs
