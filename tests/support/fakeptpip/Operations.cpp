// What the camera answers to each operation. Runs on the camera's thread with the lock held.

#include "support/fakeptpip/Pictures.h"
#include "support/fakeptpip/Server.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace fakeptpip {
namespace {

namespace op = ptp::op;
namespace rc = ptp::rc;

// The one storage on this camera; objects, free space and the StoreFull event all refer to it.
constexpr std::uint32_t Storage = 0x00010001;
// Has the same value as RootOnly but is compared with another parameter: this one with the
// storage, RootOnly with the parent folder.
constexpr std::uint32_t AllStorages = 0xFFFFFFFF;
constexpr std::uint32_t RootOnly = 0xFFFFFFFF;
// Nikon's live-view image starts with a block of its own before the JPEG.
constexpr std::size_t LiveViewHeader = 384;

// Serves two purposes: the names in the log and, through operations(), the list the camera
// advertises. An entry added here is therefore advertised too, and needs a case in
// Server::answer().
const std::map<std::uint16_t, const char*>& operationNames() {
    static const std::map<std::uint16_t, const char*> names = {
        {op::GetDeviceInfo, "GetDeviceInfo"},
        {op::OpenSession, "OpenSession"},
        {op::CloseSession, "CloseSession"},
        {op::GetStorageIDs, "GetStorageIDs"},
        {op::GetStorageInfo, "GetStorageInfo"},
        {op::GetNumObjects, "GetNumObjects"},
        {op::GetObjectHandles, "GetObjectHandles"},
        {op::GetObjectInfo, "GetObjectInfo"},
        {op::GetObject, "GetObject"},
        {op::DeleteObject, "DeleteObject"},
        {op::InitiateCapture, "InitiateCapture"},
        {op::GetDevicePropDesc, "GetDevicePropDesc"},
        {op::GetDevicePropValue, "GetDevicePropValue"},
        {op::SetDevicePropValue, "SetDevicePropValue"},
        {op::NikonDeviceReady, "DeviceReady"},
        {op::NikonStartLiveView, "StartLiveView"},
        {op::NikonEndLiveView, "EndLiveView"},
        {op::NikonGetLiveViewImg, "GetLiveViewImg"},
    };
    return names;
}

Reply with(std::uint16_t code) {
    Reply r;
    r.code = code;
    return r;
}

Reply withData(Bytes data) {
    Reply r;
    r.data = std::move(data);
    return r;
}

bool isFolder(const StoredObject& o) { return o.format == ptp::format::Association; }

// A parameter the host left out reads as 0, which the object queries take as no filter.
std::uint32_t param(const Request& request, std::size_t i) {
    return i < request.params.size() ? request.params[i] : 0;
}

// The host finds these fields by position, so their order and widths must stay as they are,
// including the zeros for fields the camera does not fill.
Bytes objectInfo(const StoredObject& o) {
    Writer w;
    w.u32(Storage).u16(o.format).u16(0).u32(static_cast<std::uint32_t>(o.bytes.size()));
    // A raw file names a JPEG thumbnail format, as a NEF does; libgphoto2 refuses to fetch
    // an object of undefined format without one.
    w.u16(o.format == ptp::format::Undefined ? ptp::format::Jpeg : 0).u32(0).u32(0).u32(0);
    w.u32(static_cast<std::uint32_t>(o.width)).u32(static_cast<std::uint32_t>(o.height));
    // Bit depth: 24 for anything with a width, 0 for an object without one.
    w.u32(o.width > 0 ? 24 : 0);
    w.u32(o.parent).u16(isFolder(o) ? 1 : 0).u32(0).u32(0); // generic folder, no sequence
    w.string(o.name).string("20261221T120000").string("20261221T120000").string("");
    return w.take();
}

// The current value is also given as the factory default, so the default a host sees moves with
// each change.
Bytes propertyDescription(const Setting& s) {
    const auto type = static_cast<std::uint16_t>(s.type);
    Writer w;
    w.u16(s.code).u16(type).u8(s.writable ? 1 : 0);
    w.value(type, s.value, s.text).value(type, s.value, s.text); // factory default, current
    // Form flag 0 means no restriction is described; flag 2 below announces an enumeration, its
    // count and then its values.
    if (s.choices.empty()) {
        w.u8(0);
        return w.take();
    }
    w.u8(2).u16(static_cast<std::uint16_t>(s.choices.size()));
    for (const std::int64_t c : s.choices) {
        // Choices are numbers, so the text argument is empty.
        w.value(type, c, {});
    }
    return w.take();
}

} // namespace

std::string operationName(std::uint16_t code) {
    const auto found = operationNames().find(code);
    return found != operationNames().end() ? found->second : hex(code);
}

std::string eventName(std::uint16_t code) {
    switch (code) {
    case ptp::ev::ObjectAdded:
        return "ObjectAdded";
    case ptp::ev::DevicePropChanged:
        return "DevicePropChanged";
    case ptp::ev::StoreFull:
        return "StoreFull";
    case ptp::ev::CaptureComplete:
        return "CaptureComplete";
    default:
        return hex(code);
    }
}

// The checks run in a fixed order: log, planned disconnect, device info, busy, session, then the
// operation itself. Moving one changes which response code the host sees when several apply; a
// busy camera without a session, for example, answers DeviceBusy and not SessionNotOpen.
Reply Server::answer(const Request& request) {
    std::vector<std::string> words{operationName(request.code)};
    for (const std::uint32_t p : request.params) {
        words.push_back(hex(p));
    }
    note(joined(words));
    // Works once: it is reset before the drop, so the same operation gets a normal answer when the
    // host tries again. The request is already in the log by then.
    if (dropOn == request.code) {
        dropOn.reset();
        Reply gone;
        gone.drop = true;
        return gone;
    }
    // Answered before the busy and session checks, as PTP lets a host ask for device info without
    // a session.
    if (request.code == op::GetDeviceInfo) {
        return withData(deviceInfo());
    }
    // CloseSession passes, so a host can still end its session while the camera is busy.
    if (busy && request.code != op::CloseSession) {
        return with(rc::DeviceBusy);
    }
    if (request.code == op::OpenSession || request.code == op::CloseSession) {
        return answerSession(request);
    }
    if (!sessionOpen) {
        return with(rc::SessionNotOpen);
    }
    switch (request.code) {
    case op::GetStorageIDs:
    case op::GetStorageInfo:
        return answerStorage(request);
    case op::GetNumObjects:
    case op::GetObjectHandles:
    case op::GetObjectInfo:
    case op::GetObject:
    case op::DeleteObject:
        return answerObject(request);
    case op::InitiateCapture:
        return capture(request);
    case op::GetDevicePropDesc:
    case op::GetDevicePropValue:
    case op::SetDevicePropValue:
        return answerProperty(request);
    default:
        break;
    }
    // What is left is either a live-view operation or unknown. Without live view in the setup both
    // get the same refusal, in line with operations(), which then does not list the vendor codes.
    if (!setup_.liveView) {
        return with(rc::OperationNotSupported);
    }
    switch (request.code) {
    case op::NikonDeviceReady:
        return {};
    case op::NikonStartLiveView:
        liveView = true;
        return {};
    case op::NikonEndLiveView:
        liveView = false;
        return {};
    case op::NikonGetLiveViewImg:
        return liveViewImage();
    default:
        return with(rc::OperationNotSupported);
    }
}

Reply Server::answerSession(const Request& request) {
    if (request.code == op::CloseSession) {
        // Read before it is cleared, because the response depends on whether a session was open.
        // Live view ends with the session, so the next one starts with it off.
        const bool was = sessionOpen;
        sessionOpen = false;
        liveView = false;
        return with(was ? rc::OK : rc::SessionNotOpen);
    }
    if (sessionOpen) {
        return with(rc::SessionAlreadyOpen);
    }
    sessionOpen = true;
    return {};
}

Reply Server::answerStorage(const Request& request) {
    if (request.code == op::GetStorageIDs) {
        return withData(Writer().u32Array({Storage}).take());
    }
    if (param(request, 0) != Storage) {
        return with(rc::InvalidStorageID);
    }
    const std::uint64_t free = freeBytes();
    const std::uint32_t stillSize = 400 * 1024;
    Writer w;
    w.u16(4).u16(2).u16(0); // removable RAM, generic hierarchical, read-write
    // The last number is the count of pictures that still fit, at 400 KiB each: 4,096,000 free
    // bytes divided by 409,600 give 10. It is an estimate and does not follow the real picture
    // sizes.
    w.u64(setup_.capacity).u64(free).u32(static_cast<std::uint32_t>(free / stillSize));
    w.string("SD card").string("KADRINO");
    return withData(w.take());
}

Reply Server::answerObject(const Request& request) {
    const std::uint32_t first = param(request, 0);
    // These two take a storage, a format and a parent; the operations further down take an object
    // handle as their first parameter.
    if (request.code == op::GetObjectHandles || request.code == op::GetNumObjects) {
        if (first != Storage && first != AllStorages) {
            return with(rc::InvalidStorageID);
        }
        const std::uint32_t format = param(request, 1);
        const std::uint32_t parent = param(request, 2);
        std::vector<std::uint32_t> handles;
        for (const auto& [handle, o] : objects) {
            // Parent 0 lists objects in every folder, RootOnly only those whose own parent is 0,
            // and another value the direct children of that handle.
            const bool inFolder =
                parent == 0 || (parent == RootOnly ? o.parent == 0 : o.parent == parent);
            if (inFolder && (format == 0 || format == o.format)) {
                handles.push_back(handle);
            }
        }
        // The count comes from the same filtered list as the handles, so the two answers agree for
        // equal parameters.
        if (request.code == op::GetNumObjects) {
            Reply r;
            r.params = {static_cast<std::uint32_t>(handles.size())};
            return r;
        }
        return withData(Writer().u32Array(handles).take());
    }
    const auto found = objects.find(first);
    if (found == objects.end()) {
        return with(rc::InvalidObjectHandle);
    }
    switch (request.code) {
    case op::GetObjectInfo:
        return withData(objectInfo(found->second));
    case op::GetObject:
        return withData(found->second.bytes);
    default: // DeleteObject
        // The copy in captured stays, so a test can still compare with a picture the host has
        // deleted. The bytes no longer count in freeBytes().
        objects.erase(found);
        return {};
    }
}

Reply Server::answerProperty(const Request& request) {
    const auto code = static_cast<std::uint16_t>(param(request, 0));
    // Reading the live-view status gives the live flag itself, not a stored setting. Other
    // requests for this code go on to the settings lookup.
    if (code == ptp::prop::NikonLiveViewStatus && setup_.liveView &&
        request.code == op::GetDevicePropValue) {
        return withData(Writer().u8(liveView ? 1 : 0).take());
    }
    const auto found = settings.find(code);
    if (found == settings.end()) {
        return with(rc::DevicePropNotSupported);
    }
    Setting& s = found->second;
    const auto type = static_cast<std::uint16_t>(s.type);
    if (request.code == op::GetDevicePropDesc) {
        return withData(propertyDescription(s));
    }
    if (request.code == op::GetDevicePropValue) {
        return withData(Writer().value(type, s.value, s.text).take());
    }
    if (!s.writable) {
        return with(0x200F); // access denied
    }
    Reader r(request.data);
    // Texts are not checked against choices, which hold numbers; a text that cannot be read is
    // refused and the old one stays.
    if (s.type == ptp::Type::String) {
        const auto text = r.string();
        if (!text) {
            return with(rc::InvalidDevicePropValue);
        }
        s.text = *text;
        note(joined({"set", hex(code), s.text}));
        return {};
    }
    const auto value = r.number(type);
    // With a list of choices the value must be one of them: for choices 0, 1, 2 and 4, a 3 is
    // refused. An empty list accepts any number that can be read as the property's type. The
    // setting and the log change only after this check.
    if (!value || (!s.choices.empty() && std::find(s.choices.begin(), s.choices.end(), *value) ==
                                             s.choices.end())) {
        return with(rc::InvalidDevicePropValue);
    }
    s.value = *value;
    note(joined({"set", hex(code), std::to_string(*value)}));
    return {};
}

std::uint64_t Server::freeBytes() const {
    // Both full-card modes report no space, whatever the objects add up to.
    if (fullCard != FullCard::No) {
        return 0;
    }
    std::uint64_t used = 0;
    for (const auto& [handle, o] : objects) {
        used += o.bytes.size();
    }
    // The values are unsigned, so the comparison keeps a card filled past its capacity at 0 where
    // the subtraction would wrap to a huge number.
    return used < setup_.capacity ? setup_.capacity - used : 0;
}

// Stores the file twice under one new handle: in objects, the card the host lists and deletes
// from, and in captured, the record of what was taken. The size noted is the still size for raw
// files too.
std::uint32_t Server::addFile(std::string name, std::uint16_t format, Bytes bytes,
                              std::uint32_t counter) {
    const std::uint32_t handle = nextHandle_++;
    StoredObject o{handle, folder_, format, std::move(name), std::move(bytes), setup_.stillWidth,
                   setup_.stillHeight, counter};
    // The copy has to come before the move on the next line, which empties o.
    objects[handle] = o;
    captured.push_back(std::move(o));
    return handle;
}

// Builds the response and, in reply.after, the events that belong to the capture. A card can
// refuse at once with StoreFull, or accept the capture and then report StoreFull as an event with
// no file added. With captureCompletes off the capture is accepted and neither a file nor an event
// follows.
Reply Server::capture(const Request& request) {
    if (fullCard == FullCard::RefusesCapture) {
        return with(rc::StoreFull);
    }
    Reply reply;
    if (fullCard == FullCard::FillsDuringCapture) {
        reply.after.push_back({ptp::ev::StoreFull, {Storage}});
        return reply;
    }
    if (!captureCompletes) {
        return reply;
    }
    // Nikon's image quality: 0 to 2 JPEG, 4 the raw file (NEF) alone, 5 to 7 both.
    const auto quality = settings.count(ptp::prop::CompressionSetting) != 0
                             ? settings[ptp::prop::CompressionSetting].value
                             : 2;
    // Taken once per capture, so the raw file and the JPEG of one shot carry the same number.
    // Live-view frames draw from the same counter, so a still and a preview differ in it.
    const std::uint32_t counter = counter_++;
    char stem[16];
    // The remainder keeps the number at four digits: after DSC_9999 comes DSC_0000. The name takes
    // 8 characters and the closing zero, which fits the 16 bytes.
    std::snprintf(stem, sizeof(stem), "DSC_%04u", nextFileNumber_++ % 10000);
    // Quality 2 skips this block and gives the JPEG, 4 gives the raw file alone, and 5 passes both
    // tests, raw file first.
    if (quality >= 4) {
        const std::uint32_t raw = addFile(std::string(stem) + ".NEF", ptp::format::Undefined,
                                          rawPicture(counter, setup_.stillWidth, setup_.stillHeight),
                                          counter);
        reply.after.push_back({ptp::ev::ObjectAdded, {raw}});
    }
    if (quality != 4) {
        const std::uint32_t jpeg = addFile(std::string(stem) + ".JPG", ptp::format::Jpeg,
                                           jpegPicture(counter, setup_.stillWidth, setup_.stillHeight),
                                           counter);
        reply.after.push_back({ptp::ev::ObjectAdded, {jpeg}});
    }
    // Comes after the ObjectAdded events, and names the transaction of the InitiateCapture request
    // so that the host can match the two.
    reply.after.push_back({ptp::ev::CaptureComplete, {request.transaction}});
    return reply;
}

Reply Server::liveViewImage() {
    if (!liveView) {
        return with(rc::NikonNotLiveView);
    }
    if (previewStopped) {
        return with(rc::DeviceBusy);
    }
    // The counter and the JPEG are kept so that a test can compare them with what the host
    // received. lastPreview holds the picture without the header.
    lastPreviewCounter = counter_++;
    lastPreview = jpegPicture(lastPreviewCounter, setup_.previewWidth, setup_.previewHeight);
    // The header is 384 zero bytes, so the JPEG begins at offset 384 of the data.
    Bytes data(LiveViewHeader, 0);
    data.insert(data.end(), lastPreview.begin(), lastPreview.end());
    return withData(std::move(data));
}

std::vector<std::uint16_t> Server::operations() const {
    std::vector<std::uint16_t> codes;
    for (const auto& [code, name] : operationNames()) {
        // Codes from 0x9000 up are the vendor's; they are advertised only when the setup has live
        // view, which is also when answer() accepts them.
        if (setup_.liveView || code < 0x9000) {
            codes.push_back(code);
        }
    }
    return codes;
}

Bytes Server::deviceInfo() const {
    std::vector<std::uint16_t> properties;
    // Advertises exactly the codes in settings, in the map's ascending order.
    for (const auto& [code, s] : settings) {
        properties.push_back(code);
    }
    Writer w;
    w.u16(100).u32(ptp::NikonVendor).u16(100).string("nikon.com: 1.0;").u16(0);
    w.u16Array(operations());
    w.u16Array({ptp::ev::ObjectAdded, ptp::ev::DevicePropChanged, ptp::ev::StoreFull,
                ptp::ev::CaptureComplete});
    w.u16Array(properties);
    w.u16Array({ptp::format::Jpeg});
    w.u16Array({ptp::format::Association, ptp::format::Jpeg, ptp::format::Undefined});
    w.string(setup_.manufacturer).string(setup_.model).string("1.00").string(setup_.serial);
    return w.take();
}

} // namespace fakeptpip
