#include "onion/OnionSkin.h"

#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "onion/OnionBlend.h"
#include "onion/PlayFileFrame.h"
#include "platform/win/Dib.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace onion {
namespace {

// The current capture format's header; none when there is no capture window or driver.
std::optional<win::BITMAPINFOHEADER> captureFormat() {
    const win::HWND window = capture::CaptureWindow();
    const std::int32_t size = capture::capGetVideoFormatSize(window);
    if (size < static_cast<std::int32_t>(sizeof(win::BITMAPINFOHEADER))) {
        return std::nullopt;
    }
    std::vector<win::BYTE> buffer(static_cast<std::size_t>(size));
    capture::capGetVideoFormat(window, buffer.data(), size);
    win::BITMAPINFOHEADER header;
    std::memcpy(&header, buffer.data(), sizeof header);
    return header;
}

enum class Mix {
    Done,
    NotBlended, // nothing to blend at this depth or size; the frame goes on as it is
    Refused,    // the stored frame does not fit the live one; the frame is left alone
};

// Mixes the stored frame into pixels laid out as working says (bytes of them given).
// A top-down capture format is never mixed.
Mix mixInto(const win::BITMAPINFOHEADER& working, bool topDown, win::BYTE* pixels,
            std::size_t bytes, const StoredFrame& stored, OnionSkin::Mixing how) {
    const std::int64_t n = std::int64_t{working.biWidth} * working.biHeight;
    const std::size_t bytesPerPixel = BlendBytesPerPixel(working.biBitCount);
    if (n <= 0 || topDown || bytesPerPixel == 0) {
        return Mix::NotBlended;
    }
    const win::BITMAPINFOHEADER& s = stored.header;
    const auto need = static_cast<std::size_t>(n) * bytesPerPixel;
    if (s.biWidth != working.biWidth || s.biHeight != working.biHeight ||
        s.biBitCount != working.biBitCount || need > bytes || need > stored.pixelBytes) {
        return Mix::Refused;
    }
    const auto count = static_cast<std::size_t>(n);
    switch (how.view) {
    case OnionView::Blend:
        BlendPixels(ChosenBlend(), working.biBitCount, pixels, stored.pixels, count, how.beta);
        break;
    case OnionView::Difference:
        DifferencePixels(working.biBitCount, pixels, stored.pixels, count, DifferenceGain);
        break;
    case OnionView::Flip:
        std::memcpy(pixels, stored.pixels, need);
        break;
    }
    return Mix::Done;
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

void OnionSkin::mixLive(win::VIDEOHDR& header, const StoredFrame& stored, Mixing how) {
    const std::optional<win::BITMAPINFOHEADER> format = captureFormat();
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
    const std::optional<win::BITMAPINFOHEADER> format = captureFormat();
    if (!format) {
        codecs_.Close();
        return;
    }
    codecs_.Open(*format);
}

} // namespace onion
