#pragma once
// Save dialogs. By default a real QFileDialog; a test installs a service that answers.

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace vcl {

struct SaveDialogOptions {
    QString title;
    QString filter;     // "description|pattern", as "avi|*.avi"
    QString defaultExt; // added to a name typed without one
    bool overwritePrompt = false;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> save(const SaveDialogOptions& options) = 0;
};

std::optional<QString> ExecuteSaveDialog(const SaveDialogOptions& options);

class ScopedFileDialogService {
public:
    explicit ScopedFileDialogService(FileDialogService* service);
    ~ScopedFileDialogService();
    ScopedFileDialogService(const ScopedFileDialogService&) = delete;
    ScopedFileDialogService& operator=(const ScopedFileDialogService&) = delete;

private:
    FileDialogService* previous_;
};

// Answers from a queue (cancel when it runs dry) and keeps the options it was shown.
class FileDialogRecorder : public FileDialogService {
public:
    std::optional<QString> save(const SaveDialogOptions& options) override;
    void queueAnswer(std::optional<QString> answer) { answers_.push_back(std::move(answer)); }
    const std::vector<SaveDialogOptions>& shown() const { return shown_; }

private:
    std::deque<std::optional<QString>> answers_;
    std::vector<SaveDialogOptions> shown_;
};

} // namespace vcl
