#pragma once
// Receive storage that a pipe's dispatcher has finished with, handed back to the pipe's reader. An image is
// received into a vector of its own, which the camera keeps in its ring in exchange for the storage of the image
// that the ring gives up. Receiving the next image into that storage instead of a fresh block spares faulting in
// its pages again, which is what a heap that serves large blocks from fresh pages (as Windows' does) costs.
#include "camera/usb/UsbBytes.h"
#include <cstddef>
#include <mutex>
#include <vector>

namespace VDNB2
{
class UsbSpareBytes
{
public:
    /// Vectors kept at most; any further one given is freed. With a dispatcher that keeps up, one is used.
    static constexpr std::size_t m_s_maxKept = 2;

    /// Vectors with room for fewer bytes than this are not worth keeping.
    explicit UsbSpareBytes(std::size_t minCapacity);

    /// The vector given last, emptied, or an empty vector without room when none is kept.
    UsbBytes Take();
    /// Keeps `bytes` for a later Take, or frees them when they are small or enough are kept. Nothing may point
    /// into them any more.
    void Give(UsbBytes&& bytes);

private:
    const std::size_t m_minCapacity;
    std::mutex m_mutex;
    std::vector<UsbBytes> m_kept; ///< guarded by m_mutex; the last is the one given last
};
} // namespace VDNB2
