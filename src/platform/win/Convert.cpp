/*
 * Turns text into a 32-bit integer, with the prefix of the trimmed text choosing between
 * hexadecimal and decimal. TryStrToInt reports failure as an empty optional, and StrToInt builds
 * on it by turning that into a UserError.
 */
#include "platform/win/Convert.h"

#include "platform/win/UserError.h"

namespace win {
namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

std::optional<std::int32_t> hexadecimal(QStringView digits) {
    // Leading zeros count towards the eight digits, so 000000001 is refused; eight digits fill
    // value exactly, without overflow.
    if (digits.isEmpty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value); // eight digits wrap, as $FFFFFFFF is -1
}

} // namespace

std::optional<std::int32_t> TryStrToInt(const QString& text) {
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('$'))) {
        return hexadecimal(QStringView(t).mid(1));
    }
    // A bare 0x falls through to the decimal parse, which rejects it.
    if (t.size() > 2 &&
        (t.startsWith(QStringLiteral("0x")) || t.startsWith(QStringLiteral("0X")))) {
        return hexadecimal(QStringView(t).mid(2));
    }
    bool ok = false;
    // toInt fails outside the signed 32-bit range, so decimal 4294967295 gives nothing although
    // $FFFFFFFF is accepted.
    const int value = t.toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::int32_t StrToInt(const QString& text) {
    if (auto value = TryStrToInt(text)) {
        return *value;
    }
    throw UserError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace win
