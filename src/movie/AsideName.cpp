#include "movie/AsideName.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <algorithm>

namespace movie {
namespace {

// Enough for any number of movies put aside in one minute.
constexpr int MaxAsideNames = 1000;

// Drive paths separate with a backslash, host paths with a slash.
qsizetype lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

// The same folder of the same drive as the play file.
QString besidePlayFile(const QString& playFile, const QString& name) {
    const qsizetype slash = lastSeparator(playFile);
    const auto letter = fs::driveLetterOf(playFile);
    if (letter && slash == 2) {
        return fs::DrivePath(*letter, name);
    }
    return playFile.left(slash + 1) + name;
}

} // namespace

QString PutBeside(const QString& playFile, const QString& label, const QDateTime& now,
                  const std::function<void(const QString& name)>& put) {
    const QString name = playFile.mid(lastSeparator(playFile) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = QStringLiteral("%1-%2-%3")
                             .arg(dot > 0 ? name.left(dot) : name, label,
                                  now.toString(QStringLiteral("yyyyMMdd-HHmm")));
    for (int n = 1; n <= MaxAsideNames; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        const QString aside = besidePlayFile(playFile, stem + suffix + QStringLiteral(".avi"));
        if (fs::KindOf(aside) == fs::EntryKind::None) {
            put(aside);
            return aside;
        }
    }
    throw fs::FileError(
        QStringLiteral("The movie \"%1\" cannot be put aside: every name of the form \"%2\" is "
                       "taken.")
            .arg(playFile, stem));
}

} // namespace movie
