// The profile file as a hostile disk or user leaves it: the start of the program and a save on
// each, through the real Save dialog. Where the save fails, the old bytes stay and the message
// says why; what is no regular file is never opened.

#include "Settings.h"

#include "platform/profile/IniFile.h"
#include "platform/winui/MessageBox.h"
#include "preferences/PrefLoad.h"
#include "preferences/PrefSave.h"
#include "support/TmpfsMount.h"

#include "ProfileFixture.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::StoreBytes;
using testsupport::StoredBytes;
using testsupport::TwoProfiles;

QString q(const char* text) { return QString::fromLatin1(text); }

// Ten megabytes of other programs' sections, then the profiles.
QByteArray tenMegabytes() {
    QByteArray bytes;
    // Each section takes roughly 110 bytes, so about 93,000 of them come before the profiles, and
    // a reader has to get past them to find Old1.
    for (int i = 0; bytes.size() < 10 * 1024 * 1024; ++i) {
        bytes += "[Other " + QByteArray::number(i) + "]\r\nsetting=" + QByteArray(80, 'v') +
                 "\r\nmore=1\r\n";
    }
    return bytes + TwoProfiles;
}

// The working directory for a while; the INI file lies there.
struct CurrentDir {
    explicit CurrentDir(const QString& folder) : previous(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    // Goes back to the old directory on any way out of the scope, a failed ASSERT included.
    ~CurrentDir() { QDir::setCurrent(previous); }
    QString previous;
};

// One state of the profile file and what must follow from it. A null reason means that no message
// may appear at that point, and a null `saveReason` also means that the save has to succeed.
struct Case {
    const char* what;
    const char* mount; // a tmpfs of that size for the folder, or none
    // Makes corvane.ini in the folder (on the mount, if any); what the file holds for the
    // program.
    QByteArray (*make)(const QString& folder, const testsupport::TmpfsMount* mount);
    int grabFramesAtStart;   // 3 from Old1, 1 for the defaults
    const char* startReason; // in the message at the start, or none
    const char* saveReason;  // in the message of the failed save, or none when it works
};

// The ordinary file that several cases start from before they spoil its surroundings.
QByteArray plain(const QString& folder) {
    StoreBytes(folder + q("/corvane.ini"), TwoProfiles);
    return TwoProfiles;
}

// The lambdas capture nothing, which lets them convert to the function pointer in `Case`. The
// mount is null for a case without a size, so only cases with one may use it.
const Case Cases[] = {
    {"a full disk", "64k",
     [](const QString& folder, const testsupport::TmpfsMount* mount) {
         plain(folder);
         // Filled after the file is written: the profiles can still be read, but a save finds no
         // room.
         mount->fillUp();
         return TwoProfiles;
     },
     3, nullptr, "No space left on device"},
    {"a read-only file", nullptr,
     [](const QString& folder, const testsupport::TmpfsMount*) {
         // The folder stays writable, so replacing the file by a rename would get past its mode;
         // the save is expected to refuse all the same.
         plain(folder);
         ::chmod(QFile::encodeName(folder + q("/corvane.ini")).constData(), 0444);
         return TwoProfiles;
     },
     3, nullptr, "Permission denied"},
    {"a read-only folder", "64k",
     [](const QString& folder, const testsupport::TmpfsMount* mount) {
         plain(folder);
         // The order matters here too, as nothing could be stored once the mount is read-only.
         mount->makeReadOnly();
         return TwoProfiles;
     },
     3, nullptr, "Read-only file system"},
    {"a pipe", nullptr,
     [](const QString& folder, const testsupport::TmpfsMount*) {
         ::mkfifo(QFile::encodeName(folder + q("/corvane.ini")).constData(), 0644);
         // Nothing counts as content here. Opening a pipe for reading with no writer at the other
         // end would block the whole test.
         return QByteArray();
     },
     1, "it is a pipe, not a file", "it is a pipe, not a file"},
    {"a link to a profile file", nullptr,
     [](const QString& folder, const testsupport::TmpfsMount*) {
         // The link leads to perfectly good profiles, so starting with the defaults proves that it
         // was not followed.
         StoreBytes(folder + q("/real.ini"), TwoProfiles);
         ::symlink("real.ini", QFile::encodeName(folder + q("/corvane.ini")).constData());
         return QByteArray();
     },
     1, "it is a symbolic link, not a file", "it is a symbolic link, not a file"},
    {"a 10 MB file", nullptr,
     [](const QString& folder, const testsupport::TmpfsMount*) {
         const QByteArray big = tenMegabytes();
         StoreBytes(folder + q("/corvane.ini"), big);
         return big;
     },
     3, nullptr, nullptr},
    {"two sections of one name", nullptr,
     [](const QString& folder, const testsupport::TmpfsMount*) {
         // The second name differs in case and still counts as the same section. The first one
         // wins: 3 frames and a delay of 700, not 9 and 50.
         const QByteArray twice = TwoProfiles + "[OLD1]\r\nGrabFrames=9\r\nLoopDelay=50\r\n";
         StoreBytes(folder + q("/corvane.ini"), twice);
         return twice;
     },
     3, nullptr, nullptr},
    {"lines ended by a lone CR", nullptr,
     [](const QString& folder, const testsupport::TmpfsMount*) {
         QByteArray cr = TwoProfiles;
         // No line feed is left in the file, which the check of the line ends after the save
         // relies on.
         cr.replace("\r\n", "\r");
         StoreBytes(folder + q("/corvane.ini"), cr);
         return cr;
     },
     3, nullptr, nullptr},
};

} // namespace

// Runs each case through a start and then a save. The start must load Old1 or fall back to the
// defaults with a message. The save must either change Old1 alone, or fail with a reason and leave
// the path as it was.
TEST(ProfileFile, EachFileAsTheDiskOrTheUserLeftIt) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        testsupport::Settings s;
        std::unique_ptr<testsupport::TmpfsMount> mount;
        QString folder = s.workDir.path();
        if (c.mount) {
            mount = std::make_unique<testsupport::TmpfsMount>(q(c.mount));
            // Without the rights to mount, the cases that need a tmpfs are passed over and the
            // others still run.
            if (!mount->valid()) {
                continue; // mounting a tmpfs needs root
            }
            folder = mount->path();
        }
        const QString ini = folder + q("/corvane.ini");
        const QByteArray before = c.make(folder, mount.get());
        // Declared after the mount and so destroyed before it: the working directory has left the
        // mount by the time that object goes, since a file system in use as a working directory is
        // busy.
        const CurrentDir here(folder);
        win::MessageBoxRecorder boxes;
        win::ScopedMessageBoxService boxScope(&boxes);

        preferences::LoadStartupProfile(s.links());
        EXPECT_EQ(s.take.GrabFrames, c.grabFramesAtStart);
        // The delay confirms the choice made by the frame count: 700 belongs to Old1, 1000 is the
        // timer's own starting value.
        EXPECT_EQ(s.loopTimer.Interval(), c.grabFramesAtStart == 3 ? 700 : 1000)
            << "the first of two sections of a name";
        if (c.startReason) {
            ASSERT_EQ(boxes.texts().size(), 1u);
            EXPECT_TRUE(boxes.texts()[0].contains(q(c.startReason)))
                << boxes.texts()[0].toStdString();
            EXPECT_TRUE(boxes.texts()[0].contains(q("default settings")));
        } else {
            EXPECT_TRUE(boxes.texts().empty());
        }
        // The save's message is counted by itself below.
        boxes.clear();

        // 7 occurs in none of the files, so reading it back proves that this save wrote it.
        s.take.GrabFrames = 7;
        preferences::TSavePreferencesDialog save;
        save.SetLinks(s.links());
        save.show();
        save.ProfileName->setText(q("Old1"));
        save.SaveButtonClick();
        const QFileInfo file(ini);
        if (c.saveReason) {
            ASSERT_EQ(boxes.texts().size(), 1u);
            const QString text = boxes.texts()[0];
            EXPECT_TRUE(text.startsWith(q("Unable to write to ") + ini)) << text.toStdString();
            EXPECT_TRUE(text.contains(q(c.saveReason))) << text.toStdString();
            // After a failure the dialog stays open with the name still in it.
            EXPECT_TRUE(save.isVisible());
            // A pipe must not be read, and `isFile` follows a link, so links are excluded by a
            // check of their own; the link's target is compared further down.
            if (file.isFile() && !file.isSymLink()) {
                EXPECT_EQ(StoredBytes(ini), before) << "the old bytes stay";
            }
        } else {
            EXPECT_TRUE(boxes.texts().empty());
            EXPECT_FALSE(save.isVisible());
            const QByteArray after = StoredBytes(ini);
            const profile::TIniFile back(ini);
            // In the case with two sections this reads the first one, so the save must have
            // changed the same section that the start loads.
            EXPECT_EQ(back.ReadInteger(q("Old1"), q("GrabFrames"), 0), 7);
            EXPECT_EQ(back.ReadString(q("Another program"), q("key"), {}), q("its value"));
            EXPECT_EQ(back.ReadInteger(q("Old2"), q("GrabFrames"), 0), 4);
            // Every line but Old1's is as it was.
            const QByteArray tail = before.mid(before.indexOf("[Another program]"));
            EXPECT_TRUE(after.endsWith(tail)) << "later sections keep their bytes";
            EXPECT_EQ(after.contains('\n'), before.contains('\n')) << "the file's line ends";
        }
        // The save must not have put a regular file in place of the link, nor made a link anywhere
        // else.
        EXPECT_EQ(file.isSymLink(), QByteArray(c.what).contains("link"));
        if (QByteArray(c.what).contains("link")) {
            EXPECT_EQ(StoredBytes(folder + q("/real.ini")), TwoProfiles);
        }
        struct stat st {};
        // `lstat` looks at the entry itself without following a link or opening anything, so a
        // pipe cannot block here.
        ASSERT_EQ(::lstat(QFile::encodeName(ini).constData(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), QByteArray(c.what) == "a pipe");
    }
}
