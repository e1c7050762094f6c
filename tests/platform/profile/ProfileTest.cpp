/*
 * Runs profile reads and writes against real files and compares the results, down to the bytes
 * left on disk. The table tests share one pattern: put a file in place or leave none, make the
 * call, then compare the returned value or the whole stored file. The typed reader and writer are
 * checked on the same fixture, through the keys and text they read or leave behind. The last group
 * makes writes fail, by a read-only or full tmpfs or by file permissions, and checks how the
 * failure is reported and that what was there before survives.
 */
#include "platform/profile/IniFile.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/win/UserError.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using profile::GetPrivateProfileStringA;
using profile::TIniFile;
using profile::WritePrivateProfileStringA;

namespace {

// GoogleTest builds a new fixture object for each test, so tests never see each other's files.
// Rows of a table inside one test do share the path and have to clear it themselves.
class ProfileFile : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("corvane.ini")); }
    // Opened without the Text flag, so CR and LF reach the disk exactly as given. The QFile closes
    // at the end of the scope, which flushes the bytes before the caller reads them. A failed
    // ASSERT leaves only this helper, not the calling test.
    void store(const QByteArray& bytes) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text keeps a file that is not there apart from an empty one, which reads as no
    // bytes.
    QByteArray stored() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
};

// Decodes as UTF-8 so that names such as Pröfil compare as characters, matching the bytes the same
// literals put in the file.
QString q(const char* text) { return QString::fromUtf8(text); }

} // namespace

TEST_F(ProfileFile, ReadsFollowThePrivateProfileRules) {
    // Declared before the table because one row keeps a bare pointer into it as its default value.
    const QByteArray longValue(2000, 'x');
    struct Case {
        const char* what;
        QByteArray file; // "<none>" for no file at all
        const char* section;
        const char* key;
        const char* defaultValue;
        QString expected;
    };
    // Rows differ in one rule each. For quotes, ""x"" loses one outer pair and gives "x", while a
    // lone quote has no partner and stays. For repeated sections, [S] without k followed by [s]
    // with k=2 gives the default, since only the first section of a name is searched. With no size
    // passed, values and defaults alike end at 1023 characters.
    const Case cases[] = {
        {"plain value", "[S]\r\nk=v\r\n", "S", "k", "d", q("v")},
        {"blanks around key and value", "[S]\r\n  k =   two words \t\r\n", "S", "k", "d",
         q("two words")},
        {"one pair of double quotes, inner blanks kept", "[S]\nk= \"  in quotes \" \n", "S", "k",
         "d", q("  in quotes ")},
        {"single quotes", "[S]\nk='x'\n", "S", "k", "d", q("x")},
        {"only the outer pair", "[S]\nk=\"\"x\"\"\n", "S", "k", "d", q("\"x\"")},
        {"quotes that do not match", "[S]\nk=\"x'\n", "S", "k", "d", q("\"x'")},
        {"a lone quote", "[S]\nk=\"\n", "S", "k", "d", q("\"")},
        {"empty value is not the default", "[S]\nk=\n", "S", "k", "d", q("")},
        {"section and key without regard to case", "[sEcTiOn]\nKEY=1\n", "Section", "key", "d",
         q("1")},
        {"blanks around the section name", "  [ S ]  \nk=v\n", "S", "k", "d", q("v")},
        {"no terminator on the last line", "[S]\nk=v", "S", "k", "d", q("v")},
        {"first of two equal keys", "[S]\nk=1\nK=2\n", "S", "k", "d", q("1")},
        {"value holding an equals sign", "[S]\nk=a=b\n", "S", "k", "d", q("a=b")},
        {"missing key", "[S]\nother=1\n", "S", "k", "d", q("d")},
        {"missing section", "[T]\nk=1\n", "S", "k", "d", q("d")},
        {"key of the next section", "[S]\n[T]\nk=1\n", "S", "k", "d", q("d")},
        {"key before any section", "k=v\n[S]\n", "S", "k", "d", q("d")},
        {"a comment is no key", "[S]\n;k=v\n", "S", "k", "d", q("d")},
        {"default loses its trailing blanks", "[S]\n", "S", "k", "d  ", q("d")},
        {"missing file", "<none>", "S", "k", "d", q("d")},
        {"long value cut at 1023", "[S]\nk=" + longValue + "\n", "S", "k", "d",
         QString(1023, QLatin1Char('x'))},
        {"long default cut at 1023", "[S]\n", "S", "k", longValue.constData(),
         QString(1023, QLatin1Char('x'))},
        {"section with an empty name", "[]\nk=v\n", "", "k", "d", q("v")},
        {"UTF-8 names and values", "[Pröfil]\nk=ünï\n", "Pröfil", "k", "d", q("ünï")},
        {"a byte-order mark before the first section", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "d",
         q("v")},
        {"only the first of two sections of a name", "[S]\na=1\n[T]\n[s]\nk=2\n", "S", "k", "d",
         q("d")},
        {"the first section's key, not the later one's", "[s]\nk=1\n[S]\nk=2\n", "S", "k", "d",
         q("1")},
        {"lines ended by a lone CR", "[S]\ra=1\rk=v\r", "S", "k", "d", q("v")},
        {"a lone CR ends a section header too", "[T]\rk=1\r[S]\rk=2", "S", "k", "d", q("2")},
        {"CR, LF and CR LF in one file", "[S]\ra=1\nk=v\r\nb=2", "S", "k", "d", q("v")},
    };
    for (const Case& c : cases) {
        QFile::remove(path());
        if (c.file != "<none>") {
            store(c.file);
        }
        EXPECT_EQ(GetPrivateProfileStringA(q(c.section), q(c.key), q(c.defaultValue), path()),
                  c.expected)
            << c.what;
    }
}

// A byte-order mark inside the file is a character of its line, and names no other key.
TEST_F(ProfileFile, AKeyNamedByAByteOrderMarkIsNoOtherKey) {
    // The first line has an empty key and the second has the single character U+FEFF as its key.
    store("[S]\n=x\n\xEF\xBB\xBF=y\n");
    const QString mark(QChar(0xFEFF));
    // If the mark compared equal to an empty name, the first line would win as the earlier of two
    // equal keys and this would read x.
    EXPECT_EQ(GetPrivateProfileStringA(q("S"), mark, q("d"), path()), q("y"));
    EXPECT_EQ(GetPrivateProfileStringA(q("S"), QString(), q("d"), path()), q("x"));
    EXPECT_TRUE(WritePrivateProfileStringA(q("S"), mark, q("z"), path()));
    EXPECT_EQ(stored(), QByteArray("[S]\n=x\n\xEF\xBB\xBF=z\n"));
}

TEST_F(ProfileFile, WritesChangeOnlyTheirLine) {
    struct Case {
        const char* what;
        QByteArray before; // "<none>" for no file at all
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    // A new line takes the line ending the file already uses, and CR LF when there is no file or
    // an empty one. A new key goes after the last used line of its section, ahead of the blank
    // lines: a=1, blank, [T] becomes a=1, b=2, blank, [T]. A replaced line keeps the key's
    // spelling but not the blanks around the equals sign, so "A = 1" becomes "A=2". When the first
    // section of a name lacks the key it is added there, because a read would not look in the
    // later one.
    const Case cases[] = {
        {"value replaced in place", "[S]\r\na=1\r\nb=2\r\n", "S", "a", "9",
         "[S]\r\na=9\r\nb=2\r\n"},
        {"comments, blank lines and the key's spelling kept",
         "; top\r\n\r\n[S]\r\n; note\r\nA = 1\r\n\r\n[T]\r\nx=1\r\n", "s", "a", "2",
         "; top\r\n\r\n[S]\r\n; note\r\nA=2\r\n\r\n[T]\r\nx=1\r\n"},
        {"new key at the end of its section", "[S]\r\na=1\r\n\r\n[T]\r\nx=1\r\n", "S", "b", "2",
         "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\nx=1\r\n"},
        {"new key in a section without keys", "[S]\r\n[T]\r\n", "S", "b", "2",
         "[S]\r\nb=2\r\n[T]\r\n"},
        {"new section at the end of the file", "[S]\r\na=1\r\n", "T", "x", "1",
         "[S]\r\na=1\r\n[T]\r\nx=1\r\n"},
        {"missing file created", "<none>", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"unterminated last line", "[S]\r\na=1", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
        {"line feeds kept", "[S]\na=1\n", "S", "b", "2", "[S]\na=1\nb=2\n"},
        {"section found without regard to case", "[Corvane]\r\nNames=,a\r\n", "CORVANE", "names",
         ",a,b", "[Corvane]\r\nNames=,a,b\r\n"},
        {"section with an empty name", "[S]\r\n", "", "k", "v", "[S]\r\n[]\r\nk=v\r\n"},
        {"empty value", "[S]\r\nk=v\r\n", "S", "k", "", "[S]\r\nk=\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[S]\r\n", "S", "k", "v",
         "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
        {"brackets in a section name", "[a]\r\nk=1\r\n", "a]b", "k", "2",
         "[a]\r\nk=1\r\n[a]b]\r\nk=2\r\n"},
        {"a key of a later section of the name goes to the first", "[S]\r\na=1\r\n[s]\r\nk=2\r\n",
         "S", "k", "3", "[S]\r\na=1\r\nk=3\r\n[s]\r\nk=2\r\n"},
        {"the first section's key is replaced, the later one kept", "[S]\r\nk=1\r\n[S]\r\nk=2\r\n",
         "s", "K", "3", "[S]\r\nk=3\r\n[S]\r\nk=2\r\n"},
        {"lone CRs kept, and used for a new line", "[S]\ra=1\r\r[T]\rx=1", "S", "b", "2",
         "[S]\ra=1\rb=2\r\r[T]\rx=1"},
        {"a new section after a last line ended by a lone CR", "[S]\ra=1", "T", "x", "1",
         "[S]\ra=1\r[T]\rx=1\r"},
    };
    for (const Case& c : cases) {
        QFile::remove(path());
        if (c.before != "<none>") {
            store(c.before);
        }
        EXPECT_TRUE(WritePrivateProfileStringA(q(c.section), q(c.key), q(c.value), path()))
            << c.what;
        EXPECT_EQ(stored(), c.after) << c.what;
        // The default differs from every value written, so a key that was not found cannot pass,
        // not even in the row that writes an empty value.
        EXPECT_EQ(GetPrivateProfileStringA(q(c.section), q(c.key), q("<default>"), path()),
                  q(c.value))
            << c.what;
    }
}

// Each refused text would change meaning once written. A line break in the value would start a [T]
// section, and the key k=x with value v would give k=x=v, which reads back as k holding x=v. A key
// starting with a semicolon or a bracket would pass for a comment or a section header. The file is
// compared once, after all five attempts.
TEST_F(ProfileFile, NamesOrValuesThatWouldBreakTheirLineAreRefused) {
    store("[S]\r\nk=v\r\n");
    EXPECT_FALSE(WritePrivateProfileStringA(q("S"), q("k"), q("a\r\n[T]"), path()));
    EXPECT_FALSE(WritePrivateProfileStringA(q("S\n"), q("k"), q("v"), path()));
    EXPECT_FALSE(WritePrivateProfileStringA(q("S"), q("k=x"), q("v"), path()));
    EXPECT_FALSE(WritePrivateProfileStringA(q("S"), q(" ;k"), q("v"), path()));
    EXPECT_FALSE(WritePrivateProfileStringA(q("S"), q("[k"), q("v"), path()));
    EXPECT_EQ(stored(), QByteArray("[S]\r\nk=v\r\n"));
}

TEST_F(ProfileFile, TypedReadsTakeTheirDefaultForAnythingElse) {
    store("[S]\n"
          "hex=0x1F4\nHEX=0X1f4\ndollar=$1F4\ndec=500\nneg=-12\nplus=+7\nquoted=\"42\"\n"
          "unit=500ms\nempty=\nbare0x=0x\nbaredollar=$\nhuge=99999999999\nwrap=$FFFFFFFF\n"
          "two=2\nzero=0\nword=yes\n");
    TIniFile ini(path());
    struct Case {
        const char* key;
        std::int32_t expected;
    };
    // The default is -1, which no line in the file spells out in decimal, so -1 here means the
    // text was turned down. Hex 1F4 is 256 + 240 + 4 = 500. Text is taken whole or not at all:
    // 500ms gives the default, not 500, and so does a prefix without digits or a decimal too large
    // for 32 bits.
    const Case integers[] = {{"hex", 500},   {"dollar", 500},    {"dec", 500}, {"neg", -12},
                             {"plus", 7},    {"quoted", 42},     {"unit", -1}, {"empty", -1},
                             {"bare0x", -1}, {"baredollar", -1}, {"huge", -1}, {"absent", -1}};
    for (const Case& c : integers) {
        EXPECT_EQ(ini.ReadInteger(q("S"), q(c.key), -1), c.expected) << c.key;
    }
    // Uses 7 as default because the expected result, FFFFFFFF taken as a signed 32-bit number, is
    // itself -1.
    EXPECT_EQ(ini.ReadInteger(q("S"), q("wrap"), 7), -1) << "eight hex digits wrap";
    EXPECT_TRUE(ini.ReadBool(q("S"), q("two"), false));
    EXPECT_FALSE(ini.ReadBool(q("S"), q("zero"), true));
    // Asked with both defaults, since a single call could not tell a returned default from a fixed
    // answer.
    EXPECT_TRUE(ini.ReadBool(q("S"), q("word"), true));
    EXPECT_FALSE(ini.ReadBool(q("S"), q("word"), false));
    EXPECT_TRUE(ini.ReadBool(q("S"), q("absent"), true));
}

TEST_F(ProfileFile, TypedWritesUseDecimalAndOneOrZero) {
    TIniFile ini(path());
    // There is no file yet, so the first write creates it with its section and the rest follow in
    // call order. The file is compared while the object still exists, so writes may not be held
    // back until it is destroyed.
    ini.WriteInteger(q("P"), q("LoopDelay"), -250);
    ini.WriteBool(q("P"), q("LoopOn"), true);
    ini.WriteBool(q("P"), q("DebugView"), false);
    ini.WriteString(q("P"), q("ScratchDrive"), q("c"));
    EXPECT_EQ(stored(), QByteArray("[P]\r\nLoopDelay=-250\r\nLoopOn=1\r\nDebugView=0\r\n"
                                   "ScratchDrive=c\r\n"));
}

TEST(ProfileFailures, AWriteIntoAReadOnlyFolderRaisesTheErrorWithThePath) {
    // A read-only mount refuses root as well, whom permission bits alone would not stop.
    testsupport::TmpfsMount readOnly(QStringLiteral("64k"), true);
    if (!readOnly.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const QString path = readOnly.path() + QStringLiteral("/corvane.ini");
    TIniFile ini(path);
    // The typed writer reports failure by throwing, where the plain function returns false. The
    // text must open with the path and a blank line, followed somewhere by the system's own
    // reason.
    try {
        ini.WriteString(q("Corvane"), q("Names"), q(",First"));
        FAIL() << "the write was taken";
    } catch (const win::UserError& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Unable to write to %1\n\n").arg(path)))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("Read-only file system")))
            << e.text().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ProfileFailures, AFullDiskLeavesTheOldFileWhole) {
    testsupport::TmpfsMount small(QStringLiteral("64k"));
    if (!small.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const QString path = small.path() + QStringLiteral("/corvane.ini");
    // 20013 bytes in all, a large part of the 64k disk, so the room left can be made smaller than
    // a second copy.
    const QByteArray before = "[P]\r\n" + QByteArray("Names=") + QByteArray(20000, 'n') + "\r\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // Fill the disk so that the new file no longer fits beside the old one.
    QFile filler(small.path() + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // The flush matters: write alone may only fill QFile's buffer and would not notice the full
    // disk.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    QFile::resize(filler.fileName(), filler.size() - 8192); // room for less than the new file

    // The new file needs 20013 + 107 = 20120 bytes, and only about 8192 are free.
    EXPECT_FALSE(
        WritePrivateProfileStringA(q("P"), q("More"), QString(100, QLatin1Char('m')), path));
    // A writer that truncated the old file first would have lost it by now.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(ProfileFailures, AReadOnlyFileIsNotReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[P]\r\nk=1\r\n");
    }
    // The folder stays writable, and renaming a new file over the old one needs no more than that,
    // so the file's own permissions must be what refuses the write.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_FALSE(WritePrivateProfileStringA(q("P"), q("k"), q("2"), path));
    EXPECT_EQ(GetPrivateProfileStringA(q("P"), q("k"), q("d"), path), q("1"));
}
