#pragma once
// Builds the request of every host message and decodes the tracker's reply into a `UsbMessageParams`. Pure: bytes
// and values in, bytes and values out; the exchange and its effects on the camera belong to the caller.
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/UsbMessageParams.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace VDNB2
{
/// The link test's pattern; it travels with its zero byte.
inline constexpr std::string_view kUsbLinkTestPattern =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(kUsbLinkTestPattern.size() == 62);
/// Size of a whole link-test message: header, pattern and its zero.
inline constexpr std::size_t kUsbLinkTestMessageSize = kUsbHeaderSize + kUsbLinkTestPattern.size() + 1;
static_assert(kUsbLinkTestMessageSize == 87);

/// True for every id but NoReply.
bool UsbReplyAwaited(UsbMessageId id);

/// Writes the whole request for `id` (header with reference 0, then the payload) at the start of `buffer`.
/// `nowMs` is the clock reading that ClockSync carries. Gives the message's length, or none when the request
/// cannot be built: no room in `buffer`, a SendCalibration without calibration bytes, an ApplyParameters
/// without a map, or a static image of negative size or with fewer bytes than width × height.
/// A refused request may leave bytes in `buffer`, never past it.
std::optional<std::size_t> BuildUsbRequest(UsbMessageId id, const UsbMessageParams& params, std::span<uint8_t> buffer,
                                           double nowMs);

/// Clock readings around one exchange, ms.
struct UsbExchangeTimes
{
    double builtMs = 0.0;    ///< when the request was built
    double receivedMs = 0.0; ///< when the reply had arrived
};

enum class UsbReplyOutcome
{
    Decoded,       ///< the reply was taken as its message expects (a status of its own may still be in params)
    Refused,       ///< a status-checked reply with a non-zero status; the status is in params
    LinkTestFailed ///< a link-test reply that is neither the echo nor the pattern
};

/// Decodes `reply`, the bytes that really arrived, by the id it carries; a reply without a whole header is taken
/// as an empty reply to `requestedId`. Sizes, counts, offsets and texts are held against the bytes that arrived;
/// a reply too short for what it announces sets the status to kUsbStatusExchangeFailed
/// (kUsbStatusShortDeviceInfo for the device information) and leaves the other outputs at their defaults.
UsbReplyOutcome DecodeUsbReply(UsbMessageId requestedId, std::span<const uint8_t> reply, UsbMessageParams& params,
                               const UsbExchangeTimes& times);
} // namespace VDNB2
