#pragma once
// Open and save dialogs. By default a real QFileDialog; a test installs a service that answers.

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
    QString fileName{}; // the name offered first; none when empty
};

// An open dialog whose path and file must exist.
struct OpenDialogOptions {
    QString title;
    QString filter;     // as for the save dialog
    QString defaultExt; // added to a name typed without one
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> save(const SaveDialogOptions& options) = 0;
    virtual std::optional<QString> open(const OpenDialogOptions&) { return std::nullopt; }
};

std::optional<QString> ExecuteSaveDialog(const SaveDialogOptions& options);
std::optional<QString> ExecuteOpenDialog(const OpenDialogOptions& options);

// Test seam: installs a service for the lifetime of this object, so that a test answers the
// dialogs; the previous one comes back after.
class ScopedFileDialogService {
public:
    explicit ScopedFileDialogService(FileDialogService* service);
    ~ScopedFileDialogService();
    ScopedFileDialogService(const ScopedFileDialogService&) = delete;
    ScopedFileDialogService& operator=(const ScopedFileDialogService&) = delete;

private:
    FileDialogService* previous_;
};

// Test seam: the service tests install. Answers from one queue for both kinds (cancel when it
// runs dry) and keeps the options it was shown.
class FileDialogRecorder : public FileDialogService {
public:
    std::optional<QString> save(const SaveDialogOptions& options) override;
    std::optional<QString> open(const OpenDialogOptions& options) override;
    void queueAnswer(std::optional<QString> answer) { answers_.push_back(std::move(answer)); }
    const std::vector<SaveDialogOptions>& shown() const { return shown_; }
    const std::vector<OpenDialogOptions>& opened() const { return opened_; }

private:
    std::optional<QString> nextAnswer();

    std::deque<std::optional<QString>> answers_;
    std::vector<SaveDialogOptions> shown_;
    std::vector<OpenDialogOptions> opened_;
};

} // namespace vcl
