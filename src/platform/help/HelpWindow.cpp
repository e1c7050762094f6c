/*
 * Shows one loaded manual in a window: a browser beside two lists built from the manual's topics
 * and index. List items carry the URL they lead to, so a choice in either list ends in showPage,
 * which sets the browser's source. The browser then reports its new source and markTopicOf selects
 * the matching topic, so links inside pages and the Back and Forward buttons keep the Contents
 * list in step too. Typing above the index hides and shows rows of the filled list and does not
 * rebuild it.
 */
#include "platform/help/HelpWindow.h"

#include "platform/vcl/MenuShortcuts.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <map>

namespace help {
namespace {

// Contents and index items both hold their URL; index items also hold the bare keyword, because
// their visible text may have a page title added.
constexpr int UrlRole = Qt::UserRole;
constexpr int KeywordRole = Qt::UserRole + 1;

// The item is made without an owner; the list it is added to takes it over.
QListWidgetItem* makeItem(const QString& text, const QUrl& url) {
    auto* item = new QListWidgetItem(text);
    item->setData(UrlRole, url);
    return item;
}

} // namespace

HelpWindow::HelpWindow(Manual manual, QWidget* parent)
    : QWidget(parent, Qt::Window), manual_(std::move(manual)), browser_(new QTextBrowser),
      finder_(new QTabWidget), contents_(new QListWidget), index_(new QListWidget),
      filter_(new QLineEdit) {
    setObjectName(QStringLiteral("HelpWindow"));
    // A viewer of its own: the program's hot keys do not reach into it.
    vcl::KeepKeysFromMainMenu(this);
    // Read from the member, since the parameter has been moved from by now.
    setWindowTitle(manual_.title());
    // An open help window never keeps the program running once its main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Links to other sites open in the desktop's own browser, not in this window.
    browser_->setOpenExternalLinks(true);
    finder_->addTab(contents_, tr("&Contents"));
    finder_->addTab(makeIndexPage(), tr("&Index"));
    auto* splitter = new QSplitter;
    splitter->addWidget(finder_);
    splitter->addWidget(browser_);
    // Extra width goes to the browser, item 1; the starting widths 230 and 590 add up to the 820
    // that resize asks for below.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 590});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeToolBar());
    layout->addWidget(splitter);
    fillContents();
    fillIndex();
    // These signals come from the user's clicks and keys, not from setCurrentRow, so markTopicOf
    // can move the current row without opening a page again.
    connect(contents_, &QListWidget::itemActivated, this, &HelpWindow::openItem);
    connect(contents_, &QListWidget::itemClicked, this, &HelpWindow::openItem);
    connect(index_, &QListWidget::itemActivated, this, &HelpWindow::openItem);
    connect(filter_, &QLineEdit::textChanged, this, &HelpWindow::filterIndex);
    connect(filter_, &QLineEdit::returnPressed, this, &HelpWindow::openChosenIndexEntry);
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::markTopicOf);
    resize(820, 600);
}

QWidget* HelpWindow::makeIndexPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(tr("&Type the first letters of the word you look for:"));
    label->setWordWrap(true);
    // The label's mnemonic, Alt+T, puts the cursor in the filter.
    label->setBuddy(filter_);
    filter_->setClearButtonEnabled(true);
    layout->addWidget(label);
    layout->addWidget(filter_);
    layout->addWidget(index_);
    return page;
}

QToolBar* HelpWindow::makeToolBar() {
    auto* bar = new QToolBar;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    back_ = bar->addAction(tr("&Back"), browser_, &QTextBrowser::backward);
    back_->setShortcut(QKeySequence::Back);
    forward_ = bar->addAction(tr("&Forward"), browser_, &QTextBrowser::forward);
    forward_->setShortcut(QKeySequence::Forward);
    bar->addAction(tr("C&ontents"), this, [this] { showContents(true); });
    // There is no history yet; from here on the browser's two signals switch the buttons.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    return bar;
}

void HelpWindow::fillContents() {
    for (const Topic& topic : manual_.topics()) {
        contents_->addItem(makeItem(topic.title, manual_.url(topic.page)));
    }
}

// A keyword found on several pages is told apart by the page's title.
void HelpWindow::fillIndex() {
    // Counts first, because the first of several equal keywords needs its title as well. Case is
    // folded, so "Grab" and "grab" count as 2 uses of one word.
    std::map<QString, int> uses;
    for (const IndexEntry& entry : manual_.index()) {
        ++uses[entry.keyword.toCaseFolded()];
    }
    for (const IndexEntry& entry : manual_.index()) {
        QString text = entry.keyword;
        if (uses[entry.keyword.toCaseFolded()] > 1) {
            text += QStringLiteral(" \u2014 ") + manual_.titleOf(entry.page);
        }
        QListWidgetItem* item = makeItem(text, manual_.url(entry));
        item->setData(KeywordRole, entry.keyword);
        index_->addItem(item);
    }
}

// Keeps the keywords that hold the text and chooses the first that begins with it.
void HelpWindow::filterIndex(const QString& text) {
    // Blank text matches everything, so all rows come back and the first is chosen. With "ra"
    // typed, "Grab" and "Range" both stay, but "Range" is chosen because it begins with the text.
    const QString wanted = text.trimmed();
    QListWidgetItem* chosen = nullptr;
    QListWidgetItem* firstShown = nullptr;
    for (int row = 0; row < index_->count(); ++row) {
        QListWidgetItem* item = index_->item(row);
        const QString keyword = item->data(KeywordRole).toString();
        const bool shown = keyword.contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !firstShown) {
            firstShown = item;
        }
        if (shown && !chosen && keyword.startsWith(wanted, Qt::CaseInsensitive)) {
            chosen = item;
        }
    }
    // When nothing matches this passes null, no entry is current, and Enter in the filter opens
    // nothing.
    index_->setCurrentItem(chosen ? chosen : firstShown);
}

void HelpWindow::openItem(QListWidgetItem* item) {
    if (item) {
        showPage(item->data(UrlRole).toUrl());
    }
}

void HelpWindow::openChosenIndexEntry() {
    QListWidgetItem* item = index_->currentItem();
    if (item && !item->isHidden()) {
        openItem(item);
    }
}

void HelpWindow::showContents(bool chooseContentsTab) {
    if (chooseContentsTab) {
        finder_->setCurrentWidget(contents_);
    }
    showPage(manual_.contentsUrl());
}

void HelpWindow::showPage(const QUrl& url) { browser_->setSource(url); }

void HelpWindow::markTopicOf(const QUrl& url) {
    // Pages are compared by file name alone: a URL ending in "help/grab.html#take" gives
    // "grab.html", so any anchor in a page marks its topic.
    const QString page = url.adjusted(QUrl::RemoveFragment).fileName();
    for (int row = 0; row < contents_->count(); ++row) {
        if (contents_->item(row)->data(UrlRole).toUrl().fileName() == page) {
            contents_->setCurrentRow(row);
            return;
        }
    }
    // The contents page is not among the topics, so showing it ends here with no topic selected.
    contents_->clearSelection();
}

} // namespace help
