#pragma once
// The INI-file class: typed reads with a default and writes on one private-profile file.
// Opening touches no file. The file is read whole at the first read and kept in memory until
// Refresh; a change of the file is one Update: under the file's lock, its text as it is then is
// read, changed and written back in one replace, so that a change is whole or not made at all,
// and no other program's change in the meantime is lost.

#include "platform/profile/ProfileText.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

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
    // Why the file could not be read (every read then gives its default); empty when it could,
    // or when there is none.
    QString ReadProblem() const;
    // The next read reads the file as it is then.
    void Refresh();

    // Inside an Update, changes of its text; otherwise each is an Update of its own. Raise
    // "Unable to write to %s" with the file's path, and the reason, when the write fails.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, std::int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Runs change, whose reads and writes see the file as it is at that moment, and writes the
    // result back. When change throws, nothing is written.
    void Update(const std::function<void()>& change);

private:
    const ProfileText& text() const;

    QString fileName_;
    mutable std::optional<ProfileText> text_;
    mutable QString readProblem_;
    ProfileText* changing_ = nullptr; // the text an Update is changing
};

} // namespace profile
