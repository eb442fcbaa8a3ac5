/*
 * Checks two pieces of shared bookkeeping: a pool that lends large message buffers, and a registry
 * that ties tracker serial numbers to indices, names and cameras. A buffer belongs to its lease,
 * and destroying the lease gives it back, so the tests steer the pool by the lifetime of leases.
 * Registry entries are made by recording a tracker; attaching and detaching a camera only change
 * an existing entry.
 */
#include "camera/usb/UsbMessageBufferPool.h"
#include "camera/usb/UsbTrackerRegistry.h"
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace VDNB2
{
namespace
{
TEST(UsbMessageBufferPool, HandsOutTenBuffersAndRefusesAnEleventh)
{
    UsbMessageBufferPool pool;
    EXPECT_EQ(pool.AllocatedCount(), 0u);
    std::vector<UsbMessageBufferPool::Lease> leases;
    for (std::size_t i = 0; i < UsbMessageBufferPool::m_s_bufferCount; ++i)
    {
        auto lease = pool.Take(0);
        ASSERT_TRUE(lease) << i;
        EXPECT_EQ(lease->Bytes().size(), 8u * 1024u * 1024u + 8u);
        // Moving the lease into the vector keeps its buffer out of the pool; dropped at the end of
        // the loop pass, it would be free again and the pool would not run dry.
        leases.push_back(std::move(*lease));
    }
    EXPECT_EQ(pool.AllocatedCount(), 10u);
    EXPECT_FALSE(pool.Take(50));

    leases.pop_back();
    EXPECT_TRUE(pool.Take(0));
}

TEST(UsbMessageBufferPool, TakesTheBufferGivenBackLastAndAllocatesOnlyWhatIsUsed)
{
    UsbMessageBufferPool pool;
    std::optional<UsbMessageBufferPool::Lease> first = pool.Take(0);
    std::optional<UsbMessageBufferPool::Lease> second = pool.Take(0);
    ASSERT_TRUE(first && second);
    // Noted before the resets, since an empty optional may not be read.
    const std::size_t firstNumber = first->Number();
    const uint8_t* firstBytes = first->Bytes().data();
    EXPECT_NE(firstNumber, second->Number());
    first.reset();
    second.reset();
    // The second was given back last.
    auto again = pool.Take(0);
    ASSERT_TRUE(again);
    auto next = pool.Take(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Number(), firstNumber);
    EXPECT_EQ(next->Bytes().data(), firstBytes);
    // Two of the ten buffers were in use at once, so reuse must not have allocated a third.
    EXPECT_EQ(pool.AllocatedCount(), 2u);
}

TEST(UsbTrackerRegistry, RecordsIndicesAndCamerasBySerialNumber)
{
    UsbTrackerRegistry registry;
    auto* camera = reinterpret_cast<VDCamera_Smart*>(&registry); // only compared, never used
    // Attaching to an unknown serial number gives no index and creates no entry.
    EXPECT_FALSE(registry.Attach("SN1", camera));
    EXPECT_FALSE(registry.Find("SN1"));

    registry.Record("SN1", 3, "", "READ1");
    EXPECT_EQ(registry.Find("SN1"), (UsbTrackerEntry{3, nullptr, "READ1"})) << "a new entry takes the name read";
    EXPECT_EQ(registry.Attach("SN1", camera), 3u);
    registry.Record("SN1", 1, "BUS2", "READ2");
    EXPECT_EQ(registry.Find("SN1"), (UsbTrackerEntry{1, camera, "BUS2"})) << "a record keeps the camera";
    // The index is replaced on each record, but the empty bus name keeps BUS2 and the name read,
    // READ3, is ignored because the entry already has one.
    registry.Record("SN1", 4, "", "READ3");
    EXPECT_EQ(registry.Find("SN1"), (UsbTrackerEntry{4, camera, "BUS2"})) << "an unknown name leaves the entry's";
    EXPECT_EQ(registry.CameraOnBus("SN1"), camera);
    EXPECT_EQ(registry.CameraOnBus("BUS2"), camera) << "found by the bus's name too";
    EXPECT_EQ(registry.CameraOnBus("READ3"), nullptr);
    EXPECT_EQ(registry.CameraOnBus(""), nullptr);
    EXPECT_FALSE(registry.Find("sn1")) << "keys compare case-sensitively";

    registry.Detach("SN1", nullptr);
    EXPECT_EQ(registry.Find("SN1")->camera, camera) << "only the entry's own camera is cleared";
    // Detaching clears the camera but keeps the entry, so Find still gives a value.
    registry.Detach("SN1", camera);
    EXPECT_EQ(registry.Find("SN1")->camera, nullptr);
}
} // namespace
} // namespace VDNB2
