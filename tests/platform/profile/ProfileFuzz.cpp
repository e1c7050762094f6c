// libFuzzer target of the private-profile reader and writer: each input is a profile file.
// Every key a read can reach (the first of its name in the first section of its name) must be
// found, and no other; a write must read back, leave every other key as it was, and give a text
// that parses to the same keys again.

#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileText.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using profile::ProfileEntry;
using profile::ProfileText;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sameKey(const ProfileEntry& a, const ProfileEntry& b) {
    return sameName(a.section, b.section) && sameName(a.key, b.key);
}

// The value a reader finds for an entry's section and key: the first entry of that key in the
// first section of that name, or none.
std::optional<QString> valueFor(const std::vector<QString>& sections,
                                const std::vector<ProfileEntry>& entries, const ProfileEntry& e) {
    std::size_t first = 0;
    while (first < sections.size() && !sameName(sections[first], e.section)) {
        ++first;
    }
    for (const ProfileEntry& other : entries) {
        if (other.sectionIndex == first && sameName(other.key, e.key)) {
            return other.value;
        }
    }
    return std::nullopt;
}

void checkEveryKeyIsFound(const ProfileText& text, const std::vector<ProfileEntry>& entries) {
    const std::vector<QString> sections = text.sectionNames();
    for (const ProfileEntry& e : entries) {
        check(text.find(e.section, e.key) == valueFor(sections, entries, e));
    }
}

bool sameEntries(const std::vector<ProfileEntry>& a, const std::vector<ProfileEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

QString trimmedBlanks(QString s) {
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t')) {
        s.remove(0, 1);
    }
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t')) {
        s.chop(1);
    }
    return s;
}

// A write of a key taken from the file (or a new one) with a value from the input's end.
void checkWrite(const QByteArray& bytes, const std::vector<ProfileEntry>& entries) {
    ProfileText text(bytes);
    const std::vector<QString> sections = text.sectionNames();
    const std::size_t pick = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]);
    ProfileEntry target = entries.empty() || pick % 4 == 0
                              ? ProfileEntry{QStringLiteral("Fuzz"), QStringLiteral("New"), {}, 0}
                              : entries[pick % entries.size()];
    target.value = QString::fromUtf8(bytes.right(12));
    if (!text.set(target.section, target.key, target.value)) {
        return;
    }
    const auto found = text.find(target.section, target.key);
    check(found.has_value() && *found == trimmedBlanks(target.value));
    for (const ProfileEntry& e : entries) {
        if (!sameKey(e, target)) {
            check(text.find(e.section, e.key) == valueFor(sections, entries, e));
        }
    }
    const ProfileText again(text.bytes());
    check(sameEntries(again.entries(), text.entries()));
}

const std::string& scratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/kadrino-profile-fuzz-" +
               std::to_string(getpid()) + ".ini";
    }();
    return path;
}

// The file reader on the same bytes: a value never longer than the buffer allows.
void checkFileRead(const QByteArray& bytes, const std::vector<ProfileEntry>& entries) {
    const QString path = QString::fromStdString(scratchPath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return;
    }
    file.close();
    if (!entries.empty()) {
        const QString value = profile::GetPrivateProfileStringA(entries[0].section, entries[0].key,
                                                                QStringLiteral("?"), path, 64);
        check(value.size() <= 63);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProfileText text(bytes);
    const std::vector<ProfileEntry> entries = text.entries();
    check(text.bytes() == bytes); // nothing changed, nothing lost
    checkEveryKeyIsFound(text, entries);
    checkWrite(bytes, entries);
    checkFileRead(bytes, entries);
    return 0;
}
