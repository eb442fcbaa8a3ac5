#include "DeviceTestBench.h"
#include "SettingsLockHolder.h"
#include "camera/DeviceDescriptor.h"
#include "camera/PseudoCamera.h"
#include "core/CacheFolders.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/DeviceCalls.h"
#include "device/DeviceGroups.h"
#include "device/DeviceSettingsApply.h"
#include "device/SystemSettingsApply.h"
#include "device/ThreadModel.h"
#include "platform/Event.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/SettingsContainer.h"
#include "settings/SystemSettings.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace VDNB2
{
namespace
{
std::string ValueOf(const SettingsContainer& container, const char* key)
{
    std::string value;
    return container.GetStdString(key, value) ? value : "<absent>";
}

std::string ValueInFile(const std::string& path, const char* key)
{
    SettingsContainer container;
    return container.LoadFile(path.c_str()) ? ValueOf(container, key) : "<no file>";
}

/// Holds a mutex on a thread of its own until it is let go, as another caller in the middle of its work would.
class MutexHolder
{
public:
    explicit MutexHolder(const platform::Mutex& mutex)
        : m_thread(
              [this, &mutex]
              {
                  const MutexGuard held(mutex, kRegistryLockTimeout);
                  m_taken.Set();
                  m_release.Wait(platform::kInfinite);
              })
    {
        m_taken.Wait(platform::kInfinite);
    }
    ~MutexHolder()
    {
        m_release.Set();
        m_thread.join();
    }

private:
    platform::Event m_taken{platform::EventReset::Manual, false};
    platform::Event m_release{platform::EventReset::Manual, false};
    std::thread m_thread;
};

class DeviceSettingsTest : public ::testing::Test
{
protected:
    test::DeviceTestBench m_bench;
};

TEST_F(DeviceSettingsTest, AnImportChangesTheDeviceOnceAndKeepsEveryKeyInItsLastSettingsFile)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    const NBSettingsId settings = m_bench.Settings({{"DeviceExposure", "12.5"}, {"NoTableKnowsThis", "abc"}});
    m_bench.SettingsChanged(device);

    EXPECT_EQ(ImportDeviceSettings(m_bench.Api(), device, settings), NB_OK);
    EXPECT_EQ(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 12.5);
    EXPECT_TRUE(m_bench.SettingsChanged(device));
    const std::string file = m_bench.CacheFile("1PCSN.txt");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(ValueInFile(file, "DeviceExposure"), "12.5");
    EXPECT_EQ(ValueInFile(file, "NoTableKnowsThis"), "abc");
    EXPECT_EQ(m_bench.Container(settings).GetFileName(), file);

    EXPECT_EQ(ImportDeviceSettings(m_bench.Api(), device, settings), NB_OK);
    EXPECT_FALSE(m_bench.SettingsChanged(device)) << "the same settings again change nothing";

    const NBSettingsId unknownOnly = m_bench.Settings({{"AnotherUnknownKey", "1"}});
    EXPECT_EQ(ImportDeviceSettings(m_bench.Api(), device, unknownOnly), NB_OK);
    EXPECT_FALSE(m_bench.SettingsChanged(device));
    EXPECT_EQ(ValueInFile(file, "AnotherUnknownKey"), "1") << "saving merges into the file";
    EXPECT_EQ(ValueInFile(file, "DeviceExposure"), "12.5");
}

TEST_F(DeviceSettingsTest, TheLastSettingsAreAppliedAgainOnRequest)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    m_bench.SettingsChanged(device);
    EXPECT_EQ(ImportLastDeviceSettings(m_bench.Api(), device), NB_OK) << "no file yet";
    EXPECT_FALSE(m_bench.SettingsChanged(device));

    ASSERT_EQ(ImportDeviceSettings(m_bench.Api(), device, m_bench.Settings({{"DeviceExposure", "12.5"}})), NB_OK);
    SettingsContainer other;
    other.SetDouble("DeviceExposure", 20.0);
    ASSERT_TRUE(DeviceSettingsApply(m_bench.Registry(), device, &other));
    ASSERT_EQ(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 20.0);

    EXPECT_EQ(ImportLastDeviceSettings(m_bench.Api(), device), NB_OK);
    EXPECT_EQ(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 12.5);
}

TEST_F(DeviceSettingsTest, IdsAreCheckedSettingsFirstAndAGroupStopsAtItsFirstUnregisteredMember)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    const NBSettingsId settings = m_bench.Settings({{"DeviceExposure", "12.5"}});
    ApiContext& api = m_bench.Api();
    EXPECT_EQ(ImportDeviceSettings(api, device + 100, settings + 100), NB_ERROR_UNKNOWN_SETTINGS);
    EXPECT_EQ(ImportDeviceSettings(api, device + 100, settings), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(ImportLastDeviceSettings(api, device + 100), NB_ERROR_UNKNOWN_DEVICE);

    NBDeviceGroupId empty = 0;
    ASSERT_EQ(DeviceGroupCreate(api, &empty), NB_OK);
    EXPECT_EQ(ImportDeviceSettings(api, empty, settings), NB_OK);
    EXPECT_EQ(m_bench.CacheFile("1PCSN.txt"), "") << "an empty group saves nothing";

    NBDeviceGroupId badFirst = 0;
    ASSERT_EQ(DeviceGroupCreate(api, &badFirst), NB_OK);
    ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(badFirst, device + 100));
    ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(badFirst, device));
    EXPECT_EQ(ImportDeviceSettings(api, badFirst, settings), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_NE(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 12.5) << "members after it are not touched";
    EXPECT_EQ(ImportLastDeviceSettings(api, badFirst), NB_ERROR_UNKNOWN_DEVICE);

    NBDeviceGroupId badLast = 0;
    ASSERT_EQ(DeviceGroupCreate(api, &badLast), NB_OK);
    ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(badLast, device));
    ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(badLast, device + 100));
    EXPECT_EQ(ImportDeviceSettings(api, badLast, settings), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 12.5) << "members before it keep theirs";
}

TEST_F(DeviceSettingsTest, AFileDeviceCannotReportItsSettingsNorBeAskedAboutAKey)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    const NBSettingsId settings = m_bench.Settings({{"DeviceBinning", "4"}});
    NBDeviceGroupId group = 0;
    ASSERT_EQ(DeviceGroupCreate(m_bench.Api(), &group), NB_OK);
    ApiContext& api = m_bench.Api();

    EXPECT_EQ(ExportDeviceSettings(api, device, settings), NB_ERROR_FAILED);
    EXPECT_EQ(ValueOf(m_bench.Container(settings), "DeviceBinning"), "4");
    EXPECT_EQ(ExportDeviceSettings(api, group, settings), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(ExportDeviceSettings(api, device, settings + 100), NB_ERROR_UNKNOWN_SETTINGS);

    EXPECT_EQ(IsDeviceSettingSupported(api, device, "DeviceBinning"), NB_ERROR_FAILED);
    EXPECT_EQ(IsDeviceSettingSupported(api, device, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(IsDeviceSettingSupported(api, device + 100, "DeviceBinning"), NB_ERROR_UNKNOWN_DEVICE);
}

using test::SettingsLockHolder;

TEST_F(DeviceSettingsTest, AStoreReplacesOnlyDifferentSettingsAndGivesUpWhenTheLockTimesOut)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    ThreadModel& model = *m_bench.Registry().FindThreadModel(device);
    m_bench.SettingsChanged(device);
    DeviceSettingsRecord changed = m_bench.LiveSettings(device);
    changed.m_camera.m_DeviceExposure = 3.0;

    EXPECT_EQ(StoreDeviceSettings(model, m_bench.LiveSettings(device)), SettingsStore::Unchanged);
    EXPECT_FALSE(m_bench.SettingsChanged(device));
    EXPECT_EQ(StoreDeviceSettings(model, changed), SettingsStore::Stored);
    EXPECT_TRUE(m_bench.SettingsChanged(device));
    EXPECT_EQ(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 3.0);

    changed.m_camera.m_DeviceExposure = 4.0;
    {
        const SettingsLockHolder holder(model);
        EXPECT_EQ(StoreDeviceSettings(model, changed), SettingsStore::TimedOut);
    }
    EXPECT_EQ(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 3.0);
    EXPECT_FALSE(m_bench.SettingsChanged(device));
}

TEST_F(DeviceSettingsTest, AnImportWhoseSettingsLockTimesOutFailsAndSavesNothing)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    const NBSettingsId settings = m_bench.Settings({{"DeviceExposure", "12.5"}});
    {
        const SettingsLockHolder holder(*m_bench.Registry().FindThreadModel(device));
        EXPECT_EQ(ImportDeviceSettings(m_bench.Api(), device, settings), NB_ERROR_FAILED);
    }
    EXPECT_EQ(m_bench.CacheFile("1PCSN.txt"), "");
    EXPECT_NE(m_bench.LiveSettings(device).m_camera.m_DeviceExposure, 12.5);
}

TEST_F(DeviceSettingsTest, ASerialNumberCannotSteerTheLastSettingsFileOutOfTheCacheFolder)
{
    EXPECT_EQ(LastDeviceSettingsFileName("1PCSN"), "1PCSN.txt");
    const std::string serial = "..\\..\\up/x:1";
    const std::string name = LastDeviceSettingsFileName(serial);
    EXPECT_EQ(name.find_first_of("\\/:"), std::string::npos) << name;

    VDCamera_Pseudo kind("Pseudo Camera", nullptr, nullptr, 1);
    DeviceDescriptor descriptor;
    CopyDescriptorText(descriptor.serialNumber, serial.c_str());
    NBDeviceId device = 0;
    ASSERT_TRUE(m_bench.Registry().AddDevice(descriptor, &kind, &device));

    EXPECT_EQ(ImportDeviceSettings(m_bench.Api(), device, m_bench.Settings({{"DeviceExposure", "9"}})), NB_OK);
    const std::string file = m_bench.CacheFile(name);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file, GetWritableCachePath(name));
    EXPECT_EQ(ValueInFile(file, "DeviceExposure"), "9");
}

/// Stand-in addresses 101 to 111, so that each key shows which entry it received.
constexpr HiddenFunctionAddresses kNumberedFunctions = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};

class SystemSettingsTest : public ::testing::Test
{
protected:
    SystemSettingsRecord Live()
    {
        SystemSettingsRecord record;
        EXPECT_TRUE(m_bench.Registry().GetSystemSettings(record));
        return record;
    }

    test::DeviceTestBench m_bench;
};

TEST_F(SystemSettingsTest, AnImportAppliesAndSavesAndTheLastImportCanBeAppliedAgain)
{
    const NBSettingsId settings = m_bench.Settings({{"SystemLogMaxFileCount", "3"}, {"Elsewhere", "x"}});
    EXPECT_EQ(ImportSystemSettings(m_bench.Api(), settings), NB_OK);
    EXPECT_EQ(Live().m_SystemLogMaxFileCount, 3);
    EXPECT_EQ(Live().m_SystemLogMaxFileSize, 1048576) << "keys the container lacks keep their values";
    const std::string file = m_bench.CacheFile("API.txt");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(m_bench.Container(settings).GetFileName(), file);
    EXPECT_EQ(ValueInFile(file, "Elsewhere"), "x");

    SettingsContainer other;
    other.SetInt64("SystemLogMaxFileCount", 5);
    ASSERT_TRUE(SystemSettingsApply(m_bench.Api(), &other));
    ASSERT_EQ(Live().m_SystemLogMaxFileCount, 5);
    EXPECT_EQ(ImportLastSystemSettings(m_bench.Api()), NB_OK);
    EXPECT_EQ(Live().m_SystemLogMaxFileCount, 3);
}

TEST_F(SystemSettingsTest, WithoutAFileOrWithAnUnknownIdNothingChanges)
{
    EXPECT_EQ(ImportLastSystemSettings(m_bench.Api()), NB_OK);
    EXPECT_EQ(Live(), SystemSettingsRecord{});
    EXPECT_EQ(ImportSystemSettings(m_bench.Api(), 999), NB_ERROR_UNKNOWN_SETTINGS);
    EXPECT_EQ(ExportSystemSettings(m_bench.Api(), 999, kNumberedFunctions), NB_ERROR_UNKNOWN_SETTINGS);
    EXPECT_EQ(m_bench.CacheFile("API.txt"), "");
    EXPECT_FALSE(SystemSettingsApply(m_bench.Api(), nullptr));
}

TEST_F(SystemSettingsTest, AnExportFillsOnlyTheKeysTheContainerHolds)
{
    const NBSettingsId empty = m_bench.Settings({});
    EXPECT_EQ(ExportSystemSettings(m_bench.Api(), empty, kNumberedFunctions), NB_OK);
    EXPECT_TRUE(m_bench.Container(empty).GetEntries().empty());

    const NBSettingsId chosen = m_bench.Settings(
        {{"SystemLogMaxFileCount", "77"}, {"SystemCalibrationMarginTop", ""}, {"NBDevice_SendUsbData", "12345"}});
    EXPECT_EQ(ExportSystemSettings(m_bench.Api(), chosen, kNumberedFunctions), NB_OK);
    const SettingsContainer& container = m_bench.Container(chosen);
    EXPECT_EQ(container.GetEntries().size(), 3U);
    EXPECT_EQ(ValueOf(container, "SystemLogMaxFileCount"), "1");
    EXPECT_EQ(ValueOf(container, "SystemCalibrationMarginTop"), "1");
    EXPECT_EQ(ValueOf(container, "NBDevice_SendUsbData"), "105") << "the fifth service function's address";
}

TEST_F(SystemSettingsTest, ANewLogConfigurationTakesEffectAtOnceOnlyWhileADeviceRuns)
{
    const test::TempFolder logs;
    const std::string idleLog = logs.File("idle.log");
    const std::string runningLog = logs.File("running.log");
    const NBDeviceId device = m_bench.FileDevices(1).front();

    ASSERT_EQ(ImportSystemSettings(m_bench.Api(), m_bench.Settings({{"SystemLogFilePath", idleLog}})), NB_OK);
    EXPECT_FALSE(LogWrite("written while no device runs")) << "the log waits for the next device start";
    // A process watch left running is no device.
    ASSERT_TRUE(m_bench.Api().EnsureWatchThreadRunning());
    ASSERT_EQ(ImportSystemSettings(m_bench.Api(), m_bench.Settings({{"SystemLogFilePath", idleLog}})), NB_OK);
    EXPECT_FALSE(LogWrite("written while only the process watch runs"));
    ASSERT_TRUE(m_bench.Api().StopWatchThread(10000));

    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), device), NB_OK);
    ASSERT_EQ(ImportSystemSettings(m_bench.Api(), m_bench.Settings({{"SystemLogFilePath", runningLog}})), NB_OK);
    EXPECT_TRUE(LogWrite("written while the device runs"));
    ASSERT_EQ(StopDeviceOrGroup(m_bench.Api(), device), NB_OK); // the last stop ends the log, writing what it holds

    EXPECT_NE(test::ReadFileBytes(runningLog).value_or("").find("written while the device runs"), std::string::npos);
}

TEST_F(SystemSettingsTest, AnImportWhoseSettingsLockTimesOutFailsAndSavesNothing)
{
    const NBSettingsId settings = m_bench.Settings({{"SystemLogMaxFileCount", "3"}});
    {
        const MutexHolder holder(m_bench.Registry().SystemSettingsMutex());
        EXPECT_EQ(ImportSystemSettings(m_bench.Api(), settings), NB_ERROR_FAILED);
    }
    EXPECT_EQ(m_bench.CacheFile("API.txt"), "");
    EXPECT_EQ(Live().m_SystemLogMaxFileCount, 1);
}
} // namespace
} // namespace VDNB2
