#include "platform/vcl/FileDialogs.h"
#include "playback/ProgramWithTake.h"

#include <QDir>

#include <functional>

namespace {

// The program's windows with no take yet.
class Captions : public testsupport::ProgramWithTake {
protected:
    Captions() { framesAtStart = 0; }
    QString title() { return program->VideoWindow.windowTitle(); }
    QString length() { return w().LengthLabel->text(); }
};

struct Step {
    const char* what;
    std::function<void()> act;
    QString title; // of the video window, after "Kadrino: "; empty: whatever the driver said
    QString counter;
    QString length;
};

} // namespace

// The video window's title and the two counters say what is true after each step of two takes.
TEST_F(Captions, SayWhatIsTrueAfterEachStep) {
    const QString saved = QDir(drive.folder()).filePath(QStringLiteral("saved.avi"));
    dialogs.queueAnswer(saved);
    const auto click = [](QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); };
    const Step steps[] = {
        {"Start", [&] { click(w().OpenButton); }, QStringLiteral("1 frame captured"),
         QStringLiteral("--"), QStringLiteral("+1")},
        {"one grab", [&] { click(w().NextButton); }, QStringLiteral("2 frames captured"),
         QStringLiteral("--"), QStringLiteral("+2")},
        {"a grab of two frames",
         [&] {
             w().take().GrabFrames = 2;
             click(w().NextButton);
             w().take().GrabFrames = 1;
         },
         QStringLiteral("4 frames captured"), QStringLiteral("--"), QStringLiteral("+4")},
        {"a step back", [&] { click(w().MciStepPreviousButton); }, {}, QStringLiteral(" 4"),
         QStringLiteral("+4")},
        {"Live", [&] { click(w().LiveToggleButton); }, {}, QStringLiteral("--"),
         QStringLiteral("+4")},
        {"a play, at its last frame",
         [&] {
             click(w().MciPlayStartToFinishButton);
             ASSERT_TRUE(QTest::qWaitFor([&] { return label() == QStringLiteral(" 4"); }, 5000))
                 << "the counter stayed on " << label().toStdString();
             EXPECT_EQ(w().take().CurrentFrame, 3) << "a play moves no cursor";
         },
         {}, QStringLiteral(" 4"), QStringLiteral("+4")},
        {"the end of the play",
         [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000)); }, {},
         QStringLiteral("--"), QStringLiteral("+4")},
        {"Done, saved", [&] { click(w().CloseButton); },
         QStringLiteral("The take of 4 frames was saved as %1.").arg(saved), QStringLiteral("--"),
         QStringLiteral("+0")},
        {"a second Start", [&] { click(w().OpenButton); }, QStringLiteral("1 frame captured"),
         QStringLiteral("--"), QStringLiteral("+1")},
        {"Done, cancelled", [&] { click(w().CloseButton); },
         QStringLiteral("The take of 1 frame was moved to the trash."), QStringLiteral("--"),
         QStringLiteral("+0")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        if (!step.title.isEmpty()) {
            EXPECT_EQ(title(), QStringLiteral("Kadrino: ") + step.title);
        }
        EXPECT_EQ(label(), step.counter);
        EXPECT_EQ(length(), step.length);
    }
}

// A play that starts on In counts up from it while the picture moves, however the play began.
TEST_F(Captions, TheCounterFollowsEveryFrameOfAPlay) {
    w().take().GrabFrames = 6;
    QTest::mouseClick(w().OpenButton, Qt::LeftButton);
    w().take().InPoint = 1;
    QStringList shown;
    QTest::mouseClick(w().MciPlayButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (shown.value(shown.size() - 1) != label()) {
                shown << label();
            }
            return live();
        },
        5000));
    // A busy machine may show a frame too briefly to be seen; the order and the ends hold.
    ASSERT_GE(shown.size(), 4) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.first(), QStringLiteral("2"));
    EXPECT_EQ(shown.last(), QStringLiteral("--"));
    EXPECT_EQ(shown[shown.size() - 2], QStringLiteral(" 6"));
    for (qsizetype i = 1; i + 1 < shown.size(); ++i) { // "2" and " 2" are the same frame
        EXPECT_GE(shown[i].toInt(), shown[i - 1].toInt())
            << shown.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(w().take().CurrentFrame, 6);
}
