#include "HeldFileMoves.h"
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace VDNB2::test
{
namespace
{
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false; // guarded by mutex
    int waiting = 0;   // guarded by mutex
};

Gate& TheGate()
{
    static Gate gate;
    return gate;
}
} // namespace

HeldFileMoves::HeldFileMoves()
{
    {
        const std::lock_guard lock(TheGate().mutex);
        TheGate().held = true;
    }
    Redirect(true);
}

HeldFileMoves::~HeldFileMoves()
{
    Release();
    Redirect(false);
}

bool HeldFileMoves::WaitForHeldMove(uint32_t timeoutMs) const
{
    Gate& gate = TheGate();
    std::unique_lock lock(gate.mutex);
    return gate.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return gate.waiting > 0; });
}

void HeldFileMoves::Release()
{
    Gate& gate = TheGate();
    const std::lock_guard lock(gate.mutex);
    gate.held = false;
    gate.changed.notify_all();
}

void HeldFileMoves::AtMove()
{
    Gate& gate = TheGate();
    std::unique_lock lock(gate.mutex);
    ++gate.waiting;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return !gate.held; });
    --gate.waiting;
}
} // namespace VDNB2::test
