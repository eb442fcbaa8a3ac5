#pragma once
// The way by which a transport thread calls into its owner's camera. The owner closes it before it goes: a thread
// that it gave up on may come back from its read at any later time, and must then find the gate closed.
#include <mutex>

namespace VDNB2
{
class CallGate
{
public:
    /// Makes `call` unless the gate is closed; true when it was made. Calls pass one at a time.
    template <class Call> bool Pass(Call&& call)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        call();
        return true;
    }
    /// No call passes from now on. Waits for a call under way: that is the camera's own code, which returns.
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }

private:
    std::mutex m_mutex;
    bool m_closed = false; ///< guarded by m_mutex
};
} // namespace VDNB2
