#pragma once
// Paths as the system writes them: a drive letter, a colon and a backslash path
// ("c:\cx103.avi"), resolved through the drive table; any other path is a host path and is
// taken as it stands.

#include <QString>

#include <optional>

namespace fs {

// The drive letter of a drive-letter path, lower case.
std::optional<char> driveLetterOf(const QString& path);
// The host path behind a path. Throws FileError for a letter the table does not have, or a
// drive path that would climb out of its drive's folder.
QString HostPath(const QString& path);
// A drive-letter path: the letter, a colon, a backslash and the name.
QString DrivePath(char letter, const QString& name);

} // namespace fs
