#pragma once
// A manual: a folder of HTML pages that opens with its contents page. The contents page links
// the topics in their order; every page names its index keywords in a meta element,
//     <meta name="keywords" content="Grab#take, Done#take, counters">
// where a keyword may end in #anchor to lead to a place inside the page.

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace help {

inline constexpr char ContentsPage[] = "contents.html";

struct Topic {
    QString page;  // file name inside the manual's folder
    QString title; // the page's title
};

struct IndexEntry {
    QString keyword;
    QString page;
    QString anchor; // empty: the top of the page
};

class Manual {
public:
    // Reads the manual in a folder, a resource folder (":/...") or one on disk; nothing when
    // the folder holds no contents page.
    static std::optional<Manual> Load(const QString& folder);

    const QString& folder() const { return folder_; }
    const QString& title() const { return title_; }
    const std::vector<Topic>& topics() const { return topics_; }
    // Sorted by keyword regardless of case, then in the order of the topics.
    const std::vector<IndexEntry>& index() const { return index_; }

    QUrl url(const QString& page, const QString& anchor = {}) const;
    QUrl contentsUrl() const { return url(QString::fromLatin1(ContentsPage)); }
    QUrl url(const IndexEntry& entry) const { return url(entry.page, entry.anchor); }
    QString titleOf(const QString& page) const;

private:
    explicit Manual(QString folder) : folder_(std::move(folder)) {}
    void addKeywords(const QString& page, const QString& html);

    QString folder_;
    QString title_;
    std::vector<Topic> topics_;
    std::vector<IndexEntry> index_;
};

// What the HTML of one page says about itself.
QString PageTitle(const QString& html);
std::vector<IndexEntry> PageKeywords(const QString& page, const QString& html);
// The pages a page links to, in order, each once; links to other sites and anchors alone are
// left out.
QStringList LinkedPages(const QString& html);

// The folder of the manual that a help file name stands for, or nothing when there is none.
// Only the file's name counts, in any case: "C:\KDR.hlp" and "KDR.HLP" are the same manual.
// A copy in the installed folder comes first, then the one built into the program.
std::optional<QString> ManualFolderFor(const QString& helpFile);
std::optional<QString> ManualFolderFor(const QString& helpFile, const QString& installedFolder);
// Where an installed program's manual lies: share/kadrino/help beside the program's bin folder.
QString InstalledManualFolder();

} // namespace help
