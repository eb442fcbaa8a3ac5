// The decoder of tracker replies: any bytes, taken as the reply to any request.
#include "camera/usb/UsbMessageCodec.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace
{
using VDNB2::UsbMessageId;

// The first input byte picks an entry modulo the table's length, so adding, removing or reordering
// entries changes which request a stored input stands for.
constexpr UsbMessageId kRequests[] = {
    UsbMessageId::LinkTest,
    UsbMessageId::ShowStaticImage,
    UsbMessageId::GetRegisterSpace1,
    UsbMessageId::GetRegisterSpace0,
    UsbMessageId::ClockSync,
    UsbMessageId::DeviceInfoItems,
    UsbMessageId::DeviceInfo,
    UsbMessageId::GetParameters,
    UsbMessageId::ApplyParameters,
    UsbMessageId::GetIndicator,
    UsbMessageId::CalibrateEyeRadius,
    UsbMessageId::CalibrationTargets,
    UsbMessageId::CalibrationScoring,
    UsbMessageId::CalibrationStatus,
    UsbMessageId::FinaliseCalibration,
    UsbMessageId::DetectFocusedTarget,
    UsbMessageId::FinaliseCalibrationShort,
};

// Taking the array by reference keeps its length in the type; as a plain pointer, sizeof would
// give 8 and only the first 8 characters would be searched.
void CheckTerminated(const char (&text)[VDNB2::kDescriptorTextSize])
{
    if (std::memchr(text, 0, sizeof(text)) == nullptr)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // With 17 entries, a first byte of 20 gives index 3, GetRegisterSpace0.
    const UsbMessageId requested = kRequests[data[0] % std::size(kRequests)];
    // A one-byte input leaves an empty reply, which is decoded too.
    const std::span<const uint8_t> reply(data + 1, size - 1);

    VDNB2::UsbParameterMap map{{"Kept", "1"}};
    VDNB2::CalibrationRecord calibration;
    VDNB2::DeviceDescriptor information;
    VDNB2::DeviceDescriptor items;
    VDNB2::UsbMessageParams params;
    params.parameters = &map;
    params.resultCalibration = &calibration;
    params.information = &information;
    params.informationItems = &items;
    (void)VDNB2::DecodeUsbReply(requested, reply, params, {});

    // The decoder's result is ignored, so the texts must be terminated even after a refused reply.
    CheckTerminated(information.serialNumber);
    CheckTerminated(information.deviceName);
    CheckTerminated(items.serialNumber);
    CheckTerminated(items.deviceName);
    CheckTerminated(items.modelText);
    // Bounds output by input: a 50-byte reply allows at most 50 calibration bytes and 2 targets.
    if (calibration.m_bytes.size() > reply.size() || params.calibrationTargets.size() > reply.size() / 24)
        std::abort();
    return 0;
}
