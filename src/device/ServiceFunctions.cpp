#include "device/ServiceFunctions.h"
#include "camera/Camera.h"
#include "camera/CameraUserData.h"
#include "camera/usb/UsbIncomingRecords.h"
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/VDCamera_Smart.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/ThreadModel.h"
#include "device/TrackerDevice.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <vector>

namespace VDNB2
{
namespace
{
/// The payload of the static-image message ahead of its pixels, and of the sharpness message ahead of its
/// records, bytes.
constexpr std::size_t kStaticImageFieldsSize = 56;
constexpr std::size_t kSharpnessFieldsSize = 40;
/// The most a message carries behind its header: the exchange builds whole messages of up to 8 MiB.
constexpr std::size_t kMaxPayloadSize = kUsbMessageCapacity - kUsbHeaderSize;

/// The camera of a registered device of either kind. 1 unregistered; 10 gone.
NBErrorCode FindCamera(ApiRegistry& registry, NBDeviceId id, VDCamera*& camera)
{
    if (!registry.HasDevice(id))
        return NB_ERROR_UNKNOWN_DEVICE;
    ThreadModel* device = registry.FindThreadModel(id);
    camera = device != nullptr ? device->Camera() : nullptr;
    return camera != nullptr ? NB_OK : NB_ERROR_FAILED;
}

/// The register messages of a register space; false for a space that has none.
bool RegisterMessages(uint32_t space, UsbMessageId& set, UsbMessageId& get)
{
    switch (space)
    {
    case 0:
        set = UsbMessageId::SetRegisterSpace0;
        get = UsbMessageId::GetRegisterSpace0;
        return true;
    case 1:
        set = UsbMessageId::SetRegisterSpace1;
        get = UsbMessageId::GetRegisterSpace1;
        return true;
    default:
        return false;
    }
}
} // namespace

NBErrorCode WriteDeviceUserData(ApiContext& api, NBDeviceId id, const char* text)
{
    VDCamera* camera = nullptr;
    if (const NBErrorCode found = FindCamera(api.Registry(), id, camera); found != NB_OK)
        return found;
    return WriteCameraUserData(*camera, text) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode ReadDeviceUserData(ApiContext& api, NBDeviceId id, int32_t size, char* buffer)
{
    VDCamera* camera = nullptr;
    if (const NBErrorCode found = FindCamera(api.Registry(), id, camera); found != NB_OK)
        return found;
    if (buffer == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    const std::span<char> room(buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
    return ReadCameraUserData(*camera, room) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode SetDeviceRegister(ApiContext& api, NBDeviceId id, uint32_t space, uint32_t address, uint32_t value)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    UsbMessageId set{};
    UsbMessageId get{};
    if (!RegisterMessages(space, set, get))
        return NB_ERROR_FAILED;
    UsbMessageParams params;
    params.registerAddress = address;
    params.registerValue = value;
    return tracker->SendUsbMessage(set, params, kTrackerReplyTimeout) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode GetDeviceRegister(ApiContext& api, NBDeviceId id, uint32_t space, uint32_t address, uint32_t* value)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    if (value == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    UsbMessageId set{};
    UsbMessageId get{};
    if (!RegisterMessages(space, set, get))
        return NB_ERROR_FAILED;
    UsbMessageParams params;
    params.registerAddress = address;
    if (!tracker->SendUsbMessage(get, params, kTrackerReplyTimeout))
        return NB_ERROR_FAILED;
    *value = params.registerValue;
    return NB_OK;
}

NBErrorCode SendDeviceUsbData(ApiContext& api, NBDeviceId id, const void* request, int32_t requestSize, void* reply,
                              int32_t* replySize, uint32_t timeoutMs)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    const int32_t capacity = replySize != nullptr ? *replySize : 0;
    if (request == nullptr || requestSize <= 0 || capacity < 0 || (reply == nullptr && capacity > 0))
        return NB_ERROR_INVALID_ARGUMENT;
    // The transport writes into the request it sends; the caller's bytes stay as they were.
    const auto* first = static_cast<const uint8_t*>(request);
    std::vector<uint8_t> bytes(first, first + requestSize);
    uint32_t received = static_cast<uint32_t>(capacity);
    const bool awaitReply = replySize != nullptr && reply != nullptr;
    const NBErrorCode result = tracker->TransferRaw(bytes, awaitReply ? static_cast<uint8_t*>(reply) : nullptr,
                                                    awaitReply ? &received : nullptr, timeoutMs);
    if (result == NB_ERROR_NOT_STREAMING)
        return NB_ERROR_TIMEOUT;
    if (result != NB_OK)
        return NB_ERROR_FAILED;
    if (!awaitReply)
        return NB_OK;
    *replySize = static_cast<int32_t>(std::min<uint32_t>(received, INT32_MAX));
    return received > static_cast<uint32_t>(capacity) ? NB_ERROR_BUFFER_TOO_SMALL : NB_OK;
}

NBErrorCode SetMetricsMode(ApiContext& api, NBDeviceId id, int32_t first, int32_t second)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    UsbMessageParams params;
    params.metricsMode = second;
    params.metricsValue = first;
    return static_cast<NBErrorCode>(
        ExchangeForStatus(*tracker, UsbMessageId::MetricsMode, params, kTrackerShortReplyTimeout));
}

NBErrorCode GetMetrics(ApiContext& api, NBDeviceId id, uint32_t timeoutMs, void* block)
{
    VDCamera* camera = nullptr;
    if (const NBErrorCode found = FindCamera(api.Registry(), id, camera); found != NB_OK)
        return found;
    if (block == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    VDCamera_Smart* tracker = AsTracker(camera);
    if (tracker == nullptr)
        return NB_ERROR_FAILED;
    MetricsRecord newest{};
    const NBErrorCode code = tracker->GetImageProcessingMetrics(timeoutMs, &newest);
    if (code == NB_OK)
        std::memcpy(block, &newest, sizeof newest);
    return code;
}

NBErrorCode SetStaticImage(ApiContext& api, NBDeviceId id, int32_t width, int32_t height, double first, double second,
                           int32_t third, const uint8_t* pixels, int32_t* result)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    if (width < 0 || height < 0)
        return NB_ERROR_INVALID_ARGUMENT;
    const uint64_t byteCount = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    if ((pixels == nullptr && byteCount > 0) || byteCount > kMaxPayloadSize - kStaticImageFieldsSize)
        return NB_ERROR_INVALID_ARGUMENT;
    if (result != nullptr)
        *result = 0;
    UsbMessageParams params;
    params.imageWidth = width;
    params.imageHeight = height;
    params.imageValueA = first;
    params.imageValueB = second;
    params.imageWord = static_cast<uint32_t>(third);
    if (byteCount > 0)
        params.imageBytes = std::span<const uint8_t>(pixels, static_cast<std::size_t>(byteCount));
    return ExchangeAccepted(*tracker, UsbMessageId::ShowStaticImage, params, kTrackerReplyTimeout);
}

NBErrorCode StopStaticImage(ApiContext& api, NBDeviceId id)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    UsbMessageParams params;
    return ExchangeAccepted(*tracker, UsbMessageId::StopStaticImage, params, kTrackerReplyTimeout);
}

NBErrorCode SetSharpnessMode(ApiContext& api, NBDeviceId id, int32_t mode, const int32_t* records, int32_t count)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    const std::size_t recordSize = sizeof(UsbRectangle) * 2; // each value travels widened to 64 bits
    if (count < 0 || (records == nullptr && count > 0) ||
        static_cast<std::size_t>(count) > (kMaxPayloadSize - kSharpnessFieldsSize) / recordSize)
        return NB_ERROR_INVALID_ARGUMENT;
    std::vector<UsbRectangle> rectangles(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < rectangles.size(); ++i)
        std::memcpy(rectangles[i].data(), records + 4 * i, sizeof(UsbRectangle));
    UsbMessageParams params;
    params.sharpnessMode = mode;
    params.sharpnessRects = rectangles;
    return static_cast<NBErrorCode>(
        ExchangeForStatus(*tracker, UsbMessageId::SharpnessMode, params, kTrackerShortReplyTimeout));
}

NBErrorCode GetSharpnessData(ApiContext& api, NBDeviceId id, uint32_t timeoutMs, uint64_t* value, void* records,
                             int32_t* count)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
        return found;
    if (count == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    uint32_t room = *count > 0 ? static_cast<uint32_t>(*count) : 0;
    const NBErrorCode code =
        tracker->GetAdvancedSharpnessData(timeoutMs, value, static_cast<SharpnessRecord*>(records), &room);
    *count = static_cast<int32_t>(std::min<uint32_t>(room, INT32_MAX));
    return code;
}
} // namespace VDNB2
