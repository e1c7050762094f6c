/*
 * Takes the help system from its WinHelpA entry point down to the text of the manual's pages. The
 * window tests open a help file by name, work the contents list, index, filter and history as a
 * user would, and compare what the browser shows with the topics and index of the loaded Manual.
 * The manual tests need no window: they check links, keywords, page parsing and which copy of the
 * manual is chosen. The current help window is shared by the whole process, so the fixture closes
 * it after each test. The icon and the desktop entry are checked at the end.
 */
#include "platform/help/AppIcon.h"
#include "platform/help/HelpWindow.h"
#include "platform/help/Manual.h"
#include "platform/help/WinHelp.h"
#include "platform/winui/MessageBox.h"
#include "support/ExternalTool.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <QScreen>

namespace {

using help::HelpWindow;
using help::Manual;

// The source folder is fixed at build time, so the tests find their files from any working
// directory. WrittenManual is built from this string and has to stay below it, as globals in one
// source file are initialised in the order they are written.
const QString SourceDir = QStringLiteral(KADRINO_SOURCE_DIR);
const QString WrittenManual = SourceDir + QStringLiteral("/src/platform/help/manual");

// The manual built into the program; the tests run from the build tree, where no installed
// copy is beside them.
Manual builtInManual() {
    EXPECT_EQ(help::ManualFolderFor(QStringLiteral("KDR.HLP")), QStringLiteral(":/kadrino/help"));
    auto manual = Manual::Load(QStringLiteral(":/kadrino/help"));
    if (!manual) {
        // ADD_FAILURE records the failure but does not return, and a function that returns a value
        // cannot use ASSERT. The written copy stands in so that the caller can go on and report
        // the rest.
        ADD_FAILURE() << "the program holds no manual";
        return *Manual::Load(WrittenManual);
    }
    return std::move(*manual);
}

// The fragment is cut off first, so menus.html#play and menus.html both give menus.html.
QString pageOf(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment).fileName(); }

// The places inside the shown page that a link can scroll to.
QSet<QString> anchorsOf(const QTextDocument* document) {
    QSet<QString> anchors;
    // Qt keeps anchor names in the character format of text fragments, so blocks and their
    // fragments are walked one by one. Several fragments may carry the same name, which the set
    // folds into one.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames()) {
                anchors.insert(name);
            }
        }
    }
    return anchors;
}

// A file that cannot be opened reads as empty text, so a caller comparing two copies has to
// establish separately that both exist.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Fixture for tests that open the help window. The window outlives the call that opened it and is
// found again through CurrentHelpWindow, so a test that left it open would hand its page, tab and
// history to the next one.
class HelpTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well. HELP_QUIT is sent without a file name, so it does not
    // matter which name the test opened.
    void TearDown() override { help::WinHelpA(win::NullWindow, nullptr, help::HELP_QUIT, 0); }

    // Failures are only recorded here, as the function returns a pointer; callers check it for
    // null before they use it.
    HelpWindow* open(const char* helpFile, win::UINT command = help::HELP_FINDER) {
        EXPECT_EQ(help::WinHelpA(win::NullWindow, helpFile, command, 0), win::TRUE) << helpFile;
        return help::CurrentHelpWindow();
    }
};

TEST_F(HelpTest, FinderShowsTheContentsPageForEveryNameOfTheHelpFile) {
    // The last part of the name decides, in either letter case and after a DOS or a Unix folder.
    for (const char* name : {"KDR.HLP", "C:\\KDR.hlp", "kdr.hlp", "/usr/share/kadrino/KDR.HLP"}) {
        HelpWindow* window = open(name);
        ASSERT_NE(window, nullptr) << name;
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->finder()->currentWidget(), window->contentsList());
        EXPECT_EQ(pageOf(window->browser()->source()), QStringLiteral("contents.html"));
        EXPECT_EQ(window->browser()->documentTitle(), QStringLiteral("Kadrino Help"));
        EXPECT_EQ(window->contentsList()->count(), int(window->manual().topics().size()));
        // Two empty lists would satisfy the comparison above; a minimum rules that out.
        EXPECT_GE(window->contentsList()->count(), 10);
        // Closing the window in each round makes the next name open one from nothing instead of
        // finding the last one still there.
        EXPECT_EQ(help::WinHelpA(win::NullWindow, name, help::HELP_QUIT, 0), win::TRUE);
        EXPECT_EQ(help::CurrentHelpWindow(), nullptr);
    }
}

TEST_F(HelpTest, HelpCommandOpensTheApplicationsHelpFile) {
    // The first name is read back to show that it is kept as given, folder included. The second
    // replaces it, and HelpCommand, which takes no file name, then opens that one.
    help::SetApplicationHelpFile(QStringLiteral("C:\\KDR.hlp"));
    EXPECT_EQ(help::ApplicationHelpFile(), QStringLiteral("C:\\KDR.hlp"));
    help::SetApplicationHelpFile(QStringLiteral("KDR.HLP"));
    EXPECT_EQ(help::HelpCommand(help::HELP_FINDER, 0), win::TRUE);
    ASSERT_NE(help::CurrentHelpWindow(), nullptr);
    EXPECT_TRUE(help::CurrentHelpWindow()->isVisible());
}

TEST_F(HelpTest, ALaterRequestReusesTheWindowAndItsHistory) {
    HelpWindow* window = open("KDR.HLP");
    ASSERT_NE(window, nullptr);
    // A copy, so the later comparisons do not depend on the window's own list.
    const help::Topic topic = window->manual().topics().at(2);
    window->showPage(window->manual().url(topic.page));
    // With the index tab in front, the two requests below can be told apart: HELP_CONTENTS changes
    // the page and keeps the tab, while HELP_FINDER brings the contents list back.
    window->finder()->setCurrentIndex(1);

    EXPECT_EQ(open("C:\\KDR.hlp", help::HELP_CONTENTS), window);
    EXPECT_EQ(pageOf(window->browser()->source()), QStringLiteral("contents.html"));
    EXPECT_EQ(window->finder()->currentIndex(), 1) << "HELP_CONTENTS leaves the finder alone";
    EXPECT_EQ(open("KDR.HLP"), window);
    EXPECT_EQ(window->finder()->currentWidget(), window->contentsList());

    // The history is now contents, topic, contents. The HELP_FINDER request has added no entry of
    // its own, or one step back would not reach the topic.
    ASSERT_TRUE(window->backAction()->isEnabled());
    window->backAction()->trigger();
    EXPECT_EQ(pageOf(window->browser()->source()), topic.page);
    EXPECT_EQ(window->browser()->documentTitle(), topic.title);
    ASSERT_TRUE(window->forwardAction()->isEnabled());
    window->forwardAction()->trigger();
    EXPECT_EQ(pageOf(window->browser()->source()), QStringLiteral("contents.html"));
}

TEST_F(HelpTest, AHelpFileWithoutAManualIsRefusedWithAMessage) {
    // The recorder takes the place of a real message box, which would wait for a click. It is
    // declared before the scope that installs it, so it is destroyed after that scope has ended.
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService scope(&boxes);
    // These miss in different ways: another base name, a further extension, a matching name used
    // as a folder, and no name at all.
    for (const char* name : {"OTHER.HLP", "C:\\KDR.hlp.bak", "KDR.HLP\\x.hlp", ""}) {
        boxes.clear();
        EXPECT_EQ(help::WinHelpA(win::NullWindow, name, help::HELP_FINDER, 0), win::FALSE) << name;
        ASSERT_EQ(boxes.shown().size(), 1u) << name;
        EXPECT_TRUE(boxes.shown()[0].text.startsWith(
            QStringLiteral("Cannot open the help file \"%1\"").arg(QString::fromLatin1(name))))
            << boxes.shown()[0].text.toStdString();
        // The mask keeps the icon bits of the Win32 box type and leaves out the button bits, so
        // the choice of buttons is not pinned down.
        EXPECT_EQ(boxes.shown()[0].type & 0xF0, win::MB_ICONERROR);
        EXPECT_EQ(help::CurrentHelpWindow(), nullptr);
    }
    // A known file with an unsupported command returns FALSE without a message and opens no
    // window; the box is for a help file that has no manual.
    boxes.clear();
    constexpr win::UINT HelpKey = 0x0101; // a command this help system does not offer
    EXPECT_EQ(help::WinHelpA(win::NullWindow, "KDR.HLP", HelpKey, 0), win::FALSE);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(help::CurrentHelpWindow(), nullptr);
}

TEST_F(HelpTest, EveryContentsEntryOpensItsPageWhenClicked) {
    HelpWindow* window = open("KDR.HLP");
    ASSERT_NE(window, nullptr);
    QListWidget* list = window->contentsList();
    const auto& topics = window->manual().topics();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        // The item's rectangle is in viewport coordinates, so a row scrolled out of sight has to
        // be brought in before the click can hit it.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        // Rows and topics share one order, so the row number serves as index into both.
        EXPECT_EQ(item->text(), topics[row].title);
        EXPECT_EQ(pageOf(window->browser()->source()), topics[row].page);
        EXPECT_EQ(window->browser()->documentTitle(), topics[row].title);
        // The title alone would not show an almost empty page; the length of the plain text does.
        EXPECT_GT(window->browser()->toPlainText().size(), 400) << topics[row].page.toStdString();
        EXPECT_EQ(list->currentRow(), row);
    }
}

TEST_F(HelpTest, EveryIndexEntryLeadsToItsPlaceInAPage) {
    HelpWindow* window = open("KDR.HLP");
    ASSERT_NE(window, nullptr);
    // The finder's second tab holds the index.
    window->finder()->setCurrentIndex(1);
    QListWidget* list = window->indexList();
    const auto& index = window->manual().index();
    ASSERT_EQ(list->count(), int(index.size()));
    for (int row = 0; row < list->count(); ++row) {
        const help::IndexEntry& entry = index[row];
        // This is the keyboard way through a list, row first and then Return, where the contents
        // test uses the mouse.
        list->setCurrentRow(row);
        QTest::keyClick(list, Qt::Key_Return);
        const QUrl shown = window->browser()->source();
        EXPECT_EQ(pageOf(shown), entry.page) << entry.keyword.toStdString();
        EXPECT_EQ(shown.fragment(), entry.anchor) << entry.keyword.toStdString();
        EXPECT_EQ(window->browser()->documentTitle(), window->manual().titleOf(entry.page));
        // An entry without an anchor leads to the top of its page and has nothing to look up. For
        // the others the URL is not proof enough: QTextBrowser accepts a fragment that the
        // document does not contain and merely fails to scroll.
        if (!entry.anchor.isEmpty()) {
            EXPECT_TRUE(anchorsOf(window->browser()->document()).contains(entry.anchor))
                << entry.page.toStdString() << "#" << entry.anchor.toStdString();
        }
    }
}

TEST_F(HelpTest, TheIndexFilterFindsAKeyword) {
    // The typed text may be a fragment or in another letter case. The keyword is the start of the
    // entry the filter should make current, and the page is where Return should then lead.
    struct Case {
        const char* typed;
        const char* firstKeyword;
        const char* page;
    };
    const Case cases[] = {{"onion", "Onion button", "onion-skin.html"},
                          {"reconn", "Reconnect", "menus.html"},
                          {"CORVANE.ini", "corvane.ini", "profiles.html"},
                          {"trail dist", "Trail distance", "markers.html"},
                          {"unfinished", "Unfinished movies", "files.html"}};
    HelpWindow* window = open("KDR.HLP");
    ASSERT_NE(window, nullptr);
    QListWidget* list = window->indexList();
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        // Key clicks add to the text already in the field, so it is emptied before each case.
        window->indexFilter()->clear();
        QTest::keyClicks(window->indexFilter(), typed);
        int shown = 0;
        for (int row = 0; row < list->count(); ++row) {
            // The expected result is worked out here from the manual, apart from the list: "trail
            // dist" is contained in "Trail distance", so that row must stay visible, while rows
            // without the text must be hidden.
            const bool match =
                window->manual().index()[row].keyword.contains(typed, Qt::CaseInsensitive);
            EXPECT_EQ(list->item(row)->isHidden(), !match) << list->item(row)->text().toStdString();
            shown += match ? 1 : 0;
        }
        EXPECT_GE(shown, 1) << c.typed;
        // The test selects no row itself; typing alone has to make a matching entry current, as
        // Return in the filter field opens that one.
        ASSERT_NE(list->currentItem(), nullptr) << c.typed;
        EXPECT_TRUE(list->currentItem()->text().startsWith(QString::fromLatin1(c.firstKeyword)))
            << list->currentItem()->text().toStdString();
        QTest::keyClick(window->indexFilter(), Qt::Key_Return);
        EXPECT_EQ(pageOf(window->browser()->source()), QString::fromLatin1(c.page)) << c.typed;
    }

    // With no match there is nothing to open. A row that was current under the previous filter
    // must not be followed either, so the page stays as it was.
    const QUrl before = window->browser()->source();
    window->indexFilter()->clear();
    QTest::keyClicks(window->indexFilter(), QStringLiteral("zzqx"));
    for (int row = 0; row < list->count(); ++row) {
        EXPECT_TRUE(list->item(row)->isHidden());
    }
    QTest::keyClick(window->indexFilter(), Qt::Key_Return);
    EXPECT_EQ(window->browser()->source(), before);
}

// Every page, and every place in a page, that a link of the manual names is there, and every
// page can be reached from the contents.
TEST(HelpManual, HasNoBrokenLinks) {
    const Manual manual = builtInManual();
    const QDir folder(manual.folder());
    const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("contents.html")));
    QTextBrowser browser;
    // Takes the quoted href of a link tag wherever it stands among the attributes. The word
    // boundary after the letter a keeps out longer tag names such as abbr.
    static const QRegularExpression href(QStringLiteral(R"re(<a\b[^>]*\bhref="([^"]*)")re"));
    int links = 0;
    for (const QString& page : pages) {
        if (page != QStringLiteral("contents.html")) {
            // An empty title is the sign that the contents do not lead to the page; the contents
            // page itself is exempt.
            EXPECT_FALSE(manual.titleOf(page).isEmpty())
                << page.toStdString() << " is not in the contents";
        }
        for (const auto& m : href.globalMatch(readFile(folder.filePath(page)))) {
            const QString link = m.captured(1);
            // Links to the web are passed over, so the test needs no network.
            if (link.startsWith(QStringLiteral("http"))) {
                continue;
            }
            // "menus.html#play" splits into "menus.html" and "play". "#play" has an empty first
            // part and means the page it stands on, while a link without the sign gets an empty
            // anchor.
            const QString target = link.section(QLatin1Char('#'), 0, 0);
            const QString anchor = link.section(QLatin1Char('#'), 1);
            const QString targetPage = target.isEmpty() ? page : target;
            // A missing page ends the test here, before the browser is asked to load it.
            ASSERT_TRUE(pages.contains(targetPage))
                << page.toStdString() << " -> " << link.toStdString();
            browser.setSource(manual.url(targetPage));
            EXPECT_EQ(browser.documentTitle(), manual.titleOf(targetPage)) << link.toStdString();
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(anchorsOf(browser.document()).contains(anchor))
                    << page.toStdString() << " -> " << link.toStdString();
            }
            ++links;
        }
    }
    // If the pattern stopped matching, the loop would check nothing and pass; the minimum count
    // catches that.
    EXPECT_GT(links, 50);
}

TEST(HelpManual, BuiltInCopyIsTheManualAsWrittenAndReadsTheSameFromDisk) {
    const Manual builtIn = builtInManual();
    const QStringList written =
        QDir(WrittenManual).entryList({QStringLiteral("*.html")}, QDir::Files);
    // The lists of names are compared first. Otherwise a page missing from one side could read as
    // empty text in the comparison below.
    ASSERT_EQ(QDir(builtIn.folder()).entryList({QStringLiteral("*.html")}, QDir::Files), written);
    for (const QString& page : written) {
        EXPECT_EQ(readFile(QDir(builtIn.folder()).filePath(page)),
                  readFile(QDir(WrittenManual).filePath(page)))
            << page.toStdString();
    }
    const auto onDisk = Manual::Load(WrittenManual);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->title(), builtIn.title());
    ASSERT_EQ(onDisk->topics().size(), builtIn.topics().size());
    // The sizes were asserted equal just above, so one index is valid for both lists.
    for (std::size_t i = 0; i < builtIn.topics().size(); ++i) {
        EXPECT_EQ(onDisk->topics()[i].title, builtIn.topics()[i].title);
    }
    EXPECT_EQ(onDisk->index().size(), builtIn.index().size());
    EXPECT_EQ(onDisk->contentsUrl(),
              QUrl::fromLocalFile(WrittenManual + QStringLiteral("/contents.html")));
    // Having a folder is not enough: Load gives no manual where the contents page is missing.
    EXPECT_FALSE(Manual::Load(SourceDir + QStringLiteral("/data")).has_value())
        << "no contents page there";
}

TEST(HelpManual, AnInstalledCopyComesBeforeTheBuiltInOne) {
    // Only the shape of this path is checked, as nothing need be installed on the machine that
    // runs the test. The choice between the copies is tried with a temporary folder instead.
    const QString installedHere = help::InstalledManualFolder();
    EXPECT_TRUE(QDir::isAbsolutePath(installedHere));
    EXPECT_TRUE(installedHere.endsWith(QStringLiteral("/kadrino/help")))
        << installedHere.toStdString();

    QTemporaryDir installed;
    ASSERT_TRUE(installed.isValid());
    // The folder exists but holds no pages, so the built-in copy is still chosen.
    EXPECT_EQ(help::ManualFolderFor(QStringLiteral("KDR.HLP"), installed.path()),
              QStringLiteral(":/kadrino/help"))
        << "an empty folder holds no manual";
    for (const QString& page :
         QDir(WrittenManual).entryList({QStringLiteral("*.html")}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(QDir(WrittenManual).filePath(page), installed.filePath(page)));
    }
    // The same folder wins once the pages are in it, also when the help file is named with a DOS
    // path.
    EXPECT_EQ(help::ManualFolderFor(QStringLiteral("C:\\KDR.hlp"), installed.path()),
              installed.path());
    // The name of the help file is still checked first: an installed manual does not answer for
    // another program's file.
    EXPECT_EQ(help::ManualFolderFor(QStringLiteral("OTHER.HLP"), installed.path()), std::nullopt);
    const auto manual = Manual::Load(installed.path());
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->topics().size(), builtInManual().topics().size());
}

// The index is how a user finds a command by name: each of the program's commands, panels and
// files has a keyword.
TEST(HelpManual, IndexNamesEveryCommandOfTheProgram) {
    const char* const commands[] = {"Start",
                                    "Grab",
                                    "Done",
                                    "Counter",
                                    "Position bar",
                                    "Play",
                                    "Play All",
                                    "Step back",
                                    "Step forward",
                                    "Seek to start",
                                    "Seek to end",
                                    "Loop",
                                    "Loop delay",
                                    "Live",
                                    "In marker",
                                    "Out marker",
                                    "# marker",
                                    "Mark as In Point",
                                    "Trailing",
                                    "Set Trail Distance",
                                    "Onion skin",
                                    "Blend slider",
                                    "Capture Options",
                                    "Video Format",
                                    "Compression",
                                    "Source",
                                    "Display",
                                    "Capture Palette",
                                    "Load Palette",
                                    "Save Palette",
                                    "Preferences",
                                    "Load Preferences",
                                    "Save Preferences",
                                    "Startup profile",
                                    "Reconnect",
                                    "Ctrl+R",
                                    "Video Window Size",
                                    "Window Size dialog",
                                    "Contents",
                                    "Hot keys",
                                    "Scratch drive",
                                    "Working files",
                                    "Unfinished movies",
                                    "Save File As",
                                    "corvane.ini",
                                    "Cameras",
                                    "Test scene",
                                    "Video window",
                                    "Main window",
                                    "Log window"};
    const Manual manual = builtInManual();
    for (const char* command : commands) {
        const bool found =
            std::any_of(manual.index().begin(), manual.index().end(), [&](const auto& e) {
                // The whole keyword has to match, apart from letter case. "Play All" therefore
                // does not count for "Play", although the filter in the window would show both.
                return e.keyword.compare(QString::fromUtf8(command), Qt::CaseInsensitive) == 0;
            });
        EXPECT_TRUE(found) << command;
    }
}

TEST(HelpManual, ReadsTitlesKeywordsAndLinksFromAPage) {
    // The page is made awkward on purpose: entities in the title and in a keyword, content placed
    // before name in the meta tag, an empty keyword between two commas, and links that are local,
    // repeated or external.
    const QString html = QStringLiteral(
        "<html><head><title>Markers &amp; trailing</title>"
        "<meta charset=\"utf-8\">"
        "<meta content=\"Grab#take, # marker, Mark as # Point#marking, Odd#not an anchor, , Tom "
        "&amp; Jerry\" "
        "name=\"Keywords\"></head><body>"
        "<a href=\"a.html\">A</a> <a href=\"#local\">here</a> <a name=\"x\" href=\"b.html#y\">B</a>"
        "<a href=\"a.html#z\">A again</a> <a "
        "href=\"https://example.org/c.html\">out</a></body></html>");
    EXPECT_EQ(help::PageTitle(html), QStringLiteral("Markers & trailing"));
    const auto keywords = help::PageKeywords(QStringLiteral("p.html"), html);
    struct Expected {
        const char* keyword;
        const char* anchor;
    };
    // The last # splits off an anchor when a plain word follows it: "Grab#take" gives "take", and
    // "Mark as # Point#marking" keeps its first # in the keyword. Where blanks follow, as in "#
    // marker" and "Odd#not an anchor", the text stays whole. The empty entry is dropped.
    const Expected expected[] = {{"Grab", "take"},
                                 {"# marker", ""},
                                 {"Mark as # Point", "marking"},
                                 {"Odd#not an anchor", ""},
                                 {"Tom & Jerry", ""}};
    ASSERT_EQ(keywords.size(), std::size(expected));
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        EXPECT_EQ(keywords[i].keyword, QString::fromUtf8(expected[i].keyword));
        EXPECT_EQ(keywords[i].anchor, QString::fromUtf8(expected[i].anchor));
        EXPECT_EQ(keywords[i].page, QStringLiteral("p.html"));
    }
    // Each page is listed once, in order of first appearance and without its fragment. The second
    // link to a.html, the local link and the web link add nothing.
    EXPECT_EQ(help::LinkedPages(html),
              (QStringList{QStringLiteral("a.html"), QStringLiteral("b.html")}));
}

TEST(HelpIcon, ComesAtEverySizeItIsDrawnAt) {
    const QIcon icon = help::ApplicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // These are the sizes the icon holds itself; others are fitted from them.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
    const QImage image = icon.pixmap(QSize(48, 48)).toImage();
    ASSERT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners are transparent";
    EXPECT_EQ(image.pixelColor(24, 24).alpha(), 255);
    // Between the sizes drawn and beyond them, the nearest larger one (else the largest) fitted.
    for (int side : {24, 300}) {
        // A stock QIcon built from pixmaps may return less than the size asked for, so an exact
        // 300 shows that the icon scales its largest drawing up. 24 lies between 16 and 32 and
        // tries the way down.
        const QImage fitted = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(fitted.size(), QSize(side, side)) << side;
        EXPECT_EQ(fitted.pixelColor(0, 0).alpha(), 0) << side;
        EXPECT_EQ(fitted.pixelColor(side / 2, side / 2).alpha(), 255) << side;
    }
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
    const QString entry = SourceDir + QStringLiteral("/data/kadrino.desktop");
    // Whole lines are compared, so "Exec=kadrino" with arguments after it would not pass.
    const QStringList lines = readFile(entry).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=kadrino")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=kadrino")));
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The skip comes after the two checks above, which therefore run on machines without the tool
    // as well.
    if (validator.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    }
    const auto result = testsupport::runTool(validator, {entry});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("error:"))) << result.out.toStdString();
}

} // namespace

TEST_F(HelpTest, TheHelpWindowOpensWhollyOnTheScreen) {
    HelpWindow* window = open("KDR.HLP");
    ASSERT_NE(window, nullptr);
    // The available geometry leaves out panels and docks, and the frame geometry includes the
    // title bar and borders. A window whose client area fits but whose frame reaches past the edge
    // therefore fails.
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
        << screen.width() << "x" << screen.height();
}
