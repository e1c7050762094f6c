/*
 * Drives one video device through command strings and reads the play file's headers, with the
 * shared state in a single module-wide record. DeviceOk works as a latch: OpenDevice sets it, a
 * refused command clears it, and seeks and plays then send nothing until the next OpenDevice.
 * Host, file name and notify window must be set before opening, since the open command is built
 * from them. The header readers take a separate path through the AVI library and leave DeviceOk
 * alone.
 */
#include "playback/PlaybackDevice.h"

#include "platform/avifile/AviFile.h"
#include "platform/mci/Mci.h"
#include "platform/win/UserError.h"
#include "platform/winui/Window.h"

#include <QPointer>
#include <QWidget>

#include <cstring>

namespace playback {
namespace {

constexpr int ReplyBufferSize = 256;

struct ModuleState {
    // Becomes null by itself when the widget is deleted.
    QPointer<QWidget> PlaybackHost;
    QString PlaybackFileName = QStringLiteral("Video.avi");
    win::HWND NotifyWindow = win::NullWindow;
    bool DeviceOk = false;
    // An open went through and no close has since: after a refused command the device may
    // still hold the alias, and the next open would be refused.
    bool AliasHeld = false;
    char Reply[ReplyBufferSize] = {};
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
ModuleState& state() {
    static ModuleState s;
    return s;
}

// Opens the play file, runs the reader on it and releases it; the library is initialised and
// shut down around each read.
template <typename Reader> bool withFile(Reader&& reader) {
    using namespace avifile;
    AVIFileInit();
    PAVIFILE file = nullptr;
    // Kept in a variable because constData points into it during the open call.
    const QByteArray name = state().PlaybackFileName.toLocal8Bit();
    bool ok = false;
    if (AVIFileOpenA(&file, name.constData(), OF_READ, nullptr) == AVIERR_OK) {
        ok = reader(file);
        AVIFileRelease(file);
    }
    AVIFileExit();
    return ok;
}

// The same for the file's first stream, of any type.
template <typename Reader> bool withFirstStream(Reader&& reader) {
    // Nesting sets the order of release: the stream goes first, then the file it came from.
    return withFile([&](avifile::PAVIFILE file) {
        avifile::PAVISTREAM stream = nullptr;
        if (avifile::AVIFileGetStream(file, &stream, 0, 0) != avifile::AVIERR_OK) {
            return false;
        }
        const bool ok = reader(stream);
        avifile::AVIStreamRelease(stream);
        return ok;
    });
}

} // namespace

void SetPlaybackHost(QWidget* host) { state().PlaybackHost = host; }
void SetPlaybackFileName(const QString& name) { state().PlaybackFileName = name; }
void SetNotifyWindow(win::HWND window) { state().NotifyWindow = window; }
QString PlaybackFileName() { return state().PlaybackFileName; }
bool DeviceOk() { return state().DeviceOk; }

// Closes first, while the record still says whether there is a device to close.
void ResetPlaybackDeviceModule() {
    CloseDevice();
    state() = ModuleState{};
}

// Failure shows only in DeviceOk, and success never sets it again, so a caller can send several
// commands and test once. Reply is cleared beforehand so that a refused command cannot leave an
// earlier answer to be read, and the size passed keeps a zero at the end. The notify window
// matters to commands that end in "notify".
void SendCommand(const QString& command) {
    ModuleState& s = state();
    const QByteArray text = command.toLocal8Bit();
    std::memset(s.Reply, 0, sizeof s.Reply);
    if (mci::mciSendStringA(text.constData(), s.Reply, ReplyBufferSize - 1, s.NotifyWindow) != 0) {
        s.DeviceOk = false;
    }
}

QString SendQuery(const QString& command) {
    SendCommand(command);
    return QString::fromLocal8Bit(state().Reply);
}

void OpenDevice() {
    ModuleState& s = state();
    if (s.AliasHeld) {
        // Free the alias of a device that refused a command, so that playback comes back.
        char reply[ReplyBufferSize] = {};
        // The result is ignored: should the alias still be taken, the open below is refused and
        // clears DeviceOk.
        mci::mciSendStringA("close kdrVideo wait", reply, ReplyBufferSize - 1, s.NotifyWindow);
        s.AliasHeld = false;
    }
    // Must be set before the first command, which can only clear it.
    s.DeviceOk = true;
    QWidget* host = s.PlaybackHost.data();
    const auto handle = static_cast<std::uint32_t>(win::handleFor(host));
    SendCommand(QStringLiteral("open %1 alias kdrVideo style child parent %2 wait")
                    .arg(s.PlaybackFileName)
                    .arg(handle));
    if (!s.DeviceOk) {
        return;
    }
    // Set before the remaining commands, because the alias is held even if one of them is refused.
    s.AliasHeld = true;
    // A host at 8, 40 and 320 by 240 in size gives "at 7 39 320 240". Without a host the empty
    // rectangle gives "at -1 -1 0 0".
    const QRect place = host ? host->geometry() : QRect();
    SendCommand(QStringLiteral("put kdrVideo window at %1 %2 %3 %4 wait")
                    .arg(place.left() - 1)
                    .arg(place.top() - 1)
                    .arg(place.width())
                    .arg(place.height()));
    if (s.DeviceOk) {
        SendCommand(QStringLiteral("set kdrVideo seek exactly on wait"));
    }
    if (s.DeviceOk) {
        // From here on the numbers in seeks, plays and position replies are frames, which the
        // functions below rely on.
        SendCommand(QStringLiteral("set kdrVideo time format frames wait"));
    }
}

// After a refused command this sends nothing and leaves AliasHeld set, so the next OpenDevice
// frees the alias. An accepted close leaves DeviceOk true; the flag does not say whether the
// device is open.
void CloseDevice() {
    if (!state().DeviceOk) {
        return;
    }
    SendCommand(QStringLiteral("close kdrVideo wait"));
    if (state().DeviceOk) {
        state().AliasHeld = false;
    }
}

void SeekTo(std::int32_t frame) {
    if (state().DeviceOk) {
        SendCommand(QStringLiteral("seek kdrVideo to %1 wait").arg(frame));
    }
}

// With "notify" the call returns at once, and the end of the play is reported to the notify
// window; the "wait" in SeekTo returns only when the seek is done.
void PlayFrom(std::int32_t frame) {
    if (state().DeviceOk) {
        SendCommand(QStringLiteral("play kdrVideo from %1 notify").arg(frame));
    }
}

void PlayFromTo(std::int32_t first, std::int32_t last) {
    if (state().DeviceOk) {
        SendCommand(QStringLiteral("play kdrVideo from %1 to %2 notify").arg(first).arg(last));
    }
}

// Asks even when DeviceOk is false. A reply of "41" returns 41, an empty one 0, and text that is
// not a number throws UserError.
std::int32_t GetPosition() {
    const QString reply = SendQuery(QStringLiteral("status kdrVideo position wait"));
    if (reply.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const int position = reply.toInt(&ok);
    if (!ok) {
        throw win::UserError(QStringLiteral("'%1' is not a valid integer value").arg(reply));
    }
    return position;
}

// The count starts at -1 and changes only for a video stream, so an unreadable file and a sound
// stream give the same answer.
std::int32_t GetVideoFrameCount() {
    std::int32_t frames = -1;
    withFirstStream([&](avifile::PAVISTREAM stream) {
        win::AVISTREAMINFOA info{};
        if (avifile::AVIStreamInfo(stream, &info, sizeof info) != avifile::AVIERR_OK) {
            return false;
        }
        if (info.fccType == avifile::streamtypeVIDEO) {
            frames = static_cast<std::int32_t>(info.dwLength);
        }
        return true;
    });
    return frames;
}

// Reads into a local record and copies it over only on success, which is what keeps the caller's
// record unchanged otherwise.
void ReadStreamInfo(win::AVISTREAMINFOA& out) {
    withFirstStream([&](avifile::PAVISTREAM stream) {
        win::AVISTREAMINFOA info{};
        if (avifile::AVIStreamInfo(stream, &info, sizeof info) != avifile::AVIERR_OK) {
            return false;
        }
        out = info;
        return true;
    });
}

void ReadFileInfo(win::AVIFILEINFOA& out) {
    withFile([&](avifile::PAVIFILE file) {
        win::AVIFILEINFOA info{};
        if (avifile::AVIFileInfo(file, &info, sizeof info) != avifile::AVIERR_OK) {
            return false;
        }
        out = info;
        return true;
    });
}

} // namespace playback
