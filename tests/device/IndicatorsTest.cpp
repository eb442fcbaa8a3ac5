#include "device/Indicators.h"
#include "DeviceTestBench.h"
#include "device/DeviceGroups.h"
#include "device/ThreadModel.h"
#include <gtest/gtest.h>
#include <map>

namespace VDNB2
{
namespace
{
using IndicatorMap = std::map<uint32_t, uint32_t>;

class IndicatorsTest : public ::testing::Test
{
protected:
    IndicatorMap IndicatorsOf(NBDeviceId device) { return m_bench.Registry().FindThreadModel(device)->Indicators(); }

    test::DeviceTestBench m_bench;
};

TEST_F(IndicatorsTest, AFileDeviceKeepsTheModesItIsGivenButCannotReportThem)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    EXPECT_EQ(IndicatorsOf(device), (IndicatorMap{{2, 0}, {3, 1}}));

    EXPECT_EQ(SetIndicatorOnDeviceOrGroup(m_bench.Api(), device, 5, 7), NB_OK);
    EXPECT_EQ(SetIndicatorOnDeviceOrGroup(m_bench.Api(), device, 2, 9), NB_OK);
    EXPECT_EQ(IndicatorsOf(device), (IndicatorMap{{2, 9}, {3, 1}, {5, 7}}));

    uint32_t mode = 42;
    EXPECT_EQ(GetDeviceIndicator(m_bench.Api(), device, 5, &mode), NB_ERROR_FAILED);
    EXPECT_EQ(mode, 42U);
    EXPECT_EQ(GetDeviceIndicator(m_bench.Api(), device, 5, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(GetDeviceIndicator(m_bench.Api(), device + 100, 5, &mode), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(SetIndicatorOnDeviceOrGroup(m_bench.Api(), device + 100, 5, 7), NB_ERROR_UNKNOWN_DEVICE);
}

TEST_F(IndicatorsTest, AGroupSetsEachMemberInTurnAndStopsAtAnUnregisteredOne)
{
    const std::vector<NBDeviceId> devices = m_bench.FileDevices(2);
    NBDeviceGroupId group = 0;
    ASSERT_EQ(DeviceGroupCreate(m_bench.Api(), &group), NB_OK);
    uint32_t mode = 0;
    EXPECT_EQ(GetDeviceIndicator(m_bench.Api(), group, 5, &mode), NB_ERROR_UNKNOWN_DEVICE) << "a group id";
    EXPECT_EQ(SetIndicatorOnDeviceOrGroup(m_bench.Api(), group, 5, 7), NB_OK) << "an empty group";

    ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(group, devices[0]));
    ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(group, devices[1]));
    EXPECT_EQ(SetIndicatorOnDeviceOrGroup(m_bench.Api(), group, 5, 7), NB_OK);
    EXPECT_EQ(IndicatorsOf(devices[0]).at(5), 7U);
    EXPECT_EQ(IndicatorsOf(devices[1]).at(5), 7U);

    // The registry takes any id; a member that is not a registered device ends the walk before the others.
    NBDeviceGroupId badFirst = 0;
    ASSERT_EQ(DeviceGroupCreate(m_bench.Api(), &badFirst), NB_OK);
    for (const NBDeviceId member : {devices[1] + 100, devices[0], devices[1]})
    {
        ASSERT_TRUE(m_bench.Registry().AddDeviceToGroup(badFirst, member));
    }
    EXPECT_EQ(SetIndicatorOnDeviceOrGroup(m_bench.Api(), badFirst, 6, 1), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(IndicatorsOf(devices[0]).count(6), 0U);
    EXPECT_EQ(IndicatorsOf(devices[1]).count(6), 0U);
}
} // namespace
} // namespace VDNB2
