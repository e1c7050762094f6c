#pragma once
// A file's bytes as a test puts them there and finds them.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// False when the file cannot be written whole.
inline bool StoreBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// "<missing>" for a file that cannot be read.
inline QByteArray StoredBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace testsupport
