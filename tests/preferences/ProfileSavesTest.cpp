// Built programs saving profiles into one file: two at once, and one killed at each step of its
// save.

#include "ProfileDriver.h"

#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileText.h"
#include "platform/vcl/ShortcutText.h"
#include "preferences/HotKeys.h"
#include "preferences/ProfileLayout.h"

#include "ProfileFixture.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

using testsupport::StoreBytes;
using testsupport::StoredBytes;
using testsupport::TwoProfiles;

QString q(const char* text) { return QString::fromLatin1(text); }

// One run of the driver program. The calls go start, then ready if the caller has to know that the
// program waits, then finish; the exit code and crashed() tell something about the run only after
// finish.
struct Driver {
    QProcess process;

    // With kill at 0 the fourth argument is left out and the program saves to the end, so steps to
    // be killed at are counted from 1.
    void start(const QString& folder, const QString& prefix, int count, int kill = 0) {
        QStringList args{folder, prefix, QString::number(count)};
        if (kill > 0) {
            args << QString::number(kill);
        }
        process.start(QStringLiteral(PROFILE_DRIVER), args);
    }
    bool ready() {
        // Output can arrive in pieces, so the wait goes on until a whole line is there. Each wait
        // lasts up to 60 seconds; it gives false too when the program ends without printing a
        // line.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(60000)) {
                return false;
            }
        }
        return process.readLine().trimmed() == "READY";
    }
    // The rest of what it printed, once it has ended.
    QString finish() {
        // The result of the wait is not looked at; callers judge the run by its exit code or by
        // crashed(). If ready() was called, its line is already taken out of what is returned
        // here.
        process.waitForFinished(180000);
        return QString::fromLocal8Bit(process.readAll());
    }
    bool crashed() const { return process.exitStatus() == QProcess::CrashExit; }
};

// The nanoseconds of the driver's first save's start and its last one's end.
std::pair<long long, long long> savedBetween(const QString& out) {
    // Takes the line after the first "SAVED ": "SAVED 100 250" gives 100 and 250. Without such a
    // line the split leaves one empty piece and the result is 0 and 0, which fails the overlap
    // check in the test of two programs.
    const QStringList parts = out.section(q("SAVED "), 1).section(u'\n', 0, 0).split(u' ');
    return parts.size() == 2 ? std::pair{parts[0].toLongLong(), parts[1].toLongLong()}
                             : std::pair{0LL, 0LL};
}

// The 15 keys of plain settings and one for each row of HotKeyRows; with its 16 rows that makes
// the 31 that expectProfile counts.
QStringList profileKeys() {
    QStringList keys{q("DebugView"),        q("GrabFrames"),       q("SyncStepToGrab"),
                     q("InTrailDistance"),  q("OutTrailDistance"), q("NumTrailDistance"),
                     q("FramesPerSecond"),  q("LoopOn"),           q("LoopDelay"),
                     q("VideoWindowWidth"), q("VideoWindowHeight"), q("InTrailing"),
                     q("OutTrailing"),      q("NumTrailing"),      q("ScratchDrive")};
    for (const preferences::HotKeyRow& row : preferences::HotKeyRows) {
        keys << q(row.profileKey);
    }
    return keys;
}

// The section holds the 31 keys once each, with the driver's n-th settings.
void expectProfile(const profile::ProfileText& text, const QString& name, int n) {
    SCOPED_TRACE(name.toStdString());
    std::size_t section = 0;
    const auto sections = text.sectionNames();
    // The name is compared with its case. If it is not there, the loop stops one past the last
    // section.
    while (section < sections.size() && sections[section] != name) {
        ++section;
    }
    QStringList found;
    for (const profile::ProfileEntry& e : text.entries()) {
        if (e.sectionIndex == section) {
            found << e.key;
        }
    }
    const QStringList keys = profileKeys();
    // The count and the set are both needed: a key written twice vanishes in the set, and only the
    // count of 32 shows it.
    EXPECT_EQ(found.size(), 31);
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), QSet<QString>(keys.begin(), keys.end()));
    const testsupport::SavedSettings v = testsupport::SettingsFor(n);
    const auto value = [&](const char* key) { return profile::ProfileValue(text, name, q(key), {}); };
    // Seven of the values are compared with what the driver was to save; the other keys are
    // checked only for being there.
    EXPECT_EQ(value("DebugView"), v.debugView ? q("1") : q("0"));
    EXPECT_EQ(value("GrabFrames"), QString::number(v.grabFrames));
    EXPECT_EQ(value("InTrailDistance"), QString::number(v.inTrail));
    EXPECT_EQ(value("FramesPerSecond"), QString::number(v.framesPerSecond));
    EXPECT_EQ(value("LoopDelay"), QString::number(v.loopDelay));
    EXPECT_EQ(value("VideoWindowWidth"), QString::number(v.width));
    EXPECT_EQ(value("JumpLiveHotKey"), vcl::ShortCutToText(v.hotKey));
}

} // namespace

TEST(ProfileSaves, TwoProgramsSavingAtOnceLoseNoProfileAndNoKey) {
    constexpr int Saves = 20;
    QTemporaryDir dir;
    const QString ini = dir.filePath(q("corvane.ini"));
    StoreBytes(ini, TwoProfiles);
    Driver a;
    Driver b;
    a.start(dir.path(), q("A"), Saves);
    b.start(dir.path(), q("B"), Saves);
    // The file "go" is stored only after both programs have reported READY, so that a slow start
    // of one does not let the other finish its saves first.
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(b.ready());
    StoreBytes(dir.filePath(q("go")), {});
    const QString aOut = a.finish();
    const QString bOut = b.finish();
    ASSERT_EQ(a.process.exitCode(), 0) << aOut.toStdString();
    ASSERT_EQ(b.process.exitCode(), 0) << bOut.toStdString();
    const auto [aFirst, aLast] = savedBetween(aOut);
    const auto [bFirst, bLast] = savedBetween(bOut);
    // Two spans overlap when each begins before the other ends: 100 to 300 and 200 to 400 do,
    // since 100 < 400 and 200 < 300. Without an overlap the checks below would say nothing about
    // saving at once.
    EXPECT_TRUE(aFirst < bLast && bFirst < aLast) << "the two programs saved at the same time";

    const profile::ProfileText text(StoredBytes(ini));
    const QStringList names = preferences::SplitNames(
        profile::ProfileValue(text, q("Corvane"), q("Names"), {}));
    // The stored list begins with a comma, so its first piece is an empty name. With Old1, Old2
    // and twenty names from each program, 43 are expected.
    QStringList expected{QString(), q("Old1"), q("Old2")};
    for (int n = 1; n <= Saves; ++n) {
        expected << q("A") + QString::number(n) << q("B") + QString::number(n);
        expectProfile(text, q("A") + QString::number(n), n);
        expectProfile(text, q("B") + QString::number(n), n);
    }
    // The order of the names depends on how the saves fell between each other, so they are
    // compared as a set; the count catches a name listed twice.
    EXPECT_EQ(names.size(), expected.size()) << names.join(u',').toStdString();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(profile::ProfileValue(text, q("Corvane"), q("DefaultSetup"), {}), q("Old1"));
    EXPECT_EQ(profile::ProfileValue(text, q("Old1"), q("GrabFrames"), {}), q("3"));
    EXPECT_EQ(profile::ProfileValue(text, q("Old1"), q("LoopDelay"), {}), q("700"));
    EXPECT_EQ(profile::ProfileValue(text, q("Old2"), q("GrabFrames"), {}), q("4"));
    EXPECT_EQ(profile::ProfileValue(text, q("Another program"), q("key"), {}), q("its value"));
}

TEST(ProfileSaves, KilledAtEachStepOfASaveTheFileIsTheOldOneOrTheNew) {
    QTemporaryDir counting;
    StoreBytes(counting.filePath(q("corvane.ini")), TwoProfiles);
    // "go" is there before the program starts, so this test has no need of ready().
    StoreBytes(counting.filePath(q("go")), {});
    // A run that is not killed gives both the number of steps to try and the bytes of the finished
    // file. The killed runs save the same name and settings, so their files can be compared with
    // it byte for byte.
    Driver whole;
    whole.start(counting.path(), q("New"), 1);
    const QString out = whole.finish();
    ASSERT_EQ(whole.process.exitCode(), 0) << out.toStdString();
    // A missing "STEPS " line gives 0; the loop then does not run and the checks after it fail.
    const int steps = out.section(q("STEPS "), 1).section(u'\n', 0, 0).toInt();
    const QByteArray after = StoredBytes(counting.filePath(q("corvane.ini")));
    expectProfile(profile::ProfileText(after), q("New1"), 1);

    int oldSeen = 0;
    int newSeen = 0;
    for (int kill = 1; kill <= steps; ++kill) {
        SCOPED_TRACE(kill);
        // Each kill gets a new folder, so nothing left behind by one killed save can reach the
        // next.
        QTemporaryDir dir;
        StoreBytes(dir.filePath(q("corvane.ini")), TwoProfiles);
        StoreBytes(dir.filePath(q("go")), {});
        Driver killed;
        killed.start(dir.path(), q("New"), 1, kill);
        killed.finish();
        EXPECT_TRUE(killed.crashed());
        const QByteArray found = StoredBytes(dir.filePath(q("corvane.ini")));
        EXPECT_TRUE(found == TwoProfiles || found == after) << found.toStdString();
        oldSeen += found == TwoProfiles;
        newSeen += found == after;
    }
    // Both outcomes have to turn up, or the steps would lie on one side of the moment when the new
    // file replaces the old one.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0) << "killed after the new file had its name";
}
