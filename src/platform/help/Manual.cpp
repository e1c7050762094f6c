/*
 * Reads a folder of HTML pages into a title, an ordered list of topics and a sorted keyword index,
 * picking out the few tags it needs with regular expressions. Manual::Load starts from the
 * contents page, follows its links in order and gathers the title and keywords of the pages it can
 * read. The url methods turn the stored page names and anchors back into addresses a browser can
 * open. ManualFolderFor comes before all this: it turns a help file's name into the folder to give
 * to Load.
 */
#include "platform/help/Manual.h"

#include "platform/help/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <algorithm>

namespace help {
namespace {

// Tags may be in either case, and a title may run over several lines.
constexpr auto Options =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

const QString BuiltInFolder = QStringLiteral(":/kadrino/help");

// Parsing as HTML decodes entities and drops tags, and simplified() folds line breaks and runs of
// blanks: "Grab &amp;  Drop" becomes "Grab & Drop".
QString plainText(const QString& html) {
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

// Nothing means the page could not be opened; an empty page gives an empty string and still counts
// as a page.
std::optional<QString> readPage(const QString& folder, const QString& page) {
    QFile file(QDir(folder).filePath(page));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// The attributes of one tag, names in lower case.
std::vector<std::pair<QString, QString>> attributes(const QString& tag) {
    // Values must stand in double quotes; others are not matched.
    static const QRegularExpression attribute(QStringLiteral(R"re((\w+)\s*=\s*"([^"]*)")re"));
    std::vector<std::pair<QString, QString>> out;
    for (const auto& m : attribute.globalMatch(tag)) {
        out.emplace_back(m.captured(1).toLower(), m.captured(2));
    }
    return out;
}

// The name must be given in lower case, as attributes() lowers the keys. The first match wins, and
// a missing attribute gives an empty string.
QString attribute(const QString& tag, const QString& name) {
    for (const auto& [key, value] : attributes(tag)) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// "Grab#take" is the keyword Grab at the anchor take; "# marker" has no anchor.
IndexEntry keywordEntry(const QString& page, const QString& text) {
    static const QRegularExpression anchorName(QStringLiteral(R"(^[A-Za-z][\w-]*$)"));
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    // For "Grab#take" the hash is at 4, giving "Grab" and "take". In "C# 5" the text after the
    // hash begins with a blank, which the pattern refuses, so the whole stays the keyword.
    if (hash > 0 && anchorName.match(text.mid(hash + 1)).hasMatch()) {
        return {text.left(hash).trimmed(), page, text.mid(hash + 1)};
    }
    return {text.trimmed(), page, {}};
}

// To QDir an empty name is the current directory, so it is refused first.
bool holdsContentsPage(const QString& folder) {
    return !folder.isEmpty() &&
           QFileInfo(QDir(folder).filePath(QString::fromLatin1(ContentsPage))).isFile();
}

} // namespace

QString PageTitle(const QString& html) {
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"), Options);
    return plainText(title.match(html).captured(1));
}

std::vector<IndexEntry> PageKeywords(const QString& page, const QString& html) {
    static const QRegularExpression meta(QStringLiteral(R"(<meta\b[^>]*>)"), Options);
    std::vector<IndexEntry> out;
    for (const auto& m : meta.globalMatch(html)) {
        if (attribute(m.captured(0), QStringLiteral("name"))
                .compare(QStringLiteral("keywords"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Entities are decoded before the split at the commas, so a keyword may hold them.
        const QString content = plainText(attribute(m.captured(0), QStringLiteral("content")));
        for (const QString& text : content.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            IndexEntry entry = keywordEntry(page, text);
            // A part can be empty after trimming though the split kept it: the blank in "a, ,b",
            // or " #take", which has an anchor but no word.
            if (!entry.keyword.isEmpty()) {
                out.push_back(std::move(entry));
            }
        }
    }
    return out;
}

QStringList LinkedPages(const QString& html) {
    static const QRegularExpression anchorTag(QStringLiteral(R"(<a\b[^>]*>)"), Options);
    QStringList pages;
    for (const auto& m : anchorTag.globalMatch(html)) {
        const QString href = attribute(m.captured(0), QStringLiteral("href"));
        // "grab.html#take" gives "grab.html" and "#take" gives nothing. A colon marks an address
        // with a scheme, such as a web or mail link.
        const QString page = href.section(QLatin1Char('#'), 0, 0);
        if (!page.isEmpty() && !page.contains(QLatin1Char(':')) && !pages.contains(page)) {
            pages << page;
        }
    }
    return pages;
}

std::optional<Manual> Manual::Load(const QString& folder) {
    const QString contents = QString::fromLatin1(ContentsPage);
    const auto contentsHtml = readPage(folder, contents);
    if (!contentsHtml) {
        return std::nullopt;
    }
    Manual manual(folder);
    manual.title_ = PageTitle(*contentsHtml);
    manual.addKeywords(contents, *contentsHtml);
    for (const QString& page : LinkedPages(*contentsHtml)) {
        // The contents page may link to itself; its keywords are already in, and a second pass
        // would double them.
        if (page == contents) {
            continue;
        }
        // A linked page that cannot be read is left out, and the rest of the manual still loads.
        if (const auto html = readPage(folder, page)) {
            manual.topics_.push_back({page, PageTitle(*html)});
            manual.addKeywords(page, *html);
        }
    }
    // The sort must be stable: equal keywords stay in the order their pages were read, the
    // contents page first.
    std::stable_sort(manual.index_.begin(), manual.index_.end(),
                     [](const IndexEntry& a, const IndexEntry& b) {
                         return a.keyword.compare(b.keyword, Qt::CaseInsensitive) < 0;
                     });
    return manual;
}

void Manual::addKeywords(const QString& page, const QString& html) {
    for (IndexEntry& entry : PageKeywords(page, html)) {
        index_.push_back(std::move(entry));
    }
}

QUrl Manual::url(const QString& page, const QString& anchor) const {
    // A resource folder begins with a colon, so ":/kadrino/help" becomes "qrc:/kadrino/help/" and
    // the page; other folders become file URLs.
    QUrl url = folder_.startsWith(QLatin1Char(':'))
                   ? QUrl(QStringLiteral("qrc") + folder_ + QLatin1Char('/') + page)
                   : QUrl::fromLocalFile(QDir(folder_).filePath(page));
    if (!anchor.isEmpty()) {
        url.setFragment(anchor);
    }
    return url;
}

QString Manual::titleOf(const QString& page) const {
    // The contents page is not held in topics_, so its title comes from title_. An unknown page
    // gives an empty title.
    if (page == QLatin1String(ContentsPage)) {
        return title_;
    }
    const auto topic = std::find_if(topics_.begin(), topics_.end(),
                                    [&](const Topic& t) { return t.page == page; });
    return topic == topics_.end() ? QString() : topic->title;
}

QString InstalledManualFolder() {
    // Needs the application object to exist, since the path starts from the program's own folder.
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(KADRINO_HELP_FROM_BINDIR)));
}

std::optional<QString> ManualFolderFor(const QString& helpFile) {
    return ManualFolderFor(helpFile, InstalledManualFolder());
}

std::optional<QString> ManualFolderFor(const QString& helpFile, const QString& installedFolder) {
    // Either separator counts on any platform. In "C:\KDR.hlp" the last one is at 2, so the name
    // starts at 3; with none the result is -1 and the whole text is the name.
    const qsizetype slash =
        std::max(helpFile.lastIndexOf(QLatin1Char('\\')), helpFile.lastIndexOf(QLatin1Char('/')));
    if (helpFile.mid(slash + 1).compare(QStringLiteral("KDR.HLP"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    if (holdsContentsPage(installedFolder)) {
        return installedFolder;
    }
    EnsureResources();
    // Returned without looking for its contents page; Load gives nothing if that page cannot be
    // opened.
    return BuiltInFolder;
}

} // namespace help
