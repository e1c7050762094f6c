#pragma once
// The log window, captioned "Zozu Razuva Debug Log": one read-only memo that fills the window and
// holds the lines logged while DebugView is on. It keeps at most 200 lines as shown on screen;
// the change that crosses the limit empties it.

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

namespace take {
class MessageLog;
}

namespace shell {

class TZozuRazuvaDebugForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxDisplayLines = 200;

    // Closing the window clears debugView, which must outlive the window.
    explicit TZozuRazuvaDebugForm(bool& debugView, QWidget* parent = nullptr);

    // Makes this window the place where the log's lines go.
    void Attach(take::MessageLog& log);
    // Adds the text as a new last line of the memo. The DebugView gate is the log's.
    void AddLine(const QString& text);
    // Shown, not modally, only while logging is on: the main window's first showing and first
    // activation.
    void ShowIfDebugView();

    // Test seam: the logged lines the memo holds, for tests that read the log.
    QStringList Lines() const;
    // How many lines the memo's lines take on screen.
    int DisplayLineCount();

    QPlainTextEdit* DebugMemo;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormResize();
    void FormClose();
    void DebugMemoChange();
    void layOutWhileHidden();

    bool& debugView_;
};

} // namespace shell
