#pragma once
// A small tmpfs mounted for a test: a second file system (for moves across file systems) or
// one that runs full. Mounting needs root; without it, valid() is false and the test skips.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TmpfsMount {
public:
    explicit TmpfsMount(const QString& size = QStringLiteral("1m"), bool readOnly = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool valid() const { return mounted_; }
    QString path() const { return dir_.path(); }
    // Fills the file system to its last block with a file "filler".
    void fillUp() const;
    // Mounts it again read-only, with what it holds.
    void makeReadOnly() const;

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// A folder that no write reaches while this lives: for root, who may write any folder, a
// read-only mount of it over itself; for anyone else, its write permission taken away.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool valid() const { return valid_; }

private:
    QString path_;
    bool mounted_ = false;
    bool valid_ = false;
};

} // namespace testsupport
