/*
 * Gives widgets integer handles and delivers messages to the one handler set for each handle. Two
 * maps, handle to entry and widget to handle, have to stay in step: handleFor fills both and
 * forget clears both. They have no lock, so calls belong on the GUI thread.
 */
#include "platform/winui/Window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <unordered_map>

namespace win {
namespace {

struct WindowEntry {
    // Goes null when the widget is destroyed, which lets find reject the entry even if it is still
    // in the map.
    QPointer<QWidget> widget;
    MessageHandler handler;
};

struct Registry {
    std::unordered_map<std::uint32_t, WindowEntry> windows;
    std::unordered_map<const QWidget*, std::uint32_t> handles;
    // Starts at 1 because 0 is NullWindow.
    std::uint32_t next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

WindowEntry* find(HWND window) {
    auto& r = registry();
    auto it = r.windows.find(static_cast<std::uint32_t>(window));
    if (it == r.windows.end() || it->second.widget.isNull()) {
        return nullptr;
    }
    return &it->second;
}

// The pointer serves only as a key and is not dereferenced, since the destroyed signal comes when
// the widget is already being torn down. A second call finds nothing and returns, as happens after
// DestroyWindow.
void forget(const QWidget* widget) {
    auto& r = registry();
    auto it = r.handles.find(widget);
    if (it == r.handles.end()) {
        return;
    }
    // This goes first because it reads the handle through the iterator that the next line
    // invalidates.
    r.windows.erase(it->second);
    r.handles.erase(it);
}

} // namespace

HWND handleFor(QWidget* widget) {
    if (!widget) {
        return NullWindow;
    }
    auto& r = registry();
    if (auto it = r.handles.find(widget); it != r.handles.end()) {
        return HWND{it->second};
    }
    const std::uint32_t id = r.next++;
    r.windows.emplace(id, WindowEntry{widget, {}});
    r.handles.emplace(widget, id);
    // Without this, a new widget allocated at the same address would be given the old handle.
    QObject::connect(widget, &QObject::destroyed, widget, [widget] { forget(widget); });
    return HWND{id};
}

void setMessageHandler(HWND window, MessageHandler handler) {
    if (WindowEntry* e = find(window)) {
        e->handler = std::move(handler);
    }
}

QWidget* widgetFor(HWND window) {
    WindowEntry* e = find(window);
    return e ? e->widget.data() : nullptr;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowEntry* e = find(window);
    if (!e || !e->handler) {
        return 0;
    }
    // Copy: the handler may replace itself or destroy its window while it runs.
    MessageHandler handler = e->handler;
    return handler(message, wParam, lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!find(window) || !QCoreApplication::instance()) {
        return FALSE;
    }
    // The handle is captured, not the entry, and is looked up again on delivery; a window
    // destroyed in between drops the message. TRUE therefore means queued, and a pointer in the
    // parameters has to stay valid until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [=] { SendMessage(window, message, wParam, lParam); },
        Qt::QueuedConnection);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    QWidget* w = widgetFor(window);
    if (!w) {
        return FALSE;
    }
    // The result is the visibility before the call, not success, so FALSE can also mean a hidden
    // window that is now shown.
    const BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    if (command == SW_HIDE) {
        w->hide();
        return wasVisible;
    }
    if (command == SW_SHOWNA) {
        w->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    w->show();
    return wasVisible;
}

BOOL DestroyWindow(HWND window) {
    QWidget* w = widgetFor(window);
    if (!w) {
        return FALSE;
    }
    // Sent before forget, while the handle still leads to the handler.
    SendMessage(window, WM_DESTROY, 0, 0);
    forget(w);
    w->hide();
    // Deletion waits for the event loop, so code of this widget that is still on the call stack
    // can return first.
    w->deleteLater();
    return TRUE;
}

} // namespace win
