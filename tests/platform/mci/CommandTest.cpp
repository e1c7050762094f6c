/*
 * Checks parseCommand on its own, with no device or window: a command text goes in, and either a
 * filled Command or an MCIERROR comes out. Accepted texts go through parsed, which fails the test
 * on a nonzero result, and the tests then compare the fields that matter for the verb. Refused
 * texts stand in a table that pairs each with its exact error, and the caller's Command must come
 * through those unchanged.
 */
#include "platform/mci/Command.h"
#include "platform/mci/MciErrors.h"

#include <gtest/gtest.h>

using namespace mci;

namespace {

// Uses EXPECT_EQ because the ASSERT macros need a function that returns void. After a failed parse
// the test therefore goes on with a default Command, and the text in the message tells which call
// it was.
Command parsed(const char* text) {
    Command c;
    EXPECT_EQ(parseCommand(QString::fromLatin1(text), c), 0u) << text;
    return c;
}

} // namespace

TEST(CommandParser, ReadsThePlaybackDeviceCommands) {
    const Command open = parsed("open c:\\cx103.avi alias kdrVideo style child parent 5 wait");
    EXPECT_EQ(open.verb, Verb::Open);
    EXPECT_EQ(open.open.file, QStringLiteral("c:\\cx103.avi"));
    EXPECT_EQ(open.alias, QStringLiteral("kdrVideo"));
    EXPECT_TRUE(open.open.styleChild);
    EXPECT_EQ(open.open.parent, 5u);
    EXPECT_EQ(open.completion, Completion::Wait);

    // The numbers are x, y, width and height. A negative corner is accepted here, while a negative
    // width is refused in the table further down.
    const Command put = parsed("put kdrVideo window at -1 -1 320 240 wait");
    EXPECT_EQ(put.verb, Verb::Put);
    EXPECT_EQ(put.window, QRect(-1, -1, 320, 240));

    EXPECT_EQ(parsed("set kdrVideo seek exactly on wait").set, SetItem::SeekExactlyOn);
    EXPECT_EQ(parsed("set kdrVideo seek exactly off").set, SetItem::SeekExactlyOff);
    EXPECT_EQ(parsed("set kdrVideo time format frames wait").set, SetItem::TimeFormatFrames);

    // The parser takes -2 although no movie has such a frame: it checks only that the number can
    // be read, and the range is left to the device, which knows the movie's length.
    const Command seek = parsed("seek kdrVideo to -2 wait");
    EXPECT_EQ(seek.seek, SeekTarget::Frame);
    EXPECT_EQ(seek.seekFrame, -2);
    EXPECT_EQ(parsed("seek kdrVideo to start").seek, SeekTarget::Start);
    EXPECT_EQ(parsed("seek kdrVideo to end").seek, SeekTarget::End);

    const Command playTo = parsed("play kdrVideo from 3 to 7 notify");
    EXPECT_EQ(playTo.from, 3);
    EXPECT_EQ(playTo.to, 7);
    EXPECT_EQ(playTo.completion, Completion::Notify);
    const Command playFrom = parsed("play kdrVideo from 0 notify");
    EXPECT_EQ(playFrom.from, 0);
    EXPECT_FALSE(playFrom.to.has_value());
    const Command playOnly = parsed("play kdrVideo");
    // Both are optionals, so this asks whether a value is present and not whether it is nonzero; a
    // play from 0 would make it true.
    EXPECT_FALSE(playOnly.from || playOnly.to);
    EXPECT_EQ(playOnly.completion, Completion::None);

    EXPECT_EQ(parsed("status kdrVideo position wait").status, StatusItem::Position);
    EXPECT_EQ(parsed("status kdrVideo length").status, StatusItem::Length);
    EXPECT_EQ(parsed("status kdrVideo mode").status, StatusItem::Mode);
    EXPECT_EQ(parsed("stop kdrVideo wait").verb, Verb::Stop);
    EXPECT_EQ(parsed("close kdrVideo wait").verb, Verb::Close);
}

TEST(CommandParser, KeywordsIgnoreCaseAndOrder) {
    const Command play = parsed("PLAY kdrVideo NOTIFY To 9 FROM -4");
    EXPECT_EQ(play.verb, Verb::Play);
    EXPECT_EQ(play.from, -4);
    EXPECT_EQ(play.to, 9);
    EXPECT_EQ(play.completion, Completion::Notify);

    // Quotes let the file name hold a space and are not part of the result. The name keeps its
    // letter case even though keywords ignore theirs.
    const Command open = parsed("Open \"/tmp/my movie.AVI\" Parent 12 Alias clip");
    EXPECT_EQ(open.open.file, QStringLiteral("/tmp/my movie.AVI"));
    EXPECT_EQ(open.alias, QStringLiteral("clip"));
    EXPECT_EQ(open.open.parent, 12u);
    EXPECT_FALSE(open.open.styleChild);

    // Without an alias word the file name itself becomes the alias.
    EXPECT_EQ(parsed("open c:\\a.avi").alias, QStringLiteral("c:\\a.avi"));
}

TEST(CommandParser, RefusesMalformedCommands) {
    // Missing, unknown, repeated or surplus words give MCIERR_BAD_COMMAND. Text that is not a
    // plain decimal number in range, where one is due, gives MCIERR_BAD_INTEGER. Words that are
    // recognised but not offered, such as popup or ms, give MCIERR_UNSUPPORTED.
    const struct {
        const char* text;
        MCIERROR error;
    } cases[] = {
        {"", MCIERR_BAD_COMMAND},
        {"   ", MCIERR_BAD_COMMAND},
        {"open", MCIERR_BAD_COMMAND},
        {"rewind kdrVideo", MCIERR_BAD_COMMAND},
        {"open c:\\a.avi alias", MCIERR_BAD_COMMAND},
        {"open c:\\a.avi style", MCIERR_BAD_COMMAND},
        {"open c:\\a.avi style popup", MCIERR_UNSUPPORTED},
        {"open c:\\a.avi parent", MCIERR_BAD_COMMAND},
        {"open c:\\a.avi parent -1", MCIERR_BAD_INTEGER},
        {"open c:\\a.avi parent 4294967296", MCIERR_BAD_INTEGER},
        {"open \"c:\\a.avi alias x", MCIERR_BAD_COMMAND},
        {"open c:\\a.avi shareable", MCIERR_BAD_COMMAND},
        {"put kdrVideo window at 0 0 320", MCIERR_BAD_COMMAND},
        {"put kdrVideo window at 0 0 -320 240", MCIERR_BAD_INTEGER},
        {"put kdrVideo window 0 0 320 240", MCIERR_BAD_COMMAND},
        {"put kdrVideo window at 0 0 320 240 7", MCIERR_BAD_COMMAND},
        {"set kdrVideo seek exactly", MCIERR_BAD_COMMAND},
        {"set kdrVideo seek exactly maybe", MCIERR_BAD_COMMAND},
        {"set kdrVideo time format ms", MCIERR_UNSUPPORTED},
        {"set kdrVideo time format hours", MCIERR_BAD_COMMAND},
        {"set kdrVideo audio off", MCIERR_BAD_COMMAND},
        {"seek kdrVideo", MCIERR_BAD_COMMAND},
        {"seek kdrVideo to", MCIERR_BAD_COMMAND},
        {"seek kdrVideo 3", MCIERR_BAD_COMMAND},
        {"seek kdrVideo to three", MCIERR_BAD_INTEGER},
        {"seek kdrVideo to 3x", MCIERR_BAD_INTEGER},
        {"seek kdrVideo to -", MCIERR_BAD_INTEGER},
        {"seek kdrVideo to +3", MCIERR_BAD_INTEGER},
        {"seek kdrVideo to 2147483648", MCIERR_BAD_INTEGER},
        {"seek kdrVideo to -2147483649", MCIERR_BAD_INTEGER},
        {"seek kdrVideo to 3 4", MCIERR_BAD_COMMAND},
        {"play kdrVideo from", MCIERR_BAD_COMMAND},
        {"play kdrVideo from 1 from 2", MCIERR_BAD_COMMAND},
        {"play kdrVideo to 0x10", MCIERR_BAD_INTEGER},
        {"play kdrVideo fast", MCIERR_BAD_COMMAND},
        {"play kdrVideo wait notify", MCIERR_BAD_COMMAND},
        {"play kdrVideo notify notify", MCIERR_BAD_COMMAND},
        {"status kdrVideo", MCIERR_BAD_COMMAND},
        {"status kdrVideo colour", MCIERR_BAD_COMMAND},
        {"status kdrVideo position length", MCIERR_BAD_COMMAND},
        {"stop kdrVideo now", MCIERR_BAD_COMMAND},
        {"close kdrVideo wait please", MCIERR_BAD_COMMAND},
    };
    for (const auto& c : cases) {
        Command out;
        // Many of the texts name kdrVideo before the word that spoils them, so a parser that
        // filled out as it went would overwrite this marker.
        out.alias = QStringLiteral("kept");
        EXPECT_EQ(parseCommand(QString::fromLatin1(c.text), out), c.error) << '"' << c.text << '"';
        EXPECT_EQ(out.alias, QStringLiteral("kept")) << "a refused command fills nothing";
    }
    // The two ends of the 32-bit range are still accepted; the table refuses the numbers one
    // beyond each.
    EXPECT_EQ(parsed("seek kdrVideo to 2147483647").seekFrame, 2147483647);
    EXPECT_EQ(parsed("seek kdrVideo to -2147483648").seekFrame, -2147483648LL);
}
