#pragma once
// The text of a private-profile file as lines: "[name]" opens a section, "key=value" holds a
// value, ";" starts a comment. Names match without regard to case. A change touches only the
// line of its key; every other line keeps its bytes, line ending included.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace profile {

struct ProfileEntry {
    QString section;
    QString key;
    QString value; // as stored, without the blanks around it
};

class ProfileText {
public:
    explicit ProfileText(const QByteArray& bytes = {});

    // The stored value, blanks around it removed; nothing when the section or key is missing.
    std::optional<QString> find(const QString& section, const QString& key) const;
    // Replaces the key's value in place, or adds the key at the end of its section, or the
    // section at the end of the text. False, and nothing changed, for a name or value that would
    // split its line or read back as something else.
    bool set(const QString& section, const QString& key, const QString& value);
    // Every key of every section, in file order.
    std::vector<ProfileEntry> entries() const;
    QByteArray bytes() const;

private:
    struct Line {
        QByteArray text;   // without the line ending
        QByteArray ending; // "\r\n", "\n" or nothing for an unterminated last line
    };
    struct Parsed {
        enum Kind { Blank, Comment, Section, Key, Other } kind = Blank;
        QString name;
        QString value;
    };
    static Parsed parse(const QByteArray& text);
    // The key's line, and the last line of content (header or key) of its first section.
    struct Place {
        std::optional<std::size_t> keyLine;
        std::optional<std::size_t> sectionEnd;
    };
    Place locate(const QString& section, const QString& key) const;
    QByteArray newLineEnding() const;

    QByteArray byteOrderMark_;
    std::vector<Line> lines_;
};

} // namespace profile
