/*
 * Sends each request for a message box to the installed service or, when there is none, to a real
 * modal QMessageBox. The type value holds two fields: the low four bits choose the buttons and the
 * next four the icon. Scoped services form a chain through the pointer each one saves, so they
 * have to be destroyed in the reverse order of their creation.
 */
#include "platform/winui/MessageBox.h"

#include "platform/winui/DialogFrame.h"

#include <QApplication>
#include <QMessageBox>

namespace win {
namespace {

// Returns a reference so that the scoped object can replace the pointer. Null means real boxes;
// the service is not owned here.
MessageBoxService*& currentService() {
    static MessageBoxService* service = nullptr;
    return service;
}

QMessageBox::Icon iconFor(UINT type) {
    // The icon is a number within the field, not a set of flags: 0x30 is a warning although it
    // contains the bits of 0x10 and 0x20. A type of 0x34 gives the warning icon here and Yes and
    // No in buttonsFor.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons buttonsFor(UINT type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

int idFor(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

int firstButton(UINT type) {
    return (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
}

int showRealBox(const MessageBoxRequest& request) {
    QMessageBox box(iconFor(request.type), request.caption, request.text, buttonsFor(request.type),
                    QApplication::activeWindow());
    // Has to come before exec, because the frame sizes and centres the box when its show event
    // arrives.
    SetDialogFrame(&box);
    return idFor(box.exec());
}

} // namespace

int MessageBox(const QString& text, const QString& caption, UINT type) {
    const MessageBoxRequest request{text, caption, type};
    if (MessageBoxService* service = currentService()) {
        return service->answer(request);
    }
    return showRealBox(request);
}

void ShowMessage(const QString& text) { MessageBox(text, QApplication::applicationName(), MB_OK); }

// Passing null brings real boxes back for the lifetime of this object.
ScopedMessageBoxService::ScopedMessageBoxService(MessageBoxService* service)
    : previous_(currentService()) {
    currentService() = service;
}

ScopedMessageBoxService::~ScopedMessageBoxService() { currentService() = previous_; }

int MessageBoxRecorder::answer(const MessageBoxRequest& request) {
    // Recorded before the answer is chosen, so a box is kept even when the queue is empty. A
    // queued answer is returned without comparing it with the buttons of the request.
    shown_.push_back(request);
    if (answers_.empty()) {
        return firstButton(request.type);
    }
    const int button = answers_.front();
    answers_.pop_front();
    return button;
}

std::vector<QString> MessageBoxRecorder::texts() const {
    std::vector<QString> out;
    for (const auto& r : shown_) {
        out.push_back(r.text);
    }
    return out;
}

} // namespace win
