// A stress run bounded in time: eight threads call the public functions at random, with good and bad arguments,
// on file devices, simulated trackers on both transports and device groups, while a ninth thread unplugs and
// replugs the trackers. Every call must give a code that the header documents for it, no call may take longer than
// a generous bound, and afterwards the library must still deliver frames. The run ends by closing its trackers'
// connections, so that no transport thread outlives it.
//
// NB_STRESS_SECONDS sets how long the threads call (default 3 s); NB_STRESS_SEED sets the seed from which each
// thread's own seed is made (the seeds are printed at the start, so that a run's sequences of calls can be
// repeated).
#include "ApiTestSupport.h"
#include "TrackerTestSupport.h"
#include "support/SimUsbStandIns.h"
#include "support/TempFolder.h"
#include "support/sim/SimulatedTracker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The plugging thread comes on top of these, as a ninth. Its index is kWorkers, one past the last
// caller.
constexpr int kWorkers = 8;
/// A call that takes longer than this hangs: the run is ended on the spot.
constexpr auto kCallLimit = 60s;
/// Objects live until the process ends; each kind is made at most this many times in one run.
constexpr int kCreationBudget = 3000;
// Frame and id buffers for groups have exactly this many elements. GroupCall keeps its groups from
// growing beyond it, so a full buffer is large enough for every member.
constexpr int kMaxGroupMembers = 3;
// The groups live in a fixed array, so a reference to one stays valid while other threads add
// more. Two are made at setup, which leaves six for the run.
constexpr int kGroupCapacity = 8;
/// How long the bus is left alone after the run before the trackers are looked for.
constexpr auto kQuietBus = 1s;

// ---- Codes ----

using CodeSet = uint64_t;
// Turns a code into its bit in a CodeSet. The code must lie between 0 and 63, since a shift by a
// negative count or by 64 and more is undefined. Call therefore checks the range before it asks
// for the bit.
constexpr CodeSet Bit(NBErrorCode code)
{
    return CodeSet{1} << static_cast<unsigned>(code);
}
// Joins the bits of the codes with a fold over the or operator. It needs at least one code,
// because that fold has no value for an empty list.
template <class... Codes> constexpr CodeSet Set(Codes... codes)
{
    return (Bit(codes) | ...);
}
/// The status words that the simulated tracker answers with; calls that pass the tracker's own status on may
/// give them.
constexpr CodeSet kTrackerStatus = Set(0x21, 0x22, 0x23, 0x24, 0x25, 0x26);
constexpr int kCodeBuckets = 65; ///< codes 0 to 63, and one for every other

// Gives the index into a table of kCodeBuckets counts. Code 33 goes to bucket 33, while -1 and 70
// both go to bucket 64, so no code can index outside the table.
int Bucket(NBErrorCode code)
{
    return code >= 0 && code < 64 ? code : 64;
}

// Names a bucket for the report. A code without a name of its own is shown in hexadecimal, so the
// tracker's status words are easy to recognise: bucket 33 becomes 0x21.
std::string CodeName(int bucket)
{
    switch (bucket)
    {
    case NB_OK:
        return "OK";
    case NB_ERROR_UNKNOWN_DEVICE:
        return "UNKNOWN_DEVICE";
    case NB_ERROR_UNKNOWN_SETTINGS:
        return "UNKNOWN_SETTINGS";
    case NB_ERROR_UNKNOWN_CALIBRATION:
        return "UNKNOWN_CALIBRATION";
    case NB_ERROR_NULL_PATH:
        return "NULL_PATH";
    case NB_ERROR_INVALID_ARGUMENT:
        return "INVALID_ARGUMENT";
    case NB_ERROR_TIMEOUT:
        return "TIMEOUT";
    case NB_ERROR_FAILED:
        return "FAILED";
    case NB_ERROR_BUFFER_TOO_SMALL:
        return "BUFFER_TOO_SMALL";
    case NB_ERROR_NOT_STREAMING:
        return "NOT_STREAMING";
    case NB_ERROR_SETTING_UNAVAILABLE:
        return "SETTING_UNAVAILABLE";
    case NB_ERROR_WATCHED_PROCESS:
        return "WATCHED_PROCESS";
    case NB_ERROR_UNKNOWN_DEVICE_GROUP:
        return "UNKNOWN_DEVICE_GROUP";
    case 64:
        return "other";
    default:
    {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(bucket));
        return text;
    }
    }
}

// Reads a decimal number from the environment, or gives the fallback when the variable is unset or
// empty. Text that does not start with a number reads as 0, and trailing text is ignored: 5s gives
// 5.
int64_t EnvNumber(const char* name, int64_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtoll(text, nullptr, 10);
}

// Uses the steady clock, so a change of the wall clock during a run can neither fake a hanging
// call nor hide one.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---- What one thread does and has seen ----

struct CallStats
{
    std::string family;
    uint64_t calls = 0;
    // The maximum is kept beside the total because the mean over thousands of quick calls would
    // hide a single slow one.
    int64_t longestNs = 0;
    int64_t totalNs = 0;
    // Counts per bucket and not per code, so codes outside 0 to 63 are still counted, under the
    // last index.
    std::array<uint64_t, kCodeBuckets> codes{};
};

/// One calling thread. Its statistics are its own until it has been joined; the watchdog reads only the atomics.
struct Worker
{
    int index = 0;
    uint64_t seed = 0;
    // Each thread draws from its own generator, seeded once in Run. Its choices therefore need no
    // lock and do not depend on what the other threads draw.
    std::mt19937_64 random;
    // Set by the thread itself before it makes calls of a family. Call copies it into the
    // statistics entry.
    const char* family = "";
    std::atomic<int64_t> callStartNs{0}; ///< 0 while not in a call
    // Points to a string literal, so the watchdog can read the name at any moment, even after the
    // call has returned.
    std::atomic<const char*> callName{nullptr};
    std::atomic<bool> finished{false};
    std::map<std::string, CallStats> stats;
    // Holds the first hundred messages, while unexpectedCount goes on counting. A fault that
    // repeats in every call can then neither fill the memory nor flood the report.
    std::vector<std::string> unexpected;
    uint64_t unexpectedCount = 0;

    // Gives a number from 0 to n - 1. The random bits are unsigned, so the remainder cannot be
    // negative. n must be greater than zero, or the remainder would be undefined.
    int Pick(int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); }
    // Pick(100) gives 0 to 99, so Chance(10) is true for 0 to 9, which is one time in ten.
    bool Chance(int percent) { return Pick(100) < percent; }
    // The list must not be empty, as Pick needs a positive count. The result refers into the list,
    // so the list has to stay alive and unchanged while the result is used.
    template <class T> const T& From(const std::vector<T>& items)
    {
        return items[static_cast<size_t>(Pick(static_cast<int>(items.size())))];
    }

    /// Makes one call of the library, timed and watched, and checks its code against `allowed`.
    template <class F> NBErrorCode Call(const char* name, CodeSet allowed, F&& call, const std::string& detail = {})
    {
        // The name is stored before the start time. The watchdog reads them the other way round,
        // so when it sees a start time, the name it then reads is at least as new as that call.
        callName.store(name);
        const int64_t start = NowNs();
        callStartNs.store(start);
        const NBErrorCode code = call();
        const int64_t took = NowNs() - start;
        // Zero ends the watch over this thread. The statistics are updated after this point, so
        // their cost counts neither in the timing nor towards the limit.
        callStartNs.store(0);
        // The entry is made on the first call of a name. An entry therefore stands for at least
        // one call, which lets Report divide by the count.
        CallStats& entry = stats[name];
        entry.family = family;
        ++entry.calls;
        entry.longestNs = std::max(entry.longestNs, took);
        entry.totalNs += took;
        ++entry.codes[static_cast<size_t>(Bucket(code))];
        // The range tests come first, so Bit is not reached with a code that it cannot shift by.
        // Such a code is unexpected whatever the allowed set says.
        if (code < 0 || code >= 64 || (allowed & Bit(code)) == 0)
            Unexpected(std::string(name) + " gave " + std::to_string(code) +
                       (detail.empty() ? "" : " (" + detail + ")"));
        return code;
    }

    // Records a wrong result without touching the test framework from a running thread. Report
    // gathers the messages after the join and turns them into one failure.
    void Unexpected(const std::string& what)
    {
        ++unexpectedCount;
        if (unexpected.size() < 100)
            unexpected.push_back("thread " + std::to_string(index) + ": " + what);
    }
};

// ---- The objects that the threads share ----

enum class Kind
{
    // The kind travels with the id that was picked, because the set of allowed codes depends on it
    // and the number alone does not tell.
    File,
    Tracker,
    Group,
    Other, ///< not a device: never registered, or an id of another kind of object
};

struct Target
{
    // The defaults describe no device: id 0 is itself among the ids that the run uses as unknown
    // ones.
    NBDeviceId id = 0;
    Kind kind = Kind::Other;
};

/// A group and a copy of its members, kept by the threads that change them (under `mutex`), so that the
/// library's list can be compared with it.
struct Group
{
    NBDeviceGroupId id = 0;
    // Held across the library call and the change to the copy. Otherwise another thread could
    // change the membership between the two, and the comparison would report a difference that is
    // not there.
    std::mutex mutex;
    // Kept in the order of adding, since the comparison with the library's list is sensitive to
    // order.
    std::vector<NBDeviceId> members;
};

/// The service functions, by address.
struct ServiceFunctions
{
    // These functions are looked up by name at setup and called through these pointers. The
    // pointers do not change during the run, so the threads share them without a lock.
    NBDevice_WriteOnCameraDataFn writeOnCameraData = nullptr;
    NBDevice_ReadOnCameraDataFn readOnCameraData = nullptr;
    NBDevice_SetDeviceRegisterFn setDeviceRegister = nullptr;
    NBDevice_GetDeviceRegisterFn getDeviceRegister = nullptr;
    NBDevice_SendUsbDataFn sendUsbData = nullptr;
    NBDevice_SetImageProcessingMetricsModeFn setMetricsMode = nullptr;
    NBDevice_GetImageProcessingMetricsFn getMetrics = nullptr;
    NBDevice_SetStaticImageFn setStaticImage = nullptr;
    NBDevice_StopStaticImageFn stopStaticImage = nullptr;
    NBDevice_SetAdvancedSharpnessModeFn setSharpnessMode = nullptr;
    NBDevice_GetAdvancedSharpnessDataFn getSharpnessData = nullptr;
};

// Holds the objects that the threads share and drives the run. The constructor fills the lists of
// devices, containers, calibrations and files, and the threads then read them without locks, so a
// list must not change while they run. What does change is guarded: groups by mutexes and an
// atomic count, creation budgets by atomics, and statistics by belonging to one thread. Report may
// run only after Run has joined the threads.
class Stress
{
public:
    Stress()
    {
        Folders();
        InstallSimUsbStandIns();
        // One image serves both file devices. CheckStillUsable later expects frames of exactly
        // this width.
        m_image = EyeImageFile(160, 120);
        m_fileDevices = EnumerateFileDevices(2);
        for (NBDeviceId id : m_fileDevices)
            EXPECT_EQ(UseImageFile(id, m_image), NB_OK);
        // Two trackers on each transport, so that threads can work on different trackers of the
        // same kind at once. The serials differ, which lets the check after the run tell the
        // trackers apart.
        m_trackers.push_back(PlugTracker(sim::SimTransport::WinUsb, 9301));
        m_trackers.push_back(PlugTracker(sim::SimTransport::WinUsb, 9302));
        m_trackers.push_back(PlugTracker(sim::SimTransport::KernelDriver, 9401));
        m_trackers.push_back(PlugTracker(sim::SimTransport::KernelDriver, 9402));

        for (int i = 0; i < 4; ++i)
            m_settings.push_back(NewSettings());
        // The first two containers start with values that a device can take, so importing them
        // does something. Later the random setters change them like the others.
        EXPECT_EQ(NBSettings_SetValueString(m_settings[0], "DevicePseudoFilePath", m_image.c_str()), NB_OK);
        EXPECT_EQ(NBSettings_SetValueInt(m_settings[1], "DeviceGainValue", 20), NB_OK);
        m_service.writeOnCameraData = Service<NBDevice_WriteOnCameraDataFn>("NBDevice_WriteOnCameraData");
        m_service.readOnCameraData = Service<NBDevice_ReadOnCameraDataFn>("NBDevice_ReadOnCameraData");
        m_service.setDeviceRegister = Service<NBDevice_SetDeviceRegisterFn>("NBDevice_SetDeviceRegister");
        m_service.getDeviceRegister = Service<NBDevice_GetDeviceRegisterFn>("NBDevice_GetDeviceRegister");
        m_service.sendUsbData = Service<NBDevice_SendUsbDataFn>("NBDevice_SendUsbData");
        m_service.setMetricsMode =
            Service<NBDevice_SetImageProcessingMetricsModeFn>("NBDevice_SetImageProcessingMetricsMode");
        m_service.getMetrics = Service<NBDevice_GetImageProcessingMetricsFn>("NBDevice_GetImageProcessingMetrics");
        m_service.setStaticImage = Service<NBDevice_SetStaticImageFn>("NBDevice_SetStaticImage");
        m_service.stopStaticImage = Service<NBDevice_StopStaticImageFn>("NBDevice_StopStaticImage");
        m_service.setSharpnessMode = Service<NBDevice_SetAdvancedSharpnessModeFn>("NBDevice_SetAdvancedSharpnessMode");
        m_service.getSharpnessData = Service<NBDevice_GetAdvancedSharpnessDataFn>("NBDevice_GetAdvancedSharpnessData");
        for (void* address : {reinterpret_cast<void*>(m_service.writeOnCameraData),
                              reinterpret_cast<void*>(m_service.getSharpnessData)})
            EXPECT_NE(address, nullptr);

        // System settings to apply: the file devices as they are, a log that turns over often, no log, and
        // values that are no numbers.
        for (int i = 0; i < 4; ++i)
            m_systemSettings.push_back(NewSettings());
        // These containers are kept apart from m_settings. The random setters, loads and exports
        // do not get them, so what the run applies to the whole system stays within the four
        // choices made here.
        EXPECT_EQ(NBSettings_SetValueInt(m_systemSettings[0], "SystemPseudoDeviceCount", 2), NB_OK);
        EXPECT_EQ(NBSettings_SetValueDouble(m_systemSettings[0], "SystemCalibrationMarginLeft", 0.5), NB_OK);
        const std::string log = m_files.File("stress.log");
        EXPECT_EQ(NBSettings_SetValueString(m_systemSettings[1], "SystemLogFilePath", log.c_str()), NB_OK);
        // At 4096 bytes the log is soon full, so the change to a new file happens many times while
        // several threads are calling.
        EXPECT_EQ(NBSettings_SetValueInt(m_systemSettings[1], "SystemLogMaxFileSize", 4096), NB_OK);
        EXPECT_EQ(NBSettings_SetValueInt(m_systemSettings[1], "SystemLogMaxFileCount", 2), NB_OK);
        EXPECT_EQ(NBSettings_SetValueString(m_systemSettings[2], "SystemLogFilePath", ""), NB_OK);
        // Text where a number is expected. Applying it may succeed or fail, but it must give one
        // of the codes that SystemCall allows.
        EXPECT_EQ(NBSettings_SetValueString(m_systemSettings[3], "SystemPseudoDeviceCount", "many"), NB_OK);
        EXPECT_EQ(NBSettings_SetValueString(m_systemSettings[3], "SystemCalibrationMarginTop", "wide"), NB_OK);

        // The contents are arbitrary text, and the load below must accept them. The empty file
        // gives the random loads a second, more doubtful input.
        m_calibrationFile = m_files.File("stress.cal");
        EXPECT_TRUE(WriteFileBytes(m_calibrationFile, "calibration bytes of the stress run"));
        m_emptyFile = m_files.File("empty.cal");
        EXPECT_TRUE(WriteFileBytes(m_emptyFile, ""));
        m_sharedSettingsFile = m_files.File("shared.txt");
        // Saved once here, so that a random load finds a complete file from the start. The threads
        // then save and load it at the same time.
        EXPECT_EQ(NBSettings_Save(m_sharedSettingsFile.c_str(), m_settings[0]), NB_OK);
        for (int i = 0; i < 3; ++i)
        {
            // The first calibration comes from the file, and the other two are created from id 0,
            // which names no source.
            NBCalibrationId id = 0;
            EXPECT_EQ(i == 0 ? NBCalibration_Load(m_calibrationFile.c_str(), &id) : NBCalibration_Create(0, &id),
                      NB_OK);
            m_calibrations.push_back(id);
        }
        // At least one group has to exist before the threads start, since PickGroup draws from the
        // number of groups and cannot draw from zero.
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(CreateGroup(), nullptr);

        // Set last, because two of the ids come from lists filled above. The settings and
        // calibration ids are valid, but for another kind of object. None of the entries may be a
        // device or a group, or the codes expected for unknown ids would be wrong.
        m_otherIds = {0, -1, INT32_MIN, INT32_MAX, 0x7FFFFF00, m_settings[1], m_calibrations[1]};
    }

    // Starts the callers, the plugging thread and the watchdog, and returns when all have ended.
    // The seeds are printed before the first call, so they are known even when the run is aborted.
    void Run(int64_t seconds, uint64_t seed)
    {
        std::printf("stress: %d threads for %lld s; NB_STRESS_SEED=%llu\n", kWorkers, static_cast<long long>(seconds),
                    static_cast<unsigned long long>(seed));
        for (int i = 0; i < kWorkers; ++i)
        {
            m_workers[i].index = i;
            // The factor of 1000 keeps the thread seeds of different runs apart: seed 5 gives 5000
            // to 5007 for the callers and 5008 for the plugging thread, and seed 6 begins at 6000.
            m_workers[i].seed = seed * 1000 + static_cast<uint64_t>(i);
            m_workers[i].random.seed(m_workers[i].seed);
            std::printf("stress: thread %d seed %llu\n", i, static_cast<unsigned long long>(m_workers[i].seed));
        }
        m_plugger.index = kWorkers;
        m_plugger.seed = seed * 1000 + kWorkers;
        m_plugger.random.seed(m_plugger.seed);
        // The watchdog may abort the process, and an abort need not write out buffered output.
        // Without this flush the seeds could be lost in the very run that has to be repeated.
        std::fflush(stdout);

        const auto end = Clock::now() + std::chrono::seconds(seconds);
        std::atomic<bool> watching{true};
        // Started before the callers, so that their first calls are watched already.
        std::thread watchdog([&] { Watch(watching); });
        std::vector<std::thread> threads;
        for (Worker& worker : m_workers)
            threads.emplace_back(
                [&, end]
                {
                    // The time is checked between calls. A call that has begun is allowed to
                    // finish, so the run can last a little longer than asked.
                    while (Clock::now() < end)
                        CallAtRandom(worker);
                    worker.finished.store(true);
                });
        threads.emplace_back(
            [&, end]
            {
                PlugAndUnplug(m_plugger, end);
                m_plugger.finished.store(true);
            });
        // The watchdog ends the process when a call hangs, so every thread finishes here or the run fails.
        for (std::thread& thread : threads)
            thread.join();
        // The watchdog is stopped only after the joins, so a call that hangs at the very end is
        // still caught. It looks at the flag about every 100 ms, which bounds the wait below.
        watching.store(false);
        watchdog.join();
    }

    /// After the run: every tracker back on the bus, every device stopped, and a fresh start still gives frames.
    void CheckStillUsable()
    {
        // Settings containers that the random setters did not touch bring the system back to a
        // known state, ending with the two file devices.
        EXPECT_EQ(NBSystem_ApplySettings(m_systemSettings[2]), NB_OK);
        EXPECT_EQ(NBSystem_ApplySettings(m_systemSettings[0]), NB_OK);
        // Trackers that were still plugged in at the end of the run are replugged too, so the loop
        // need not know where the plugging thread stopped.
        for (PluggedTracker& tracker : m_trackers)
            tracker.onBus->Replug();
        // Taken after the last replug. The sleep further down runs until a point counted from
        // here, so the time spent on the file device is part of the quiet second.
        const auto replugged = Clock::now();
        EXPECT_EQ(NBDevice_Stop_All(), NB_OK);
        const NBDeviceId file = m_fileDevices[0];
        // The image has to be set again, because random imports may have given the device another
        // path during the run.
        EXPECT_EQ(UseImageFile(file, m_image), NB_OK);
        EXPECT_EQ(NBDevice_Start(file), NB_OK);
        NBFrameRecord frame{};
        EXPECT_EQ(NBDevice_GetFrame(file, kFrameWaitMs, &frame), NB_OK);
        // The record starts zeroed, so the device id and the width show that the call filled it
        // with a frame of this device.
        EXPECT_EQ(frame.deviceId, file);
        EXPECT_EQ(frame.width, 160U);

        // Once the bus has been quiet for a second, the first enumeration lists every tracker on it.
        std::this_thread::sleep_until(replugged + kQuietBus);
        const std::map<std::string, NBDeviceId> listed = EnumeratedSerials();
        // Finding the serial is not enough: a tracker that was unplugged and replugged must also
        // have kept the id it got at setup, since callers hold on to that id.
        for (const PluggedTracker& plugged : m_trackers)
        {
            const auto at = listed.find(plugged.serial);
            EXPECT_TRUE(at != listed.end() && at->second == plugged.id)
                << "the first enumeration after a quiet second lists the replugged tracker " << plugged.serial
                << (at == listed.end() ? ": not listed" : ": listed under another id");
        }
        const PluggedTracker& tracker = m_trackers[0];
        EXPECT_EQ(NBDevice_Start(tracker.id), NB_OK);
        // Waits for a frame whose device id is the tracker's own. A successful start alone would
        // not show that the replugged tracker delivers anything.
        EXPECT_TRUE(WaitForFrame(tracker.id, frame, [&](const NBFrameRecord& f) { return f.deviceId == tracker.id; }))
            << "a replugged tracker streams again";
        EXPECT_EQ(NBDevice_Stop_All(), NB_OK);
    }

    /// A tracker keeps its connection, and with it the connection's transport threads, until the library is
    /// unloaded, which a test program never does: those threads would still be waiting when the program exits.
    /// With every tracker off the bus, a start cannot open the tracker and ends the connection that the device
    /// had, waiting for its threads; afterwards no thread of a tracker's connection is left.
    void EndTrackerConnections()
    {
        // After this no tracker can be opened again, so this method has to come last in the test.
        sim::SimUsbBus::Instance().RemoveAll();
        for (const PluggedTracker& tracker : m_trackers)
            EXPECT_EQ(NBDevice_Start(tracker.id), NB_ERROR_FAILED) << "a tracker off the bus does not start";
    }

    // Merges the statistics of the threads by function name, prints them and fails when a call
    // gave a code outside its allowed set. The threads' data carry no locks, so this may run only
    // after they have been joined.
    void Report()
    {
        std::map<std::string, CallStats> calls;
        std::vector<std::string> unexpected;
        uint64_t unexpectedCount = 0;
        for (Worker* worker : AllWorkers())
        {
            for (const auto& [name, entry] : worker->stats)
            {
                CallStats& sum = calls[name];
                sum.family = entry.family;
                sum.calls += entry.calls;
                // Longest times are combined by maximum, while calls, times and codes are added
                // up.
                sum.longestNs = std::max(sum.longestNs, entry.longestNs);
                sum.totalNs += entry.totalNs;
                for (size_t i = 0; i < entry.codes.size(); ++i)
                    sum.codes[i] += entry.codes[i];
            }
            unexpected.insert(unexpected.end(), worker->unexpected.begin(), worker->unexpected.end());
            unexpectedCount += worker->unexpectedCount;
        }
        // The second table sums the same counts by family, so the printed lines show how the run
        // was shared out between the kinds of calls.
        std::map<std::string, std::pair<uint64_t, std::array<uint64_t, kCodeBuckets>>> families;
        uint64_t total = 0;
        for (const auto& [name, entry] : calls)
        {
            auto& family = families[entry.family];
            family.first += entry.calls;
            for (size_t i = 0; i < entry.codes.size(); ++i)
                family.second[i] += entry.codes[i];
            total += entry.calls;
        }
        std::printf("stress: %llu calls of %zu functions\n", static_cast<unsigned long long>(total), calls.size());
        for (const auto& [name, family] : families)
            std::printf("stress: %-16s %10llu calls  %s\n", name.c_str(), static_cast<unsigned long long>(family.first),
                        CodesText(family.second).c_str());
        // The mean is the total in milliseconds divided by the calls: 30,000,000 ns over 10 calls
        // gives 3.00 ms. The count cannot be zero, since an entry is made by a call.
        for (const auto& [name, entry] : calls)
            std::printf("stress:   %-40s %9llu calls, mean %7.2f ms, longest %8.1f ms  %s\n", name.c_str(),
                        static_cast<unsigned long long>(entry.calls),
                        static_cast<double>(entry.totalNs) / 1e6 / static_cast<double>(entry.calls),
                        static_cast<double>(entry.longestNs) / 1e6, CodesText(entry.codes).c_str());
        // Writes the tables out before the check below and the later steps of the test, so they
        // remain readable if one of those steps brings the process down.
        std::fflush(stdout);
        EXPECT_EQ(unexpectedCount, 0U) << "calls that gave a code their documentation does not name, for instance:\n"
                                       << Join(unexpected);
    }

private:
    // Lists the buckets that were hit, each as a name and a count. Twelve calls with code 0 and
    // one with code 33 read as OK 12 and 0x21 1; buckets with a count of zero are left out.
    static std::string CodesText(const std::array<uint64_t, kCodeBuckets>& codes)
    {
        std::string text;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] != 0)
                text += CodeName(static_cast<int>(i)) + " " + std::to_string(codes[i]) + "  ";
        return text;
    }

    static std::string Join(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    // Gives pointers because a Worker holds atomics and cannot be copied. They point into this
    // object, with the plugging thread last, so the watchdog and the report cover it like the
    // callers.
    std::vector<Worker*> AllWorkers()
    {
        std::vector<Worker*> all;
        for (Worker& worker : m_workers)
            all.push_back(&worker);
        all.push_back(&m_plugger);
        return all;
    }

    /// Ends the process, naming every call in progress, when one has taken longer than the bound.
    void Watch(const std::atomic<bool>& watching)
    {
        while (watching.load())
        {
            std::this_thread::sleep_for(100ms);
            // Read once, before the start times. A call that begins after this moment gives a
            // negative difference and is not taken for a hanging one.
            const int64_t now = NowNs();
            bool hung = false;
            for (Worker* worker : AllWorkers())
            {
                const int64_t start = worker->callStartNs.load();
                // A start time of 0 means that the thread is between calls, and it must be ruled
                // out first, or the difference would be the clock's whole value.
                hung = hung || (start != 0 && now - start > std::chrono::nanoseconds(kCallLimit).count());
            }
            if (!hung)
                continue;
            // Names the calls of all threads and not just the one over the limit, because a thread
            // that waits for a lock is best understood beside the calls that may hold it.
            for (Worker* worker : AllWorkers())
            {
                const int64_t start = worker->callStartNs.load();
                const char* name = worker->callName.load();
                if (start != 0)
                    std::fprintf(stderr, "stress: thread %d (seed %llu) has been in %s for %.1f s\n", worker->index,
                                 static_cast<unsigned long long>(worker->seed), name != nullptr ? name : "?",
                                 static_cast<double>(now - start) / 1e9);
            }
            std::fprintf(stderr, "stress: a call hangs; the run ends here\n");
            std::fflush(stderr);
            // A thread stuck inside the library cannot be ended from outside, and joining it would
            // block for ever. Aborting is what keeps the test program from hanging with it.
            std::abort();
        }
    }

    void PlugAndUnplug(Worker& w, Clock::time_point end)
    {
        w.family = "bus";
        while (Clock::now() < end)
        {
            // Waits 20 to 419 ms between changes, so trackers vanish and return at uneven moments
            // while the library is free to act on some of the changes.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + w.Pick(400)));
            const PluggedTracker& tracker = w.From(m_trackers);
            // During the run this thread alone plugs and unplugs, so the state read here still
            // holds when the change is made.
            const bool plugged = tracker.onBus->IsPlugged();
            // The bus functions give no code of the library, so the function passed here returns
            // NB_OK. It goes through Call so that a change of the bus which blocks is timed and
            // watched as well.
            w.Call(plugged ? "(unplug)" : "(replug)", Bit(NB_OK),
                   [&]
                   {
                       if (plugged)
                           tracker.onBus->Unplug();
                       else
                           tracker.onBus->Replug();
                       return NB_OK;
                   });
        }
    }

    // ---- Choosing arguments ----

    Target PickDevice(Worker& w)
    {
        // Out of 100 picks, 35 are file devices, 35 trackers, 12 groups and 18 ids that are no
        // device. Good ids prevail, so most calls get past the first check and reach the code
        // behind it.
        const int roll = w.Pick(100);
        if (roll < 35)
            return {w.From(m_fileDevices), Kind::File};
        if (roll < 70)
            return {w.From(m_trackers).id, Kind::Tracker};
        if (roll < 82)
            return {PickGroup(w).id, Kind::Group};
        return {w.From(m_otherIds), Kind::Other};
    }

    /// What a call that takes a device or a group id may give: only the unknown-device code for an id that is
    /// neither (besides `also`, for other faults of the same call that may be checked first).
    static CodeSet ForDeviceOrGroup(const Target& t, CodeSet allowed, CodeSet also = 0)
    {
        // For id 0 without extra codes the result is the unknown-device code alone, so even a
        // success would be reported. For a real device or group the codes in also are not added,
        // so the caller has to put them into allowed.
        return t.kind == Kind::Other ? Bit(NB_ERROR_UNKNOWN_DEVICE) | also : allowed;
    }
    /// The same for a call that takes devices only: a group id is not one.
    static CodeSet ForDevice(const Target& t, CodeSet allowed, CodeSet also = 0)
    {
        return t.kind == Kind::Other || t.kind == Kind::Group ? Bit(NB_ERROR_UNKNOWN_DEVICE) | also : allowed;
    }

    Group& PickGroup(Worker& w)
    {
        // The acquire pairs with the release in CreateGroup: a thread that sees the new count also
        // sees the id written into the new slot.
        const int count = m_groupCount.load(std::memory_order_acquire);
        return m_groups[static_cast<size_t>(w.Pick(count))];
    }

    // Makes a group in the next free slot, or gives null when the array is full or the library
    // refuses. It serves both the setup and the running threads.
    Group* CreateGroup()
    {
        // Makers take turns, so two threads cannot fill the same slot. Readers do not need this
        // lock, as they go by the count.
        const std::lock_guard<std::mutex> lock(m_groupsMutex);
        const int count = m_groupCount.load();
        if (count >= kGroupCapacity)
            return nullptr;
        Group& group = m_groups[static_cast<size_t>(count)];
        if (NBDeviceGroup_Create(&group.id) != NB_OK)
            return nullptr;
        // The count is raised last, which publishes the slot when its id is complete. After a
        // failed creation the count stays as it was, and the slot is used by the next attempt.
        m_groupCount.store(count + 1, std::memory_order_release);
        return &group;
    }

    /// An id for a call that takes an object of one kind, and whether it is one.
    struct Chosen
    {
        int32_t id = 0;
        // Decides which codes are expected. With a wrong id the call has to be refused, whatever
        // its other arguments are.
        bool known = false;
    };

    Chosen PickSettings(Worker& w)
    {
        // One pick in ten is wrong: half of those are the id of a calibration, which exists but is
        // another kind of object, and half are a number that was not handed out.
        if (w.Chance(10))
            return {w.Chance(50) ? m_calibrations[0] : 0x7FFFFF01, false};
        return {w.From(m_settings), true};
    }

    Chosen PickCalibration(Worker& w)
    {
        if (w.Chance(10))
            return {w.Chance(50) ? m_settings[0] : 0x7FFFFF02, false};
        return {w.From(m_calibrations), true};
    }

    const char* PickKey(Worker& w)
    {
        // The keys mix spellings with spaces inside and around the name, an empty key, a made-up
        // one, one with a line break and a null pointer. The list is built once and then only
        // read, so the threads can share it.
        static const std::vector<const char*> keys = {
            "Round",
            "Device Gain Value",
            "  DeviceGainValue ",
            "",
            "Bogus Key",
            "SystemCalibrationMarginTop",
            "DevicePseudoFilePath",
            "EyeProcStress",
            "Key\nWith a line break",
            nullptr,
            "CameraExposure",
        };
        return w.From(keys);
    }

    // Hands out the budget across threads: fetch_add gives the value before the addition, so
    // exactly the first 3000 requests get true. Once it is used up, the callers turn to a call
    // that makes nothing.
    bool TakeCreation(std::atomic<int>& made) { return made.fetch_add(1) < kCreationBudget; }

    std::string ThreadFile(const Worker& w, const char* suffix) const
    {
        // The index in the name gives each thread a file of its own, such as thread3.txt, so
        // nobody else writes it between a thread's save and its later load.
        return m_files.File("thread" + std::to_string(w.index) + suffix);
    }

    // ---- The calls ----

    void CallAtRandom(Worker& w)
    {
        struct Family
        {
            const char* name;
            int weight;
            // A pointer to a member function, so the table can join a name and a weight to the
            // method that makes the calls.
            void (Stress::*call)(Worker&);
        };
        // The weights are shares of their sum, which is 95, and not percentages. Settings calls
        // have the largest share, at 25 of 95.
        static const Family families[] = {
            {"devices", 20, &Stress::DeviceCall},
            {"device settings", 8, &Stress::DeviceSettingsCall},
            {"settings", 25, &Stress::SettingsCall},
            {"system", 5, &Stress::SystemCall},
            {"groups", 10, &Stress::GroupCall},
            {"indicators", 5, &Stress::IndicatorCall},
            {"calibration", 15, &Stress::CalibrationCall},
            {"service", 7, &Stress::ServiceCall},
        };
        int total = 0;
        for (const Family& family : families)
            total += family.weight;
        // Walks the table, taking off weights until the roll falls inside one. A roll of 30 loses
        // 20 for devices and 8 for device settings, and the remaining 2 is below 25, so a settings
        // call is made.
        int roll = w.Pick(total);
        for (const Family& family : families)
        {
            if (roll < family.weight)
            {
                w.family = family.name;
                (this->*family.call)(w);
                return;
            }
            roll -= family.weight;
        }
    }

    void DeviceCall(Worker& w)
    {
        const Target t = PickDevice(w);
        const std::string detail = "id " + std::to_string(t.id);
        // Starts are made one at a time, and a tracker's takes half a second: they are a small share of the calls,
        // or the other threads would mostly wait for them.
        switch (w.Pick(12))
        {
        case 0:
        {
            // Start and Open are two names with the same allowed codes. Failure is allowed because
            // the tracker may be unplugged at that moment.
            const CodeSet allowed = ForDeviceOrGroup(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED));
            if (w.Chance(50))
                w.Call(
                    "NBDevice_Start", allowed, [&] { return NBDevice_Start(t.id); }, detail);
            else
                w.Call(
                    "NBDevice_Open", allowed, [&] { return NBDevice_Open(t.id); }, detail);
            return;
        }
        case 1:
        {
            const CodeSet allowed = ForDeviceOrGroup(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED));
            if (w.Chance(50))
                w.Call(
                    "NBDevice_Stop", allowed, [&] { return NBDevice_Stop(t.id); }, detail);
            else
                w.Call(
                    "NBDevice_Close", allowed, [&] { return NBDevice_Close(t.id); }, detail);
            return;
        }
        case 2:
            // Made in one of twenty visits to this case, and nothing is done in the others.
            // Stopping all devices more often would leave the other threads few running devices to
            // take frames from.
            if (w.Chance(5))
                w.Call("NBDevice_Stop_All", Set(NB_OK, NB_ERROR_FAILED), [] { return NBDevice_Stop_All(); });
            return;
        case 3:
        case 4:
        case 5:
        case 6:
        {
            // -1 is an invalid time-out, 0 does not wait, and the others are short, so a thread
            // soon goes on to its next call.
            static const std::vector<int32_t> timeouts = {-1, 0, 5, 20, 100};
            const int32_t timeout = w.From(timeouts);
            const bool null = w.Chance(10);
            NBFrameRecord frame{};
            CodeSet allowed = ForDeviceOrGroup(t,
                                               Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_INVALID_ARGUMENT,
                                                   NB_ERROR_TIMEOUT, NB_ERROR_FAILED, NB_ERROR_WATCHED_PROCESS),
                                               null ? Bit(NB_ERROR_INVALID_ARGUMENT) : 0);
            // With a null record no frame can be delivered, so success and time-out are taken out
            // of the set for devices and groups.
            if (null && t.kind != Kind::Other)
                allowed = Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE);
            // A negative time-out may be reported as a failure before the id or the record is
            // looked at, so this code is added for every kind of id.
            if (timeout < 0)
                allowed |= Bit(NB_ERROR_FAILED);
            const NBErrorCode code = w.Call(
                "NBDevice_GetFrame", allowed, [&] { return NBDevice_GetFrame(t.id, timeout, null ? nullptr : &frame); },
                detail + ", time-out " + std::to_string(timeout));
            // The frame must come from the device that was asked. A group is left out, since its
            // id is not compared with the id of the device in the frame.
            if (code == NB_OK && t.kind != Kind::Group && frame.deviceId != t.id)
                w.Unexpected("NBDevice_GetFrame of " + std::to_string(t.id) + " delivered a frame of " +
                             std::to_string(frame.deviceId));
            // The image is demanded of file devices only, as they have one to deliver whenever
            // they run.
            if (code == NB_OK && t.kind == Kind::File && (frame.width == 0 || frame.pixels == nullptr))
                w.Unexpected("NBDevice_GetFrame delivered a frame without an image");
            return;
        }
        case 7:
        {
            NBDeviceId ids[64];
            switch (w.Pick(4))
            {
            case 0:
                w.Call("NBDevice_Enumerate", Bit(NB_ERROR_INVALID_ARGUMENT),
                       [&] { return NBDevice_Enumerate(nullptr, ids); });
                return;
            case 1:
            {
                int32_t count = 3;
                w.Call("NBDevice_Enumerate", Bit(NB_ERROR_INVALID_ARGUMENT),
                       [&] { return NBDevice_Enumerate(&count, nullptr); });
                return;
            }
            default:
            {
                // Half of the calls offer room for 64 ids and the others for 0 to 2, which may be
                // too few and so leads to the buffer-too-small code.
                int32_t count = w.Chance(50) ? 64 : w.Pick(3);
                // The count is both input and output, so the room that was offered is remembered
                // before the call overwrites it.
                const int32_t capacity = count;
                const NBErrorCode code =
                    w.Call("NBDevice_Enumerate", Set(NB_OK, NB_ERROR_BUFFER_TOO_SMALL, NB_ERROR_FAILED),
                           [&] { return NBDevice_Enumerate(&count, capacity == 0 ? nullptr : ids); });
                // Looks at no more entries than the array was said to hold. With a capacity of 0
                // the range is empty, and the ids, which were not filled, are not read.
                if (code == NB_OK && !std::is_sorted(ids, ids + std::min(count, capacity)))
                    w.Unexpected("NBDevice_Enumerate listed ids out of order");
                return;
            }
            }
        }
        case 8:
        case 9:
        {
            NBDeviceInfoRecord info{};
            const bool null = w.Chance(10);
            w.Call(
                "NBDevice_GetInfo",
                null ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE)
                     : ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE)),
                [&] { return NBDevice_GetInfo(t.id, null ? nullptr : &info); }, detail);
            return;
        }
        default:
        {
            NBDeviceStatus status = -1;
            // A null output has to be refused. Whether the pointer or the id is checked first is
            // left open, so both codes are allowed.
            const bool null = w.Chance(10);
            const NBErrorCode code = w.Call(
                "NBDevice_GetStatus",
                null ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE)
                     : ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE)),
                [&] { return NBDevice_GetStatus(t.id, null ? nullptr : &status); }, detail);
            // A state that was delivered has to lie between the lowest and the highest documented
            // one. The allowed codes alone would not show a wrong value.
            if (code == NB_OK && (status < NB_DEVICE_STATUS_LOST || status > NB_DEVICE_STATUS_STREAMING))
                w.Unexpected("NBDevice_GetStatus gave the state " + std::to_string(status));
            return;
        }
        }
    }

    void DeviceSettingsCall(Worker& w)
    {
        const Target t = PickDevice(w);
        // Device and container are picked independently, so a call may have a good device with a
        // bad container, the reverse, or two bad ids.
        const Chosen chosen = PickSettings(w);
        const NBSettingsId settings = chosen.id;
        const bool known = chosen.known;
        const std::string detail = "id " + std::to_string(t.id) + ", settings " + std::to_string(settings);
        switch (w.Pick(5))
        {
        case 0:
        case 1:
        {
            CodeSet allowed =
                ForDeviceOrGroup(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_FAILED),
                                 Bit(NB_ERROR_UNKNOWN_SETTINGS));
            // With a container that does not exist, an import must not succeed, so the set is
            // narrowed to the two codes for unknown ids.
            if (!known && t.kind != Kind::Other)
                allowed = Set(NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_UNKNOWN_DEVICE);
            if (w.Chance(50))
                w.Call(
                    "NBDevice_ImportSettings", allowed, [&] { return NBDevice_ImportSettings(t.id, settings); },
                    detail);
            else
                w.Call(
                    "NBDevice_ApplySettings", allowed, [&] { return NBDevice_ApplySettings(t.id, settings); }, detail);
            return;
        }
        case 2:
            w.Call(
                "NBDevice_ImportLastSettings",
                ForDeviceOrGroup(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED)),
                [&] { return NBDevice_ImportLastSettings(t.id); }, detail);
            return;
        case 3:
        {
            // An export may ask the tracker itself and pass its answer on, so the tracker's status
            // words are allowed besides the library's own codes. A group is refused here, unlike
            // in the import.
            const CodeSet allowed = ForDevice(
                t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_FAILED) | kTrackerStatus,
                Bit(NB_ERROR_UNKNOWN_SETTINGS));
            if (w.Chance(50))
                w.Call(
                    "NBDevice_ExportSettings", allowed, [&] { return NBDevice_ExportSettings(t.id, settings); },
                    detail);
            else
                w.Call(
                    "NBDevice_GetSettings", allowed, [&] { return NBDevice_GetSettings(t.id, settings); }, detail);
            return;
        }
        default:
        {
            // The key may be null. In that case only a refusal is allowed, for the argument or for
            // the id.
            const char* key = PickKey(w);
            w.Call(
                "NBDevice_IsSettingSupported",
                key == nullptr ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE)
                               : ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED)),
                [&] { return NBDevice_IsSettingSupported(t.id, key); }, detail);
            return;
        }
        }
    }

    /// A value of some type, as NBSettings_Set takes and NBSettings_Get fills it.
    struct Value
    {
        // The alignment suits each type that TypedGet casts the address to. The size equals the
        // largest size passed to a get, so a long text still fits. Starting from zeros means that
        // text written here is terminated.
        alignas(8) unsigned char bytes[256] = {};
    };

    void SettingsCall(Worker& w)
    {
        const Chosen chosen = PickSettings(w);
        const NBSettingsId id = chosen.id;
        const bool known = chosen.known;
        const char* key = PickKey(w);
        const CodeSet setCodes =
            known ? Set(NB_OK, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_FAILED) : Bit(NB_ERROR_UNKNOWN_SETTINGS);
        // With an unknown container a bad argument may be found before the id, so a get may give
        // either code, but not success.
        const CodeSet getCodes =
            known ? Set(NB_OK, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_INVALID_ARGUMENT, NB_ERROR_SETTING_UNAVAILABLE)
                  : Set(NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_INVALID_ARGUMENT);
        const std::string detail = "settings " + std::to_string(id);
        switch (w.Pick(12))
        {
        case 0:
        case 1:
        {
            // Gives -1 to 16, so the range reaches past the known codes: 16 is the one that the
            // settings tests use as an unknown type.
            const NBSettingType type = w.Pick(18) - 1;
            Value value;
            const uint64_t bits = w.random();
            std::memcpy(value.bytes, &bits, sizeof(bits));
            // A bool whose byte is neither 0 nor 1 is undefined when it is read, so the random
            // bits are cut down to one.
            if (type == NB_SETTING_BOOL)
                value.bytes[0] = static_cast<unsigned char>(bits & 1U);
            // Random bytes need not contain a terminator, so a string type gets a real text
            // instead.
            if (type == NB_SETTING_STRING)
                std::snprintf(reinterpret_cast<char*>(value.bytes), sizeof(value.bytes), "text %llu",
                              static_cast<unsigned long long>(bits % 1000));
            const void* pointer = w.Chance(10) ? nullptr : value.bytes;
            if (w.Chance(50))
                w.Call(
                    "NBSettings_Set", setCodes, [&] { return NBSettings_Set(id, key, type, pointer); }, detail);
            else
                w.Call(
                    "NBSettings_SetValue", setCodes, [&] { return NBSettings_SetValue(id, key, type, pointer); },
                    detail);
            return;
        }
        case 2:
        case 3:
        {
            const NBSettingType type = w.Pick(18) - 1;
            // The sizes cover a negative one, none, some that are too short for most texts, and
            // the full buffer. None is larger than the buffer, so a correct call cannot write past
            // it.
            static const std::vector<int32_t> sizes = {-1, 0, 1, 4, 256};
            const int32_t size = w.From(sizes);
            Value value;
            void* pointer = w.Chance(10) ? nullptr : value.bytes;
            // Added for every type, because the value under a shared key may be a long text at
            // that moment.
            const CodeSet allowed = getCodes | Bit(NB_ERROR_BUFFER_TOO_SMALL);
            if (w.Chance(50))
                w.Call(
                    "NBSettings_Get", allowed, [&] { return NBSettings_Get(id, key, type, size, pointer); }, detail);
            else
                w.Call(
                    "NBSettings_GetValue", allowed, [&] { return NBSettings_GetValue(id, key, type, size, pointer); },
                    detail);
            return;
        }
        case 4:
        {
            char buffer[64];
            static const std::vector<int32_t> sizes = {-1, 0, 1, 8, 64};
            // The largest size equals the length of the buffer. The smaller ones bring about the
            // buffer-too-small code.
            const int32_t size = w.From(sizes);
            char* pointer = w.Chance(10) ? nullptr : buffer;
            w.Call(
                "NBSettings_GetValueString", getCodes | Bit(NB_ERROR_BUFFER_TOO_SMALL),
                [&] { return NBSettings_GetValueString(id, key, size, pointer); }, detail);
            // Asks for the size of the same key right after the text. The two results are not
            // compared, as another thread may change the value in between.
            uint32_t needed = 0;
            w.Call(
                "NBSettings_GetValueStringSize", getCodes,
                [&] { return NBSettings_GetValueStringSize(id, key, w.Chance(10) ? nullptr : &needed); }, detail);
            return;
        }
        case 5:
        case 6:
            TypedSet(w, id, key, setCodes, detail);
            return;
        case 7:
        case 8:
            TypedGet(w, id, key, getCodes, detail);
            return;
        case 9:
            if (w.Chance(50))
                w.Call(
                    "NBSettings_AddSetting", setCodes, [&] { return NBSettings_AddSetting(id, key); }, detail);
            else
                w.Call(
                    "NBSettings_RemoveSetting",
                    setCodes | (known ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_SETTING_UNAVAILABLE)
                                      : Bit(NB_ERROR_INVALID_ARGUMENT)),
                    [&] { return NBSettings_RemoveSetting(id, key); }, detail);
            return;
        case 10:
        {
            NBSettingsId made = 0;
            // When the budget is used up, the call goes on with a null output. It must then be
            // refused as an invalid argument, whether or not the source id is known.
            const bool make = TakeCreation(m_settingsMade);
            w.Call(
                "NBSettings_Create", make ? Set(NB_OK, NB_ERROR_FAILED) : Bit(NB_ERROR_INVALID_ARGUMENT),
                [&] { return NBSettings_Create(id, make ? &made : nullptr); }, detail);
            return;
        }
        default:
        {
            const std::string own = ThreadFile(w, ".txt");
            const std::string missing = m_files.File("missing.txt");
            const std::string unwritable = m_files.File("no such folder/settings.txt");
            // The paths include the thread's own file, a file that others save at the same time,
            // one that is not there, one in a folder that does not exist, a folder in place of a
            // file, an empty path and null.
            const std::vector<const char*> paths = {own.c_str(),
                                                    m_sharedSettingsFile.c_str(),
                                                    missing.c_str(),
                                                    unwritable.c_str(),
                                                    m_files.Path().c_str(),
                                                    "",
                                                    nullptr};
            const char* path = w.From(paths);
            if (w.Chance(50))
            {
                w.Call(
                    "NBSettings_Save",
                    known ? Set(NB_OK, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_NULL_PATH, NB_ERROR_FAILED)
                          : Set(NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_NULL_PATH),
                    [&] { return NBSettings_Save(path, id); }, detail);
                return;
            }
            // Loading into an id that is not a container makes a new one.
            NBSettingsId into = known || TakeCreation(m_settingsMade) ? id : m_settings[0];
            const bool null = w.Chance(10);
            // The unknown-settings code is missing from this set on purpose: a load answers an
            // unregistered id with a new container, not with a refusal.
            w.Call(
                "NBSettings_Load", Set(NB_OK, NB_ERROR_NULL_PATH, NB_ERROR_INVALID_ARGUMENT, NB_ERROR_FAILED),
                [&] { return NBSettings_Load(path, null ? nullptr : &into); }, detail);
            return;
        }
        }
    }

    void TypedSet(Worker& w, NBSettingsId id, const char* key, CodeSet codes, const std::string& detail)
    {
        // One random number feeds all the setters, which cast it down to their own type, so the
        // values spread over each type's whole range.
        const uint64_t bits = w.random();
        double real = 0;
        // The bits are copied and not converted, so the double may be any pattern, including
        // infinities and values that are not numbers.
        std::memcpy(&real, &bits, sizeof(real));
        char text[32];
        // The remainder is 0 to 2000, so the text runs from -1000 to 1000. It reads as a number,
        // which lets the numeric getters of other threads find something under the same key.
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(bits % 2001) - 1000);
        switch (w.Pick(15))
        {
        case 0:
            w.Call(
                "NBSettings_SetValueInt", codes,
                [&] { return NBSettings_SetValueInt(id, key, static_cast<int32_t>(bits)); }, detail);
            return;
        case 1:
            w.Call(
                "NBSettings_SetValueInt8", codes,
                [&] { return NBSettings_SetValueInt8(id, key, static_cast<int8_t>(bits)); }, detail);
            return;
        case 2:
            w.Call(
                "NBSettings_SetValueInt16", codes,
                [&] { return NBSettings_SetValueInt16(id, key, static_cast<int16_t>(bits)); }, detail);
            return;
        case 3:
            w.Call(
                "NBSettings_SetValueInt32", codes,
                [&] { return NBSettings_SetValueInt32(id, key, static_cast<int32_t>(bits)); }, detail);
            return;
        case 4:
            w.Call(
                "NBSettings_SetValueInt64", codes,
                [&] { return NBSettings_SetValueInt64(id, key, static_cast<int64_t>(bits)); }, detail);
            return;
        case 5:
            w.Call(
                "NBSettings_SetValueUInt", codes,
                [&] { return NBSettings_SetValueUInt(id, key, static_cast<uint32_t>(bits)); }, detail);
            return;
        case 6:
            w.Call(
                "NBSettings_SetValueUInt8", codes,
                [&] { return NBSettings_SetValueUInt8(id, key, static_cast<uint8_t>(bits)); }, detail);
            return;
        case 7:
            w.Call(
                "NBSettings_SetValueUInt16", codes,
                [&] { return NBSettings_SetValueUInt16(id, key, static_cast<uint16_t>(bits)); }, detail);
            return;
        case 8:
            w.Call(
                "NBSettings_SetValueUInt32", codes,
                [&] { return NBSettings_SetValueUInt32(id, key, static_cast<uint32_t>(bits)); }, detail);
            return;
        case 9:
            w.Call(
                "NBSettings_SetValueUInt64", codes, [&] { return NBSettings_SetValueUInt64(id, key, bits); }, detail);
            return;
        case 10:
            w.Call(
                "NBSettings_SetValueFloat", codes,
                [&] { return NBSettings_SetValueFloat(id, key, static_cast<float>(real)); }, detail);
            return;
        case 11:
            w.Call(
                "NBSettings_SetValueDouble", codes, [&] { return NBSettings_SetValueDouble(id, key, real); }, detail);
            return;
        case 12:
            w.Call(
                "NBSettings_SetValueBool", codes, [&] { return NBSettings_SetValueBool(id, key, (bits & 1U) != 0); },
                detail);
            return;
        case 13:
            w.Call(
                "NBSettings_SetValueString", codes,
                [&] { return NBSettings_SetValueString(id, key, w.Chance(10) ? nullptr : text); }, detail);
            return;
        default:
            w.Call(
                "NBSettings_SetValueVoidPointer", codes,
                [&] { return NBSettings_SetValueVoidPointer(id, key, reinterpret_cast<void*>(bits)); }, detail);
            return;
        }
    }

    void TypedGet(Worker& w, NBSettingsId id, const char* key, CodeSet codes, const std::string& detail)
    {
        // One buffer serves all the typed getters. What arrives in it is not checked, since other
        // threads may be changing the same key; the code is the result that counts.
        Value value;
        const bool null = w.Chance(10);
        // A null pointer is cast to the getter's type and stays null, so each getter is also tried
        // without an output.
        auto* p = null ? nullptr : value.bytes;
        switch (w.Pick(14))
        {
        case 0:
            w.Call(
                "NBSettings_GetValueInt", codes,
                [&] { return NBSettings_GetValueInt(id, key, reinterpret_cast<int32_t*>(p)); }, detail);
            return;
        case 1:
            w.Call(
                "NBSettings_GetValueInt8", codes,
                [&] { return NBSettings_GetValueInt8(id, key, reinterpret_cast<int8_t*>(p)); }, detail);
            return;
        case 2:
            w.Call(
                "NBSettings_GetValueInt16", codes,
                [&] { return NBSettings_GetValueInt16(id, key, reinterpret_cast<int16_t*>(p)); }, detail);
            return;
        case 3:
            w.Call(
                "NBSettings_GetValueInt32", codes,
                [&] { return NBSettings_GetValueInt32(id, key, reinterpret_cast<int32_t*>(p)); }, detail);
            return;
        case 4:
            w.Call(
                "NBSettings_GetValueInt64", codes,
                [&] { return NBSettings_GetValueInt64(id, key, reinterpret_cast<int64_t*>(p)); }, detail);
            return;
        case 5:
            w.Call(
                "NBSettings_GetValueUInt", codes,
                [&] { return NBSettings_GetValueUInt(id, key, reinterpret_cast<uint32_t*>(p)); }, detail);
            return;
        case 6:
            w.Call(
                "NBSettings_GetValueUInt8", codes,
                [&] { return NBSettings_GetValueUInt8(id, key, reinterpret_cast<uint8_t*>(p)); }, detail);
            return;
        case 7:
            w.Call(
                "NBSettings_GetValueUInt16", codes,
                [&] { return NBSettings_GetValueUInt16(id, key, reinterpret_cast<uint16_t*>(p)); }, detail);
            return;
        case 8:
            w.Call(
                "NBSettings_GetValueUInt32", codes,
                [&] { return NBSettings_GetValueUInt32(id, key, reinterpret_cast<uint32_t*>(p)); }, detail);
            return;
        case 9:
            w.Call(
                "NBSettings_GetValueUInt64", codes,
                [&] { return NBSettings_GetValueUInt64(id, key, reinterpret_cast<uint64_t*>(p)); }, detail);
            return;
        case 10:
            w.Call(
                "NBSettings_GetValueFloat", codes,
                [&] { return NBSettings_GetValueFloat(id, key, reinterpret_cast<float*>(p)); }, detail);
            return;
        case 11:
            w.Call(
                "NBSettings_GetValueDouble", codes,
                [&] { return NBSettings_GetValueDouble(id, key, reinterpret_cast<double*>(p)); }, detail);
            return;
        case 12:
            w.Call(
                "NBSettings_GetValueBool", codes,
                [&] { return NBSettings_GetValueBool(id, key, reinterpret_cast<bool*>(p)); }, detail);
            return;
        default:
            w.Call(
                "NBSettings_GetValueVoidPointer", codes,
                [&] { return NBSettings_GetValueVoidPointer(id, key, reinterpret_cast<void**>(p)); }, detail);
            return;
        }
    }

    void SystemCall(Worker& w)
    {
        switch (w.Pick(5))
        {
        case 0:
        {
            // Exports write into the containers that the threads share, so they compete with the
            // random setters and getters.
            const Chosen chosen = PickSettings(w);
            const NBSettingsId id = chosen.id;
            const bool known = chosen.known;
            const CodeSet codes =
                known ? Set(NB_OK, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_FAILED) : Bit(NB_ERROR_UNKNOWN_SETTINGS);
            switch (w.Pick(3))
            {
            case 0:
                w.Call("NBAPI_ExportSettings", codes, [&] { return NBAPI_ExportSettings(id); });
                return;
            case 1:
                w.Call("NBSystem_ExportSettings", codes, [&] { return NBSystem_ExportSettings(id); });
                return;
            default:
                w.Call("NBSystem_GetSettings", codes, [&] { return NBSystem_GetSettings(id); });
                return;
            }
        }
        case 1:
        case 2:
        {
            const bool known = !w.Chance(10);
            // Imports take the containers prepared at setup and not the shared ones, because an
            // import changes the whole library. An unknown id comes up once in ten.
            const NBSettingsId id = known ? w.From(m_systemSettings) : 0x7FFFFF03;
            const CodeSet codes =
                known ? Set(NB_OK, NB_ERROR_UNKNOWN_SETTINGS, NB_ERROR_FAILED) : Bit(NB_ERROR_UNKNOWN_SETTINGS);
            switch (w.Pick(3))
            {
            case 0:
                w.Call("NBAPI_ImportSettings", codes, [&] { return NBAPI_ImportSettings(id); });
                return;
            case 1:
                w.Call("NBSystem_ApplySettings", codes, [&] { return NBSystem_ApplySettings(id); });
                return;
            default:
                w.Call("NBSystem_ImportSettings", codes, [&] { return NBSystem_ImportSettings(id); });
                return;
            }
        }
        case 3:
            w.Call("NBAPI_ImportLastSettings", Set(NB_OK, NB_ERROR_FAILED), [] { return NBAPI_ImportLastSettings(); });
            return;
        default:
        {
            char buffer[16];
            static const std::vector<int32_t> sizes = {-1, 0, 3, 16};
            const int32_t size = w.From(sizes);
            // The version call has to succeed with a negative size, a size that is too small and a
            // null buffer alike, so NB_OK is the single allowed code.
            w.Call("NBAPI_GetVersion", Bit(NB_OK),
                   [&] { return NBAPI_GetVersion(size, w.Chance(10) ? nullptr : buffer); });
            return;
        }
        }
    }

    void GroupCall(Worker& w)
    {
        Group& group = PickGroup(w);
        const bool knownGroup = !w.Chance(10);
        // One call in ten uses an id that is no group. The picked group still lends its lock, but
        // its copy of the members must then stay untouched.
        const NBDeviceGroupId id = knownGroup ? group.id : w.From(m_otherIds);
        const std::string detail = "group " + std::to_string(id);
        switch (w.Pick(6))
        {
        case 0:
        {
            // Four visits in five try to make a group. When the array is full, or in the fifth
            // visit, the null output is tried instead.
            if (w.Chance(80) && CreateGroup() != nullptr)
                return;
            w.Call("NBDeviceGroup_Create", Bit(NB_ERROR_INVALID_ARGUMENT),
                   [] { return NBDeviceGroup_Create(nullptr); });
            return;
        }
        case 1:
        case 2:
        {
            // Membership changes are made under the group's lock of this test, so its copy stays exact.
            const Target device = PickDevice(w);
            // Groups and unknown ids are picked too, although neither can be a member. Such a call
            // must be refused.
            const bool isDevice = device.kind == Kind::File || device.kind == Kind::Tracker;
            // The device is judged before the group: an id that is no device gives the
            // unknown-device code even when the group is unknown as well.
            const CodeSet codes =
                !isDevice    ? Bit(NB_ERROR_UNKNOWN_DEVICE)
                : knownGroup ? Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_UNKNOWN_DEVICE_GROUP, NB_ERROR_FAILED)
                             : Bit(NB_ERROR_UNKNOWN_DEVICE_GROUP);
            const std::string what = detail + ", device " + std::to_string(device.id);
            const std::lock_guard<std::mutex> lock(group.mutex);
            auto member = std::find(group.members.begin(), group.members.end(), device.id);
            // A device that is not a member is added while there is room. In a full group it is
            // removed instead, although it is not there. A member is added again in 30 of 100
            // cases and removed otherwise. A group therefore does not grow beyond three.
            const bool add = member == group.members.end() ? group.members.size() < kMaxGroupMembers : w.Chance(30);
            if (add)
            {
                const NBErrorCode code = w.Call(
                    "NBDeviceGroup_AddDevice", codes, [&] { return NBDeviceGroup_AddDevice(id, device.id); }, what);
                // The copy follows what the library reported, and only for the real group. A
                // refused call changes nothing on either side.
                if (code == NB_OK && knownGroup)
                {
                    // Adding a member again moves it to the end: with members 1, 2, 3, adding 1
                    // gives 2, 3, 1. The old entry is erased first, so the copy holds no device
                    // twice.
                    if (member != group.members.end())
                        group.members.erase(member);
                    group.members.push_back(device.id);
                }
            }
            else
            {
                const NBErrorCode code = w.Call(
                    "NBDeviceGroup_RemoveDevice", codes, [&] { return NBDeviceGroup_RemoveDevice(id, device.id); },
                    what);
                // Removing a device that was not in the group may succeed too, and then there is
                // nothing to erase from the copy.
                if (code == NB_OK && knownGroup && member != group.members.end())
                    group.members.erase(member);
            }
            return;
        }
        case 3:
        {
            NBDeviceId ids[kMaxGroupMembers];
            const int variant = w.Pick(4);
            // Variant 0 offers room for one id, which is too little for a larger group. Variant 1
            // passes no count at all, and the others offer room for a full group.
            int32_t count = variant == 0 ? 1 : kMaxGroupMembers;
            const CodeSet codes = knownGroup ? Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE_GROUP, NB_ERROR_INVALID_ARGUMENT,
                                                   NB_ERROR_BUFFER_TOO_SMALL, NB_ERROR_FAILED)
                                             : Set(NB_ERROR_UNKNOWN_DEVICE_GROUP, NB_ERROR_INVALID_ARGUMENT);
            // The lock is held until the comparison is done, so no thread can add or remove a
            // member between the library's list and the copy.
            const std::lock_guard<std::mutex> lock(group.mutex);
            const NBErrorCode code = w.Call(
                "NBDeviceGroup_Enumerate",
                variant == 1 ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE_GROUP) : codes,
                [&] { return NBDeviceGroup_Enumerate(id, variant == 1 ? nullptr : &count, ids); }, detail);
            // A successful call has to list the same members in the same order. The count is
            // clamped to the array, so a wrong count is reported as a difference and does not lead
            // to a read outside the array.
            if (code == NB_OK && knownGroup &&
                std::vector<NBDeviceId>(ids, ids + std::clamp(count, 0, kMaxGroupMembers)) != group.members)
                w.Unexpected("NBDeviceGroup_Enumerate listed other members than were added to " + detail);
            return;
        }
        default:
        {
            NBFrameRecord frames[kMaxGroupMembers];
            static const std::vector<int32_t> timeouts = {-1, 0, 10, 50};
            const int32_t timeout = w.From(timeouts);
            const int variant = w.Pick(5);
            int32_t count = variant == 0 ? 1 : kMaxGroupMembers;
            // No lock is taken for frames, so members may come, go or be unplugged while the call
            // waits. This is why the codes for an unknown device and a failure are allowed for a
            // real group.
            const CodeSet codes = knownGroup ? Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE_GROUP, NB_ERROR_INVALID_ARGUMENT,
                                                   NB_ERROR_BUFFER_TOO_SMALL, NB_ERROR_WATCHED_PROCESS,
                                                   NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_TIMEOUT, NB_ERROR_FAILED)
                                             : Set(NB_ERROR_UNKNOWN_DEVICE_GROUP, NB_ERROR_INVALID_ARGUMENT);
            w.Call(
                "NBDeviceGroup_GetFrame", codes,
                [&] {
                    return NBDeviceGroup_GetFrame(id, timeout, variant == 1 ? nullptr : &count,
                                                  variant == 2 ? nullptr : frames);
                },
                detail + ", time-out " + std::to_string(timeout));
            return;
        }
        }
    }

    void IndicatorCall(Worker& w)
    {
        const Target t = PickDevice(w);
        // Indicator numbers and modes run from 0 to 5, whether or not the device has them. A
        // failure is therefore among the allowed codes.
        const uint32_t indicator = static_cast<uint32_t>(w.Pick(6));
        const std::string detail = "id " + std::to_string(t.id);
        if (w.Chance(50))
        {
            const uint32_t mode = static_cast<uint32_t>(w.Pick(6));
            // Setting takes a device or a group, while getting, below, takes a device only and may
            // hand on the tracker's own status.
            w.Call(
                "NBDevice_SetIndicator", ForDeviceOrGroup(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED)),
                [&] { return NBDevice_SetIndicator(t.id, indicator, mode); }, detail);
            return;
        }
        uint32_t mode = 0;
        const bool null = w.Chance(10);
        w.Call(
            "NBDevice_GetIndicator",
            null ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE)
                 : ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED) | kTrackerStatus),
            [&] { return NBDevice_GetIndicator(t.id, indicator, null ? nullptr : &mode); }, detail);
    }

    void CalibrationCall(Worker& w)
    {
        const Chosen chosen = PickCalibration(w);
        const NBCalibrationId id = chosen.id;
        const bool known = chosen.known;
        const Target t = PickDevice(w);
        const std::string detail = "calibration " + std::to_string(id) + ", id " + std::to_string(t.id);
        const CodeSet unknown = Bit(NB_ERROR_UNKNOWN_CALIBRATION);
        // The codes that most calibration steps share. For an unknown calibration the refusal is
        // the one allowed answer.
        const CodeSet step = known ? Set(NB_OK, NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_FAILED) : unknown;
        // Sixteen equal shares. The whole round has two of them, so that enough calls reach a
        // calibration that was really begun.
        switch (w.Pick(16))
        {
        case 0:
        {
            NBCalibrationId made = 0;
            // The same rule as for settings containers: without budget the output is null, and the
            // call has to be refused.
            const bool make = TakeCreation(m_calibrationsMade);
            w.Call(
                "NBCalibration_Create", make ? Set(NB_OK, NB_ERROR_FAILED) : Bit(NB_ERROR_INVALID_ARGUMENT),
                [&] { return NBCalibration_Create(id, make ? &made : nullptr); }, detail);
            return;
        }
        case 1:
        {
            const std::string missing = m_files.File("missing.cal");
            const std::string own = ThreadFile(w, ".cal");
            const std::vector<const char*> paths = {m_calibrationFile.c_str(), m_emptyFile.c_str(), missing.c_str(),
                                                    own.c_str(), nullptr};
            const char* path = w.From(paths);
            // As with settings, loading into an unknown id makes a new object, so it needs budget.
            // Without it the load goes into an existing calibration.
            NBCalibrationId into = known || TakeCreation(m_calibrationsMade) ? id : m_calibrations[1];
            const bool null = w.Chance(10);
            w.Call(
                "NBCalibration_Load", Set(NB_OK, NB_ERROR_NULL_PATH, NB_ERROR_INVALID_ARGUMENT, NB_ERROR_FAILED),
                [&] { return NBCalibration_Load(path, null ? nullptr : &into); }, detail);
            return;
        }
        case 2:
        {
            // A save that fails leaves its temporary file beside the path: the failing path here is one in a
            // folder that does not exist, so that nothing is left in the working folder.
            const std::string own = ThreadFile(w, ".cal");
            const std::string unwritable = m_files.File("no such folder/calibration.cal");
            const std::vector<const char*> paths = {own.c_str(), unwritable.c_str(), nullptr};
            const char* path = w.From(paths);
            w.Call(
                "NBCalibration_Save",
                known ? Set(NB_OK, NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_NULL_PATH, NB_ERROR_FAILED)
                      : Set(NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_NULL_PATH),
                [&] { return NBCalibration_Save(path, id); }, detail);
            return;
        }
        case 3:
        {
            // The eye runs from -1 to 2, and the first bias from -0.5 to 0.5 in steps of 0.125: a
            // pick of 0 gives -4 / 8, and a pick of 8 gives 4 / 8.
            const int32_t eye = w.Pick(4) - 1;
            w.Call(
                "NBCalibration_AddBias", step,
                [&] { return NBCalibration_AddBias(id, eye, static_cast<float>(w.Pick(9) - 4) / 8.0F, 0.25F); },
                detail);
            return;
        }
        case 4:
        {
            // Either id may be unknown, and the order of the two checks is left open, so both
            // codes are allowed.
            const CodeSet codes =
                t.kind == Kind::Other || t.kind == Kind::Group
                    ? Set(NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_UNKNOWN_CALIBRATION)
                    : Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_FAILED);
            if (w.Chance(50))
                w.Call(
                    "NBDevice_ApplyCalibration", codes, [&] { return NBDevice_ApplyCalibration(t.id, id); }, detail);
            else
                w.Call(
                    "NBCalibration_Set", codes, [&] { return NBCalibration_Set(t.id, id); }, detail);
            return;
        }
        case 5:
            w.Call(
                "NBDevice_ApplyLastCalibration", ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED)),
                [&] { return NBDevice_ApplyLastCalibration(t.id); }, detail);
            return;
        case 6:
        {
            float left = 0, right = 0;
            const bool null = w.Chance(10);
            w.Call(
                "NBDevice_CalibrateEyeRadius",
                null ? Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE)
                     : ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED) | kTrackerStatus),
                [&] { return NBDevice_CalibrateEyeRadius(t.id, 11.5F, null ? nullptr : &left, &right); }, detail);
            return;
        }
        case 7:
        case 8:
            // A whole round on a tracker, as an application drives it; the other threads get in its way.
            CalibrationRound(w);
            return;
        case 9:
        {
            // For an id that is no device, the missing stream or the unknown calibration may be
            // reported before the device is.
            const CodeSet codes =
                t.kind == Kind::Other || t.kind == Kind::Group
                    ? Set(NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_NOT_STREAMING, NB_ERROR_UNKNOWN_CALIBRATION)
                    : Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_NOT_STREAMING, NB_ERROR_UNKNOWN_CALIBRATION,
                          NB_ERROR_FAILED);
            w.Call(
                "NBCalibration_Initialize", codes, [&] { return NBCalibration_Initialize(t.id, id, 2); }, detail);
            return;
        }
        case 10:
        {
            NBCalibrationTargetRecord targets[8];
            const int variant = w.Pick(4);
            // Variant 0 gives a negative count, variant 1 has room for one target, and the other
            // two have room for eight. Variant 3 also passes no array.
            int32_t count = variant == 0 ? -1 : variant == 1 ? 1 : 8;
            const CodeSet codes = (known ? Set(NB_OK, NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_INVALID_ARGUMENT,
                                               NB_ERROR_BUFFER_TOO_SMALL, NB_ERROR_FAILED) |
                                               kTrackerStatus
                                         : Set(NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_INVALID_ARGUMENT));
            w.Call(
                "NBCalibration_GetTargets", codes,
                [&] { return NBCalibration_GetTargets(id, &count, variant == 3 ? nullptr : targets); }, detail);
            return;
        }
        case 11:
        {
            // Waiting for the end of a step is the rarer choice, so that a few blocking calls do
            // not hold up most of the threads.
            const bool block = w.Chance(30);
            w.Call(
                "NBCalibration_Calibrate", step,
                [&] { return NBCalibration_Calibrate(id, w.Pick(6), w.Pick(30), block); }, detail);
            return;
        }
        case 12:
        {
            int32_t status = 0;
            const bool null = w.Chance(10);
            // The invalid-argument code is allowed even with a real output pointer, as the target
            // number is random as well.
            w.Call(
                "NBCalibration_GetStatus", (known ? step | kTrackerStatus : unknown) | Bit(NB_ERROR_INVALID_ARGUMENT),
                [&] { return NBCalibration_GetStatus(id, w.Pick(6), null ? nullptr : &status); }, detail);
            // Asked right after the status, with the eye number running from -1 to 1. Another
            // thread may have ended the calibration in between, so the codes are as wide as for
            // the status.
            NBCalibrationScoreRecord score{};
            w.Call(
                "NBCalibration_GetScoring", (known ? step | kTrackerStatus : unknown) | Bit(NB_ERROR_INVALID_ARGUMENT),
                [&] { return NBCalibration_GetScoring(id, w.Pick(6), w.Pick(3) - 1, null ? nullptr : &score); },
                detail);
            return;
        }
        case 13:
        {
            const int32_t values[3] = {1, 2, 3};
            int32_t focused = 0;
            const int variant = w.Pick(5);
            // Variant 0 gives -1, variant 1 gives two million, variant 2 gives 0, and variants 3
            // and 4 give 3. The array holds three values, so the large count has to be refused
            // before the values are read.
            const int32_t count = variant == 0 ? -1 : variant == 1 ? 2000000 : variant == 2 ? 0 : 3;
            // The faulty cases are a negative count, the huge one, and three values with a null
            // pointer. They are refused as invalid arguments even for an unknown calibration, so
            // these checks come before the one of the id.
            const bool bad = variant <= 1 || (variant == 4 && count > 0);
            const int32_t* pointer = variant == 4 ? nullptr : values;
            w.Call(
                "NBCalibration_DetectFocusedTarget",
                bad ? Bit(NB_ERROR_INVALID_ARGUMENT) : (known ? step | kTrackerStatus : unknown),
                [&] { return NBCalibration_DetectFocusedTarget(id, pointer, count, 0, &focused); }, detail);
            return;
        }
        case 14:
            w.Call(
                "NBCalibration_Finalize", known ? step | kTrackerStatus : unknown,
                [&] { return NBCalibration_Finalize(id); }, detail);
            return;
        default:
            w.Call(
                "NBCalibration_Cancel", step, [&] { return NBCalibration_Cancel(id); }, detail);
            return;
        }
    }

    // Goes through a calibration in the order an application uses: status, start, initialize,
    // targets, calibrate, then finalize or cancel. Other threads may stop the tracker or use the
    // same calibration at any step, so a failure is an allowed answer to each of them.
    void CalibrationRound(Worker& w)
    {
        const PluggedTracker& tracker = w.From(m_trackers);
        const NBCalibrationId id = w.From(m_calibrations);
        const std::string detail = "calibration " + std::to_string(id) + ", tracker " + std::to_string(tracker.id);
        const CodeSet step = Set(NB_OK, NB_ERROR_UNKNOWN_CALIBRATION, NB_ERROR_FAILED);
        // Starts as lost, so when the status cannot be read the tracker counts as not streaming,
        // and the round may try to start it.
        NBDeviceStatus status = NB_DEVICE_STATUS_LOST;
        w.Call(
            "NBDevice_GetStatus", Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE),
            [&] { return NBDevice_GetStatus(tracker.id, &status); }, detail);
        // Starts in half of the cases, because a start is slow. In the other half the next call
        // meets a tracker that does not stream.
        if (status != NB_DEVICE_STATUS_STREAMING && w.Chance(50))
            w.Call(
                "NBDevice_Start", Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED),
                [&] { return NBDevice_Start(tracker.id); }, detail);
        // The remaining steps need a calibration that has begun, so the round ends here when
        // initializing fails.
        if (w.Call(
                "NBCalibration_Initialize",
                Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_NOT_STREAMING, NB_ERROR_UNKNOWN_CALIBRATION,
                    NB_ERROR_FAILED),
                [&] { return NBCalibration_Initialize(tracker.id, id, 1); }, detail) != NB_OK)
            return;
        NBCalibrationTargetRecord targets[8];
        int32_t count = 8;
        w.Call(
            "NBCalibration_GetTargets", step | kTrackerStatus | Bit(NB_ERROR_BUFFER_TOO_SMALL),
            [&] { return NBCalibration_GetTargets(id, &count, targets); }, detail);
        // The count comes back from the library, so it is limited to the eight records of the
        // array before it is used as an index.
        for (int32_t i = 0; i < std::clamp(count, 0, 8); ++i)
            w.Call(
                "NBCalibration_Calibrate", step,
                [&] { return NBCalibration_Calibrate(id, targets[i].targetId, 10, w.Chance(50)); }, detail);
        // Seven rounds in ten are finalized and the others cancelled, so both ways of ending a
        // round are used under load.
        if (w.Chance(70))
            w.Call(
                "NBCalibration_Finalize", step | kTrackerStatus, [&] { return NBCalibration_Finalize(id); }, detail);
        else
            w.Call(
                "NBCalibration_Cancel", step, [&] { return NBCalibration_Cancel(id); }, detail);
    }

    void ServiceCall(Worker& w)
    {
        const Target t = PickDevice(w);
        const std::string detail = "id " + std::to_string(t.id);
        // The service calls take devices only. File devices are in this set too, and a failure is
        // an allowed answer for them.
        const CodeSet exchange = ForDevice(t, Set(NB_OK, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED));
        // A bad argument may be found before or after the check that the device is a tracker.
        const CodeSet withNull = ForDevice(t, Set(NB_ERROR_INVALID_ARGUMENT, NB_ERROR_UNKNOWN_DEVICE, NB_ERROR_FAILED),
                                           Bit(NB_ERROR_INVALID_ARGUMENT));
        const bool null = w.Chance(15);
        switch (w.Pick(10))
        {
        case 0:
            // The codes are the same with a null text, so here a null pointer does not count as a
            // bad argument, unlike in the calls below.
            w.Call(
                "NBDevice_WriteOnCameraData", exchange,
                [&] { return m_service.writeOnCameraData(t.id, null ? nullptr : "stress"); }, detail);
            return;
        case 1:
        {
            char buffer[32];
            w.Call(
                "NBDevice_ReadOnCameraData", null ? withNull : exchange,
                [&] { return m_service.readOnCameraData(t.id, sizeof(buffer), null ? nullptr : buffer); }, detail);
            return;
        }
        case 2:
        {
            const uint32_t space = static_cast<uint32_t>(w.Pick(3));
            // Half of these calls write and half read. The null output applies to reading alone,
            // since writing has no pointer to pass.
            if (w.Chance(50))
            {
                w.Call(
                    "NBDevice_SetDeviceRegister", exchange,
                    [&] { return m_service.setDeviceRegister(t.id, space, 0x40U + space, 7U); }, detail);
                return;
            }
            uint32_t value = 0;
            w.Call(
                "NBDevice_GetDeviceRegister", null ? withNull : exchange,
                [&] { return m_service.getDeviceRegister(t.id, space, 0x40U, null ? nullptr : &value); }, detail);
            return;
        }
        case 3:
        {
            // Only requests that the checks refuse: a whole message would reach the tracker unchecked.
            uint8_t reply[16];
            int32_t replySize = sizeof(reply);
            const uint8_t request[8] = {};
            // The request is either null with a size of 8 or a real buffer with a size of 0. Both
            // are incomplete, so the call may not succeed.
            const bool nullRequest = w.Chance(50);
            w.Call(
                "NBDevice_SendUsbData", withNull,
                [&] {
                    return m_service.sendUsbData(t.id, nullRequest ? nullptr : request, nullRequest ? 8 : 0, reply,
                                                 &replySize, 10);
                },
                detail);
            return;
        }
        case 4:
            // A tracker's own status words are allowed for trackers alone. The same code from a
            // file device is reported as unexpected.
            w.Call(
                "NBDevice_SetImageProcessingMetricsMode", exchange | (t.kind == Kind::Tracker ? kTrackerStatus : 0),
                [&] { return m_service.setMetricsMode(t.id, 1, w.Pick(2)); }, detail);
            return;
        case 5:
        {
            std::vector<uint8_t> metrics(NB_METRICS_BLOCK_SIZE);
            // A time-out is allowed for devices. For any other id ForDevice gives the
            // unknown-device code again, so the set does not become wider.
            w.Call(
                "NBDevice_GetImageProcessingMetrics", null ? withNull : exchange | ForDevice(t, Bit(NB_ERROR_TIMEOUT)),
                [&] {
                    return m_service.getMetrics(t.id, static_cast<uint32_t>(w.Pick(20)),
                                                null ? nullptr : metrics.data());
                },
                detail);
            return;
        }
        case 6:
        {
            // Sixteen bytes are exactly the image of 4 by 4 pixels that is passed below. A width
            // of -1 turns the call into one that must be refused.
            const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
            const int32_t width = w.Chance(20) ? -1 : 4;
            int32_t result = 5;
            w.Call(
                "NBDevice_SetStaticImage", (null || width < 0) ? withNull : exchange,
                [&] { return m_service.setStaticImage(t.id, width, 4, 1.0, 2.0, 3, null ? nullptr : pixels, &result); },
                detail);
            return;
        }
        case 7:
            w.Call(
                "NBDevice_StopStaticImage", exchange, [&] { return m_service.stopStaticImage(t.id); }, detail);
            return;
        case 8:
        {
            const int32_t records[8] = {0, 0, 10, 10, 5, 5, 20, 20};
            // The eight numbers are two records of four, so a count of 0 to 2 stays within them.
            // With a null pointer the count is 1, because a count of 0 would need no records and
            // so make no fault.
            const int32_t count = null ? 1 : w.Pick(3);
            w.Call(
                "NBDevice_SetAdvancedSharpnessMode",
                null ? withNull : exchange | (t.kind == Kind::Tracker ? kTrackerStatus : 0),
                [&] { return m_service.setSharpnessMode(t.id, w.Pick(2), null ? nullptr : records, count); }, detail);
            return;
        }
        default:
        {
            // There is room for two records, and the count says so. More data than that leads to
            // the buffer-too-small code, which is allowed for devices.
            std::vector<uint8_t> records(2 * NB_SHARPNESS_RECORD_SIZE);
            uint64_t value = 0;
            int32_t count = 2;
            w.Call(
                "NBDevice_GetAdvancedSharpnessData",
                null ? withNull : exchange | ForDevice(t, Set(NB_ERROR_TIMEOUT, NB_ERROR_BUFFER_TOO_SMALL)),
                [&]
                {
                    return m_service.getSharpnessData(t.id, static_cast<uint32_t>(w.Pick(20)), &value,
                                                      null ? nullptr : records.data(), &count);
                },
                detail);
            return;
        }
        }
    }

    // Declared first, so the folder exists before the other members are made and is destroyed
    // after them.
    TempFolder m_files;
    std::string m_image;
    std::string m_calibrationFile;
    std::string m_emptyFile;
    std::string m_sharedSettingsFile;
    std::vector<NBDeviceId> m_fileDevices;
    std::vector<PluggedTracker> m_trackers;
    // The list itself stays as the constructor left it, while the containers behind the ids are
    // changed by all the threads.
    std::vector<NBSettingsId> m_settings;
    std::vector<NBSettingsId> m_systemSettings;
    std::vector<NBCalibrationId> m_calibrations;
    std::vector<int32_t> m_otherIds;
    ServiceFunctions m_service;
    // Serialises the making of groups. The members of a group are guarded by that group's own
    // mutex, so work on one group does not hold up another.
    std::mutex m_groupsMutex;
    std::array<Group, kGroupCapacity> m_groups;
    // The number of slots that are ready for use. A slot at or above it must not be read, as its
    // id may not have been written yet.
    std::atomic<int> m_groupCount{0};
    std::atomic<int> m_settingsMade{0};
    std::atomic<int> m_calibrationsMade{0};
    // A fixed array, because a Worker cannot be moved and the threads hold references to their own
    // while they run.
    std::array<Worker, kWorkers> m_workers;
    Worker m_plugger;
};

// The steps depend on their order: the report reads what the run gathered, the check puts the
// trackers back on the bus, and the last step takes them off for good.
TEST(StressSerial, EightThreadsCallAtRandomWhileTrackersComeAndGo)
{
    Stress stress;
    // The constructor can record failures but cannot end the test. Stopping here keeps the threads
    // from running with devices or containers that are not there.
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the run could not be set up";
    // At least one second is run, so a setting of 0, a negative number or a text that is no number
    // still gives a short run.
    stress.Run(std::max<int64_t>(EnvNumber("NB_STRESS_SECONDS", 3), 1),
               static_cast<uint64_t>(EnvNumber("NB_STRESS_SEED", 20261230)));
    stress.Report();
    stress.CheckStillUsable();
    stress.EndTrackerConnections();
}
} // namespace
} // namespace VDNB2::test
