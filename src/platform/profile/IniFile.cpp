#include "platform/profile/IniFile.h"

#include "platform/profile/PrivateProfile.h"
#include "platform/win/Convert.h"
#include "platform/win/UserError.h"

namespace profile {

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    return GetPrivateProfileStringA(section, key, defaultValue, fileName_);
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& key,
                                   std::int32_t defaultValue) const {
    return win::TryStrToInt(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (!WritePrivateProfileStringA(section, key, value, fileName_)) {
        throw win::UserError(QStringLiteral("Unable to write to %1").arg(fileName_));
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, std::int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace profile
