#pragma once
// Private-profile access on a real file: GetPrivateProfileStringA and
// WritePrivateProfileStringA with the platform's published behaviour, on text in UTF-8.

#include <QString>

namespace profile {

class ProfileText;

// The read buffer the INI-file class uses: 1024 characters with the terminator.
inline constexpr int ProfileBufferSize = 1024;

// The value without the blanks around it and without one pair of enclosing quotes (double or
// single), cut to bufferSize - 1 characters. A missing section or key gives the default,
// without its trailing blanks and cut the same way.
QString ProfileValue(const ProfileText& text, const QString& section, const QString& key,
                     const QString& defaultValue, int bufferSize = ProfileBufferSize);

// The same from the file; a missing or unreadable file gives the default.
QString GetPrivateProfileStringA(const QString& section, const QString& key,
                                 const QString& defaultValue, const QString& fileName,
                                 int bufferSize = ProfileBufferSize);

// Replaces the key's value in place, adds the key at the end of its section, the section at
// the end of the file, or creates the file. The new file is written beside the old one and
// renamed over it, so the file is always either the old or the new one. False when the file
// cannot be read or written, or when a name or value would break its line.
bool WritePrivateProfileStringA(const QString& section, const QString& key, const QString& value,
                                const QString& fileName);

} // namespace profile
