#pragma once
// Text to integer as the program's fields and profiles read numbers: decimal with an optional
// sign, or hexadecimal after "$" or "0x"; 32 bits.

#include <QString>

#include <cstdint>
#include <optional>

namespace win {

// Nothing for a text that is not such a number (blanks around it are allowed).
std::optional<std::int32_t> TryStrToInt(const QString& text);
// Raises "'%s' is not a valid integer value" for a text that is not a number.
std::int32_t StrToInt(const QString& text);

} // namespace win
