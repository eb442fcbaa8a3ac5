#include "device/ApiContext.h"

#include "camera/ProcessWatch.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ThreadModel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace VDNB2
{
ApiContext::ApiContext() : m_registry(std::make_unique<ApiRegistry>()), m_processWatch(std::make_unique<ProcessWatch>())
{
}

ApiContext::~ApiContext() = default;

bool ApiContext::PushStartingDevice(NBDeviceId id)
{
    MutexGuard guard(m_startQueueMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    m_startQueue.push_back(id);
    return true;
}

NBDeviceId ApiContext::PopStartingDevice()
{
    MutexGuard guard(m_startQueueMutex, kRegistryLockTimeout);
    if (!guard || m_startQueue.empty())
        return 0;
    const NBDeviceId id = m_startQueue.front();
    m_startQueue.pop_front();
    return id;
}

bool ApiContext::EnsureWatchThreadRunning()
{
    MutexGuard guard(m_watchThreadMutex, kRegistryLockTimeout);
    return guard && m_processWatch->StartThread();
}

bool ApiContext::StopWatchThread(uint32_t timeoutMs)
{
    MutexGuard guard(m_watchThreadMutex, kRegistryLockTimeout);
    return guard && m_processWatch->StopThread(timeoutMs);
}

bool ApiContext::IsWatchThreadRunning() const
{
    return m_processWatch->IsThreadRunning();
}

bool ApiContext::HasRunningThreads() const
{
    return IsWatchThreadRunning() || m_registry->AnyProcessingThreadRunning() ||
           m_registry->AnyConnectionThreadRunning();
}

namespace
{
std::mutex g_contextCreation;
std::atomic<ApiContext*> g_context{nullptr};
std::atomic<bool> g_destroyed{false};
} // namespace

ApiContext* GetApiContext()
{
    if (ApiContext* context = g_context.load(std::memory_order_acquire))
        return context;
    std::lock_guard<std::mutex> lock(g_contextCreation);
    if (g_destroyed.load())
        return nullptr;
    if (ApiContext* context = g_context.load(std::memory_order_acquire))
        return context;
    try
    {
        // Owned by the process from here on; DestroyApiContext takes it back.
        ApiContext* context = std::make_unique<ApiContext>().release();
        g_context.store(context, std::memory_order_release);
        return context;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void DestroyApiContext()
{
    std::unique_ptr<ApiContext> context;
    {
        std::lock_guard<std::mutex> lock(g_contextCreation);
        g_destroyed.store(true);
        context.reset(g_context.exchange(nullptr));
    }
    if (!context)
        return;
    // Threads that still run (or were ended by the system at process exit without saying so) use the
    // context, the registry and the log: leave all of them to the end of the process, and wait for nothing.
    if (context->HasRunningThreads())
    {
        static_cast<void>(context.release());
        return;
    }
    context.reset();
    LogStop();
}
} // namespace VDNB2
