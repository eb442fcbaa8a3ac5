#pragma once
// Keeps a device's settings lock on a thread of its own, as a settings apply in the middle of its store would.
#include "device/ThreadModel.h"
#include "platform/Event.h"
#include "settings/DeviceSettingsRecord.h"
#include <thread>

namespace VDNB2::test
{
class SettingsLockHolder
{
public:
    explicit SettingsLockHolder(ThreadModel& device)
        : m_thread(
              [this, &device]
              {
                  device.EditDeviceSettings(
                      [this](DeviceSettingsRecord&)
                      {
                          m_held.Set();
                          m_release.Wait(platform::kInfinite);
                          return false;
                      });
              })
    {
        m_held.Wait(platform::kInfinite);
    }
    ~SettingsLockHolder()
    {
        m_release.Set();
        m_thread.join();
    }
    SettingsLockHolder(const SettingsLockHolder&) = delete;
    SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;

private:
    platform::Event m_held{platform::EventReset::Manual, false};
    platform::Event m_release{platform::EventReset::Manual, false};
    std::thread m_thread;
};
} // namespace VDNB2::test
