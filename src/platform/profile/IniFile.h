#pragma once
// The INI-file class: typed reads with a default and writes on one private-profile file.
// Opening touches no file; every read and write goes to the file itself.

#include <QString>

#include <cstdint>

namespace profile {

class TIniFile {
public:
    explicit TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

    const QString& FileName() const { return fileName_; }

    // At most 1023 characters.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Decimal with an optional sign, or hexadecimal after "$" or "0x"; anything else (an empty
    // value included) gives the default.
    std::int32_t ReadInteger(const QString& section, const QString& key,
                             std::int32_t defaultValue) const;
    // Read as an integer; any value other than 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Each raises "Unable to write to %s" with the file's path when the write fails.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, std::int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    QString fileName_;
};

} // namespace profile
