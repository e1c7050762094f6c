#pragma once
// An error whose text is written for the user. The file and conversion errors of the ground
// floor are such errors; the default error report above it shows their text in a box.

#include <QString>

#include <stdexcept>

namespace win {

// The text is kept as UTF-8.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace win
