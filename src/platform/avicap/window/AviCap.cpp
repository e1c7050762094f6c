/*
 * Backs the two C-style entry points: one builds a CaptureWindow and returns the handle that
 * messages are then sent to, the other copies a registry entry's texts into the caller's buffers.
 */
#include "platform/avicap/window/AviCap.h"

#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/Window.h"

#include <algorithm>
#include <cstring>

namespace avicap {
namespace {

void copyText(const QString& text, char* out, int size) {
    if (!out || size <= 0) {
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    // One byte is kept for the terminator: with size 8, a text of 10 bytes gives n = 7 and the
    // zero goes to out[7].
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()),
                                         static_cast<std::size_t>(size) - 1);
    std::memcpy(out, bytes.constData(), n);
    out[n] = '\0';
}

} // namespace

HWND capCreateCaptureWindowA(const char* windowName, DWORD style, int x, int y, int width,
                             int height, HWND parent, int) {
    QWidget* host = nullptr;
    if (parent != win::NullWindow) {
        host = win::widgetFor(parent);
        if (!host) {
            return win::NullWindow;
        }
    }
    // With a host, Qt's parent ownership deletes the window along with it, so no pointer is kept
    // here.
    auto* window = new CaptureWindow(host);
    window->setObjectName(QString::fromLocal8Bit(windowName ? windowName : ""));
    window->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    if (style & WS_VISIBLE) {
        window->show();
    }
    return window->handle();
}

BOOL capGetDriverDescriptionA(UINT index, char* name, int nameSize, char* version,
                              int versionSize) {
    const DriverEntry* entry = DriverRegistry::instance().entry(index);
    if (!entry || !entry->make) {
        return win::FALSE;
    }
    copyText(entry->name, name, nameSize);
    copyText(entry->version, version, versionSize);
    return win::TRUE;
}

} // namespace avicap
