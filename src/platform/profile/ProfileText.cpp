#include "platform/profile/ProfileText.h"

#include <QStringDecoder>

namespace profile {
namespace {

QStringView trimmedBlanks(QStringView text) {
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) {
        text = text.mid(1);
    }
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) {
        text.chop(1);
    }
    return text;
}

// Names are stored without the blanks around them, so they are looked up the same way.
bool sameName(const QString& stored, const QString& wanted) {
    return stored.compare(trimmedBlanks(wanted), Qt::CaseInsensitive) == 0;
}

bool breaksLine(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// A name or value that would read back as something else, or split its line.
bool fitsOnItsLine(const QString& section, const QString& key, const QString& value) {
    const QStringView name = trimmedBlanks(key);
    return !breaksLine(section) && !breaksLine(key) && !breaksLine(value) &&
           !key.contains(QLatin1Char('=')) && !name.startsWith(u';') && !name.startsWith(u'[');
}

} // namespace

ProfileText::ProfileText(const QByteArray& bytes) {
    // A byte-order mark opens the file, not its first line.
    const QByteArray mark("\xEF\xBB\xBF");
    qsizetype start = 0;
    if (bytes.startsWith(mark)) {
        byteOrderMark_ = mark;
        start = mark.size();
    }
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0) {
            lines_.push_back({bytes.mid(start), {}});
            break;
        }
        const bool crlf = newline > start && bytes[newline - 1] == '\r';
        const qsizetype end = crlf ? newline - 1 : newline;
        lines_.push_back({bytes.mid(start, end - start), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
}

ProfileText::Parsed ProfileText::parse(const QByteArray& raw) {
    // Decoded as it stands: a byte-order mark inside a line is part of its text.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString line = decode(raw);
    const QStringView text = trimmedBlanks(line);
    Parsed p;
    if (text.isEmpty()) {
        return p;
    }
    if (text.startsWith(u';')) {
        p.kind = Parsed::Comment;
        return p;
    }
    if (text.startsWith(u'[')) {
        const qsizetype close = text.lastIndexOf(u']'); // a name may hold brackets
        p.kind = Parsed::Section;
        p.name = trimmedBlanks(text.mid(1, close < 0 ? -1 : close - 1)).toString();
        return p;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        p.kind = Parsed::Other;
        return p;
    }
    p.kind = Parsed::Key;
    p.name = trimmedBlanks(text.left(equals)).toString();
    p.value = trimmedBlanks(text.mid(equals + 1)).toString();
    return p;
}

ProfileText::Place ProfileText::locate(const QString& section, const QString& key) const {
    Place place;
    bool inSection = false;
    bool firstSectionDone = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed p = parse(lines_[i].text);
        if (p.kind == Parsed::Section) {
            if (inSection) {
                firstSectionDone = true;
            }
            inSection = sameName(p.name, section);
        }
        if (!inSection || p.kind == Parsed::Blank || p.kind == Parsed::Comment) {
            continue;
        }
        if (!firstSectionDone) {
            place.sectionEnd = i;
        }
        if (p.kind == Parsed::Key && sameName(p.name, key)) {
            place.keyLine = i;
            return place;
        }
    }
    return place;
}

std::optional<QString> ProfileText::find(const QString& section, const QString& key) const {
    const Place place = locate(section, key);
    if (!place.keyLine) {
        return std::nullopt;
    }
    return parse(lines_[*place.keyLine].text).value;
}

bool ProfileText::set(const QString& section, const QString& key, const QString& value) {
    if (!fitsOnItsLine(section, key, value)) {
        return false;
    }
    const Place place = locate(section, key);
    if (place.keyLine) {
        // The key keeps its spelling; only what follows the equals sign changes.
        const QString name = parse(lines_[*place.keyLine].text).name;
        lines_[*place.keyLine].text = (name + QLatin1Char('=') + value).toUtf8();
        return true;
    }
    const QByteArray ending = newLineEnding();
    const Line keyLine{(key + QLatin1Char('=') + value).toUtf8(), ending};
    if (place.sectionEnd) {
        Line& last = lines_[*place.sectionEnd];
        if (last.ending.isEmpty()) {
            last.ending = ending;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*place.sectionEnd + 1), keyLine);
        return true;
    }
    if (!lines_.empty() && lines_.back().ending.isEmpty()) {
        lines_.back().ending = ending;
    }
    lines_.push_back({(QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), ending});
    lines_.push_back(keyLine);
    return true;
}

std::vector<ProfileEntry> ProfileText::entries() const {
    std::vector<ProfileEntry> out;
    std::optional<QString> section;
    for (const Line& line : lines_) {
        const Parsed p = parse(line.text);
        if (p.kind == Parsed::Section) {
            section = p.name;
        } else if (p.kind == Parsed::Key && section) {
            out.push_back({*section, p.name, p.value});
        }
    }
    return out;
}

QByteArray ProfileText::bytes() const {
    QByteArray out = byteOrderMark_;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

QByteArray ProfileText::newLineEnding() const {
    for (const Line& line : lines_) {
        if (!line.ending.isEmpty()) {
            return line.ending;
        }
    }
    return "\r\n";
}

} // namespace profile
