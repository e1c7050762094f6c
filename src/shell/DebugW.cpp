#include "shell/DebugW.h"

#include "take/MessageLog.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>

namespace shell {

namespace {

constexpr int DesignClientWidth = 480;
constexpr int DesignClientHeight = 320;

// Qt hands a hidden widget its new size only when it is shown. The memo wraps at its size while
// hidden too, since lines keep collecting in a closed log window.
void deliverPendingResize(QWidget* widget) {
    if (!widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        return;
    }
    widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent event(widget->size(), QSize());
    QCoreApplication::sendEvent(widget, &event);
}

void makeWhite(QPlainTextEdit* memo) {
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    memo->setPalette(palette);
}

} // namespace

TZozuRazuvaDebugForm::TZozuRazuvaDebugForm(bool& debugView, QWidget* parent)
    : QWidget(parent, Qt::Window), DebugMemo(new QPlainTextEdit(this)), debugView_(debugView) {
    setWindowTitle(QStringLiteral("Zozu Razuva Debug Log"));
    DebugMemo->setReadOnly(true);
    DebugMemo->setUndoRedoEnabled(false);
    DebugMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DebugMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DebugMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // An edit control breaks a word too long for the line rather than letting it run out of view.
    DebugMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    makeWhite(DebugMemo);
    connect(DebugMemo, &QPlainTextEdit::textChanged, this, &TZozuRazuvaDebugForm::DebugMemoChange);
    resize(DesignClientWidth, DesignClientHeight);
}

void TZozuRazuvaDebugForm::Attach(take::MessageLog& log) {
    log.setSink([form = QPointer<TZozuRazuvaDebugForm>(this)](const QString& line) {
        if (form) {
            form->AddLine(line);
        }
    });
}

void TZozuRazuvaDebugForm::AddLine(const QString& text) {
    DebugMemo->moveCursor(QTextCursor::End);
    DebugMemo->insertPlainText(text + QLatin1Char('\n'));
}

void TZozuRazuvaDebugForm::ShowIfDebugView() {
    if (!debugView_) {
        return;
    }
    show();
    raise();
}

QStringList TZozuRazuvaDebugForm::Lines() const {
    QStringList lines = DebugMemo->toPlainText().split(QLatin1Char('\n'));
    lines.removeLast(); // the break that ends the last line
    return lines;
}

int TZozuRazuvaDebugForm::DisplayLineCount() {
    layOutWhileHidden();
    QTextDocument* document = DebugMemo->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block); // lays out a block not laid out yet
        count += block.layout()->lineCount();
    }
    // The line after the last break is empty and not a line of the log.
    if (document->lastBlock().length() == 1) {
        --count;
    }
    return count;
}

void TZozuRazuvaDebugForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TZozuRazuvaDebugForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TZozuRazuvaDebugForm::FormResize() { DebugMemo->setGeometry(0, 0, width(), height()); }

void TZozuRazuvaDebugForm::FormClose() { debugView_ = false; }

void TZozuRazuvaDebugForm::DebugMemoChange() {
    if (DisplayLineCount() > MaxDisplayLines) {
        DebugMemo->clear();
    }
}

void TZozuRazuvaDebugForm::layOutWhileHidden() {
    if (isVisible()) {
        return;
    }
    ensurePolished();
    deliverPendingResize(this);
    deliverPendingResize(DebugMemo);
    deliverPendingResize(DebugMemo->viewport()); // the memo wraps at its viewport's width
}

} // namespace shell
