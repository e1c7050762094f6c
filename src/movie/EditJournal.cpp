/*
 * Builds the bytes of an edit journal and reads them back. A journal is a header of magic and
 * version, then records that each carry their kind, payload size, payload and a checksum. An edit
 * is an intent record, followed by an empty one that marks it done or abandoned; ParseJournal
 * refuses any other order. Writer and Reader mirror each other field by field, and both take the
 * journal's version because it sets the width of an offset and whether new parts are listed. A
 * change to one side must be made to the other.
 */
#include "movie/EditJournal.h"

#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <array>

namespace movie {
namespace {

// Stored with its low byte first, so the file itself begins with the letters K, J, N, L in that
// order.
constexpr std::uint32_t Magic = 0x4C4E4A4B; // "KJNL"
// This and the next kind must stay outside the range isIntentKind accepts, since ParseJournal
// tests for an intent first.
constexpr std::uint32_t DoneKind = 0x100;
constexpr std::uint32_t AbandonedKind = 0x101;
// A run: its offset (4 or 8 bytes) and its count. A new part: its RIFF and its room.
constexpr qsizetype RunBytes(std::uint32_t version) { return version == PartedJournal ? 12 : 8; }
constexpr qsizetype NewPartBytes = 12;
// More than any take's journal needs: every record of the longest take at its most broken.
constexpr qsizetype MaxPayload =
    3 * (4 + 12 * qsizetype{take::MaxFrames}) + 4 + NewPartBytes * SuperIndexEntries + 16;

// The common reflected CRC-32, as zlib computes it: all ones to start with and inverted at the
// end. The table is built once, on the first call. Changing any of this makes every record already
// on disk read as damaged.
std::uint32_t crc32(const char* data, qsizetype n) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < n; ++i) {
        c = table[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void put32(QByteArray& out, std::uint32_t value) {
    char b[4];
    win::storeLE32(reinterpret_cast<std::uint8_t*>(b), value);
    out.append(b, 4);
}

void put64(QByteArray& out, std::uint64_t value) {
    char b[8];
    win::storeLE64(reinterpret_cast<std::uint8_t*>(b), value);
    out.append(b, 8);
}

// Writes the numbers of one version of the journal.
class Writer {
public:
    explicit Writer(std::uint32_t version) : version_(version) {}
    // Checks before it appends, so a refused offset leaves no bytes behind. The check matters most
    // for a one-part journal, where the cast to 32 bits would otherwise cut a large offset down to
    // a wrong but plausible one.
    void offset(std::int64_t offset) {
        if (offset < 0 || offset > mostOffset()) {
            throw fs::FileError(
                QStringLiteral("The edit journal cannot name the movie's byte %1: it "
                               "names the first %2 only.")
                    .arg(offset)
                    .arg(version_ == PartedJournal ? QStringLiteral("terabyte")
                                                   : QStringLiteral("2 GB")));
        }
        if (version_ == PartedJournal) {
            put64(out_, static_cast<std::uint64_t>(offset));
        } else {
            put32(out_, static_cast<std::uint32_t>(offset));
        }
    }
    // The count goes first, so an empty list still takes four bytes. Two runs take 4 + 2 * 8 = 20
    // bytes in a one-part journal and 4 + 2 * 12 = 28 in a parted one.
    void runs(const Runs& runs) {
        put32(out_, static_cast<std::uint32_t>(runs.size()));
        for (const Run& r : runs) {
            offset(r.offset);
            put32(out_, static_cast<std::uint32_t>(r.count));
        }
    }
    // A one-part journal gets nothing here, not even a zero count; Reader::newParts relies on that
    // and reads nothing either.
    void newParts(const std::vector<NewPart>& parts) {
        if (version_ != PartedJournal) {
            if (!parts.empty()) {
                throw fs::FileError(QStringLiteral("An edit of a movie of one part begins no "
                                                   "part: the edit journal cannot hold it."));
            }
            return;
        }
        put32(out_, static_cast<std::uint32_t>(parts.size()));
        for (const NewPart& p : parts) {
            offset(p.riff);
            put32(out_, static_cast<std::uint32_t>(p.capacity));
        }
    }
    const QByteArray& bytes() const { return out_; }

private:
    std::int64_t mostOffset() const {
        return version_ == PartedJournal ? MaxMovieBytes : MaxJournalOffset;
    }
    std::uint32_t version_;
    QByteArray out_;
};

// The checksum covers the kind and the size as well as the payload, so a changed head is noticed
// too. Around the payload lie 8 bytes of head and 4 of checksum: a record without payload is 12
// bytes long.
QByteArray record(std::uint32_t kind, const QByteArray& payload) {
    QByteArray out;
    put32(out, kind);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    put32(out, crc32(out.constData(), out.size()));
    return out;
}

// Reads numbers from a payload, refusing to read past it.
class Reader {
public:
    // Keeps the pointer and copies nothing, so the bytes must outlive the reader.
    Reader(const char* data, qsizetype size, std::uint32_t version)
        : data_(data), size_(size), version_(version) {}
    // A failed read does not move the position.
    std::optional<std::uint32_t> u32() {
        if (size_ - at_ < 4) {
            return std::nullopt;
        }
        const std::uint32_t v = win::loadLE32(reinterpret_cast<const std::uint8_t*>(data_ + at_));
        at_ += 4;
        return v;
    }
    std::optional<std::int64_t> offset() {
        if (version_ == PartedJournal) {
            if (size_ - at_ < 8) {
                return std::nullopt;
            }
            const std::uint64_t v =
                win::loadLE64(reinterpret_cast<const std::uint8_t*>(data_ + at_));
            at_ += 8;
            // Compared while still unsigned: a value with its top bit set would turn negative in
            // the cast and pass as small.
            if (v > static_cast<std::uint64_t>(MaxMovieBytes)) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(v);
        }
        const auto v = u32();
        if (!v || *v > std::min(MaxMovieBytes, MaxJournalOffset)) {
            return std::nullopt;
        }
        return std::int64_t{*v};
    }
    std::optional<Runs> runs() {
        const auto n = u32();
        // The count is held against the bytes that remain before the loop trusts it, in 64 bits so
        // that the product cannot overflow. A parted journal that claims 100 runs needs 1200 more
        // bytes. A count of zero is valid and gives an empty list.
        if (!n || *n > static_cast<std::uint32_t>(take::MaxFrames) ||
            std::int64_t{*n} * RunBytes(version_) > size_ - at_) {
            return std::nullopt;
        }
        Runs runs;
        for (std::uint32_t i = 0; i < *n; ++i) {
            const auto offset = this->offset();
            const auto count = u32();
            if (!offset || !count || *count < 1 ||
                *count > static_cast<std::uint32_t>(take::MaxFrames)) {
                return std::nullopt;
            }
            runs.push_back({*offset, static_cast<std::int32_t>(*count)});
        }
        return runs;
    }
    // The parts an edit begins: none in a journal of one part.
    std::optional<std::vector<NewPart>> newParts() {
        if (version_ != PartedJournal) {
            return std::vector<NewPart>{};
        }
        const auto n = u32();
        if (!n || *n > static_cast<std::uint32_t>(SuperIndexEntries) ||
            std::int64_t{*n} * NewPartBytes > size_ - at_) {
            return std::nullopt;
        }
        std::vector<NewPart> parts;
        for (std::uint32_t i = 0; i < *n; ++i) {
            const auto riff = offset();
            const auto capacity = u32();
            if (!riff || !capacity || *capacity < 1 ||
                *capacity > static_cast<std::uint32_t>(PartFrames)) {
                return std::nullopt;
            }
            parts.push_back({*riff, static_cast<std::int32_t>(*capacity)});
        }
        return parts;
    }
    bool atEnd() const { return at_ == size_; }

private:
    const char* data_;
    qsizetype size_;
    std::uint32_t version_;
    qsizetype at_ = 0;
};

// Reads the fields in the order IntentBytes writes them. The reads go on after one fails, which
// does no harm because all the results are checked together before any is used.
std::optional<EditRecord> parseIntent(std::uint32_t kind, const char* data, qsizetype size,
                                      std::uint32_t version) {
    Reader r(data, size, version);
    EditRecord e;
    e.kind = static_cast<EditRecord::Kind>(kind);
    const auto beforeEnd = r.offset();
    const auto afterEnd = r.offset();
    auto before = r.runs();
    auto after = r.runs();
    auto copies = r.runs();
    auto parts = r.newParts();
    // Bytes left over are refused as well as missing ones, so a payload must match its version's
    // layout exactly. The two ends may be equal, as for an edit that copies nothing.
    if (!beforeEnd || !afterEnd || !before || !after || !copies || !parts || !r.atEnd() ||
        *afterEnd < *beforeEnd) {
        return std::nullopt;
    }
    e.beforeEnd = *beforeEnd;
    e.afterEnd = *afterEnd;
    e.before = std::move(*before);
    e.after = std::move(*after);
    e.copies = std::move(*copies);
    e.newParts = std::move(*parts);
    return e;
}

// Takes Edit and Redo as the lowest and highest kinds. A kind added outside them would be refused
// by ParseJournal as unknown.
bool isIntentKind(std::uint32_t kind) {
    return kind >= static_cast<std::uint32_t>(EditRecord::Kind::Edit) &&
           kind <= static_cast<std::uint32_t>(EditRecord::Kind::Redo);
}

// Lets ParseJournal give its reason and return nothing in one statement; why may be null when the
// caller wants no reason.
std::optional<JournalContents> refuse(QString* why, const char* text) {
    if (why) {
        *why = QString::fromLatin1(text);
    }
    return std::nullopt;
}

} // namespace

namespace {

// Without a separator slash is -1, left(0) is empty, and the result is the bare name.
QString besideMovie(const QString& playFile, const char* name) {
    const qsizetype slash =
        std::max(playFile.lastIndexOf(QLatin1Char('\\')), playFile.lastIndexOf(QLatin1Char('/')));
    return playFile.left(slash + 1) + QLatin1String(name);
}

} // namespace

// The name does not depend on the movie's own, so movies in one folder share it. A movie put aside
// therefore gets its journal name from AsideJournalFor.
QString JournalFileFor(const QString& playFile) { return besideMovie(playFile, JournalName); }
QString CompactCopyFor(const QString& playFile) { return besideMovie(playFile, CompactCopyName); }

// A dot counts as the start of the extension only after the last separator: C:\A.B\TAKE becomes
// C:\A.B\TAKE.jnl, not C:\A.jnl.
QString AsideJournalFor(const QString& asideMovie) {
    const qsizetype dot = asideMovie.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = std::max(asideMovie.lastIndexOf(QLatin1Char('\\')),
                                     asideMovie.lastIndexOf(QLatin1Char('/')));
    return (dot > slash ? asideMovie.left(dot) : asideMovie) + QStringLiteral(".jnl");
}

// A missing file, something other than a regular file and one past the limit all give nothing, and
// the caller cannot tell them apart. The length is checked before memory is set aside for it.
std::optional<QByteArray> ReadJournalFile(const QString& path) {
    // Far more than any take's journal: every edit of a long day's take.
    constexpr std::int64_t MaxJournalBytes = 64 << 20;
    if (fs::KindOf(path) != fs::EntryKind::Regular) {
        return std::nullopt;
    }
    fs::File file = fs::File::OpenRead(path);
    if (file.Length() > MaxJournalBytes) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(file.Length()), Qt::Uninitialized);
    file.ReadExactAt(0, {std::span(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                   static_cast<std::size_t>(bytes.size()))});
    return bytes;
}

// These 8 bytes carry no checksum; ParseJournal starts reading records right after them.
QByteArray JournalHeader(std::uint32_t version) {
    QByteArray out;
    put32(out, Magic);
    put32(out, version);
    return out;
}

// Throws fs::FileError, and returns no bytes, when the version cannot hold an offset or the new
// parts.
QByteArray IntentBytes(const EditRecord& e, std::uint32_t version) {
    Writer w(version);
    w.offset(e.beforeEnd);
    w.offset(e.afterEnd);
    w.runs(e.before);
    w.runs(e.after);
    w.runs(e.copies);
    w.newParts(e.newParts);
    return record(static_cast<std::uint32_t>(e.kind), w.bytes());
}

QByteArray DoneBytes() { return record(DoneKind, {}); }
QByteArray AbandonedBytes() { return record(AbandonedKind, {}); }

// Walks the records with at most one edit open in j.pending. An edit still there at the end was
// neither done nor abandoned. j.length is the end of the last sound record, so a tail that was cut
// short lies past it.
std::optional<JournalContents> ParseJournal(const QByteArray& bytes, QString* why) {
    if (bytes.size() < 8 ||
        win::loadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data())) != Magic) {
        return refuse(why, "it is not an edit journal");
    }
    const std::uint32_t version =
        win::loadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data() + 4));
    if (version != OnePartJournal && version != PartedJournal) {
        return refuse(why, "it is an edit journal of another version");
    }
    JournalContents j;
    j.version = version;
    j.length = 8;
    for (qsizetype at = 8; at < bytes.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const qsizetype left = bytes.size() - at;
        const bool headWhole = left >= 8;
        const std::uint32_t kind = headWhole ? win::loadLE32(p) : 0;
        const std::uint32_t size = headWhole ? win::loadLE32(p + 4) : 0;
        // Tested before asking whether the record is whole, so an impossible size counts as damage
        // and not as a record cut short.
        if (headWhole && size > MaxPayload) {
            return refuse(why, "a record of the edit journal is damaged");
        }
        const bool whole = headWhole && left >= 12 + qsizetype{size};
        // whole comes first, so the checksum is never looked for past the end of the bytes.
        const bool sound =
            whole && win::loadLE32(p + 8 + size) == crc32(bytes.data() + at, 8 + qsizetype{size});
        // Example: an empty record at byte 8 ends at 20. With a wrong checksum in a journal of 20
        // bytes it is dropped and length stays 8; in one of 32 bytes more follows it, and the
        // journal is refused.
        if (!sound) {
            // A last record that never reached the disk whole; elsewhere, damage.
            if (!whole || at + 12 + qsizetype{size} >= bytes.size()) {
                break;
            }
            return refuse(why, "a record of the edit journal is damaged");
        }
        const char* payload = bytes.data() + at + 8;
        at += 12 + qsizetype{size};
        j.length = at;
        if (isIntentKind(kind)) {
            if (j.pending) {
                return refuse(why, "the edit journal holds an edit that was never ended");
            }
            j.pending = parseIntent(kind, payload, size, version);
            if (!j.pending) {
                return refuse(why, "an edit of the edit journal is not one Kadrino makes");
            }
        } else if (kind == DoneKind || kind == AbandonedKind) {
            if (!j.pending || size != 0) {
                return refuse(why, "the edit journal ends an edit it never began");
            }
            // An abandoned edit is forgotten; the finished ones stay in the order they were made.
            if (kind == DoneKind) {
                j.done.push_back(std::move(*j.pending));
            }
            // Needed after the move too: a moved-from optional still holds a value, and the next
            // intent would be refused as following an unended edit.
            j.pending.reset();
        } else {
            return refuse(why, "the edit journal holds a record of an unknown kind");
        }
    }
    return j;
}

// RIFF pads a chunk of odd size with one byte that its size leaves out: 101 bytes of data take up
// 102.
std::int64_t ChunkBlocksEnd(const take::FrameIndexEntry& chunk) {
    return FrameBlocksEnd(chunk.offset + ChunkHeaderBytes + chunk.size + (chunk.size & 1));
}

// A chunk joins the run before it only when it starts exactly where the last one's blocks end. If
// chunks at A and B touch and one at D stands apart, the runs are {A, 2} and {D, 1}. The order
// given is kept, so a list that jumps back or repeats a chunk starts a new run there.
Runs RunsOf(const std::vector<take::FrameIndexEntry>& chunks) {
    Runs runs;
    std::int64_t next = -1;
    for (const take::FrameIndexEntry& c : chunks) {
        if (!runs.empty() && c.offset == next) {
            ++runs.back().count;
        } else {
            runs.push_back({c.offset, 1});
        }
        next = ChunkBlocksEnd(c);
    }
    return runs;
}

} // namespace movie
