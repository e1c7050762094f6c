/*
 * Gives profile reads and writes as plain functions on a named file. ProfileValue applies the
 * value rules to a text already loaded; GetPrivateProfileStringA loads the file at each call and
 * passes it on, while WritePrivateProfileStringA uses a short-lived TIniFile and turns its
 * win::UserError into false.
 */
#include "platform/profile/PrivateProfile.h"

#include "platform/fs/FileError.h"
#include "platform/profile/IniFile.h"
#include "platform/profile/ProfileFile.h"
#include "platform/profile/ProfileText.h"
#include "platform/win/UserError.h"

#include <algorithm>

namespace profile {
namespace {

QString unquoted(const QString& value) {
    // The size check keeps a lone quote, which is both first and last character, from counting as
    // a pair.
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

} // namespace

QString ProfileValue(const ProfileText& text, const QString& section, const QString& key,
                     const QString& defaultValue, int bufferSize) {
    // Never negative, because left() with a negative count returns the whole string; a buffer size
    // of 0 or 1 thus gives an empty result.
    const int limit = std::max(bufferSize - 1, 0);
    const std::optional<QString> value = text.find(section, key);
    return (value ? unquoted(*value) : withoutTrailingBlanks(defaultValue)).left(limit);
}

QString GetPrivateProfileStringA(const QString& section, const QString& key,
                                 const QString& defaultValue, const QString& fileName,
                                 int bufferSize) {
    ProfileText text;
    try {
        text = ProfileText(ReadProfileFile(fileName));
    } catch (const fs::FileError&) {
        // Read as a missing file.
    }
    return ProfileValue(text, section, key, defaultValue, bufferSize);
}

bool WritePrivateProfileStringA(const QString& section, const QString& key, const QString& value,
                                const QString& fileName) {
    TIniFile ini(fileName);
    try {
        ini.WriteString(section, key, value);
        return true;
    } catch (const win::UserError&) {
        return false;
    }
}

} // namespace profile
