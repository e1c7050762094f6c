#pragma once
// The numbers of PTP and PTP/IP that the fake camera speaks: packet types of the two TCP
// channels, operations, responses, events, device properties and their data types. Nikon's
// vendor operations are the view-finder ones libgphoto2 uses for a Nikon's live view.

#include <cstdint>

namespace fakeptpip::ptp {

// PTP/IP packet types, the second 32-bit word of every packet.
enum class Packet : std::uint32_t {
    InitCommandRequest = 1,
    InitCommandAck = 2,
    InitEventRequest = 3,
    InitEventAck = 4,
    InitFail = 5,
    OperationRequest = 6,
    OperationResponse = 7,
    Event = 8,
    StartData = 9,
    Data = 10,
    Cancel = 11,
    EndData = 12,
};

// The data phase an operation request announces.
inline constexpr std::uint32_t NoDataOrDataIn = 1;
inline constexpr std::uint32_t DataOut = 2;

namespace op {
inline constexpr std::uint16_t GetDeviceInfo = 0x1001;
inline constexpr std::uint16_t OpenSession = 0x1002;
inline constexpr std::uint16_t CloseSession = 0x1003;
inline constexpr std::uint16_t GetStorageIDs = 0x1004;
inline constexpr std::uint16_t GetStorageInfo = 0x1005;
inline constexpr std::uint16_t GetNumObjects = 0x1006;
inline constexpr std::uint16_t GetObjectHandles = 0x1007;
inline constexpr std::uint16_t GetObjectInfo = 0x1008;
inline constexpr std::uint16_t GetObject = 0x1009;
inline constexpr std::uint16_t DeleteObject = 0x100B;
inline constexpr std::uint16_t InitiateCapture = 0x100E;
inline constexpr std::uint16_t GetDevicePropDesc = 0x1014;
inline constexpr std::uint16_t GetDevicePropValue = 0x1015;
inline constexpr std::uint16_t SetDevicePropValue = 0x1016;
inline constexpr std::uint16_t NikonDeviceReady = 0x90C8;
inline constexpr std::uint16_t NikonStartLiveView = 0x9201;
inline constexpr std::uint16_t NikonEndLiveView = 0x9202;
inline constexpr std::uint16_t NikonGetLiveViewImg = 0x9203;
} // namespace op

namespace rc {
inline constexpr std::uint16_t OK = 0x2001;
inline constexpr std::uint16_t GeneralError = 0x2002;
inline constexpr std::uint16_t SessionNotOpen = 0x2003;
inline constexpr std::uint16_t OperationNotSupported = 0x2005;
inline constexpr std::uint16_t InvalidStorageID = 0x2008;
inline constexpr std::uint16_t InvalidObjectHandle = 0x2009;
inline constexpr std::uint16_t DevicePropNotSupported = 0x200A;
inline constexpr std::uint16_t StoreFull = 0x200C;
inline constexpr std::uint16_t DeviceBusy = 0x2019;
inline constexpr std::uint16_t InvalidDevicePropValue = 0x201C;
inline constexpr std::uint16_t SessionAlreadyOpen = 0x201E;
inline constexpr std::uint16_t NikonNotLiveView = 0xA00B;
} // namespace rc

namespace ev {
inline constexpr std::uint16_t ObjectAdded = 0x4002;
inline constexpr std::uint16_t DevicePropChanged = 0x4006;
inline constexpr std::uint16_t StoreFull = 0x400A;
inline constexpr std::uint16_t CaptureComplete = 0x400D;
} // namespace ev

namespace prop {
inline constexpr std::uint16_t CompressionSetting = 0x5004; // Nikon: 0 Basic ... 2 Fine, 4 NEF
inline constexpr std::uint16_t WhiteBalance = 0x5005;
inline constexpr std::uint16_t FNumber = 0x5007;            // f-number times 100
inline constexpr std::uint16_t FocusMode = 0x500A;
inline constexpr std::uint16_t ExposureTime = 0x500D;       // in 1/10000 s
inline constexpr std::uint16_t ExposureProgramMode = 0x500E;
inline constexpr std::uint16_t ExposureIndex = 0x500F;      // ISO
inline constexpr std::uint16_t NikonLiveViewStatus = 0xD1A2;
} // namespace prop

// Data types of property values.
enum class Type : std::uint16_t {
    UInt8 = 0x0002,
    UInt16 = 0x0004,
    UInt32 = 0x0006,
    String = 0xFFFF,
};

namespace format {
inline constexpr std::uint16_t Undefined = 0x3000;
inline constexpr std::uint16_t Association = 0x3001; // a folder
inline constexpr std::uint16_t Jpeg = 0x3801;
} // namespace format

inline constexpr std::uint32_t NikonVendor = 0x0000000A;

} // namespace fakeptpip::ptp
