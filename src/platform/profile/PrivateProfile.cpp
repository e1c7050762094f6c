#include "platform/profile/PrivateProfile.h"

#include "platform/profile/ProfileText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace profile {
namespace {

// Nothing when the file exists but cannot be read; an empty text for a missing file.
std::optional<QByteArray> readFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.exists()) {
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

QString unquoted(const QString& value) {
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

QString withoutTrailingBlanks(QString text) {
    while (!text.isEmpty() &&
           (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t'))) {
        text.chop(1);
    }
    return text;
}

// A file marked read-only stays as it is, also for a user who could replace it.
bool isReadOnlyFile(const QString& fileName) {
    const QFileInfo info(fileName);
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite));
}

} // namespace

QString GetPrivateProfileStringA(const QString& section, const QString& key,
                                 const QString& defaultValue, const QString& fileName,
                                 int bufferSize) {
    const int limit = std::max(bufferSize - 1, 0);
    const std::optional<QByteArray> bytes = readFile(fileName);
    std::optional<QString> value;
    if (bytes) {
        value = ProfileText(*bytes).find(section, key);
    }
    return (value ? unquoted(*value) : withoutTrailingBlanks(defaultValue)).left(limit);
}

bool WritePrivateProfileStringA(const QString& section, const QString& key, const QString& value,
                                const QString& fileName) {
    const std::optional<QByteArray> bytes = readFile(fileName);
    if (!bytes || isReadOnlyFile(fileName)) {
        return false;
    }
    ProfileText text(*bytes);
    if (!text.set(section, key, value)) {
        return false;
    }
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray data = text.bytes();
    if (out.write(data) != data.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace profile
