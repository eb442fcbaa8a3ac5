#include "device/GroupArbitration.h"
#include "device/ApiRegistry.h"
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace VDNB2
{
namespace
{
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

struct Pupil
{
    float x;
    float y;
};

NBFrameRecord Frame(double timeStamp, std::optional<Pupil> left = {}, std::optional<Pupil> right = {})
{
    NBFrameRecord frame{};
    frame.width = kWidth;
    frame.height = kHeight;
    frame.timeStamp = timeStamp;
    if (left)
    {
        frame.leftEye.found = 1;
        frame.leftEye.pupilX = left->x;
        frame.leftEye.pupilY = left->y;
    }
    if (right)
    {
        frame.rightEye.found = 1;
        frame.rightEye.pupilX = right->x;
        frame.rightEye.pupilY = right->y;
    }
    return frame;
}

/// Members whose next frames (or failures) the test sets, and a clock it drives.
class ScriptedMembers final : public GroupMemberAccess
{
public:
    NBErrorCode RequestFrame(NBDeviceId member, NBFrameRecord& frame) override
    {
        asked.push_back(member);
        const auto it = replies.find(member);
        if (it == replies.end() || it->second.first != NB_OK)
        {
            return it == replies.end() ? NB_ERROR_TIMEOUT : it->second.first;
        }
        frame = it->second.second;
        frame.deviceId = member;
        return NB_OK;
    }
    void SetImageProcessing(NBDeviceId member, bool enabled) override { switches.emplace_back(member, enabled); }
    double Now() override { return now; }

    void Reply(NBDeviceId member, const NBFrameRecord& frame) { replies[member] = {NB_OK, frame}; }
    void Fail(NBDeviceId member, NBErrorCode code) { replies[member] = {code, NBFrameRecord{}}; }

    std::map<NBDeviceId, std::pair<NBErrorCode, NBFrameRecord>> replies;
    std::vector<NBDeviceId> asked;
    std::vector<std::pair<NBDeviceId, bool>> switches;
    double now = 100000.0;
};

DeviceGroup GroupOf(std::initializer_list<NBDeviceId> members)
{
    DeviceGroup group;
    group.members = members;
    group.currentDevice = *members.begin();
    return group;
}

const Pupil kCentreLeft{200.0F, 240.0F};
const Pupil kCentreRight{440.0F, 240.0F};

TEST(EyeMargin, IsTheSmallestBorderDistanceOfBothEyesInWholePixels)
{
    struct Case
    {
        const char* what;
        NBFrameRecord frame;
        int64_t margin;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"both eyes inside", Frame(1, Pupil{200, 100}, Pupil{440, 240}), 100},
        {"truncated toward zero", Frame(1, Pupil{30.9F, 240}, Pupil{440, 240}), 30},
        {"right eye near the right border", Frame(1, Pupil{200, 240}, Pupil{630.5F, 240}), 10},
        {"one eye only", Frame(1, Pupil{200, 240}), 0},
        {"no eye", Frame(1), 0},
        {"pupil outside the image", Frame(1, Pupil{-5, 240}, Pupil{440, 240}), -5},
        {"pupil not a number", Frame(1, Pupil{nan, 240}, Pupil{440, 240}), 0},
        {"pupil far outside", Frame(1, Pupil{200, 240}, Pupil{1e30F, 240}), -999999360},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(EyeMargin(c.frame), c.margin) << c.what;
    }
}

TEST(GroupArbitration, WithoutEyesAsksEveryMemberAndDeliversTheCurrentOne)
{
    DeviceGroup group = GroupOf({4, 7, 9});
    group.currentDevice = 7;
    ScriptedMembers members;
    members.Reply(4, Frame(1000));
    members.Reply(7, Frame(1001));
    members.Reply(9, Frame(1002));
    NBFrameRecord record{};

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);

    EXPECT_EQ(members.asked, (std::vector<NBDeviceId>{4, 7, 9}));
    EXPECT_EQ(record.deviceId, 7);
    EXPECT_EQ(record.timeStamp, 1001);
    EXPECT_EQ(group.currentDevice, 7);
    EXPECT_FALSE(group.locked);
    EXPECT_TRUE(members.switches.empty());
}

TEST(GroupArbitration, TheMemberSeeingBothEyesFarthestFromTheBorderWinsAndLocksTheGroup)
{
    DeviceGroup group = GroupOf({1, 2, 3});
    ScriptedMembers members;
    members.Reply(1, Frame(members.now - 10));
    members.Reply(2, Frame(members.now - 10, Pupil{50, 240}, kCentreRight));
    members.Reply(3, Frame(members.now - 10, kCentreLeft, kCentreRight));
    NBFrameRecord record{};

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);

    EXPECT_EQ(record.deviceId, 3);
    EXPECT_EQ(group.currentDevice, 3);
    EXPECT_TRUE(group.locked);
    EXPECT_EQ(members.switches, (std::vector<std::pair<NBDeviceId, bool>>{{1, false}, {2, false}}));

    // Locked: only the current member is asked, and nothing is switched again.
    members.asked.clear();
    members.switches.clear();
    members.Reply(3, Frame(members.now, kCentreLeft, kCentreRight));
    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
    EXPECT_EQ(members.asked, (std::vector<NBDeviceId>{3}));
    EXPECT_TRUE(group.locked);
    EXPECT_TRUE(members.switches.empty());
}

TEST(GroupArbitration, UnlocksWhenNoEyesWereSeenForTwoSecondsAndSwitchesProcessingBackOn)
{
    DeviceGroup group = GroupOf({1, 2});
    ScriptedMembers members;
    members.Reply(1, Frame(members.now));
    members.Reply(2, Frame(members.now, kCentreLeft, kCentreRight));
    NBFrameRecord record{};
    ASSERT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
    ASSERT_TRUE(group.locked);
    const double eyesSeen = members.now;

    members.switches.clear();
    members.Reply(2, Frame(eyesSeen + 1999));
    members.now = eyesSeen + 1999;
    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
    EXPECT_TRUE(group.locked) << "still within two seconds of the last eyes";

    members.now = eyesSeen + 2000;
    members.Reply(2, Frame(eyesSeen + 2000));
    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
    EXPECT_FALSE(group.locked);
    EXPECT_EQ(members.switches, (std::vector<std::pair<NBDeviceId, bool>>{{1, true}, {2, true}}));
    EXPECT_EQ(group.currentDevice, 2);
}

TEST(GroupArbitration, EyesWithoutAWinnerByMarginDeliverTheCurrentMembersFrame)
{
    // Member 1 sees one eye, the current member 2 sees none: no frame has both eyes, so member 2's is delivered.
    DeviceGroup group = GroupOf({1, 2});
    group.currentDevice = 2;
    ScriptedMembers members;
    members.Reply(1, Frame(members.now, kCentreLeft));
    members.Reply(2, Frame(members.now + 1));
    NBFrameRecord record{};
    record.deviceId = -1;

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);

    EXPECT_EQ(record.deviceId, 2);
    EXPECT_EQ(group.currentDevice, 2);
    EXPECT_TRUE(group.locked) << "an eye was seen";
}

TEST(GroupArbitration, AFailedMemberIsSkippedAndItsCodeReturned)
{
    DeviceGroup group = GroupOf({1, 2});
    ScriptedMembers members;
    members.Reply(1, Frame(members.now));
    members.Fail(2, NB_ERROR_TIMEOUT);
    NBFrameRecord record{};

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_ERROR_TIMEOUT);
    EXPECT_EQ(record.deviceId, 1) << "the other member's frame is still delivered";
}

TEST(GroupArbitration, WithoutTheCurrentMembersFrameNothingIsWrittenAndTheResultIsNotZero)
{
    DeviceGroup group = GroupOf({1, 2});
    ScriptedMembers members;
    members.Fail(1, NB_ERROR_TIMEOUT);
    members.Reply(2, Frame(members.now, kCentreLeft));
    NBFrameRecord record{};
    record.deviceId = -1;

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_ERROR_TIMEOUT);
    EXPECT_EQ(record.deviceId, -1);
}

TEST(GroupArbitration, WhileSearchingTheCurrentMemberAdvancesAfterThreeSecondsOfFrameTime)
{
    DeviceGroup group = GroupOf({1, 2, 3});
    group.currentDevice = 2;
    ScriptedMembers members;
    NBFrameRecord record{};
    const auto requestAt = [&](double frameTime)
    {
        for (const NBDeviceId member : {1, 2, 3})
        {
            members.Reply(member, Frame(frameTime));
        }
        EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
        return group.currentDevice;
    };

    EXPECT_EQ(requestAt(50000), 2);
    EXPECT_EQ(requestAt(53000), 2) << "exactly three seconds do not switch";
    EXPECT_EQ(requestAt(53001), 3);
    EXPECT_EQ(requestAt(56001), 3);
    EXPECT_EQ(requestAt(56002), 1) << "after the last member comes the first";
}

TEST(GroupArbitration, ARequestThatDeliveredNothingLeavesTheRoundRobinAlone)
{
    DeviceGroup group = GroupOf({1, 2});
    ScriptedMembers members;
    members.Fail(1, NB_ERROR_TIMEOUT);
    members.Fail(2, NB_ERROR_FAILED);
    NBFrameRecord record{};

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_ERROR_FAILED);
    EXPECT_EQ(group.lastSwitchTime, 0.0);
    EXPECT_EQ(group.currentDevice, 1);
}

TEST(GroupArbitration, AGroupThatNeverSawEyesDoesNotLockEvenNearTheClocksOrigin)
{
    DeviceGroup group = GroupOf({1, 2});
    ScriptedMembers members;
    members.now = 500.0;
    members.Reply(1, Frame(400));
    members.Reply(2, Frame(400));
    NBFrameRecord record{};

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
    EXPECT_FALSE(group.locked);
    EXPECT_TRUE(members.switches.empty());
}

TEST(GroupArbitration, ACurrentDeviceThatLeftTheListIsReplacedByTheFirstMember)
{
    DeviceGroup group = GroupOf({5, 6});
    group.currentDevice = 99;
    ScriptedMembers members;
    members.Reply(5, Frame(members.now));
    members.Reply(6, Frame(members.now));
    NBFrameRecord record{};

    EXPECT_EQ(ArbitrateGroupFrame(group, members, record), NB_OK);
    EXPECT_EQ(record.deviceId, 5);
    EXPECT_EQ(group.currentDevice, 5);
}
} // namespace
} // namespace VDNB2
