/*
 * Runs command strings against the open video devices. A string is parsed, its alias looked up in
 * one shared registry, and the command handed to that device; open adds an entry and close removes
 * it. The answer is copied into the caller's buffer only on success.
 */
#include "platform/mci/Mci.h"

#include "platform/mci/AviVideoDevice.h"
#include "platform/mci/Command.h"
#include "platform/mci/MciErrors.h"
#include "platform/winui/Window.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace mci {

namespace {

// The open devices by alias (compared without regard to case), at most one per alias.
struct Registry {
    std::map<QString, std::unique_ptr<AviVideoDevice>> devices;
    // Advances only after a successful open, so a failed one uses up no id.
    DWORD nextId = 1;
    CommandTrace trace;
    bool cleanupArmed = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Devices own widgets and timers, so they go with the application, not at static destruction.
void closeAllDevices() {
    registry().devices.clear();
    // Lets the next open register this routine again, for an application created later.
    registry().cleanupArmed = false;
}

QString keyOf(const QString& alias) { return alias.toLower(); }

bool openableType(const QString& file) {
    return file.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive);
}

MCIERROR openDevice(const Command& command, QString& reply, HWND notify) {
    Registry& r = registry();
    const QString key = keyOf(command.alias);
    // Checked before the file is touched; the device already holding the alias is left as it is.
    if (r.devices.count(key)) {
        return MCIERR_ALIAS_IN_USE;
    }
    if (!openableType(command.open.file)) {
        return MCIERR_UNSUPPORTED;
    }
    std::unique_ptr<AviVideoDevice> device;
    const DWORD id = r.nextId;
    if (const MCIERROR e = AviVideoDevice::open(command.open, id, device)) {
        return e;
    }
    ++r.nextId;
    r.devices.emplace(key, std::move(device));
    if (!r.cleanupArmed) {
        qAddPostRoutine(&closeAllDevices);
        r.cleanupArmed = true;
    }
    reply = QString::number(id);
    // Posted here because the device's execute() does not handle Open.
    if (command.completion == Completion::Notify) {
        win::PostMessage(notify, win::MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, id);
    }
    return 0;
}

MCIERROR carryOut(const Command& command, QString& reply, HWND notify) {
    if (command.verb == Verb::Open) {
        return openDevice(command, reply, notify);
    }
    auto& devices = registry().devices;
    const auto it = devices.find(keyOf(command.alias));
    if (it == devices.end()) {
        return MCIERR_UNKNOWN_DEVICE;
    }
    if (command.verb != Verb::Close) {
        // Nothing may use the iterator after this call: a play with wait runs an event loop,
        // during which the device can be closed and its entry erased.
        return it->second->execute(command, reply, notify);
    }
    // Taken out first: the device's last notices must not find it still registered.
    std::unique_ptr<AviVideoDevice> device = std::move(it->second);
    devices.erase(it);
    const MCIERROR e = device->execute(command, reply, notify);
    // Destroyed before returning, so the picture window is gone by the time the caller has its
    // answer.
    device.reset();
    return e;
}

void writeReply(const QString& text, char* reply, UINT replySize) {
    if (!reply || replySize == 0) {
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    // One byte is kept for the terminator: with a size of 4, "stopped" is cut to "sto".
    const std::size_t n = std::min<std::size_t>(bytes.size(), replySize - 1);
    std::memcpy(reply, bytes.constData(), n);
    reply[n] = '\0';
}

} // namespace

MCIERROR mciSendStringA(const char* command, char* reply, UINT replySize, HWND notify) {
    // A null command reads as empty text, which parseCommand refuses as having too few words.
    const QString text = QString::fromLocal8Bit(command ? command : "");
    // Called before parsing, so the trace also sees commands that are refused.
    if (registry().trace) {
        registry().trace(text);
    }
    // Emptied up front, so that after an error the buffer holds an empty string and not an earlier
    // reply.
    writeReply(QString(), reply, replySize);
    Command parsed;
    if (const MCIERROR e = parseCommand(text, parsed)) {
        return e;
    }
    QString answer;
    const MCIERROR e = carryOut(parsed, answer, notify);
    if (e == 0) {
        writeReply(answer, reply, replySize);
    }
    return e;
}

void SetCommandTrace(CommandTrace trace) { registry().trace = std::move(trace); }

} // namespace mci
