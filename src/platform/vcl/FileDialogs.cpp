/*
 * Sends an open or save request to the installed service if there is one, and otherwise runs a
 * QFileDialog until the user closes it. Both ways end in a path or in nullopt for a cancel, so
 * callers cannot tell them apart. The installed service is one static pointer, which the scope
 * object swaps and later restores.
 */
#include "platform/vcl/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace vcl {
namespace {

// Returns a reference to the slot, so the scope object can assign through it. Null means the real
// dialogs.
FileDialogService*& currentService() {
    static FileDialogService* service = nullptr;
    return service;
}

// "avi|*.avi|all|*" becomes "avi (*.avi);;all (*)".
QString qtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Steps over whole pairs: "avi|*.avi|all" has three parts, so the loop runs for i = 0 only and
    // the unpaired "all" is dropped. An empty filter splits into one part and gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        entries << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    }
    return entries.join(QStringLiteral(";;"));
}

std::optional<QString> showRealDialog(const SaveDialogOptions& options) {
    QFileDialog dialog(QApplication::activeWindow(), options.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(options.filter));
    dialog.setDefaultSuffix(options.defaultExt);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The option is the negative of the flag: Qt asks before overwriting unless it is set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
    if (!options.fileName.isEmpty()) {
        dialog.selectFile(options.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

std::optional<QString> showRealOpenDialog(const OpenDialogOptions& options) {
    QFileDialog dialog(QApplication::activeWindow(), options.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(qtFilter(options.filter));
    dialog.setDefaultSuffix(options.defaultExt);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

} // namespace

std::optional<QString> ExecuteOpenDialog(const OpenDialogOptions& options) {
    if (FileDialogService* service = currentService()) {
        return service->open(options);
    }
    return showRealOpenDialog(options);
}

std::optional<QString> ExecuteSaveDialog(const SaveDialogOptions& options) {
    if (FileDialogService* service = currentService()) {
        return service->save(options);
    }
    return showRealDialog(options);
}

// The old pointer is saved before the slot is overwritten. The service is not owned and must
// outlive this object, and nested scopes must end in reverse order to restore the right one.
ScopedFileDialogService::ScopedFileDialogService(FileDialogService* service)
    : previous_(currentService()) {
    currentService() = service;
}

ScopedFileDialogService::~ScopedFileDialogService() { currentService() = previous_; }

std::optional<QString> FileDialogRecorder::save(const SaveDialogOptions& options) {
    shown_.push_back(options);
    return nextAnswer();
}

std::optional<QString> FileDialogRecorder::open(const OpenDialogOptions& options) {
    opened_.push_back(options);
    return nextAnswer();
}

std::optional<QString> FileDialogRecorder::nextAnswer() {
    std::optional<QString> answer;
    if (!answers_.empty()) {
        // A queued nullopt is used up like a path and also reads as a cancel.
        answer.swap(answers_.front());
        answers_.pop_front();
    }
    return answer;
}

} // namespace vcl
