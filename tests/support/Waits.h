#pragma once
// Waiting in tests: for a condition, and for a call of the library up to the bound it must keep, without hanging
// the test when it does not keep it.
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace VDNB2::test
{
/// Waits until `condition` holds; false after `timeout`, which only bounds a hang (Wine is slow).
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Runs `call` on a thread of its own and waits up to `bound` for it. When it takes longer, `unstick` is called so
/// that the call can end, and the call is waited for. True when it ended within the bound.
template <class Call, class Unstick> bool EndsWithin(std::chrono::milliseconds bound, Call call, Unstick unstick)
{
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(bound) == std::future_status::ready)
        return true;
    unstick();
    done.wait();
    return false;
}
} // namespace VDNB2::test
