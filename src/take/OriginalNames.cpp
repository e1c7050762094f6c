/*
 * Builds the folder and file names of originals, and reads the frame number back out of a file
 * name.
 */
#include "take/OriginalNames.h"

#include <QFileInfo>

namespace take {

QString OriginalsFolderOf(const QString& hostMovie) {
    const QFileInfo file(hostMovie);
    return file.path() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(" originals");
}

QString OriginalName(int number, const QString& onCard) {
    return QStringLiteral("%1 %2").arg(number, 5, 10, QLatin1Char('0')).arg(onCard);
}

std::optional<int> NumberOfOriginal(const QString& name) {
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    // Both sides of the blank must hold something: " DSC_0125.JPG" and "00003 " give no number.
    if (blank < 1 || blank + 1 == name.size()) {
        return std::nullopt;
    }
    const QStringView digits = QStringView(name).left(blank);
    // Checked by hand because toInt would also take a sign, as in "+3".
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    // ok is false for digits beyond the range of int.
    return ok && number > 0 ? std::optional(number) : std::nullopt;
}

} // namespace take
