// USB trackers on the host build's simulated bus, through the real transports: an image's way from the pipe into
// a frame, a stream of tracking records beside images as a caller that asks in a loop sees it, the resident
// memory of such a stream, and the processor time of a started tracker whose cable was pulled.
// The simulated trackers run in this process: their threads and buffers count in the process's figures too.
#include "camera/MetaImage.h"
#include "camera/usb/UsbIncomingRecords.h"
#include "camera/usb/VDCamera_Smart.h"
#include "nimbra2.h"
#include "support/sim/SimulatedTracker.h"

#include "AllocatorRegime.h"
#include "ProcessUsage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace VDNB2;
using bench::ProcessCpuSeconds;
using bench::ResidentBytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kMiB = 1024.0 * 1024.0;
/// Byte offsets in a tracker message: the id in the header, and a tracking record's frame number after it.
constexpr std::size_t kMessageIdOffset = 8;
constexpr std::size_t kRecordFrameNumberOffset = 24;
constexpr uint64_t kTrackingRecordId = 0x20002;

sim::SimUsbBus& Bus()
{
    return sim::SimUsbBus::Instance();
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

/// The machine's load average over the last minute, as the kernel reports it.
double LoadAverage()
{
    double load = 0.0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

uint64_t ReadU64(std::span<const uint8_t> bytes, std::size_t offset)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

/// A simulated tracker whose tracking records are stamped, by frame number, with the time they go onto the
/// pipe. Everything else passes through unchanged. The stamps of the last 65,536 records are kept, in memory taken
/// once, so that keeping them does not show in the process's resident size.
class StampingPeer final : public sim::SimTrackerPeer, private sim::SimTrackerSink
{
public:
    explicit StampingPeer(std::shared_ptr<sim::SimulatedTracker> tracker) : m_tracker(std::move(tracker)) {}

    void OnAttach(sim::SimTrackerSink& sink) override
    {
        m_sink = &sink; // set before the tracker may send, which its own attach allows
        m_tracker->OnAttach(*this);
    }
    void OnDetach() override { m_tracker->OnDetach(); }
    void OnMessage(std::span<const uint8_t> message, bool wantsReply, sim::SimTrackerSink& sink) override
    {
        m_tracker->OnMessage(message, wantsReply, sink);
    }
    void OnStreamStart() override { m_tracker->OnStreamStart(); }
    void OnStreamStop() override { m_tracker->OnStreamStop(); }
    void OnDriverNotice(sim::SimDriverNotice notice) override { m_tracker->OnDriverNotice(notice); }

    /// When the record with this frame number was sent; nothing when it was not, or too long ago.
    std::optional<Clock::time_point> SentAt(uint32_t frameNumber) const
    {
        std::lock_guard lock(m_mutex);
        const Stamp& stamp = m_sent[frameNumber % m_sent.size()];
        return stamp.frameNumber == frameNumber ? std::optional<Clock::time_point>(stamp.time) : std::nullopt;
    }
    /// The highest frame number sent so far; 0 when none was.
    uint32_t LastSent() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastSent;
    }

private:
    void Reply(std::span<const uint8_t> message) override { m_sink->Reply(message); }
    void SendData(std::span<const uint8_t> message) override
    {
        if (message.size() >= kRecordFrameNumberOffset + 8 && ReadU64(message, kMessageIdOffset) == kTrackingRecordId)
        {
            const auto frameNumber = static_cast<uint32_t>(ReadU64(message, kRecordFrameNumberOffset));
            std::lock_guard lock(m_mutex);
            m_sent[frameNumber % m_sent.size()] = {frameNumber, Clock::now()};
            m_lastSent = std::max(m_lastSent, frameNumber);
        }
        m_sink->SendData(message);
    }
    void SendImage(std::span<const uint8_t> message) override { m_sink->SendImage(message); }

    const std::shared_ptr<sim::SimulatedTracker> m_tracker;
    sim::SimTrackerSink* m_sink = nullptr; ///< set on attach, before the tracker sends
    struct Stamp
    {
        uint32_t frameNumber = 0;
        Clock::time_point time;
    };
    mutable std::mutex m_mutex; ///< guards m_sent and m_lastSent
    std::vector<Stamp> m_sent = std::vector<Stamp>(65536);
    uint32_t m_lastSent = 0;
};

struct BenchTracker
{
    std::shared_ptr<sim::SimulatedTracker> tracker;
    std::shared_ptr<StampingPeer> peer;
    std::shared_ptr<sim::SimTracker> onBus;
    std::string serial; ///< as the library reports it
};

/// A tracker of its own on the bus; `number` keeps serial numbers and camera ids apart between benchmarks.
BenchTracker PlugTracker(sim::SimTransport transport, uint32_t number)
{
    const bool kernel = transport == sim::SimTransport::KernelDriver;
    sim::SimTrackerOptions options;
    options.transport = transport;
    options.serial = "BENCH" + std::to_string(number);
    options.cameraId = number;
    sim::SimTrackerIdentity identity;
    identity.serialNumber = kernel ? std::to_string(number) : options.serial;
    BenchTracker plugged;
    plugged.serial = identity.serialNumber;
    plugged.tracker = std::make_shared<sim::SimulatedTracker>(identity, kernel ? sim::SimStreamStart::ByStreamRequest
                                                                               : sim::SimStreamStart::ByMessage);
    plugged.peer = std::make_shared<StampingPeer>(plugged.tracker);
    plugged.onBus = Bus().Plug(plugged.peer, options);
    return plugged;
}

/// A record that takes the size of the image it is composed with.
sim::SimTrackingSample RecordWithImageGeometry(uint32_t width, uint32_t height)
{
    sim::SimTrackingSample sample;
    sample.width = width;
    sample.height = height;
    sample.imageScale = 1.0;
    sample.geometryWord = kImageGeometryFromImage;
    return sample;
}

/// The enumerated device with this serial number; 0 when none.
NBDeviceId FindDevice(const std::string& serial)
{
    std::vector<NBDeviceId> ids(64);
    auto count = static_cast<int32_t>(ids.size());
    if (NBDevice_Enumerate(&count, ids.data()) != NB_OK)
        return 0;
    for (int32_t i = 0; i < count; ++i)
    {
        NBDeviceInfoRecord info{};
        if (NBDevice_GetInfo(ids[static_cast<std::size_t>(i)], &info) == NB_OK && serial == info.serialNumber)
            return ids[static_cast<std::size_t>(i)];
    }
    return 0;
}

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double PercentileOf(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

/// The median time of one memcpy of `size` bytes between buffers whose pages are already touched. The median
/// of one pair of buffers moves by up to a sixth from one pair to the next, so the copies are spread over
/// several pairs, all kept at once so that each has pages of its own. They go back to the system at the end,
/// so that the benchmarks after this one do not find them in the heap.
double MemcpySeconds(std::size_t size)
{
    const bench::AllocatorRegime allocator(bench::LargeBlocks::FreshPages);
    constexpr std::size_t kBufferPairs = 5;
    constexpr int kCopiesPerPair = 31;
    std::vector<std::vector<uint8_t>> sources(kBufferPairs, std::vector<uint8_t>(size, 0x5A));
    std::vector<std::vector<uint8_t>> targets(kBufferPairs, std::vector<uint8_t>(size, 0));
    std::vector<double> times;
    for (std::size_t pair = 0; pair < kBufferPairs; ++pair)
    {
        for (int i = 0; i < kCopiesPerPair; ++i)
        {
            sources[pair][static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
            const auto start = Clock::now();
            std::memcpy(targets[pair].data(), sources[pair].data(), size);
            benchmark::DoNotOptimize(targets[pair].data());
            benchmark::ClobberMemory();
            times.push_back(Seconds(Clock::now() - start));
        }
    }
    return MedianOf(times);
}

// ---- An image from the pipe into a frame ----

constexpr uint32_t kPipeImageWidth = 2048;
constexpr uint32_t kPipeImageMaxHeight = 4096;

/// The mean time of one image and the grabs it took.
struct PipeToFrameTimes
{
    double seconds = 0.0; ///< of the images timed, all together
    uint64_t images = 0;  ///< timed
    uint64_t grabs = 0;   ///< of the images timed
    /// Of records alone, from the tracker's send to the grab's return, with no image coming.
    double recordSeconds = 0.0;
    uint64_t records = 0;
    const char* failure = nullptr;
};

/// The tracker puts an image message on the WinUSB image pipe and then the record of its frame on the data pipe, as
/// a tracker does; the time runs from the image's send until the camera's grab delivers a frame with it: the image
/// reader's reads of the transport's size, the packet parser, the dispatcher, the image callback, the ring, the
/// record's way through the data pipe and the grab's copy into the frame. A record that overtakes its image gets
/// the image before it, copied whole, and the tracker sends another one: those grabs are part of the time.
/// A tracker and a camera of their own, in `regime` from the start; the first images are not timed. Records alone,
/// each asking for a 64 x 48 image and with no image coming, are timed first.
PipeToFrameTimes TimeImagesFromPipeToFrame(std::size_t size, bench::LargeBlocks regime, Clock::duration timed,
                                           uint32_t trackerNumber)
{
    constexpr int kUntimedImages = 8;
    constexpr uint64_t kMostGrabsPerImage = 1000; // an image that never comes fails instead of hanging
    const bench::AllocatorRegime allocator(regime);
    const uint32_t height = static_cast<uint32_t>(size / kPipeImageWidth);
    BenchTracker t = PlugTracker(sim::SimTransport::WinUsb, trackerNumber);
    t.tracker->SetStream({0.0, 0.0, false});
    sim::SimImageSample imageSample;
    imageSample.width = kPipeImageWidth;
    imageSample.height = height;
    std::vector<uint8_t> image = sim::BuildSimImage(imageSample, sim::MakeSimPixels(kPipeImageWidth, height));
    const sim::SimTrackingSample record = RecordWithImageGeometry(kPipeImageWidth, height);
    const sim::SimTrackingSample smallRecord; // 64 x 48 of the record's own geometry

    {
        VDCamera_Smart enumerator("USB", nullptr);
        DeviceDescriptor descriptors[8]{};
        uint32_t count = 8;
        enumerator.Enumerate(descriptors, &count);
    }
    PipeToFrameTimes times;
    auto camera = std::make_unique<VDCamera_Smart>("USB", t.serial.c_str());
    if (!camera->Start())
    {
        times.failure = "the tracker camera did not start";
        camera.reset();
        Bus().Remove(t.onBus);
        return times;
    }
    CVdMetaImage frame(kPipeImageWidth, kPipeImageMaxHeight, false);
    constexpr int kUntimedRecords = 20;
    constexpr int kTimedRecords = 200;
    for (int i = 0; i < kUntimedRecords + kTimedRecords && times.failure == nullptr; ++i)
    {
        const auto start = Clock::now();
        t.tracker->EmitTrackingRecord(smallRecord);
        if (!camera->GrabFrame(frame))
            times.failure = "the grab of a record failed";
        if (i >= kUntimedRecords)
            times.recordSeconds += Seconds(Clock::now() - start);
    }
    times.records = kTimedRecords;
    uint32_t imageNumber = 0;
    const auto end = Clock::now() + timed;
    for (int untimed = kUntimedImages; times.failure == nullptr && (untimed > 0 || Clock::now() < end); --untimed)
    {
        sim::SetSimImageNumber(image, ++imageNumber);
        t.tracker->EmitImageChannel(image); // queued on the pipe whole before it returns
        const auto start = Clock::now();
        uint64_t grabs = 0;
        bool grabbed = true;
        bool delivered = false;
        while (grabbed && !delivered && grabs < kMostGrabsPerImage)
        {
            t.tracker->EmitTrackingRecord(record);
            ++grabs;
            grabbed = camera->GrabFrame(frame);
            delivered = grabbed && frame.m_imageNumber == imageNumber;
        }
        const double elapsed = Seconds(Clock::now() - start);
        if (!delivered)
        {
            times.failure = grabbed ? "the image never reached a frame" : "the grab failed";
            break;
        }
        if (frame.m_width != kPipeImageWidth || frame.m_height != height)
        {
            times.failure = "the frame does not have the image's size";
            break;
        }
        if (untimed > 0)
            continue;
        times.seconds += elapsed;
        times.grabs += grabs;
        ++times.images;
    }
    camera.reset();
    Bus().Remove(t.onBus);
    return times;
}

/// An image from the pipe into a frame, in rounds that alternate the two allocator regimes, so that a change in
/// the machine's load between them does not count as theirs. The time is that with fresh pages; over_usual_percent
/// is how much longer it takes than with the usual allocator.
void BM_ImageFromPipeToFrame(benchmark::State& state)
{
    constexpr int kRounds = 4;
    constexpr auto kTimedPerRound = 500ms;
    constexpr double kTargetTimesMemcpy = 8.0;
    constexpr double kTargetOverUsualPercent = 10.0;
    const auto size = static_cast<std::size_t>(state.range(0));
    PipeToFrameTimes usual;
    PipeToFrameTimes fresh;
    uint32_t trackerNumber = 1000 + static_cast<uint32_t>(size >> 20) * 10;
    for (auto _ : state)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            // Each regime goes first in every other round, so that neither gains from its place.
            const bool heapFirst = round % 2 == 0;
            for (const bench::LargeBlocks regime :
                 {heapFirst ? bench::LargeBlocks::FromTheHeap : bench::LargeBlocks::FreshPages,
                  heapFirst ? bench::LargeBlocks::FreshPages : bench::LargeBlocks::FromTheHeap})
            {
                const PipeToFrameTimes times = TimeImagesFromPipeToFrame(size, regime, kTimedPerRound, trackerNumber++);
                if (times.failure != nullptr)
                {
                    state.SkipWithError(times.failure);
                    return;
                }
                PipeToFrameTimes& sum = regime == bench::LargeBlocks::FreshPages ? fresh : usual;
                sum.seconds += times.seconds;
                sum.images += times.images;
                sum.grabs += times.grabs;
                sum.recordSeconds += times.recordSeconds;
                sum.records += times.records;
            }
        }
        state.SetIterationTime(fresh.seconds / static_cast<double>(fresh.images));
    }
    const double memcpySeconds = MemcpySeconds(size);
    const double freshMean = fresh.seconds / static_cast<double>(fresh.images);
    const double usualMean = usual.seconds / static_cast<double>(usual.images);
    state.counters["memcpy_ms"] = memcpySeconds * 1e3;
    state.counters["times_memcpy"] = freshMean / memcpySeconds;
    state.counters["target_times_memcpy"] = kTargetTimesMemcpy;
    state.counters["usual_times_memcpy"] = usualMean / memcpySeconds;
    state.counters["over_usual_percent"] = 100.0 * (freshMean / usualMean - 1.0);
    state.counters["target_over_usual_percent"] = kTargetOverUsualPercent;
    state.counters["ns_per_byte"] = freshMean * 1e9 / static_cast<double>(size);
    state.counters["grabs_per_image"] = static_cast<double>(fresh.grabs) / static_cast<double>(fresh.images);
    // A lower bound of what the way of timing allows: one record's way, and its grab's copy of the image into the
    // frame. The image's own way off its pipe, which at 8 MiB takes longer than a record's, is left out.
    const double recordMean =
        (fresh.recordSeconds + usual.recordSeconds) / static_cast<double>(fresh.records + usual.records);
    state.counters["record_ms"] = recordMean * 1e3;
    state.counters["floor_times_memcpy"] = recordMean / memcpySeconds + 1.0;
    state.counters["load_1min"] = LoadAverage();
    state.SetBytesProcessed(static_cast<int64_t>(size));
}
BENCHMARK(BM_ImageFromPipeToFrame)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 8 << 20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Records beside images, to a caller that asks in a loop ----

constexpr double kRecordsPerSecond = 1000.0;
constexpr double kImagesPerSecond = 60.0;
constexpr uint32_t kStreamImageSide = 1024; // 1 MiB images
constexpr int32_t kFrameRequestTimeoutMs = 100;
constexpr auto kWarmUp = 2s;
constexpr auto kTail = 300ms;

/// 1,000 tracking records and sixty 1 MiB images a second from a streaming tracker, through the exports, to a
/// caller that asks for frames in a loop. Delay: from the tracker's send of a record to the caller's return from
/// the request that delivered it. Share: of the records sent after the warm-up up to the end of the run, those the
/// caller got. Resident memory: before the device starts, after the warm-up, halfway and at the end of the run,
/// and the most of the samples taken each second.
void BM_TrackerStreamToACallerInALoop(benchmark::State& state)
{
    const auto transport = static_cast<sim::SimTransport>(state.range(0));
    const auto runTime = std::chrono::seconds(state.range(1));
    BenchTracker t = PlugTracker(transport, 200 + static_cast<uint32_t>(state.range(0)));
    sim::SimImageSample imageSample;
    imageSample.width = kStreamImageSide;
    imageSample.height = kStreamImageSide;
    t.tracker->SetImageSample(imageSample);
    t.tracker->SetTrackingSample(RecordWithImageGeometry(kStreamImageSide, kStreamImageSide));
    t.tracker->SetStream({kRecordsPerSecond, kImagesPerSecond, true});

    // Resident memory as Windows' heap would have it, which gives large blocks back when they are freed.
    const bench::AllocatorRegime allocator(bench::LargeBlocks::FreshPages);
    const double residentBeforeStart = ResidentBytes();
    const NBDeviceId id = FindDevice(t.serial);
    if (id == 0 || NBDevice_Start(id) != NB_OK)
    {
        state.SkipWithError("the tracker was not enumerated or did not start");
        NBDevice_Stop_All();
        Bus().Remove(t.onBus);
        return;
    }

    std::vector<double> delaysMs;
    uint64_t received = 0;
    uint64_t backwards = 0;
    uint64_t repeated = 0;
    uint64_t withImage = 0;
    uint32_t firstCounted = 0;
    uint32_t lastCounted = 0;
    uint32_t previous = 0;
    double residentStart = 0.0;
    double residentMiddle = 0.0;
    double residentEnd = 0.0;
    double residentMost = 0.0;
    for (auto _ : state)
    {
        NBFrameRecord frame{};
        const auto runStart = Clock::now();
        const auto countFrom = runStart + kWarmUp;
        const auto runEnd = runStart + runTime;
        const auto middle = countFrom + (runEnd - countFrom) / 2;
        auto nextSample = countFrom;
        bool counting = false;
        while (Clock::now() < runEnd + kTail)
        {
            const auto now = Clock::now();
            if (!counting && now >= countFrom)
            {
                counting = true;
                firstCounted = t.peer->LastSent() + 1;
                residentStart = ResidentBytes();
            }
            if (counting && lastCounted == 0 && now >= runEnd)
            {
                lastCounted = t.peer->LastSent();
                residentEnd = ResidentBytes();
            }
            if (counting && now >= nextSample)
            {
                const double resident = ResidentBytes();
                residentMost = std::max(residentMost, resident);
                if (residentMiddle == 0.0 && now >= middle)
                    residentMiddle = resident;
                nextSample += 1s;
            }
            if (NBDevice_GetFrame(id, kFrameRequestTimeoutMs, &frame) != NB_OK)
                continue;
            const auto receipt = Clock::now();
            const uint32_t number = frame.frameNumber;
            if (number < previous)
                ++backwards;
            if (number == previous)
                ++repeated;
            previous = std::max(previous, number);
            if (!counting || number < firstCounted || (lastCounted != 0 && number > lastCounted))
                continue;
            ++received;
            withImage += frame.imageNumber != 0 ? 1 : 0;
            if (const auto sent = t.peer->SentAt(number))
                delaysMs.push_back(std::chrono::duration<double, std::milli>(receipt - *sent).count());
        }
    }
    NBDevice_Stop(id);
    Bus().Remove(t.onBus);

    const double sent = lastCounted >= firstCounted ? static_cast<double>(lastCounted - firstCounted + 1) : 0.0;
    state.counters["records_sent"] = sent;
    state.counters["records_received"] = static_cast<double>(received);
    state.counters["received_percent"] = sent > 0.0 ? 100.0 * static_cast<double>(received) / sent : 0.0;
    state.counters["frames_backwards"] = static_cast<double>(backwards);
    state.counters["frames_repeated"] = static_cast<double>(repeated);
    state.counters["with_image_percent"] =
        received > 0 ? 100.0 * static_cast<double>(withImage) / static_cast<double>(received) : 0.0;
    state.counters["delay_median_ms"] = MedianOf(delaysMs);
    state.counters["delay_p99_ms"] = PercentileOf(delaysMs, 0.99);
    state.counters["resident_before_start_MB"] = residentBeforeStart / kMiB;
    state.counters["resident_start_MB"] = residentStart / kMiB;
    state.counters["resident_middle_MB"] = residentMiddle / kMiB;
    state.counters["resident_end_MB"] = residentEnd / kMiB;
    state.counters["resident_most_MB"] = residentMost / kMiB;
    state.counters["load_1min"] = LoadAverage();
}
BENCHMARK(BM_TrackerStreamToACallerInALoop)
    ->ArgNames({"kernel", "seconds"})
    ->Args({static_cast<int64_t>(sim::SimTransport::WinUsb), 20})
    ->Args({static_cast<int64_t>(sim::SimTransport::KernelDriver), 20})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// ---- An unplugged tracker ----

constexpr auto kUnpluggedSettle = 1s;
constexpr auto kUnpluggedWatch = 3s;

/// A started tracker, streaming, whose cable is then pulled; nobody asks for frames. The process's processor
/// time over wall time, watched for a few seconds after the device had a moment to notice.
void BM_ProcessorTimeOfAnUnpluggedTracker(benchmark::State& state)
{
    const auto transport = static_cast<sim::SimTransport>(state.range(0));
    BenchTracker t = PlugTracker(transport, 300 + static_cast<uint32_t>(state.range(0)));
    const NBDeviceId id = FindDevice(t.serial);
    if (id == 0 || NBDevice_Start(id) != NB_OK || !t.tracker->WaitForStreaming(true, 5s))
    {
        state.SkipWithError("the tracker was not enumerated or did not start");
        NBDevice_Stop_All();
        Bus().Remove(t.onBus);
        return;
    }
    double percentOfCore = 0.0;
    for (auto _ : state)
    {
        t.onBus->Unplug();
        std::this_thread::sleep_for(kUnpluggedSettle);
        const auto wallStart = Clock::now();
        const double cpuStart = ProcessCpuSeconds();
        std::this_thread::sleep_for(kUnpluggedWatch);
        const double cpu = ProcessCpuSeconds() - cpuStart;
        percentOfCore = 100.0 * cpu / Seconds(Clock::now() - wallStart);
    }
    const auto stopStart = Clock::now();
    NBDevice_Stop(id);
    state.counters["stop_ms"] = Seconds(Clock::now() - stopStart) * 1e3;
    Bus().Remove(t.onBus);
    state.counters["cpu_percent_of_core"] = percentOfCore;
    state.counters["load_1min"] = LoadAverage();
}
BENCHMARK(BM_ProcessorTimeOfAnUnpluggedTracker)
    ->ArgName("kernel")
    ->Arg(static_cast<int64_t>(sim::SimTransport::WinUsb))
    ->Arg(static_cast<int64_t>(sim::SimTransport::KernelDriver))
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
