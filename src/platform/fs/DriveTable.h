#pragma once
// The drive table: each drive letter stands for a folder of this machine. Drive c is the
// user's scratch folder in the application's data folder, made on first use; the further
// letters are the other mounted file systems that the user can write to. Tests point letters
// at folders of their own.

#include <QString>

#include <optional>
#include <vector>

namespace fs {

struct Drive {
    char letter; // lower case
    QString folder;
};

class DriveTable {
public:
    static DriveTable& instance();

    // The table's drives in letter order.
    std::vector<Drive> drives();
    // The folder behind a letter (either case); the default drive c is created on first use.
    // Empty when the table has no such letter.
    std::optional<QString> folderOf(char letter);

    // Test seam: tests point a letter at a temporary folder, so that they never write into the
    // user's own.
    void setDrive(char letter, const QString& folder);
    // Test seam: a letter a test had set goes again.
    void removeDrive(char letter);
    // Test seam: back to this machine's own drives once a test has changed them.
    void reset();

private:
    DriveTable() = default;
    void ensureLoaded();

    bool loaded_ = false;
    std::vector<Drive> drives_;
};

// The machine's own table: c, then the other writable mounts (read from a mounts file in the
// form of /proc/self/mounts).
std::vector<Drive> discoverDrives(const QString& scratchFolder, const QString& mountsFile);
QString defaultScratchFolder();

} // namespace fs
