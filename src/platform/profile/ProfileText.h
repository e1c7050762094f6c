#pragma once
// The text of a private-profile file as lines: "[name]" opens a section, "key=value" holds a
// value, ";" starts a comment. A line ends at LF, CR LF or a lone CR. Names match without regard
// to case; where a file holds a section or a key twice, only the first counts, for reads and
// writes alike. A change touches only the line of its key; every other line keeps its bytes,
// line ending included. The text is split into lines once; a section is looked at only when it
// is looked up, so that a large file of other sections costs little more than its bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

namespace profile {

struct ProfileEntry {
    QString section;
    QString key;
    QString value;            // as stored, without the blanks around it
    std::size_t sectionIndex; // which section of the file, counted from 0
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
    // Test seam: the fuzzer's model of which section a read finds needs the sections without
    // keys too.
    std::vector<QString> sectionNames() const;
    QByteArray bytes() const;

private:
    enum class Ending : unsigned char { None, Lf, CrLf, Cr };
    struct Line {
        qsizetype start; // in text_
        qsizetype length;
        Ending ending;
    };
    // Folded key name -> its first line, counted from the section's header.
    using KeyIndex = QHash<QString, std::size_t>;
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    QByteArrayView textOf(std::size_t line) const;
    std::size_t sectionNamed(const QString& name) const;
    std::size_t sectionEnd(std::size_t section) const;
    std::size_t lastContent(std::size_t section) const;
    const KeyIndex& keysOf(std::size_t section) const;
    std::size_t keyLine(std::size_t section, const QString& key) const;
    Line newLine(const QByteArray& text, Ending ending);
    void endLastLine(std::size_t line, Ending ending);
    Ending newLineEnding() const;

    QByteArray text_; // the file's bytes, then the text of every line changed or added
    qsizetype markSize_ = 0; // of a byte-order mark before the first line
    std::vector<Line> lines_;
    std::vector<std::size_t> headers_; // the line of each section's header, in file order
    mutable QHash<QString, std::size_t> sectionOf_; // folded name -> section, once looked up
    mutable std::unordered_map<std::size_t, KeyIndex> keys_; // of each section looked into
    bool changed_ = false;
};

} // namespace profile
