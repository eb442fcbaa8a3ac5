/*
 * Puts simulated trackers on the bus and looks them up through the library's public calls.
 * Plugging ends in an enumeration, whose listing by serial number yields the device id, so a
 * tracker must be on the bus before its lookup. The fixture numbers trackers from one process-wide
 * counter and clears the bus after each test.
 */
#include "TrackerTestSupport.h"
#include "ApiTestSupport.h"
#include "support/SimUsbStandIns.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace VDNB2::test
{
PluggedTracker PlugTracker(sim::SimTransport transport, uint32_t number, const sim::SimTrackingSample& sample)
{
    sim::SimTrackerOptions options;
    options.transport = transport;
    options.cameraId = number;
    options.serial = "simtrk" + std::to_string(number); // lower case: the library reports it upper-cased
    auto [tracker, onBus] = sim::PlugSimulatedTracker(sim::SimUsbBus::Instance(), options);
    tracker->SetTrackingSample(sample);
    // The expected serial depends on the transport: number 701 gives "SIMTRK701" over WinUsb, but
    // plain "701" otherwise.
    PluggedTracker plugged{tracker, onBus,
                           transport == sim::SimTransport::WinUsb ? "SIMTRK" + std::to_string(number)
                                                                  : std::to_string(number)};
    plugged.id = FindDevice(plugged.serial);
    // A failed expectation does not end the function, so the caller still gets the tracker, with
    // id 0.
    EXPECT_NE(plugged.id, 0) << "the tracker was not enumerated";
    return plugged;
}

void TrackerBusTest::SetUp()
{
    Folders();
    InstallSimUsbStandIns();
}

void TrackerBusTest::TearDown()
{
    // Devices are stopped while their trackers are still on the bus.
    EXPECT_EQ(NBDevice_Stop_All(), NB_OK);
    sim::SimUsbBus::Instance().RemoveAll();
}

PluggedTracker TrackerBusTest::Plug(const sim::SimTrackingSample& sample) const
{
    // Incremented before use, so the first tracker gets 701; being static, it is shared by all
    // suites of the fixture.
    static std::atomic<uint32_t> s_next{700};
    return PlugTracker(GetParam(), ++s_next, sample);
}

std::string TransportName(const ::testing::TestParamInfo<sim::SimTransport>& info)
{
    return info.param == sim::SimTransport::WinUsb ? "WinUsb" : "Kernel";
}

sim::SimTrackingSample LeftEyeSample()
{
    sim::SimTrackingSample sample;
    sample.weightedX = 30.0;
    sample.weightedY = 70.0;
    sample.left.found = true;
    sample.left.gazeX = 25.0;
    sample.left.gazeY = 40.0;
    sample.left.pupilX = 12.0;
    sample.right.found = false;
    return sample;
}

std::string SerialOf(NBDeviceId id)
{
    NBDeviceInfoRecord info{};
    return NBDevice_GetInfo(id, &info) == NB_OK ? std::string(info.serialNumber) : std::string();
}

void* ServiceAddress(const char* name)
{
    const NBSettingsId settings = NewSettings();
    EXPECT_EQ(NBSettings_AddSetting(settings, name), NB_OK);
    EXPECT_EQ(NBSystem_GetSettings(settings), NB_OK);
    void* address = nullptr;
    EXPECT_EQ(NBSettings_GetValueVoidPointer(settings, name, &address), NB_OK) << name;
    return address;
}

std::map<std::string, NBDeviceId> EnumeratedSerials()
{
    std::vector<NBDeviceId> ids(64);
    // Capacity on the way in, number of devices listed on the way out.
    int32_t count = static_cast<int32_t>(ids.size());
    EXPECT_EQ(NBDevice_Enumerate(&count, ids.data()), NB_OK);
    // A negative count would turn into a huge size in the cast.
    ids.resize(static_cast<std::size_t>(std::max(count, 0)));
    std::map<std::string, NBDeviceId> listed;
    // emplace keeps the first id of a repeated serial, including the empty one from a failed
    // query.
    for (const NBDeviceId id : ids)
        listed.emplace(SerialOf(id), id);
    return listed;
}

NBDeviceId FindDevice(const std::string& serial)
{
    const std::map<std::string, NBDeviceId> listed = EnumeratedSerials();
    const auto found = listed.find(serial);
    return found != listed.end() ? found->second : 0;
}
} // namespace VDNB2::test
