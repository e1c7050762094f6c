#pragma once
// A free name beside the play file, for a movie that must not take or replace its working name:
// <name>-<label>-<date>-<time>.avi in the same folder of the same drive, then -2, -3 ...

#include <QDateTime>
#include <QString>
#include <functional>

namespace movie {

// Calls put with the first of those names that nothing has, and returns it. Throws
// fs::FileError when every name is taken, or when put does.
QString PutBeside(const QString& playFile, const QString& label, const QDateTime& now,
                  const std::function<void(const QString& name)>& put);

} // namespace movie
