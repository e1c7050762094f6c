#include "onion/OnionSkin.h"

#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "onion/OnionBlend.h"
#include "onion/PlayFileFrame.h"
#include "platform/vcm/JpegStill.h"
#include "platform/win/Dib.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace onion {
namespace {

using FormatSize = std::int32_t (*)(win::HWND);
using FormatGet = std::int32_t (*)(win::HWND, void*, int);

// A format header of the capture window (of the grabbed frames, or of the live picture); none
// when there is no capture window or driver.
std::optional<win::BITMAPINFOHEADER> windowFormat(FormatSize askSize, FormatGet get) {
    const win::HWND window = capture::CaptureWindow();
    const std::int32_t size = askSize(window);
    if (size < static_cast<std::int32_t>(sizeof(win::BITMAPINFOHEADER))) {
        return std::nullopt;
    }
    std::vector<win::BYTE> buffer(static_cast<std::size_t>(size));
    get(window, buffer.data(), size);
    win::BITMAPINFOHEADER header;
    std::memcpy(&header, buffer.data(), sizeof header);
    return header;
}

// The format the live frames come in, and the one the grab stores.
std::optional<win::BITMAPINFOHEADER> liveFormat() {
    return windowFormat(capture::capGetLiveFormatSize, capture::capGetLiveFormat);
}
std::optional<win::BITMAPINFOHEADER> grabbedFormat() {
    return windowFormat(capture::capGetVideoFormatSize, capture::capGetVideoFormat);
}

QSize sizeOf(const win::BITMAPINFOHEADER& h) { return {h.biWidth, std::abs(h.biHeight)}; }

// Mixes count pixels of stored into live, of bitCount bits, as the view asks.
void mixRun(OnionSkin::Mixing how, win::WORD bitCount, win::BYTE* live, const win::BYTE* stored,
            std::size_t count) {
    switch (how.view) {
    case OnionView::Blend:
        BlendPixels(ChosenBlend(), bitCount, live, stored, count, how.beta);
        break;
    case OnionView::Difference:
        DifferencePixels(bitCount, live, stored, count, DifferenceGain);
        break;
    case OnionView::Flip:
        std::memcpy(live, stored, count * BlendBytesPerPixel(bitCount));
        break;
    }
}

// The bytes of the live frame the driver filled.
std::size_t liveBytes(const win::VIDEOHDR& frame) {
    return std::min(frame.dwBytesUsed, frame.dwBufferLength);
}

// A packed bitmap from the codec manager, locked while it lives and freed at the end.
class LockedDib {
public:
    explicit LockedDib(win::HGLOBAL handle)
        : handle_(handle), base_(static_cast<win::BYTE*>(win::GlobalLock(handle))) {
        if (base_) {
            std::memcpy(&header_, base_, sizeof header_);
        }
    }
    ~LockedDib() {
        if (base_) {
            win::GlobalUnlock(handle_);
        }
        win::GlobalFree(handle_);
    }
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;

    // False when there is no bitmap or its header does not fit its block.
    bool ok() const {
        return base_ && header_.biSize >= sizeof header_ && header_.biSize <= size();
    }
    const win::BITMAPINFOHEADER& header() const { return header_; }
    win::BYTE* pixels() const { return base_ + header_.biSize; }
    std::size_t pixelBytes() const { return size() - header_.biSize; }

private:
    std::size_t size() const { return win::GlobalSize(handle_); }

    win::HGLOBAL handle_;
    win::BYTE* base_;
    win::BITMAPINFOHEADER header_{};
};

constexpr int DefaultFlips = 2;

int ghostFrames(const OnionSkin::Controls& c) {
    return std::clamp(c.frames ? c.frames() : 1, 1, int{MaxGhostFrames});
}

std::int64_t now(const OnionSkin::Controls& c) {
    if (c.milliseconds) {
        return c.milliseconds();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

win::BITMAPINFO infoOf(const win::BITMAPINFOHEADER& header) {
    win::BITMAPINFO info{};
    info.bmiHeader = header;
    return info;
}

} // namespace

OnionSkin::OnionSkin(Controls controls)
    : controls_(std::move(controls)),
      builder_([this](const QString& file, std::int32_t at, StoredFrame& stored) {
          return fetchStored(file, at, stored);
      }),
      steps_(std::make_unique<QTimer>()) {
    steps_->setInterval(0);
    QObject::connect(steps_.get(), &QTimer::timeout, steps_.get(), [this] { BuildGhostStep(); });
}

OnionSkin::~OnionSkin() = default;

void OnionSkin::CapFrame(QObject*, win::VIDEOHDR* header) {
    if (controls_.deviceOpen() && controls_.onionDown()) {
        BlendOnionFrame(header);
    }
}

// One frame blended is fetched anew for every live frame, as it always was; any other view or
// count shows the last whole ghost, and a change of its frames starts a build of the next.
void OnionSkin::BlendOnionFrame(win::VIDEOHDR* header) {
    const auto beta = static_cast<unsigned>(std::clamp(controls_.beta(), 0, 255));
    if (!header || !header->lpData) {
        return;
    }
    const std::int32_t at = reference(); // asked before the file opens
    const OnionView view = controls_.view ? controls_.view() : OnionView::Blend;
    if (!usesGhost(view)) {
        StoredFrame stored;
        if (fetchStored(controls_.playFile(), at, stored)) {
            mixLive(*header, stored, {view, beta});
            avifile::AVIStreamGetFrameClose(stored.getter);
        }
        return;
    }
    wantGhost(at);
    const StoredFrame* ghost = builder_.Shown();
    if (!ghost) {
        return;
    }
    if (view == OnionView::Flip) {
        const int rate = controls_.flipsPerSecond ? controls_.flipsPerSecond() : DefaultFlips;
        if (!FlipShowsGhost(now(controls_), rate)) {
            return; // the live picture's turn
        }
    }
    mixLive(*header, *ghost, {view, beta});
}

void OnionSkin::RefreshGhost() {
    const OnionView view = controls_.view ? controls_.view() : OnionView::Blend;
    if (controls_.deviceOpen() && controls_.onionDown() && usesGhost(view)) {
        wantGhost(reference());
    }
}

void OnionSkin::ForgetGhost() {
    builder_.Forget();
    RefreshGhost();
}

void OnionSkin::BuildGhostStep() {
    builder_.Step();
    if (!builder_.Building()) {
        steps_->stop();
    }
}

bool OnionSkin::usesGhost(OnionView view) const {
    return view != OnionView::Blend || ghostFrames(controls_) > 1 ||
           (controls_.after && controls_.after() > 0);
}

std::int32_t OnionSkin::reference() const {
    const take::TakeState* own = controls_.ownTake ? controls_.ownTake() : nullptr;
    if (own && controls_.pinned && controls_.pinned()) {
        return own->NumPoint;
    }
    return controls_.position();
}

void OnionSkin::wantGhost(std::int32_t at) {
    GhostBuilder::Key key{controls_.playFile(), at, ghostFrames(controls_),
                          std::clamp(controls_.after ? controls_.after() : 0, 0,
                                     int{MaxAfterFrames}),
                          HeldFade(controls_.fade ? controls_.fade() : DefaultFade), -1};
    const take::TakeState* own = controls_.ownTake ? controls_.ownTake() : nullptr;
    if (own && own->PlayFile == key.playFile) {
        key.takeFrames = own->FrameCount;
    }
    builder_.Want(key);
    if (builder_.Building() && !steps_->isActive()) {
        steps_->start();
    }
}

// Mixes the stored frame into pixels laid out as working says (bytes of them given): the whole
// picture when the sizes are the same, else the part of it a grab keeps. A top-down capture
// format is never mixed.
OnionSkin::Mix OnionSkin::mixInto(const win::BITMAPINFOHEADER& working, bool topDown,
                                  win::BYTE* pixels, std::size_t bytes, const StoredFrame& stored,
                                  Mixing how) {
    const std::int64_t n = std::int64_t{working.biWidth} * working.biHeight;
    const std::size_t bytesPerPixel = BlendBytesPerPixel(working.biBitCount);
    if (n <= 0 || topDown || bytesPerPixel == 0) {
        return Mix::NotBlended;
    }
    const win::BITMAPINFOHEADER& s = stored.header;
    if (s.biWidth != working.biWidth || s.biHeight != working.biHeight) {
        return mixGrabbedPart(working, pixels, bytes, stored, how);
    }
    const auto need = static_cast<std::size_t>(n) * bytesPerPixel;
    if (s.biBitCount != working.biBitCount || need > bytes || need > stored.pixelBytes) {
        return Mix::Refused;
    }
    mixRun(how, working.biBitCount, pixels, stored.pixels, static_cast<std::size_t>(n));
    return Mix::Done;
}

// A stored frame of the grabbed frames' size over a live picture of another size: scaled to
// the part of the live picture that a grab keeps and mixed into it row by row, the rest of the
// live picture left as it is. A stored frame of any other size does not fit.
OnionSkin::Mix OnionSkin::mixGrabbedPart(const win::BITMAPINFOHEADER& working, win::BYTE* pixels,
                                         std::size_t bytes, const StoredFrame& stored, Mixing how) {
    const std::optional<win::BITMAPINFOHEADER> grabbed = grabbedFormat();
    const QSize live = sizeOf(working);
    const QSize movie = sizeOf(stored.header);
    const std::optional<std::size_t> stride = win::dibStride(working.biWidth, working.biBitCount);
    if (!grabbed || sizeOf(*grabbed) != movie || stored.header.biBitCount != working.biBitCount ||
        !stride || *stride * static_cast<std::size_t>(live.height()) > bytes) {
        return Mix::Refused;
    }
    const QRect part = vcm::KeptPart(live, movie);
    const QImage* fitted = fitted_.Fit(stored, part.size());
    if (!fitted) {
        return Mix::Refused;
    }
    const std::size_t left =
        static_cast<std::size_t>(part.left()) * BlendBytesPerPixel(working.biBitCount);
    const int lowest = live.height() - part.top() - part.height(); // its first row, bottom-up
    for (int row = 0; row < part.height(); ++row) {
        mixRun(how, working.biBitCount,
               pixels + static_cast<std::size_t>(lowest + row) * *stride + left,
               fitted->constScanLine(row), static_cast<std::size_t>(part.width()));
    }
    return Mix::Done;
}

void OnionSkin::mixLive(win::VIDEOHDR& header, const StoredFrame& stored, Mixing how) {
    const std::optional<win::BITMAPINFOHEADER> format = liveFormat();
    const vcm::HIC decompressor = codecs_.DecompressorHandle();
    const bool oneCodec = !decompressor != !codecs_.CompressorHandle();
    if (format && !oneCodec && format->biCompression != win::BI_RLE8 &&
        format->biCompression != win::BI_RLE4) {
        if (decompressor) {
            blendCompressed(*format, header, stored, how);
        } else if (format->biCompression == win::BI_RGB ||
                   format->biCompression == win::BI_BITFIELDS) {
            mixInto(*format, format->biHeight < 0, header.lpData, liveBytes(header), stored, how);
        }
    }
}

bool OnionSkin::fetchStored(const QString& playFile, std::int32_t position,
                            StoredFrame& stored) const {
    const take::TakeState* own = controls_.ownTake ? controls_.ownTake() : nullptr;
    // A take that has grabbed nothing yet did not write the file the device shows.
    if (own && own->FrameCount > 0 && own->PlayFile == playFile) {
        return GetTakeFrame(*own, position, stored);
    }
    return GetPlayFileFrame(playFile, position, stored);
}

// Decodes the live frame, blends it and encodes it back over the live bytes, unless the
// encoded frame would not fit the driver's buffer.
void OnionSkin::blendCompressed(const win::BITMAPINFOHEADER& format, win::VIDEOHDR& frame,
                                const StoredFrame& stored, Mixing how) {
    win::BITMAPINFO in = infoOf(format);
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(liveBytes(frame));
    LockedDib decoded(
        vcm::ICImageDecompress(codecs_.DecompressorHandle(), 0, &in, frame.lpData, nullptr));
    if (!decoded.ok() || mixInto(decoded.header(), format.biHeight < 0, decoded.pixels(),
                                 decoded.pixelBytes(), stored, how) == Mix::Refused) {
        return;
    }
    const win::BITMAPINFO working = infoOf(decoded.header());
    const win::BITMAPINFO out = infoOf(format);
    LockedDib encoded(vcm::ICImageCompress(codecs_.CompressorHandle(), 0, &working,
                                           decoded.pixels(), &out, 0, nullptr));
    const std::size_t bytes = encoded.header().biSizeImage;
    if (encoded.ok() && bytes <= encoded.pixelBytes() && bytes <= frame.dwBufferLength) {
        std::memcpy(frame.lpData, encoded.pixels(), bytes);
    }
}

void OnionSkin::OpenOnionCodecs() {
    const std::optional<win::BITMAPINFOHEADER> format = liveFormat();
    if (!format) {
        codecs_.Close();
        return;
    }
    codecs_.Open(*format);
}

} // namespace onion
