/*
 * Maps drive letters to folders and builds the default map from the mounted file systems. The
 * scratch folder becomes c; the lines of the mounts file are filtered by options, type, place and
 * write access, and what remains gets letters from d on, one for each device. The calls that read
 * or change the table load it first, so that changes land on a full list; they last until reset.
 */
#include "platform/fs/DriveTable.h"

#include "platform/fs/FileError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

namespace fs {
namespace {

// The type has to match exactly: an ordinary FUSE mount such as fuse.sshfs passes, and so does
// tmpfs, which is not in the list.
bool isPseudoFileSystem(const QString& type) {
    static const QStringList pseudo = {
        QStringLiteral("proc"),        QStringLiteral("sysfs"),
        QStringLiteral("devpts"),      QStringLiteral("devtmpfs"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),  QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("pstore"),
        QStringLiteral("bpf"),         QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),   QStringLiteral("configfs"),
        QStringLiteral("fusectl"),     QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("efivarfs"),
        QStringLiteral("squashfs"),    QStringLiteral("overlay"),
        QStringLiteral("ramfs"),       QStringLiteral("selinuxfs"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.gvfsd-fuse")};
    return pseudo.contains(type);
}

bool isSystemPlace(const QString& mountPoint) {
    static const QStringList places = {QStringLiteral("/proc"), QStringLiteral("/sys"),
                                       QStringLiteral("/dev"),  QStringLiteral("/run"),
                                       QStringLiteral("/boot"), QStringLiteral("/snap")};
    // Desktops mount removable disks here, so it is let through before /run as a whole is refused.
    if (mountPoint.startsWith(QStringLiteral("/run/media/"))) {
        return false;
    }
    return std::any_of(places.begin(), places.end(), [&](const QString& p) {
        // The added slash keeps the match to whole names: /dev/shm is refused, /devices is not.
        return mountPoint == p || mountPoint.startsWith(p + QLatin1Char('/'));
    });
}

// Mount points escape blanks and the like as octal (\040).
QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Octal 040 is 4 * 8 = 32, a space, so "/mnt/My\040Disk" becomes "/mnt/My Disk". A
        // backslash whose next three characters do not read as octal is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromLocal8Bit(out);
}

// Paths on one file system give the same number, which is how discoverDrives notices one that is
// mounted twice. Empty when the folder cannot be reached.
std::optional<dev_t> deviceOf(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_dev;
}

} // namespace

QString defaultScratchFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/scratch");
}

std::vector<Drive> discoverDrives(const QString& scratchFolder, const QString& mountsFile) {
    std::vector<Drive> drives{{'c', scratchFolder}};
    QDir().mkpath(scratchFolder);
    std::vector<dev_t> seen;
    // The file system that holds the scratch folder counts as seen, so it gets no second letter
    // beside c.
    if (auto dev = deviceOf(scratchFolder)) {
        seen.push_back(*dev);
    }
    QFile mounts(mountsFile);
    if (!mounts.open(QIODevice::ReadOnly)) {
        return drives;
    }
    std::vector<QString> points;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        // The fields are device, mount point, type and options. The options are split at the
        // commas so that only a whole rw counts, not the end of errors=remount-rw.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 4 || !f[3].split(',').contains("rw")) {
            continue;
        }
        const QString point = unescapeMountField(f[1]);
        if (isPseudoFileSystem(QString::fromLatin1(f[2])) || isSystemPlace(point) ||
            ::access(QFile::encodeName(point).constData(), W_OK) != 0) {
            continue;
        }
        points.push_back(point);
    }
    // Sorting makes the letters independent of the order of mounting and decides between two
    // mounts of one device: of /data and /srv/data, /data gets the letter.
    std::sort(points.begin(), points.end());
    char letter = 'd';
    for (const QString& point : points) {
        const auto dev = deviceOf(point);
        if (!dev || std::find(seen.begin(), seen.end(), *dev) != seen.end()) {
            continue;
        }
        seen.push_back(*dev);
        drives.push_back({letter, point});
        // Compares before it counts up: once z is given out the loop ends, and further mounts get
        // no letter.
        if (letter++ == 'z') {
            break;
        }
    }
    return drives;
}

DriveTable& DriveTable::instance() {
    static DriveTable table;
    return table;
}

void DriveTable::ensureLoaded() {
    if (loaded_) {
        return;
    }
    drives_ = discoverDrives(defaultScratchFolder(), QStringLiteral("/proc/self/mounts"));
    loaded_ = true;
}

std::vector<Drive> DriveTable::drives() {
    ensureLoaded();
    return drives_;
}

std::optional<QString> DriveTable::folderOf(char letter) {
    ensureLoaded();
    // tolower is defined only for unsigned char values and EOF, and a plain char may be negative.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    for (const Drive& d : drives_) {
        if (d.letter == lower) {
            return d.folder;
        }
    }
    return std::nullopt;
}

void DriveTable::setDrive(char letter, const QString& folder) {
    ensureLoaded();
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    // Removing the letter first keeps one entry for each; the sort below restores the letter order
    // that drives() promises.
    removeDrive(lower);
    drives_.push_back({lower, folder});
    std::sort(drives_.begin(), drives_.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}

void DriveTable::removeDrive(char letter) {
    ensureLoaded();
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    std::erase_if(drives_, [&](const Drive& d) { return d.letter == lower; });
}

// Drops only the flag; the next call that loads replaces the whole list.
void DriveTable::reset() { loaded_ = false; }

} // namespace fs
