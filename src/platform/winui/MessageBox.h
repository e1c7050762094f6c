#pragma once
// Message boxes. By default a real QMessageBox is shown; a test installs a service that
// answers instead and keeps what was shown.

#include "platform/win/Types.h"

#include <QString>

#include <deque>
#include <vector>

namespace win {

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
    QString text;
    QString caption;
    UINT type = MB_OK;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual int answer(const MessageBoxRequest& request) = 0;
};

// Shows the box (modal) and returns the button pressed.
int MessageBox(const QString& text, const QString& caption, UINT type);
// A simple box with an OK button, captioned with the application's title.
void ShowMessage(const QString& text);

// Test seam: installs a service for the lifetime of this object, so that a test answers the
// boxes; the previous one comes back after.
class ScopedMessageBoxService {
public:
    explicit ScopedMessageBoxService(MessageBoxService* service);
    ~ScopedMessageBoxService();
    ScopedMessageBoxService(const ScopedMessageBoxService&) = delete;
    ScopedMessageBoxService& operator=(const ScopedMessageBoxService&) = delete;

private:
    MessageBoxService* previous_;
};

// Test seam: the service tests install. Answers from a queue (OK, or the first button, when it
// runs dry) and records every box.
class MessageBoxRecorder : public MessageBoxService {
public:
    int answer(const MessageBoxRequest& request) override;
    void queueAnswer(int button) { answers_.push_back(button); }
    const std::vector<MessageBoxRequest>& shown() const { return shown_; }
    std::vector<QString> texts() const;
    void clear() { shown_.clear(); }

private:
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> shown_;
};

} // namespace win
