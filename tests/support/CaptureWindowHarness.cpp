/*
 * Drives a capture window by messages and reads frames back from a capture file. The first connect
 * makes the window, hooks up the status callback and names the capture file, so it has to come
 * before send. Status texts reach the harness through one file-wide pointer.
 */
#include "support/CaptureWindowHarness.h"

#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/Window.h"

#include <QFile>

namespace testsupport {
namespace {

// The status callback has no context: it records into the harness made last.
CaptureWindowHarness* current = nullptr;

avicap::LRESULT recordStatus(avicap::HWND, int, const char* text) {
    if (current) {
        current->status.push_back(QString::fromLocal8Bit(text));
    }
    return 1;
}

} // namespace

CaptureWindowHarness::CaptureWindowHarness() : window_(win::NullWindow) {
    current = this;
    host_.resize(320, 240);
    host_.show();
}

CaptureWindowHarness::~CaptureWindowHarness() {
    if (window_ != win::NullWindow) {
        // Goes before the pointer is cleared, while the status list and the host still exist, so a
        // text sent during destruction can still be recorded.
        win::DestroyWindow(window_);
    }
    // A harness made later may own the pointer by now and must keep it.
    if (current == this) {
        current = nullptr;
    }
}

bool CaptureWindowHarness::connect(unsigned index) {
    using namespace avicap;
    if (window_ == win::NullWindow) {
        window_ = capCreateCaptureWindowA("camera", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240,
                                          win::handleFor(&host_), 0);
        // Set before the driver connects, so that the texts of the first connection are recorded
        // too.
        send(WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&recordStatus));
        send(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>("c:\\cx104.tmp"));
        widget_ = static_cast<CaptureWindow*>(win::widgetFor(window_));
    }
    return send(WM_CAP_DRIVER_CONNECT, index, 0) == win::TRUE;
}

avicap::LRESULT CaptureWindowHarness::send(avicap::UINT message, avicap::WPARAM w,
                                           avicap::LPARAM l) {
    return win::SendMessage(window_, message, w, l);
}

std::vector<QByteArray> capturedFrames(const QString& file, const avicap::VideoFormat& format) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    std::vector<QByteArray> frames;
    // Stops at the first chunk that is not 00db or when fewer than 8 header bytes remain; an
    // unopened file yields no frames.
    for (qsizetype at = avicap::CaptureFileWriter::firstFrameOffset(format);
         at + 8 <= all.size() && all.mid(at, 4) == "00db";) {
        const auto size =
            win::loadLE32(reinterpret_cast<const std::uint8_t*>(all.constData() + at + 4));
        frames.push_back(all.mid(at + 8, size));
        // Chunks start on 512-byte steps from the first: size 504 fills 512 bytes with its header,
        // size 505 moves on by 1024.
        at += (8 + size + 511) / 512 * 512;
    }
    return frames;
}

} // namespace testsupport
