// What a tracker sends of its own accord, as any bytes: the input is a run of messages for the camera's data and
// image callbacks. After them, a good wake report, tracking record and image must still come through the grab,
// and the metrics and sharpness readers must still answer.
//
// Each message of the input: a kind byte, a 16-bit little-endian length, then that many bytes (fewer at the end).
// Kind bit 0: 0 data callback, 1 image callback. Bit 5 set: the bytes are the whole message, header included.
// Otherwise bits 1 to 4 choose the message id and the bytes are its payload behind a header that claims them.
// Bit 6 set: the callback is offered the message's bytes to keep, as the WinUSB transport offers them.
#include "Immortal.h"
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/VDCamera_Smart.h"
#include "support/QuietTrackerCamera.h"
#include "support/sim/SimTrackerMessages.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr UsbMessageId kIds[] = {
    UsbMessageId::CalibrationStepEnded, UsbMessageId::TrackerLogLine,   UsbMessageId::TrackingRecord,
    UsbMessageId::CameraImage,          UsbMessageId::TrackerValues,    UsbMessageId::DormexReport,
    UsbMessageId::ImageMetrics,         UsbMessageId::SharpnessRecords, UsbMessageId::LinkTest,
};

void PutU64(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t value)
{
    for (std::size_t i = 0; i < 8; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> Message(UsbMessageId id, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> message(kUsbHeaderSize + payload.size());
    PutU64(message, 8, static_cast<uint64_t>(id));
    PutU64(message, 16, payload.size());
    if (!payload.empty())
        std::memcpy(message.data() + kUsbHeaderSize, payload.data(), payload.size());
    return message;
}

std::vector<uint8_t> GoodRecord(uint32_t number)
{
    sim::SimTrackingSample sample;
    sample.frameNumber = number;
    sample.width = 16;
    sample.height = 8;
    return sim::BuildSimTrackingRecord(sample);
}

std::vector<uint8_t> GoodImage(uint32_t number)
{
    sim::SimImageSample sample;
    sample.imageNumber = number;
    sample.width = 16;
    sample.height = 8;
    return sim::BuildSimImage(sample, std::vector<uint8_t>(std::size_t{sample.width} * sample.height, 0x5A));
}

struct Setup
{
    Setup()
    {
        if (!test::StartQuietCamera("FUZZ0001", tracker, camera))
        {
            std::fprintf(stderr, "the camera did not start\n");
            std::abort();
        }
        camera->RegisterDormexWindow(&window);
        frame = std::make_unique<CVdMetaImage>(640, 480, false);
    }
    sim::PluggedSimTracker tracker;
    std::unique_ptr<VDCamera_Smart> camera;
    std::unique_ptr<CVdMetaImage> frame;
    int window = 0;
    // The numbers of the good messages change in a way that the input cannot foresee, so that no input can pass
    // a record of its own off as the good one.
    std::mt19937 numbers{20261229};
};

void Feed(VDCamera_Smart& camera, bool image, std::span<const uint8_t> message, bool offered = false)
{
    // A copy of exactly the message's size, so that a read past it is caught. Offered, it may be swapped for
    // bytes that the camera held, which are freed here.
    UsbBytes copy(message.begin(), message.end());
    UsbBytes* const owner = offered ? &copy : nullptr;
    if (image)
        VDCamera_Smart::CallBackImage(copy, &camera, owner);
    else
        VDCamera_Smart::CallBackData(copy, &camera, owner);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Never destroyed: the camera must not end after the platform's own objects when the process exits.
    static host::Immortal<Setup> immortal;
    Setup& setup = *immortal;
    VDCamera_Smart& camera = *setup.camera;
    std::span<const uint8_t> input(data, size);
    while (input.size() >= 3)
    {
        const uint8_t kind = input[0];
        const std::size_t length = std::min<std::size_t>(input[1] | (std::size_t{input[2]} << 8), input.size() - 3);
        const auto body = input.subspan(3, length);
        input = input.subspan(3 + length);
        const bool image = (kind & 1) != 0;
        const bool offered = (kind & 0x40) != 0;
        if ((kind & 0x20) != 0)
            Feed(camera, image, body, offered);
        else
            Feed(camera, image, Message(kIds[((kind >> 1) & 0xF) % std::size(kIds)], body), offered);
    }

    const uint32_t number = static_cast<uint32_t>(setup.numbers());
    Feed(camera, false, sim::BuildSimDormexReport(static_cast<uint32_t>(DormexReportCode::WakeupEvent)));
    Feed(camera, false, GoodRecord(number));
    Feed(camera, true, GoodImage(number), (number & 1) != 0);
    bool delivered = false;
    for (std::size_t grab = 0; grab <= TrackingRecordQueue::kLimit && !delivered; ++grab)
    {
        if (!camera.GrabFrame(*setup.frame))
            std::abort(); // a record was queued, so the grab must give a frame
        delivered = setup.frame->m_frameNumber == number;
    }
    if (!delivered || setup.frame->m_imageNumber != number || setup.frame->m_width != 16)
    {
        std::fprintf(stderr, "the good record or image was lost: delivered %d, image %u, width %d\n", delivered,
                     setup.frame->m_imageNumber, setup.frame->m_width);
        std::abort();
    }

    MetricsRecord metrics{};
    camera.GetImageProcessingMetrics(0, &metrics);
    uint64_t value = 0;
    uint32_t count = 4;
    SharpnessRecord records[4];
    camera.GetAdvancedSharpnessData(0, &value, records, &count);
    return 0;
}
