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

// Blanks, "[", "]", ";" and "=" are the same bytes in the text as decoded, so lines are told
// apart and names cut out of them without decoding.
QByteArrayView trimmedBlanks(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

// The form under which names are looked up: blanks around them removed and each character
// folded as a comparison without regard to case folds it.
QString folded(QStringView name) {
    QString out;
    out.reserve(name.size());
    for (const uint c : trimmedBlanks(name).toUcs4()) {
        // Character by character: a conversion of the whole would drop a leading U+FEFF.
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            out += QChar(QChar::highSurrogate(f));
            out += QChar(QChar::lowSurrogate(f));
        } else {
            out += QChar(static_cast<char16_t>(f));
        }
    }
    return out;
}

bool isAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

bool isAscii(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

QString decoded(QByteArrayView raw) {
    // Decoded as it stands: a byte-order mark inside a line is part of its text, and a sequence
    // cut off at its end is a character too, so that a name decodes alike on its own and with
    // its line.
    QStringDecoder decode(QStringConverter::Utf8,
                          QStringConverter::Flag::ConvertInitialBom |
                              QStringConverter::Flag::Stateless);
    return decode(raw);
}

// Whether a stored name is the wanted one (folded). Letters beyond ASCII may fold onto ASCII
// ones, so only a name and a wanted name both in ASCII are compared byte by byte.
bool isNamed(QByteArrayView stored, const QString& wanted, bool wantedAscii) {
    if (!wantedAscii || !isAscii(stored)) {
        return folded(decoded(stored)) == wanted;
    }
    if (stored.size() != wanted.size()) {
        return false;
    }
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != wanted[i].unicode()) {
            return false;
        }
    }
    return true;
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

// What a line is, told from its first byte after the blanks.
enum class Shape { Blank, Comment, Header, Content };

Shape shapeOf(QByteArrayView text) {
    const QByteArrayView t = trimmedBlanks(text);
    if (t.isEmpty()) {
        return Shape::Blank;
    }
    return t.front() == ';' ? Shape::Comment : t.front() == '[' ? Shape::Header : Shape::Content;
}

// The name between the brackets of a header line; a name may hold brackets itself.
QByteArrayView headerName(QByteArrayView line) {
    const QByteArrayView text = trimmedBlanks(line).sliced(1); // after the "["
    const qsizetype close = text.lastIndexOf(']');
    return trimmedBlanks(close < 0 ? text : text.first(close));
}

struct KeyLine {
    QString name;
    QString value;
};

// The key and value of a line of content; nothing for a line without an equals sign.
std::optional<KeyLine> keyLineOf(QByteArrayView raw) {
    const QString line = decoded(raw);
    const QStringView text = trimmedBlanks(line);
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        return std::nullopt;
    }
    return KeyLine{trimmedBlanks(text.left(equals)).toString(),
                   trimmedBlanks(text.mid(equals + 1)).toString()};
}

} // namespace

ProfileText::ProfileText(const QByteArray& bytes) : text_(bytes) {
    // A byte-order mark opens the file, not its first line.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        markSize_ = 3;
    }
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    lines_.reserve(static_cast<std::size_t>(size / 32 + 1));
    for (qsizetype start = markSize_; start < size;) {
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        Ending ending = Ending::None;
        qsizetype next = end;
        if (end < size && data[end] == '\n') {
            ending = Ending::Lf;
            next = end + 1;
        } else if (end < size) {
            const bool crlf = end + 1 < size && data[end + 1] == '\n';
            ending = crlf ? Ending::CrLf : Ending::Cr;
            next = end + (crlf ? 2 : 1);
        }
        lines_.push_back({start, end - start, ending});
        if (shapeOf(QByteArrayView(data + start, end - start)) == Shape::Header) {
            headers_.push_back(lines_.size() - 1);
        }
        start = next;
    }
}

QByteArrayView ProfileText::textOf(std::size_t line) const {
    const Line& l = lines_[line];
    return QByteArrayView(text_.constData() + l.start, l.length);
}

std::size_t ProfileText::sectionNamed(const QString& name) const {
    const QString wanted = folded(name);
    if (const auto cached = sectionOf_.constFind(wanted); cached != sectionOf_.cend()) {
        return *cached;
    }
    const bool ascii = isAscii(wanted);
    std::size_t found = None;
    for (std::size_t s = 0; s < headers_.size() && found == None; ++s) {
        if (isNamed(headerName(textOf(headers_[s])), wanted, ascii)) {
            found = s;
        }
    }
    sectionOf_.insert(wanted, found);
    return found;
}

std::size_t ProfileText::sectionEnd(std::size_t section) const {
    return section + 1 < headers_.size() ? headers_[section + 1] : lines_.size();
}

// The header or the section's last line that is neither blank nor a comment.
std::size_t ProfileText::lastContent(std::size_t section) const {
    std::size_t line = sectionEnd(section) - 1;
    while (line > headers_[section] && shapeOf(textOf(line)) != Shape::Content) {
        --line;
    }
    return line;
}

const ProfileText::KeyIndex& ProfileText::keysOf(std::size_t section) const {
    const auto [it, made] = keys_.try_emplace(section);
    if (made) {
        const std::size_t header = headers_[section];
        for (std::size_t line = header + 1; line < sectionEnd(section); ++line) {
            if (shapeOf(textOf(line)) != Shape::Content) {
                continue;
            }
            if (const auto key = keyLineOf(textOf(line))) {
                const QString name = folded(key->name);
                if (!it->second.contains(name)) { // where a key comes twice, the first counts
                    it->second.insert(name, line - header);
                }
            }
        }
    }
    return it->second;
}

std::size_t ProfileText::keyLine(std::size_t section, const QString& key) const {
    const KeyIndex& keys = keysOf(section);
    const auto found = keys.constFind(folded(key));
    return found == keys.cend() ? None : headers_[section] + *found;
}

std::optional<QString> ProfileText::find(const QString& section, const QString& key) const {
    const std::size_t s = sectionNamed(section);
    const std::size_t line = s == None ? None : keyLine(s, key);
    if (line == None) {
        return std::nullopt;
    }
    return keyLineOf(textOf(line))->value;
}

ProfileText::Line ProfileText::newLine(const QByteArray& text, Ending ending) {
    const Line line{text_.size(), text.size(), ending};
    text_.append(text);
    changed_ = true;
    return line;
}

void ProfileText::endLastLine(std::size_t line, Ending ending) {
    if (lines_[line].ending == Ending::None) {
        lines_[line].ending = ending;
        changed_ = true;
    }
}

bool ProfileText::set(const QString& section, const QString& key, const QString& value) {
    if (!fitsOnItsLine(section, key, value)) {
        return false;
    }
    const Ending ending = newLineEnding();
    const auto keyText = [&](const QString& name) {
        return (name + QLatin1Char('=') + value).toUtf8();
    };
    const std::size_t s = sectionNamed(section);
    if (s == None) {
        if (!lines_.empty()) {
            endLastLine(lines_.size() - 1, ending);
        }
        lines_.push_back(newLine((QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), ending));
        headers_.push_back(lines_.size() - 1);
        sectionOf_.insert(folded(section), headers_.size() - 1);
        lines_.push_back(newLine(keyText(key), ending));
        return true;
    }
    if (const std::size_t line = keyLine(s, key); line != None) {
        // The key keeps its spelling; only what follows the equals sign changes.
        const QString name = keyLineOf(textOf(line))->name;
        lines_[line] = newLine(keyText(name), lines_[line].ending);
        return true;
    }
    // After the section's last line of content; only blanks and comments follow it, so every
    // key of the section keeps its place after the header.
    const std::size_t last = lastContent(s);
    endLastLine(last, ending);
    const std::size_t at = last + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), newLine(keyText(key), ending));
    for (std::size_t later = s + 1; later < headers_.size(); ++later) {
        ++headers_[later];
    }
    keys_[s].insert(folded(key), at - headers_[s]);
    return true;
}

std::vector<ProfileEntry> ProfileText::entries() const {
    std::vector<ProfileEntry> out;
    for (std::size_t s = 0; s < headers_.size(); ++s) {
        const QString name = decoded(headerName(textOf(headers_[s])));
        for (std::size_t line = headers_[s] + 1; line < sectionEnd(s); ++line) {
            if (shapeOf(textOf(line)) != Shape::Content) {
                continue;
            }
            if (auto key = keyLineOf(textOf(line))) {
                out.push_back({name, std::move(key->name), std::move(key->value), s});
            }
        }
    }
    return out;
}

std::vector<QString> ProfileText::sectionNames() const {
    std::vector<QString> names;
    for (const std::size_t header : headers_) {
        names.push_back(decoded(headerName(textOf(header))));
    }
    return names;
}

QByteArray ProfileText::bytes() const {
    if (!changed_) {
        return text_;
    }
    static const QByteArrayView endings[] = {{}, "\n", "\r\n", "\r"};
    qsizetype size = markSize_;
    for (const Line& line : lines_) {
        size += line.length + 2;
    }
    QByteArray out;
    out.reserve(size);
    out.append(text_.constData(), markSize_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out.append(textOf(i));
        out.append(endings[static_cast<int>(lines_[i].ending)]);
    }
    return out;
}

ProfileText::Ending ProfileText::newLineEnding() const {
    for (const Line& line : lines_) {
        if (line.ending != Ending::None) {
            return line.ending;
        }
    }
    return Ending::CrLf;
}

} // namespace profile
