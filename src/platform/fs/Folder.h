#pragma once
// Folders of pictures and names given over: what an export needs beside the file operations.
// Paths are drive-letter or host paths; every failure throws FileError.

#include <QString>

namespace fs {

// A new folder; one that exists already is an error.
void CreateFolder(const QString& path);
// Removes a folder that holds nothing.
void RemoveEmptyFolder(const QString& path);
// Gives a file the name of another one, which it replaces in one step: at every moment the
// name stands for the old file or for the new one. Both must be in one folder. The folder is
// synced before it returns.
void ReplaceFile(const QString& from, const QString& to);

} // namespace fs
