#pragma once
// The help window: the manual's pages in a browser, beside a finder with the Contents (the
// topics in order) and the Index (keywords, narrowed by what is typed above them).

#include "platform/help/Manual.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QTextBrowser;
class QToolBar;

namespace help {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(Manual manual, QWidget* parent = nullptr);

    const Manual& manual() const { return manual_; }
    // The contents page in the browser; with the finder's Contents tab chosen when asked.
    void showContents(bool chooseContentsTab);
    void showPage(const QUrl& url);

    // Test seam: the window's parts, for tests that click and type in them.
    QTextBrowser* browser() const { return browser_; }
    QTabWidget* finder() const { return finder_; }
    QListWidget* contentsList() const { return contents_; }
    QListWidget* indexList() const { return index_; }
    QLineEdit* indexFilter() const { return filter_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }

private:
    QWidget* makeIndexPage();
    QToolBar* makeToolBar();
    void fillContents();
    void fillIndex();
    void filterIndex(const QString& text);
    void openItem(QListWidgetItem* item);
    void openChosenIndexEntry();
    void markTopicOf(const QUrl& url);

    Manual manual_;
    QTextBrowser* browser_;
    QTabWidget* finder_;
    QListWidget* contents_;
    QListWidget* index_;
    QLineEdit* filter_;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
};

} // namespace help
