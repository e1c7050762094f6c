/*
 * Builds the bytes of an AVI movie that continues past its first RIFF in AVIX parts, as lists of
 * positioned writes. The constructor runs widen, which fills `widening` and sets the offsets and
 * the frame list that later calls start from; grab then appends at `end`, opening a part when the
 * last one is used up, and retire drops frames and rebuilds the indexes from `frames`. The caller
 * applies the writes in the order they were made, since later ones overwrite fields of earlier
 * ones. `frames` stays in file order, which the index builders depend on.
 */
#include "movie/PartedTake.h"

#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
#include "platform/win/LittleEndian.h"

#include <QFile>
#include <algorithm>

namespace movietest {
namespace {

using movie::ChunkHeaderBytes;

void add32(QByteArray& b, std::uint32_t v) {
    std::uint8_t le[4];
    win::storeLE32(le, v);
    b.append(reinterpret_cast<const char*>(le), 4);
}

void add64(QByteArray& b, std::uint64_t v) {
    add32(b, static_cast<std::uint32_t>(v));
    add32(b, static_cast<std::uint32_t>(v >> 32));
}

void addId(QByteArray& b, const char* id) { b.append(id, 4); }

QByteArray le32(std::uint32_t v) {
    QByteArray b;
    add32(b, v);
    return b;
}

// Four bytes from `at` on have to lie inside b; the read goes straight to its memory.
std::uint32_t at32(const QByteArray& b, std::int64_t at) {
    return win::loadLE32(reinterpret_cast<const std::uint8_t*>(b.constData()) + at);
}

std::uint32_t u32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

// "JUNK" and its size up to `to`, zeros after it; nothing when from is there already.
QByteArray junkTo(std::int64_t from, std::int64_t to) {
    // The gap has to be 0 or at least 8 bytes, because the chunk's id and size alone take 8. From
    // 1000 to 1024 the result is "JUNK", the size 16 and 16 zeros.
    if (from == to) {
        return {};
    }
    QByteArray b;
    addId(b, "JUNK");
    add32(b, u32(to - from - ChunkHeaderBytes));
    b.append(QByteArray(to - from - ChunkHeaderBytes, '\0'));
    return b;
}

// An index header: wLongsPerEntry, bIndexSubType 0, bIndexType, nEntriesInUse, "00db".
void addIndexHeader(QByteArray& b, std::uint16_t longs, std::uint8_t type, std::uint32_t inUse) {
    // The 16-bit field is written as its low byte and a zero high byte, so it holds values below
    // 256; the callers pass 4 for the super index and 2 for an ix00.
    b.append(static_cast<char>(longs));
    b.append('\0');
    b.append('\0');
    b.append(static_cast<char>(type));
    add32(b, inUse);
    addId(b, "00db");
}

// Bytes left for entries in the super index chunk, after 8 of chunk header and 24 of fixed fields.
// An entry takes 16 of them.
constexpr std::int64_t SuperEntries = movie::SuperIndexChunkBytes - 8 - 24;

} // namespace

void applyWrites(QByteArray& file, const Writes& writes) {
    for (const DiskWrite& w : writes) {
        // The array grows first, filled with zeros as a hole on a disk would read. A write of 8
        // bytes at 1024 into 512 bytes gives 1032, with zeros from 512 to 1023. Even a write of no
        // bytes lengthens the array up to its position.
        if (file.size() < w.at + w.bytes.size()) {
            file.resize(w.at + w.bytes.size(), '\0');
        }
        file.replace(w.at, w.bytes.size(), w.bytes);
    }
}

bool applyWrites(const QString& hostPath, const Writes& writes) {
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadWrite)) {
        return false;
    }
    for (const DiskWrite& w : writes) {
        // A seek past the end leaves a hole once bytes are written there, but an empty write does
        // not lengthen a file, unlike the array above. The first failure stops the loop and the
        // writes before it stay.
        if (!f.seek(w.at) || f.write(w.bytes) != w.bytes.size()) {
            return false;
        }
    }
    return true;
}

PartedTake::PartedTake(const QByteArray& movie, std::span<const take::FrameIndexEntry> taken,
                       std::int32_t partFrames)
    : partFrames_(partFrames) {
    widen(movie, taken);
}

void PartedTake::widen(const QByteArray& movie, std::span<const take::FrameIndexEntry> taken) {
    const auto n = static_cast<std::uint32_t>(taken.size());
    const std::uint32_t format = at32(movie, 168);
    // The format's data starts at 172 and is padded to an even length: a size of 41 ends at 172 +
    // 41 + 1 = 214.
    const std::int64_t strfEnd = 172 + format + (format & 1);
    const std::int64_t oldEnd = movie.indexOf("movi") + 4;
    // Counted back from the end of the movie, so the index of exactly n entries has to be the last
    // thing in it.
    const std::int64_t oldIndex = movie.size() - movie::IndexBytes(n);
    const movie::WideHeader w = movie::WideHeaderAfter(strfEnd);
    // Everything after "movi" moves by this one distance, so a frame's new offset is its old one
    // plus delta.
    const std::int64_t delta = w.movi + 4 - oldEnd;
    superIndex = w.superIndex;
    grandFrames = w.odml + 20;

    QByteArray head = movie.left(strfEnd);
    addId(head, "indx");
    add32(head, u32(movie::SuperIndexChunkBytes - ChunkHeaderBytes));
    addIndexHeader(head, 4, 0, 1);
    // These zeros complete the 24 fixed bytes, which puts the first entry at superIndex + 32,
    // where the other methods patch it.
    head.append(QByteArray(12, '\0'));
    firstIndex = oldIndex + delta;
    add64(head, static_cast<std::uint64_t>(firstIndex));
    add32(head, 8 + 24 + 8 * n);
    add32(head, n);
    head.append(QByteArray(SuperEntries - 16, '\0'));
    addId(head, "LIST");
    add32(head, u32(4 + ChunkHeaderBytes + movie::DmlhBytes));
    addId(head, "odml");
    addId(head, "dmlh");
    add32(head, u32(movie::DmlhBytes));
    add32(head, n);
    head.append(QByteArray(movie::DmlhBytes - 4, '\0'));
    head += junkTo(w.junk, w.movi - 8);
    addId(head, "LIST");
    add32(head, 0); // the movi list's size, below
    addId(head, "movi");

    // The frame chunks are taken over unchanged, so the ix00 after them lands at oldIndex + delta,
    // the firstIndex already entered in the super index. With 3 frames its size field says 48, and
    // idx1 begins 56 bytes after it.
    QByteArray part = movie.mid(oldEnd, oldIndex - oldEnd);
    addId(part, "ix00");
    add32(part, 24 + 8 * n);
    addIndexHeader(part, 2, 1, n);
    add64(part, 0);
    add32(part, 0);
    for (const take::FrameIndexEntry& f : taken) {
        // An ix00 entry points at the frame's data, 8 bytes into the chunk, while the idx1 entry
        // below names the chunk itself. Both are absolute, as the ix00 has base 0.
        add32(part, u32(f.offset + delta + ChunkHeaderBytes));
        add32(part, f.size);
    }
    idx1 = oldEnd + delta + part.size();
    addId(part, "idx1");
    add32(part, 16 * n);
    for (const take::FrameIndexEntry& f : taken) {
        addId(part, "00db");
        add32(part, 0x10);
        add32(part, u32(f.offset + delta));
        add32(part, f.size);
        frames.push_back({f.offset + delta, f.size});
    }
    // The first RIFF ends on a block boundary, where the first AVIX part begins.
    const std::int64_t idx1End = idx1 + movie::IndexBytes(n);
    end = movie::FrameBlocksEnd(idx1End);
    firstEnd = end;
    firstCapacity_ = static_cast<std::int32_t>(n);
    part += junkTo(idx1End, end);

    // The sizes come last because `end` and `idx1` are known only now. A size counts from behind
    // its own field: the RIFF's at 4 gives end - 8, the list's at 16 gives w.junk - 20.
    head.replace(4, 4, le32(u32(end - 8)));
    head.replace(16, 4, le32(u32(w.junk - 20)));
    head.replace(92, 4, le32(u32(w.odml - 96)));
    head.replace(movie::TotalFramesOffset, 4, le32(n));
    head.replace(movie::StreamLengthOffset, 4, le32(n));
    head.replace(w.movi - 4, 4, le32(u32(idx1 - w.movi)));
    widening = {{0, head + part}};
}

// The new part's header and reserved ix00, sized for no frame, and JUNK to the block boundary.
Writes PartedTake::newPart() {
    // Moves `end` past the part's index and records the part, so grab has to call it before it
    // takes the frame's position from `end`. The entries between the header and ixEnd get no write
    // and read as zeros until grabs fill them.
    const std::int64_t riff = end;
    const std::int64_t ixEnd = riff + movie::PartEntriesAt + 8 * std::int64_t{partFrames_};
    end = movie::FrameBlocksEnd(ixEnd);
    QByteArray head;
    addId(head, "RIFF");
    add32(head, u32(end - riff - 8));
    addId(head, "AVIX");
    addId(head, "LIST");
    add32(head, u32(end - riff - 20));
    addId(head, "movi");
    addId(head, "ix00");
    add32(head, u32(24 + 8 * std::int64_t{partFrames_}));
    addIndexHeader(head, 2, 1, 0);
    add64(head, static_cast<std::uint64_t>(riff)); // qwBaseOffset: the part's RIFF
    add32(head, 0);
    parts.push_back(riff);
    inPart_ = 0;
    return {{riff, head}, {ixEnd, junkTo(ixEnd, end)}};
}

GrabWrites PartedTake::grab(std::uint32_t size, const QByteArray& data) {
    GrabWrites g;
    // inPart_ counts retired chunks too: a part for 3 frames that has taken 3 and lost one to
    // retire is still used up, and the next grab opens another.
    const bool opens = parts.empty() || inPart_ == partFrames_;
    if (opens) {
        g.steps[0] = newPart();
    }
    const std::int64_t riff = parts.back();
    // The number of live frames is also the slot of the new entry, because retire packs the
    // remaining entries to the front. It has to be read before the new frame joins `frames`.
    const std::int32_t live = liveIn(parts.size() - 1);
    const std::int64_t chunk = end;
    QByteArray header;
    addId(header, "00db");
    add32(header, size);
    g.steps[0].push_back({chunk, header + data});
    const std::int64_t padded = chunk + ChunkHeaderBytes + size + (size & 1);
    end = movie::FrameBlocksEnd(padded);
    // With an odd size the pad byte is written together with the JUNK: 101 bytes of data end at
    // chunk + 109, the pad byte fills that place and the JUNK starts at chunk + 110.
    g.steps[0].push_back({padded - (size & 1), QByteArray(size & 1, '\0') + junkTo(padded, end)});
    if (end == padded && (size & 1) == 0 && data.isEmpty()) {
        g.steps[0].push_back({end - 1, QByteArray(1, '\0')}); // the hole reaches the end
    }
    frames.push_back({chunk, size});

    QByteArray entry;
    // Relative to the part's RIFF, the base its ix00 names, so the value stays small however far
    // into the file the part lies.
    add32(entry, u32(chunk + ChunkHeaderBytes - riff));
    add32(entry, size);
    g.steps[1] = {{riff + movie::PartEntriesAt + 8 * std::int64_t{live}, entry}};
    ++inPart_;

    g.steps[2] = {{riff + 4, le32(u32(end - riff - 8))},
                  {riff + movie::PartMovieSizeAt, le32(u32(end - riff - 20))},
                  {riff + movie::PartEntriesInUseAt, le32(u32(live + 1))}};

    const auto p = static_cast<std::int64_t>(parts.size());
    // Slot 0 belongs to the first part, so the first AVIX part, with p = 1, has its entry at
    // superIndex + 48.
    const std::int64_t slot = superIndex + 32 + 16 * p;
    if (opens) {
        QByteArray e;
        add64(e, static_cast<std::uint64_t>(riff + movie::PartIndexAt));
        add32(e, u32(8 + 24 + 8 * std::int64_t{partFrames_}));
        add32(e, 1);
        g.steps[3].push_back({superIndex + 12, le32(u32(1 + p))});
        g.steps[3].push_back({slot, e});
    } else {
        g.steps[3].push_back({slot + 12, le32(u32(live + 1))});
    }
    // The stream length and grandFrames take the whole movie's count. The field at
    // TotalFramesOffset is not touched here and keeps the first part's count.
    const auto total = le32(static_cast<std::uint32_t>(frames.size()));
    g.steps[3].push_back({grandFrames, total});
    g.steps[3].push_back({movie::StreamLengthOffset, total});
    return g;
}

void PartedTake::grabInto(QByteArray& file, const QByteArray& data) {
    const GrabWrites g = grab(static_cast<std::uint32_t>(data.size()), data);
    for (const Writes& step : g.steps) {
        applyWrites(file, step);
    }
}

std::int32_t PartedTake::firstLive() const {
    return static_cast<std::int32_t>(std::count_if(
        frames.begin(), frames.end(), [&](const auto& f) { return f.offset < firstEnd; }));
}

std::int32_t PartedTake::liveIn(std::size_t part) const {
    const std::int64_t from = parts[part];
    const std::int64_t to = part + 1 < parts.size() ? parts[part + 1] : INT64_MAX;
    return static_cast<std::int32_t>(
        std::count_if(frames.begin(), frames.end(),
                      [&](const auto& f) { return f.offset >= from && f.offset < to; }));
}

// The first part's ix00 and idx1 of its live frames, zeros and one JUNK chunk after them.
Writes PartedTake::firstPartIndexes() const {
    // Taking a prefix works because the first part's frames stand first in `frames`.
    const auto live = std::span(frames).first(static_cast<std::size_t>(firstLive()));
    QByteArray ix;
    QByteArray idx;
    addId(idx, "idx1");
    add32(idx, u32(16 * std::ssize(live)));
    for (const take::FrameIndexEntry& f : live) {
        add32(ix, u32(f.offset + ChunkHeaderBytes));
        add32(ix, f.size);
        addId(idx, "00db");
        add32(idx, 0x10);
        add32(idx, u32(f.offset));
        add32(idx, f.size);
    }
    // The ix00 keeps its size, and zeros cover the entries that fell away: room for 5 with 3 live
    // gives 24 bytes of entries and 16 zeros.
    ix.append(QByteArray(8 * (firstCapacity_ - std::ssize(live)), '\0'));
    // The idx1 does shrink, by 16 bytes a frame, and the JUNK takes up the space to firstEnd, so
    // the RIFF's size still holds.
    idx += junkTo(idx1 + idx.size(), firstEnd);
    return {{firstIndex + 12, le32(u32(std::ssize(live)))},
            {firstIndex + 32, ix},
            {idx1, idx},
            {movie::TotalFramesOffset, le32(u32(std::ssize(live)))},
            {superIndex + 32 + 12, le32(u32(std::ssize(live)))}};
}

// An AVIX part's entry count and entries of its live frames, zeros after them.
Writes PartedTake::partIndex(std::size_t part) const {
    const std::int64_t riff = parts[part];
    QByteArray entries;
    std::int32_t live = 0;
    for (const take::FrameIndexEntry& f : frames) {
        if (f.offset >= riff && (part + 1 == parts.size() || f.offset < parts[part + 1])) {
            add32(entries, u32(f.offset + ChunkHeaderBytes - riff));
            add32(entries, f.size);
            ++live;
        }
    }
    entries.append(QByteArray(8 * (partFrames_ - live), '\0'));
    const std::int64_t slot = superIndex + 32 + 16 * static_cast<std::int64_t>(part + 1);
    return {{riff + movie::PartEntriesInUseAt, le32(u32(live))},
            {riff + movie::PartEntriesAt, entries},
            {slot + 12, le32(u32(live))}};
}

Writes PartedTake::retire(std::span<const std::size_t> which) {
    Writes w;
    std::vector<take::FrameIndexEntry> left;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The indexes refer to `frames` as it was before the call, and naming one twice has no
        // further effect. Only the chunk's four id bytes change; its size stays, so a walk over
        // the chunks steps across it.
        if (std::find(which.begin(), which.end(), i) != which.end()) {
            w.push_back({frames[i].offset, QByteArray("JUNK")});
            retired.push_back(frames[i]);
        } else {
            left.push_back(frames[i]);
        }
    }
    // Has to come before the index builders, which read the live frames from this member.
    frames = std::move(left);
    const Writes first = firstPartIndexes();
    w.insert(w.end(), first.begin(), first.end());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Writes part = partIndex(p);
        w.insert(w.end(), part.begin(), part.end());
    }
    const auto total = le32(static_cast<std::uint32_t>(frames.size()));
    w.push_back({grandFrames, total});
    w.push_back({movie::StreamLengthOffset, total});
    return w;
}

QByteArray leftover(const Writes& widening, const std::vector<GrabWrites>& grabs,
                    std::span<const int> kept) {
    QByteArray file;
    applyWrites(file, widening);
    for (std::size_t i = 0; i < grabs.size(); ++i) {
        for (int step = 1; step <= 4; ++step) {
            // Every grab but the last passes whole. The steps run in ascending order whatever the
            // order in `kept`, and an empty `kept` leaves no trace of the last grab.
            if (i + 1 < grabs.size() || std::find(kept.begin(), kept.end(), step) != kept.end()) {
                applyWrites(file, grabs[i].steps[static_cast<std::size_t>(step - 1)]);
            }
        }
    }
    return file;
}

} // namespace movietest
