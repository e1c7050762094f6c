// What a power cut leaves of a take. The file operations of a real take (a leftover rescued at
// Start, a few grabs, Done's save into another folder) are recorded through the file layer and
// replayed as the disk would keep them after a cut at each operation: a file's data as its last
// sync left it plus any subset of its later page writes, and a name created, moved or deleted
// only once its folder was synced. In every such state the rescue must find each grab that had
// returned, with its bytes, in a valid movie, and the movie must be under one of its names.

#include "movie/MovieTestSupport.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace movietest;

namespace {

constexpr qsizetype Page = 4096;
const QDateTime Crash(QDate(2026, 12, 20), QTime(14, 15, 42));

// A write that the disk keeps or loses as a whole: one page as a write left it, or a cut. A page
// reaches the disk as one of the states its writes left it in, or not at all.
struct Pending {
    qsizetype page = -1; // -1: a cut to length
    QByteArray bytes;
    qsizetype length = 0; // the file's length after the operation
};

struct Inode {
    QByteArray durable;
    QByteArray current;
    std::vector<Pending> pending;
};

using Folder = std::map<QString, int>; // name -> inode

class Disk {
public:
    int seed(const QString& path, const QByteArray& bytes) {
        const int id = newInode();
        inodes_[id].durable = inodes_[id].current = bytes;
        current_[folder(path)][name(path)] = id;
        durable_[folder(path)][name(path)] = id;
        return id;
    }

    void apply(const fs::FileEvent& e) {
        using K = fs::FileEvent::Kind;
        switch (e.kind) {
        case K::Create: {
            Folder& f = current_[folder(e.path)];
            if (!f.count(name(e.path))) {
                f[name(e.path)] = newInode();
            } else {
                cut(inodeAt(e.path), 0);
            }
            created[e.path] = f[name(e.path)];
            break;
        }
        case K::Write:
            write(inodeAt(e.path), e.offset, e.bytes);
            break;
        case K::Truncate:
            cut(inodeAt(e.path), e.offset);
            break;
        case K::DataSync: {
            Inode& n = inodes_[inodeAt(e.path)];
            n.durable = n.current;
            n.pending.clear();
            break;
        }
        case K::Rename: {
            const int id = inodeAt(e.path);
            current_[folder(e.path)].erase(name(e.path));
            current_[folder(e.to)][name(e.to)] = id;
            break;
        }
        case K::Delete:
            current_[folder(e.path)].erase(name(e.path));
            break;
        case K::FolderSync:
            durable_[folder(e.path)] = current_[folder(e.path)];
            break;
        }
    }

    // The folders as a cut would leave them: names from the last folder syncs, each file's
    // durable data with, for each page, its writes up to the one that keep() says the disk got.
    std::map<QString, std::map<QString, std::pair<int, QByteArray>>>
    afterCut(const std::function<std::size_t(int inode, qsizetype page, std::size_t writes)>& keep)
        const {
        std::map<QString, std::map<QString, std::pair<int, QByteArray>>> out;
        for (const auto& [dir, names] : durable_) {
            for (const auto& [file, id] : names) {
                const Inode& n = inodes_.at(id);
                std::map<qsizetype, std::size_t> writes, kept, seen;
                for (const Pending& p : n.pending) {
                    ++writes[p.page];
                }
                for (const auto& [page, count] : writes) {
                    kept[page] = keep(id, page, count);
                }
                QByteArray bytes = n.durable;
                for (const Pending& p : n.pending) {
                    if (seen[p.page]++ < kept[p.page]) {
                        replay(bytes, p);
                    }
                }
                out[dir][file] = {id, bytes};
            }
        }
        return out;
    }

    // Every page with writes the disk may not have yet.
    std::vector<std::pair<int, qsizetype>> pendingPages() const {
        std::set<std::pair<int, qsizetype>> pages;
        for (const auto& [id, n] : inodes_) {
            for (const Pending& p : n.pending) {
                pages.insert({id, p.page});
            }
        }
        return {pages.begin(), pages.end()};
    }

    std::map<QString, int> created; // the inode each path was last created as

private:
    static QString folder(const QString& path) { return QFileInfo(path).absolutePath(); }
    static QString name(const QString& path) { return QFileInfo(path).fileName(); }
    int newInode() {
        inodes_[next_] = {};
        return next_++;
    }
    int inodeAt(const QString& path) const { return current_.at(folder(path)).at(name(path)); }

    void write(int id, qsizetype offset, const QByteArray& bytes) {
        Inode& n = inodes_[id];
        if (n.current.size() < offset + bytes.size()) {
            n.current.resize(offset + bytes.size(), '\0');
        }
        n.current.replace(offset, bytes.size(), bytes);
        for (qsizetype p = offset / Page; p * Page < offset + bytes.size(); ++p) {
            n.pending.push_back({p, n.current.mid(p * Page, Page), n.current.size()});
        }
    }
    void cut(int id, qsizetype length) {
        Inode& n = inodes_[id];
        n.current.resize(length, '\0');
        n.pending.push_back({-1, {}, length});
    }
    static void replay(QByteArray& bytes, const Pending& p) {
        if (p.page < 0) {
            bytes.resize(p.length, '\0');
            return;
        }
        const qsizetype end = std::min(p.length, p.page * Page + p.bytes.size());
        if (bytes.size() < end) {
            bytes.resize(end, '\0');
        }
        bytes.replace(p.page * Page, end - p.page * Page, p.bytes.left(end - p.page * Page));
    }

    std::map<int, Inode> inodes_;
    std::map<QString, Folder> current_;
    std::map<QString, Folder> durable_;
    int next_ = 0;
};

struct Grab {
    std::size_t events;             // recorded before it returned
    std::vector<QByteArray> chunks; // every frame's chunk once it had returned
    std::vector<take::FrameIndexEntry> frames;
};

} // namespace

TEST(PowerCut, EveryReturnedGrabSurvivesACutAtAnyOperation) {
    Take take;
    testsupport::ScratchDrive saves('e');
    TinyCapture tiny(take.state->CaptureFile, {64, 48}); // frames over three pages
    take.useCapture(tiny.operations());

    // A leftover of an earlier take, on the disk before the recording starts.
    take.start();
    take.grab();
    tiny.operations().close();
    const QByteArray leftover = take.playBytes();
    QFile::remove(take.captureHost());

    std::vector<fs::FileEvent> events;
    fs::SetEventObserver([&](const fs::FileEvent& e) { events.push_back(e); });
    const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    ASSERT_TRUE(rescued);
    const QString asideHost = fs::HostPath(rescued->movedTo);
    take.start();
    std::vector<Grab> grabs;
    for (int i = 0; i < 3; ++i) {
        take.grab();
        Grab g{events.size(), {}, {}};
        g.frames.assign(take.state->FrameIndex.begin(),
                        take.state->FrameIndex.begin() + take.state->FrameCount);
        for (const auto& f : g.frames) {
            g.chunks.push_back(chunkBytes(take.playBytes(), f));
        }
        grabs.push_back(g);
    }
    tiny.operations().close();
    fs::DeleteFile(take.state->CaptureFile);
    const QString saved = saves.hostPath(QStringLiteral("take.avi"));
    fs::RenameFile(take.state->PlayFile, saved);
    fs::SetEventObserver({});
    ASSERT_GT(events.size(), 20u);

    const QString playHost = take.playHost(); // before drive c points at the replays
    const QString scratchHost = take.drive.folder();
    std::mt19937 random(13);
    QTemporaryDir replay;
    Disk disk;
    const int leftoverInode = disk.seed(playHost, leftover);
    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
        if (cut > 0) {
            disk.apply(events[cut - 1]);
        }
        const int movieInode = disk.created.count(playHost) ? disk.created[playHost] : -1;
        const Grab* returned = nullptr;
        for (const Grab& g : grabs) {
            if (g.events <= cut) {
                returned = &g;
            }
        }
        // Nothing, everything, everything but one page, and random states since the last syncs.
        const auto torn = disk.pendingPages();
        const int variants = 2 + static_cast<int>(torn.size()) + 6;
        for (int variant = 0; variant < variants; ++variant) {
            SCOPED_TRACE(testing::Message()
                         << "cut at operation " << cut << ", variant " << variant);
            const auto state = disk.afterCut([&](int id, qsizetype page, std::size_t writes) {
                if (variant < 2) {
                    return variant == 0 ? std::size_t{0} : writes;
                }
                if (variant < 2 + static_cast<int>(torn.size())) {
                    return torn[variant - 2] == std::pair(id, page) ? std::size_t{0} : writes;
                }
                return static_cast<std::size_t>(random() % (writes + 1));
            });
            std::set<int> named;
            for (const auto& [dir, files] : state) {
                for (const auto& [file, content] : files) {
                    named.insert(content.first);
                }
            }
            ASSERT_TRUE(named.count(leftoverInode)) << "the leftover is under one of its names";
            if (!returned) {
                continue;
            }
            ASSERT_TRUE(named.count(movieInode)) << "the movie is under one of its names";

            // The scratch folder as the next Start finds it, and the saved movie if it is there.
            const QString scratch = replay.filePath(QStringLiteral("c"));
            QDir(scratch).removeRecursively();
            QDir().mkpath(scratch);
            fs::DriveTable::instance().setDrive('c', scratch);
            QString movie;
            for (const auto& [dir, files] : state) {
                for (const auto& [file, content] : files) {
                    if (content.first == movieInode && dir == saves.folder()) {
                        movie = replay.filePath(QStringLiteral("saved.avi"));
                        writeHostFile(movie, content.second);
                    } else if (dir == scratchHost) {
                        writeHostFile(scratch + QLatin1Char('/') + file, content.second);
                    }
                }
            }
            if (movie.isEmpty()) {
                const auto again =
                    movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
                ASSERT_TRUE(again);
                ASSERT_FALSE(again->movedTo.isEmpty());
                movie = fs::HostPath(again->movedTo);
            }
            const QByteArray bytes = readHostFile(movie);
            ParsedMovie parsed;
            ASSERT_TRUE(IsCompleteMovie(bytes, &parsed));
            // The grabs that had returned, and no torn frame of the grab that had not.
            const Grab& all = grabs.back();
            ASSERT_GE(parsed.entries.size(), returned->frames.size());
            ASSERT_LE(parsed.entries.size(), all.frames.size());
            for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
                ASSERT_EQ(parsed.entries[i].offset, all.frames[i].offset) << "frame " << i;
                ASSERT_EQ(chunkBytes(bytes, parsed.entries[i]), all.chunks[i]) << "frame " << i;
            }
            if (variant == variants - 1) {
                EXPECT_EQ(testsupport::ffprobeFrameCount(movie),
                          static_cast<int>(parsed.entries.size()));
            }
        }
    }
    fs::DriveTable::instance().setDrive('c', scratchHost);
    EXPECT_EQ(readHostFile(asideHost), leftover);
}
