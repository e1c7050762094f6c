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

constexpr std::uint32_t Magic = 0x4C4E4A4B; // "KJNL"
constexpr std::uint32_t Version = 1;
constexpr std::uint32_t DoneKind = 0x100;
constexpr std::uint32_t AbandonedKind = 0x101;
// More than any take's journal needs: every record of a 32,000-frame take at its most broken.
constexpr qsizetype MaxPayload = 3 * 8 * take::MaxFrames + 16;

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

void putOffset(QByteArray& out, std::int64_t offset) {
    if (offset < 0 || offset > MaxJournalOffset) {
        throw fs::FileError(QStringLiteral("The edit journal cannot name the movie's byte %1: it "
                                           "names the first 2 GB only.")
                                .arg(offset));
    }
    put32(out, static_cast<std::uint32_t>(offset));
}

void putRuns(QByteArray& out, const Runs& runs) {
    put32(out, static_cast<std::uint32_t>(runs.size()));
    for (const Run& r : runs) {
        putOffset(out, r.offset);
        put32(out, static_cast<std::uint32_t>(r.count));
    }
}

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
    Reader(const char* data, qsizetype size) : data_(data), size_(size) {}
    std::optional<std::uint32_t> u32() {
        if (size_ - at_ < 4) {
            return std::nullopt;
        }
        const std::uint32_t v = win::loadLE32(reinterpret_cast<const std::uint8_t*>(data_ + at_));
        at_ += 4;
        return v;
    }
    std::optional<std::int64_t> offset() {
        const auto v = u32();
        if (!v || *v > std::min(MaxMovieBytes, MaxJournalOffset)) {
            return std::nullopt;
        }
        return std::int64_t{*v};
    }
    std::optional<Runs> runs() {
        const auto n = u32();
        if (!n || *n > static_cast<std::uint32_t>(take::MaxFrames) ||
            std::int64_t{*n} * 8 > size_ - at_) {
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
    bool atEnd() const { return at_ == size_; }

private:
    const char* data_;
    qsizetype size_;
    qsizetype at_ = 0;
};

std::optional<EditRecord> parseIntent(std::uint32_t kind, const char* data, qsizetype size) {
    Reader r(data, size);
    EditRecord e;
    e.kind = static_cast<EditRecord::Kind>(kind);
    const auto beforeEnd = r.offset();
    const auto afterEnd = r.offset();
    auto before = r.runs();
    auto after = r.runs();
    auto copies = r.runs();
    if (!beforeEnd || !afterEnd || !before || !after || !copies || !r.atEnd() ||
        *afterEnd < *beforeEnd) {
        return std::nullopt;
    }
    e.beforeEnd = *beforeEnd;
    e.afterEnd = *afterEnd;
    e.before = std::move(*before);
    e.after = std::move(*after);
    e.copies = std::move(*copies);
    return e;
}

bool isIntentKind(std::uint32_t kind) {
    return kind >= static_cast<std::uint32_t>(EditRecord::Kind::Edit) &&
           kind <= static_cast<std::uint32_t>(EditRecord::Kind::Redo);
}

std::optional<JournalContents> refuse(QString* why, const char* text) {
    if (why) {
        *why = QString::fromLatin1(text);
    }
    return std::nullopt;
}

} // namespace

namespace {

QString besideMovie(const QString& playFile, const char* name) {
    const qsizetype slash =
        std::max(playFile.lastIndexOf(QLatin1Char('\\')), playFile.lastIndexOf(QLatin1Char('/')));
    return playFile.left(slash + 1) + QLatin1String(name);
}

} // namespace

QString JournalFileFor(const QString& playFile) { return besideMovie(playFile, JournalName); }
QString CompactCopyFor(const QString& playFile) { return besideMovie(playFile, CompactCopyName); }

QString AsideJournalFor(const QString& asideMovie) {
    const qsizetype dot = asideMovie.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = std::max(asideMovie.lastIndexOf(QLatin1Char('\\')),
                                     asideMovie.lastIndexOf(QLatin1Char('/')));
    return (dot > slash ? asideMovie.left(dot) : asideMovie) + QStringLiteral(".jnl");
}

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

QByteArray JournalHeader() {
    QByteArray out;
    put32(out, Magic);
    put32(out, Version);
    return out;
}

QByteArray IntentBytes(const EditRecord& e) {
    QByteArray payload;
    putOffset(payload, e.beforeEnd);
    putOffset(payload, e.afterEnd);
    putRuns(payload, e.before);
    putRuns(payload, e.after);
    putRuns(payload, e.copies);
    return record(static_cast<std::uint32_t>(e.kind), payload);
}

QByteArray DoneBytes() { return record(DoneKind, {}); }
QByteArray AbandonedBytes() { return record(AbandonedKind, {}); }

std::optional<JournalContents> ParseJournal(const QByteArray& bytes, QString* why) {
    if (bytes.size() < 8 ||
        win::loadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data())) != Magic) {
        return refuse(why, "it is not an edit journal");
    }
    if (win::loadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data() + 4)) != Version) {
        return refuse(why, "it is an edit journal of another version");
    }
    JournalContents j;
    j.length = 8;
    for (qsizetype at = 8; at < bytes.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const qsizetype left = bytes.size() - at;
        const bool headWhole = left >= 8;
        const std::uint32_t kind = headWhole ? win::loadLE32(p) : 0;
        const std::uint32_t size = headWhole ? win::loadLE32(p + 4) : 0;
        if (headWhole && size > MaxPayload) {
            return refuse(why, "a record of the edit journal is damaged");
        }
        const bool whole = headWhole && left >= 12 + qsizetype{size};
        const bool sound =
            whole && win::loadLE32(p + 8 + size) == crc32(bytes.data() + at, 8 + qsizetype{size});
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
            j.pending = parseIntent(kind, payload, size);
            if (!j.pending) {
                return refuse(why, "an edit of the edit journal is not one Kadrino makes");
            }
        } else if (kind == DoneKind || kind == AbandonedKind) {
            if (!j.pending || size != 0) {
                return refuse(why, "the edit journal ends an edit it never began");
            }
            if (kind == DoneKind) {
                j.done.push_back(std::move(*j.pending));
            }
            j.pending.reset();
        } else {
            return refuse(why, "the edit journal holds a record of an unknown kind");
        }
    }
    return j;
}

std::int64_t ChunkBlocksEnd(const take::FrameIndexEntry& chunk) {
    return FrameBlocksEnd(chunk.offset + ChunkHeaderBytes + chunk.size + (chunk.size & 1));
}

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
