#pragma once
// The disk as a power cut leaves it: the file operations that a test recorded through the file
// layer, replayed as the disk would keep them after a cut at any of them. A file keeps its data
// as its last sync left it plus any subset of its later page writes; a name created, moved or
// deleted is kept only once its folder was synced.

#include "platform/fs/File.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace movietest {

inline constexpr qsizetype Page = 4096;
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

} // namespace movietest
