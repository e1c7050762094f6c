/*
 * Drives the device through its command strings and judges it by the returned errors, the replies,
 * the notices and the picture widget inside the host. The fixture records a movie and shows a
 * host, the tests open the movie under an alias, and TearDown closes the aliases, which belong to
 * the device and not to the fixture. The last test does without the fixture and writes its own
 * OpenDML file, large enough that frame offsets no longer fit in 32 bits.
 */
#include "platform/mci/MciErrors.h"
#include "platform/mci/MciTestSupport.h"
#include "platform/winui/Window.h"
#include "support/OdmlMovie.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

using namespace mci;
using namespace mcitest;
using avicap::SceneFormat;

namespace {

// A ten-frame movie and a shown host for its picture; whatever a test opens is closed after.
class MciDevice : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(320, 240);
        host.show();
        // The window handle travels inside the command text, so it is kept as a decimal string
        // ready to be put in.
        parent = QString::number(static_cast<unsigned>(win::handleFor(&host)));
    }
    void TearDown() override {
        // The trace goes first: a test's callback may refer to a list local to its body, which is
        // gone by now, and the closes below would still reach it. Closing an alias that is not
        // open just returns an error, which is ignored here.
        SetCommandTrace({});
        send(QStringLiteral("close kdrVideo wait"));
        send(QStringLiteral("close other wait"));
    }
    Answer openMovie(const QString& alias = QStringLiteral("kdrVideo")) {
        return send(QStringLiteral("open c:\\cx103.avi alias %1 style child parent %2 wait")
                        .arg(alias, parent));
    }

    // The ten frames are numbered 0 to 9. The tests below count on this: the length is 10, the end
    // is 9, and 10 is the first position refused.
    SceneMovie movie{SceneFormat::Rgb24, {160, 120}, 10};
    QWidget host;
    QString parent;
};

} // namespace

TEST_F(MciDevice, AcceptsThePlaybackDeviceCommandStrings) {
    QStringList trace;
    SetCommandTrace([&](const QString& command) { trace << command; });
    NotifyWindow notify;
    const QStringList commands = {
        QStringLiteral("open c:\\cx103.avi alias kdrVideo style child parent %1 wait").arg(parent),
        QStringLiteral("put kdrVideo window at -1 -1 320 240 wait"),
        QStringLiteral("set kdrVideo seek exactly on wait"),
        QStringLiteral("set kdrVideo time format frames wait"),
        QStringLiteral("seek kdrVideo to 3 wait"),
        QStringLiteral("play kdrVideo from 3 to 7 notify"),
        QStringLiteral("play kdrVideo from 0 notify"),
        QStringLiteral("status kdrVideo position wait"),
        QStringLiteral("close kdrVideo wait"),
    };
    // Every command is given the notify window, but only the two plays carry the word notify, so
    // the count of two further down also shows that the others post nothing.
    for (const QString& command : commands) {
        EXPECT_EQ(send(command, notify.handle()).error, 0u) << command.toStdString();
    }
    EXPECT_EQ(trace, commands);
    EXPECT_TRUE(notify.waitFor(2));
    ASSERT_EQ(notify.notices().size(), 2u);
    // Both plays are cut short by a later command. The second play replaces the first, which
    // reports superseded; the close ends the second, which reports aborted.
    EXPECT_EQ(notify.notices()[0].code, MCI_NOTIFY_SUPERSEDED);
    EXPECT_EQ(notify.notices()[1].code, MCI_NOTIFY_ABORTED);
}

TEST_F(MciDevice, PictureIsAChildPlacedInItsParentAndGoesAtClose) {
    ASSERT_EQ(openMovie().error, 0u);
    QWidget* picture = pictureIn(host);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 160, 120)) << "the movie's own size until put";
    EXPECT_EQ(send(QStringLiteral("put kdrVideo window at -1 -1 322 242 wait")).error, 0u);
    EXPECT_EQ(picture->geometry(), QRect(-1, -1, 322, 242));

    // Laid beneath what the parent already shows, so a sibling shown later covers it.
    QWidget live(&host);
    live.setGeometry(0, 0, 320, 240);
    live.show();
    // childAt gives the topmost visible child at a point. The point lies inside both widgets, so
    // getting live shows that the picture is beneath it.
    EXPECT_EQ(host.childAt(50, 50), &live);

    EXPECT_EQ(send(QStringLiteral("close kdrVideo wait")).error, 0u);
    // pictureIn searches by object name, so live, which is still a child of the host here, is not
    // taken for the picture.
    EXPECT_EQ(pictureIn(host), nullptr);
    EXPECT_EQ(send(QStringLiteral("status kdrVideo position wait")).error, MCIERR_UNKNOWN_DEVICE);
    EXPECT_EQ(openMovie().error, 0u) << "the alias is free again";
}

TEST_F(MciDevice, StatusAnswersInDecimalCutToTheReplySize) {
    ASSERT_EQ(openMovie().error, 0u);
    EXPECT_EQ(send(QStringLiteral("status kdrVideo length wait")).reply, QStringLiteral("10"));
    EXPECT_EQ(send(QStringLiteral("status kdrVideo position wait")).reply, QStringLiteral("0"));
    EXPECT_EQ(send(QStringLiteral("status kdrVideo mode wait")).reply, QStringLiteral("stopped"));
    EXPECT_EQ(send(QStringLiteral("seek kdrVideo to end wait")).error, 0u);
    // The verb, the alias and the item are all written in another case than before. Seeking to the
    // end lands on the last frame, 9, and not on the length, 10.
    EXPECT_EQ(send(QStringLiteral("Status KDRVIDEO Position")).reply, QStringLiteral("9"));
    EXPECT_EQ(send(QStringLiteral("seek kdrVideo to start wait")).error, 0u);
    EXPECT_EQ(send(QStringLiteral("status kdrVideo position")).reply, QStringLiteral("0"));

    char reply[4] = {'x', 'x', 'x', 'x'};
    // A size of 2 has room for one character and the terminating zero, so the answer 10 is cut to
    // 1 and the call still succeeds. The x filler shows how far the device wrote.
    EXPECT_EQ(mciSendStringA("status kdrVideo length wait", reply, 2, win::NullWindow), 0u);
    EXPECT_STREQ(reply, "1");
    EXPECT_EQ(reply[2], 'x') << "nothing written beyond the size given";
    // A caller that wants no reply may pass a null buffer with size 0.
    EXPECT_EQ(mciSendStringA("status kdrVideo length wait", nullptr, 0, win::NullWindow), 0u);
    // send fills its buffer with a marker text beforehand, so an empty reply means that the device
    // wrote the terminator itself.
    EXPECT_EQ(send(QStringLiteral("seek kdrVideo to 99 wait")).reply, QString())
        << "a refused command leaves an empty reply";
}

TEST_F(MciDevice, RefusesWhatItCannotDo) {
    EXPECT_EQ(send(QStringLiteral("seek kdrVideo to 1 wait")).error, MCIERR_UNKNOWN_DEVICE);
    EXPECT_EQ(send(QStringLiteral("close kdrVideo wait")).error, MCIERR_UNKNOWN_DEVICE);
    EXPECT_EQ(send(QStringLiteral("open c:\\missing.avi alias kdrVideo wait")).error,
              MCIERR_FILE_NOT_FOUND);
    EXPECT_EQ(send(QStringLiteral("open q:\\nodrive.avi alias kdrVideo wait")).error,
              MCIERR_FILE_NOT_FOUND);
    EXPECT_EQ(send(QStringLiteral("open c:\\cx104.tmp alias kdrVideo wait")).error,
              MCIERR_UNSUPPORTED);
    EXPECT_EQ(send(QStringLiteral("open c:\\cx103.avi alias kdrVideo parent 999999 wait")).error,
              MCIERR_BAD_WINDOW);
    // The file exists and has the right extension, but its 600 equal bytes hold no AVI header, so
    // the error differs from that of a missing file.
    movietest::writeHostFile(movie.hostPath(QStringLiteral("junk.avi")), QByteArray(600, 'j'));
    EXPECT_EQ(send(QStringLiteral("open c:\\junk.avi alias kdrVideo wait")).error,
              MCIERR_INVALID_FILE);
    EXPECT_EQ(pictureIn(host), nullptr) << "a refused open leaves no picture";

    ASSERT_EQ(openMovie().error, 0u);
    // Aliases are compared without regard to case, so KDRVIDEO clashes with kdrVideo as well. The
    // clash is over the alias and not the file, which a second device may open.
    EXPECT_EQ(openMovie().error, MCIERR_ALIAS_IN_USE);
    EXPECT_EQ(openMovie(QStringLiteral("KDRVIDEO")).error, MCIERR_ALIAS_IN_USE);
    EXPECT_EQ(openMovie(QStringLiteral("other")).error, 0u) << "another alias may open it too";
    EXPECT_EQ(send(QStringLiteral("set kdrVideo time format milliseconds wait")).error,
              MCIERR_UNSUPPORTED);

    // Gives the refused commands a position they could disturb. It also decides one of the errors:
    // a play without from starts at the current frame, so "to 3" would end before it starts at 4.
    ASSERT_EQ(send(QStringLiteral("seek kdrVideo to 4 wait")).error, 0u);
    NotifyWindow notify;
    const struct {
        const char* command;
        MCIERROR error;
    } refused[] = {
        {"seek kdrVideo to -2 wait", MCIERR_OUTSIDE_RANGE},
        {"seek kdrVideo to 10 wait", MCIERR_OUTSIDE_RANGE},
        {"play kdrVideo from -1 notify", MCIERR_OUTSIDE_RANGE},
        {"play kdrVideo from 10 notify", MCIERR_OUTSIDE_RANGE},
        {"play kdrVideo from 2 to 10 notify", MCIERR_OUTSIDE_RANGE},
        {"play kdrVideo from 6 to 5 notify", MCIERR_FIRST_AFTER_LAST},
        {"play kdrVideo to 3 notify", MCIERR_FIRST_AFTER_LAST},
        {"seek kdrVideo to x wait", MCIERR_BAD_INTEGER},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(send(QString::fromLatin1(c.command), notify.handle()).error, c.error)
            << c.command;
    }
    // After eight refusals the device still stands where the seek to 4 left it and is not playing.
    EXPECT_EQ(send(QStringLiteral("status kdrVideo position")).reply, QStringLiteral("4"));
    EXPECT_EQ(send(QStringLiteral("status kdrVideo mode")).reply, QStringLiteral("stopped"));
    EXPECT_FALSE(notify.waitFor(1, 200)) << "a refused play posts nothing";
}

// These commands are finished when they return, so each reports success without anything having to
// play to its end. Both the open and the close count among the three notices.
TEST_F(MciDevice, CommandsWithNotifyOtherThanPlayReportAtOnce) {
    NotifyWindow notify;
    ASSERT_EQ(send(QStringLiteral("open c:\\cx103.avi alias kdrVideo parent %1 notify").arg(parent),
                   notify.handle())
                  .error,
              0u);
    EXPECT_EQ(send(QStringLiteral("seek kdrVideo to 2 notify"), notify.handle()).error, 0u);
    EXPECT_EQ(send(QStringLiteral("close kdrVideo notify"), notify.handle()).error, 0u);
    ASSERT_TRUE(notify.waitFor(3));
    for (const Notice& n : notify.notices()) {
        EXPECT_EQ(n.code, MCI_NOTIFY_SUCCESSFUL);
        // The close notice must carry the id too, although the device is gone by the time the
        // notices are read.
        EXPECT_EQ(n.device, notify.notices()[0].device) << "one device id throughout";
    }
    // The comparison above would also hold if every id were zero, so this rules that out.
    EXPECT_NE(notify.notices()[0].device, 0);
}

TEST(MciDeviceOpenDml, ShowsFramesOfEveryPartOfAMoviePastFourGib) {
    constexpr QSize Size(16, 16);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.avi"));
    const std::vector<QByteArray> frames = testsupport::randomFrames(Size, 40, 9);
    // Eight parts of five frames with a hole of 900 MiB after each: the last part past 4 GiB.
    const auto movie =
        testsupport::writeOdmlMovie(path, {Size, 5, std::int64_t{900} << 20}, frames);
    // Guards the premise of the test. Seven holes of 900 MiB come before the last part, which
    // makes 6300 MiB against the 4096 MiB that 32 bits can address.
    ASSERT_GT(movie.chunks.back(), std::int64_t{1} << 32);
    QWidget host;
    host.resize(Size);
    host.show();
    const auto parent = static_cast<unsigned>(win::handleFor(&host));
    // The path goes in unquoted, so this relies on a temporary directory without spaces in its
    // name.
    ASSERT_EQ(send(QStringLiteral("open %1 alias kdrVideo style child parent %2 wait")
                       .arg(path)
                       .arg(parent))
                  .error,
              0u);
    EXPECT_EQ(send(QStringLiteral("status kdrVideo length wait")).reply, QStringLiteral("40"));
    // With five frames to a part, 0 and 4 are the ends of the first part and 5 begins the second.
    // 20 begins the fifth, 34 and 35 lie on either side of the border before the eighth, and 39 is
    // the last frame.
    for (const int i : {0, 4, 5, 20, 34, 35, 39}) {
        SCOPED_TRACE(i);
        ASSERT_EQ(send(QStringLiteral("seek kdrVideo to %1 wait").arg(i)).error, 0u);
        EXPECT_EQ(grabbed(pictureIn(host)),
                  testsupport::odmlPicture(frames[static_cast<std::size_t>(i)], Size));
    }
    EXPECT_EQ(send(QStringLiteral("close kdrVideo wait")).error, 0u);
}
