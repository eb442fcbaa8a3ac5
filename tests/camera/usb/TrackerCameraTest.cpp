// The tracker camera against simulated trackers on the simulated bus, over both transports.
#include "camera/usb/UsbMessageCodec.h"
#include "camera/usb/UsbTrackerRegistry.h"
#include "camera/usb/VDCamera_Smart.h"
#include "support/SimUsbStandIns.h"
#include "support/sim/SimulatedTracker.h"
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace VDNB2
{
namespace
{
using namespace std::chrono_literals;
using sim::SimId::ClockSync;
namespace SimId = sim::SimId;

// Given as the name to each camera built here; what selects a tracker is the serial number passed
// beside it.
constexpr const char* kCameraName = "USB";

// The bus is one shared instance, so it is emptied before and after each test. TrackerRegistry()
// is not cleared here: entries may outlive a test, so a test that needs a tracker registered
// enumerates first and uses serial numbers that others won't confuse.
class TrackerCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::InstallSimUsbStandIns();
        // Emptied on entry too, because a tracker still plugged in would shift the device indices
        // the tests compare against.
        Bus().RemoveAll();
    }
    void TearDown() override { Bus().RemoveAll(); }

    static sim::SimUsbBus& Bus() { return sim::SimUsbBus::Instance(); }

    /// A WinUSB tracker with this serial number in its path.
    static sim::PluggedSimTracker PlugWinUsb(const std::string& serial, sim::SimTrackerIdentity identity = {})
    {
        // The serial number in the address is the bus's name for the tracker, while `identity`
        // holds the one the tracker reports itself. With a default identity the tests expect both
        // to be the same; some tests set them apart on purpose.
        return sim::PlugSimulatedTracker(Bus(), {sim::SimTransport::WinUsb, serial, 0}, std::move(identity));
    }
    static sim::PluggedSimTracker PlugKernel(uint32_t cameraId, sim::SimTrackerIdentity identity = {})
    {
        // A kernel driver address has a camera id in place of a serial number. The tests expect
        // the id's decimal text as the serial number, so id 77 is opened as "77".
        return sim::PlugSimulatedTracker(Bus(), {sim::SimTransport::KernelDriver, "", cameraId}, std::move(identity));
    }

    /// Enumerates with a camera of its own, as device enumeration does; registers every tracker found.
    static std::vector<DeviceDescriptor> Enumerate(uint32_t capacity = 8)
    {
        // With a null serial number the camera has no tracker of its own. It is destroyed on
        // return, so a tracker that it registers has no camera in its entry until a real one opens
        // it.
        VDCamera_Smart enumerator(kCameraName, nullptr);
        std::vector<DeviceDescriptor> descriptors(capacity);
        // In and out: the room available goes in, the number of descriptors filled comes out. With
        // two trackers and a capacity of 8, the resize below drops the six unused descriptors.
        uint32_t count = capacity;
        // The result is ignored because finding nothing also gives false; the count then comes
        // back as 0 and the caller gets an empty vector.
        enumerator.Enumerate(descriptors.data(), &count);
        descriptors.resize(count);
        return descriptors;
    }

    /// One grab, as the processing thread makes them; whether it gave a frame does not matter here.
    static void Grab(VDCamera_Smart& camera)
    {
        CVdMetaImage frame{640, 480, false};
        camera.GrabFrame(frame);
    }
    /// Grabs until the camera is in `state`; false when it is not within 20 s.
    static bool GrabUntil(VDCamera_Smart& camera, CameraState state)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The grabs drive the change of state: noticing a loss and reconnecting both happen inside
        // them here. The deadline is looked at between grabs, so one long grab can run past it,
        // and a camera already in `state` isn't grabbed from at all.
        while (camera.CurrentState() != state && std::chrono::steady_clock::now() < deadline)
            Grab(camera);
        // Read again rather than assumed, so a state reached by the very last grab counts even
        // when the deadline has passed.
        return camera.CurrentState() == state;
    }

    /// A registered and opened camera for the tracker with this serial number.
    static std::unique_ptr<VDCamera_Smart> OpenCamera(const std::string& serial)
    {
        // The constructor finds its tracker through the registry, so the tracker must be
        // registered first; an unknown serial number would leave the camera closed.
        Enumerate();
        auto camera = std::make_unique<VDCamera_Smart>(kCameraName, serial.c_str());
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // The caller therefore gets the camera even when it failed to open.
        EXPECT_EQ(camera->CurrentState(), CameraState::Open);
        return camera;
    }
};

/// A whole reply, header and all, whose header claims `claimedPayload` bytes.
std::vector<uint8_t> RawReply(uint64_t id, std::vector<uint64_t> fields, std::size_t extraBytes, int64_t claimedPayload)
{
    // Sized by what is really sent, whatever the header claims: fields {0, 100} with 10 extra
    // bytes give 24 + 16 + 10 = 50 bytes. The extra bytes keep the 0x5A fill, which a test can
    // recognise in a result.
    std::vector<uint8_t> bytes(kUsbHeaderSize + fields.size() * 8 + extraBytes, 0x5A);
    // Three 8-byte words: the reference, the message id and the payload size. The claimed size is
    // written unchecked, so a reply can promise more than it brings.
    const uint64_t header[3] = {0, id, static_cast<uint64_t>(claimedPayload)};
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + kUsbHeaderSize, fields.data(), fields.size() * 8);
    return bytes;
}

/// Holds the device in an exchange of 1.5 s that the tracker leaves unanswered; returns once the tracker has the
/// message, with the exchange's outcome to come.
std::future<bool> HoldTheDevice(VDCamera_Smart& camera, sim::SimulatedTracker& tracker)
{
    // The rule stays in force after the hold ends, but it concerns this one message id, so other
    // exchanges are answered as usual once the device is free.
    tracker.SetReplyRule(SimId::GetParameters, sim::NoReply());
    // The async policy forces a thread of its own; a deferred task would not send anything until
    // get(). The lambda refers to the caller's camera, which must outlive the exchange. The
    // future's destructor waits for it, so a future declared after the camera keeps that order.
    auto slow = std::async(std::launch::async,
                           [&camera]
                           {
                               UsbMessageParams params;
                               return camera.SendUsbMessage(UsbMessageId::GetParameters, params, 1500);
                           });
    // Without this wait the caller's next call could reach the device before the slow exchange
    // does, and the test would not meet a busy device.
    EXPECT_TRUE(tracker.WaitForMessageCount(SimId::GetParameters, 1, 5s)) << "the exchange did not reach the tracker";
    return slow;
}

// ---- Opening and enumeration ----

TEST_F(TrackerCameraTest, EnumerationFindsNothingWithoutTrackers)
{
    VDCamera_Smart enumerator(kCameraName, nullptr);
    DeviceDescriptor descriptor;
    // Room for one descriptor goes in, so the 0 read back below was written by the enumeration.
    uint32_t count = 1;
    EXPECT_FALSE(enumerator.Enumerate(&descriptor, &count));
    EXPECT_EQ(count, 0u);
    // A null count is refused with false as well, so a caller may not leave it out.
    EXPECT_FALSE(enumerator.Enumerate(&descriptor, nullptr));
}

TEST_F(TrackerCameraTest, EnumerationDescribesEachTrackerAndRegistersItUpperCased)
{
    sim::SimTrackerIdentity identity;
    // Lower case both here and in the path, so the upper-case forms expected below can only come
    // from the host side.
    identity.serialNumber = "enumlo01";
    identity.name = "Bench Tracker";
    identity.sensorWidth = 640;
    identity.sensorHeight = 480;
    identity.firmware = {3, 12, 0, 65535};
    auto plugged = PlugWinUsb("enumlo01", identity);

    const auto descriptors = Enumerate();
    ASSERT_EQ(descriptors.size(), 1u);
    const DeviceDescriptor& d = descriptors[0];
    EXPECT_STREQ(d.serialNumber, "ENUMLO01");
    // The device name is the tracker's name, a space and the four firmware numbers joined by dots.
    // The last number, 65535, is the largest 16-bit value and must not come out negative.
    EXPECT_STREQ(d.deviceName, "Bench Tracker 3.12.0.65535");
    EXPECT_STREQ(d.modelText, "Aptina AR0330");
    EXPECT_EQ(d.sensorWidth, 640u);
    EXPECT_EQ(d.sensorHeight, 480u);
    EXPECT_EQ(d.cameraState, 0u) << "no camera serves it yet";
    // The entry holds the device index, the serving camera and the bus's serial number, in that
    // order. The camera is null because the enumerating one opened the tracker just for the query.
    EXPECT_EQ(TrackerRegistry().Find("ENUMLO01"), (UsbTrackerEntry{0, nullptr, "ENUMLO01"}));
    // Lookup takes the spelling as given: a caller with a lower-case serial number has to
    // upper-case it first.
    EXPECT_FALSE(TrackerRegistry().Find("enumlo01"));
    // The enumerating camera opened the tracker for the query (link test included) and closed it again.
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::LinkTestProbe), 1u);
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::LinkTest), 1u);
    // A read still pending here would mean that the closed connection had left a transfer behind
    // on the bus.
    EXPECT_EQ(plugged.onBus->Counters().pendingReads, 0u);
}

TEST_F(TrackerCameraTest, EnumerationFillsNoMoreThanTheCapacity)
{
    auto first = PlugWinUsb("CAPA0001");
    auto second = PlugWinUsb("CAPA0002");
    // Two trackers but room for one: the first plugged is described, and the second isn't even
    // asked for its device information.
    const auto descriptors = Enumerate(1);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_STREQ(descriptors[0].serialNumber, "CAPA0001");
    EXPECT_EQ(second.tracker->MessageCount(SimId::DeviceInfo), 0u);
}

TEST_F(TrackerCameraTest, KernelDriverCamerasComeFirstInTheDeviceIndex)
{
    // Plugged in before the kernel driver tracker, yet expected behind it, so the order can't come
    // from plugging.
    auto winUsb = PlugWinUsb("KIDX0001");
    auto kernel = PlugKernel(77);
    const auto descriptors = Enumerate();
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_STREQ(descriptors[0].serialNumber, "77");
    EXPECT_STREQ(descriptors[1].serialNumber, "KIDX0001");

    VDCamera_Smart kernelCamera(kCameraName, "77");
    VDCamera_Smart winUsbCamera(kCameraName, "KIDX0001");
    EXPECT_EQ(kernelCamera.DeviceIndex(), 0);
    EXPECT_EQ(kernelCamera.TransportKind(), UsbTransportKind::KernelDriver);
    EXPECT_EQ(winUsbCamera.DeviceIndex(), 1);
    EXPECT_EQ(winUsbCamera.TransportKind(), UsbTransportKind::WinUsb);
    EXPECT_EQ(kernelCamera.CurrentState(), CameraState::Open);
    EXPECT_EQ(winUsbCamera.CurrentState(), CameraState::Open);
    // No link test over the kernel driver.
    EXPECT_EQ(kernel.tracker->MessageCount(SimId::LinkTestProbe), 0u);
    // One probe from the enumeration and one from the camera that opened the tracker afterwards.
    EXPECT_EQ(winUsb.tracker->MessageCount(SimId::LinkTestProbe), 2u);
}

TEST_F(TrackerCameraTest, EnumerationAsksARegisteredCameraAndLeavesItStreaming)
{
    auto plugged = PlugWinUsb("REGD0001");
    auto camera = OpenCamera("REGD0001");
    ASSERT_TRUE(camera->Start());
    // Taken after the start, so the probes sent by the first enumeration and by opening the camera
    // are left out of the comparison.
    const uint64_t probes = plugged.tracker->MessageCount(SimId::LinkTestProbe);

    const auto descriptors = Enumerate();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].cameraState, static_cast<uint32_t>(CameraState::Streaming));
    EXPECT_EQ(camera->CurrentState(), CameraState::Streaming);
    EXPECT_TRUE(plugged.tracker->IsStreaming());
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::LinkTestProbe), probes + 1) << "the state query only";
    // The second enumeration must keep the camera pointer in the entry; writing null there would
    // cut the streaming camera off from later enumerations.
    EXPECT_EQ(TrackerRegistry().Find("REGD0001"), (UsbTrackerEntry{0, camera.get(), "REGD0001"}));
}

TEST_F(TrackerCameraTest, AnUnknownSerialNumberLeavesTheCameraClosed)
{
    VDCamera_Smart camera(kCameraName, "NOSUCH01");
    // -1 stands for no device, as 0 is a valid index.
    EXPECT_EQ(camera.DeviceIndex(), -1);
    EXPECT_EQ(camera.CurrentState(), CameraState::Closed);
    // Opening again looks the serial number up again and fails the same way while nothing is
    // registered under it.
    EXPECT_FALSE(camera.Open());
}

TEST_F(TrackerCameraTest, AFailedLinkTestClosesTheConnection)
{
    auto plugged = PlugWinUsb("LINK0001");
    // Done before the bad reply is set up, so the tracker gets registered and the failure falls on
    // the camera's own link test.
    Enumerate();
    // Forty bytes that are not the pattern.
    sim::SimReplyRule rule;
    // 24 header bytes and two fields of 8 make the forty, and the claimed payload of 16 is true.
    // The size therefore agrees with the header, and the contents alone make the test fail.
    rule.raw = RawReply(SimId::LinkTestProbe, {1, 2}, 0, 16);
    plugged.tracker->SetReplyRule(SimId::LinkTestProbe, rule);
    const uint64_t tests = plugged.tracker->MessageCount(SimId::LinkTest);

    VDCamera_Smart camera(kCameraName, "LINK0001");
    EXPECT_EQ(camera.CurrentState(), CameraState::Closed);
    EXPECT_EQ(camera.TransportKind(), UsbTransportKind::None);
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::LinkTest), tests) << "the second half is not sent";

    plugged.tracker->ClearReplyRules();
    // The same object can be opened later: a failed link test closes the connection but doesn't
    // make the camera forget its serial number.
    EXPECT_TRUE(camera.Open());
    EXPECT_EQ(camera.CurrentState(), CameraState::Open);
}

TEST_F(TrackerCameraTest, ACameraReopensItsOwnTrackerAfterTheIndicesMoved)
{
    auto first = PlugWinUsb("MOVE0001");
    auto second = PlugWinUsb("MOVE0002");
    auto camera = OpenCamera("MOVE0002");
    ASSERT_EQ(camera->DeviceIndex(), 1);
    ASSERT_TRUE(camera->Start());

    Bus().Remove(first.onBus);
    // The registry learns the new index here, while the camera still holds index 1 from when it
    // was opened.
    Enumerate(); // the second tracker is number 0 now
    EXPECT_EQ(TrackerRegistry().Find("MOVE0002")->deviceIndex, 0u);

    // Stopping also closes the connection, so the Open() below has to look the tracker up afresh
    // and finds it at index 0.
    ASSERT_TRUE(camera->Stop());
    const uint64_t tests = second.tracker->MessageCount(SimId::LinkTest);
    EXPECT_TRUE(camera->Open());
    EXPECT_EQ(camera->DeviceIndex(), 0);
    // One more link test proves that a new connection was made to the second tracker.
    EXPECT_EQ(second.tracker->MessageCount(SimId::LinkTest), tests + 1);
}

/// How two lost trackers come back.
enum class Return
{
    OnlyTheSecond, ///< the first stays away until the second streams again
    Swapped,       ///< both, each at the other's former index
};

TEST_F(TrackerCameraTest, ALostCameraReconnectsOnlyToTheTrackerWithItsSerialNumber)
{
    // One way of losing and regaining two trackers, run over one transport.
    struct Case
    {
        sim::SimTransport transport;
        Return comeBack;
        uint32_t firstId; ///< kernel camera ids; the WinUSB serial numbers are made from them
        bool ownSpelling; ///< each tracker reports a serial number unlike the one the bus gives it
    };
    // Each case uses firstId and firstId + 1, so the ids are at least two apart (31 and 32, 33 and
    // 34, up to 43 and 44). No case can then pick up a registry entry that an earlier one left.
    const Case cases[] = {
        {sim::SimTransport::WinUsb, Return::OnlyTheSecond, 31, false},
        {sim::SimTransport::WinUsb, Return::Swapped, 33, false},
        {sim::SimTransport::KernelDriver, Return::OnlyTheSecond, 35, false},
        {sim::SimTransport::KernelDriver, Return::Swapped, 37, false},
        {sim::SimTransport::WinUsb, Return::OnlyTheSecond, 41, true},
        {sim::SimTransport::KernelDriver, Return::Swapped, 43, true},
    };
    for (const Case& c : cases)
    {
        const bool kernel = c.transport == sim::SimTransport::KernelDriver;
        SCOPED_TRACE(std::string(kernel ? "kernel driver" : "WinUSB") +
                     (c.comeBack == Return::Swapped ? ", swapped" : ", only the second") +
                     (c.ownSpelling ? ", serial numbers of their own" : ""));
        // The fixture clears the bus between tests, not between cases; trackers of the last case
        // would push the indices up.
        Bus().RemoveAll();
        // Id 31 is "HUB00031" on the WinUSB path and "31" over the kernel driver.
        const auto serialOf = [&](uint32_t id) { return kernel ? std::to_string(id) : "HUB000" + std::to_string(id); };
        // What the tracker says of itself, and the name its camera is opened by. With a spelling
        // of its own, id 41 is HUB00041 on the bus but reports TRK41, so a reconnect has to
        // connect the two names.
        const auto reportedOf = [&](uint32_t id) { return c.ownSpelling ? "TRK" + std::to_string(id) : serialOf(id); };
        const auto plug = [&](uint32_t id)
        {
            sim::SimTrackerIdentity identity;
            identity.serialNumber = reportedOf(id);
            return kernel ? PlugKernel(id, identity) : PlugWinUsb(serialOf(id), identity);
        };
        sim::PluggedSimTracker a = plug(c.firstId);
        sim::PluggedSimTracker b = plug(c.firstId + 1);
        // Each OpenCamera() enumerates, so the second call meets the first camera already
        // registered and must leave it working.
        auto cameraA = OpenCamera(reportedOf(c.firstId));
        auto cameraB = OpenCamera(reportedOf(c.firstId + 1));
        ASSERT_EQ(cameraA->DeviceIndex(), 0);
        ASSERT_EQ(cameraB->DeviceIndex(), 1);
        // Each camera has parameters of its own, which it sends again to the tracker it reconnects to.
        ASSERT_EQ(cameraA->ApplyParameterMap({{"FromA", "1"}}), 0u);
        ASSERT_EQ(cameraB->ApplyParameterMap({{"FromB", "1"}}), 0u);
        ASSERT_TRUE(cameraA->Start());
        ASSERT_TRUE(cameraB->Start());

        // Their hub is unplugged: both cameras find their trackers gone.
        a.onBus->Unplug();
        b.onBus->Unplug();
        ASSERT_TRUE(GrabUntil(*cameraA, CameraState::Lost));
        ASSERT_TRUE(GrabUntil(*cameraB, CameraState::Lost));

        if (c.comeBack == Return::OnlyTheSecond)
        {
            // The second comes back alone, at index 0: the first camera's old index.
            b.onBus->Replug();
            // A chance for the first camera to go wrong: the one tracker present stands at the
            // index it used to have. The grab after the second camera streams gives it another.
            Grab(*cameraA);
            ASSERT_TRUE(GrabUntil(*cameraB, CameraState::Streaming));
            Grab(*cameraA);
            EXPECT_EQ(cameraA->CurrentState(), CameraState::Lost) << "its tracker is still away";
            a.onBus->Replug();
        }
        else
        {
            // Plugged anew after the second, the first now stands behind it.
            Bus().Remove(a.onBus);
            // A new simulated tracker with the same names, plugged in at the end. The second kept
            // its place on the bus, so once it is back it has index 0 and this one index 1.
            a = plug(c.firstId);
            b.onBus->Replug();
        }
        // The first camera is driven first, when in the swapped case the second tracker stands at
        // its old index; it must pass that one over and find its own behind it.
        ASSERT_TRUE(GrabUntil(*cameraA, CameraState::Streaming));
        ASSERT_TRUE(GrabUntil(*cameraB, CameraState::Streaming));
        // The second camera opened its tracker at index 0 either way: alone, or in front of the first.
        EXPECT_EQ(cameraA->DeviceIndex(), c.comeBack == Return::Swapped ? 1 : 0);
        EXPECT_EQ(cameraB->DeviceIndex(), 0);
        // Waited for rather than read at once, since the tracker may take note of the stream a
        // little later than the camera changes state.
        EXPECT_TRUE(a.tracker->WaitForStreaming(true, 5s));
        EXPECT_TRUE(b.tracker->WaitForStreaming(true, 5s));
        // Each tracker, since it came back, heard only its own camera's parameters.
        const auto heard = [](const sim::PluggedSimTracker& t, const char* key)
        { return t.tracker->Parameters().count(key) == 1; };
        EXPECT_TRUE(heard(a, "FromA"));
        EXPECT_FALSE(heard(a, "FromB"));
        EXPECT_TRUE(heard(b, "FromB"));
        EXPECT_FALSE(heard(b, "FromA"));
    }
}

// ---- Start, stop and the state query ----

/// A simulated tracker that, the first time the host asks it for `messageId`, runs `hook` before it answers.
class HookedTracker : public sim::SimTrackerPeer
{
public:
    HookedTracker(std::shared_ptr<sim::SimulatedTracker> inner, uint64_t messageId, std::function<void()> hook)
        : m_inner(std::move(inner)), m_messageId(messageId), m_hook(std::move(hook))
    {
    }
    void OnAttach(sim::SimTrackerSink& sink) override { m_inner->OnAttach(sink); }
    void OnDetach() override { m_inner->OnDetach(); }
    // The id is the second 8-byte word of the header. A message shorter than a header leaves it 0
    // and is still passed on, so apart from the hook this class behaves like the tracker it wraps.
    void OnMessage(std::span<const uint8_t> message, bool wantsReply, sim::SimTrackerSink& sink) override
    {
        uint64_t id = 0;
        if (message.size() >= kUsbHeaderSize)
            std::memcpy(&id, message.data() + 8, sizeof id);
        // The exchange empties m_hook before the call, so a further message with the same id can't
        // run it a second time.
        if (id == m_messageId && m_hook)
            std::exchange(m_hook, nullptr)();
        // Passed on after the hook has returned, so the answer leaves when the bus has already
        // changed.
        m_inner->OnMessage(message, wantsReply, sink);
    }
    void OnStreamStart() override { m_inner->OnStreamStart(); }
    void OnStreamStop() override { m_inner->OnStreamStop(); }

private:
    std::shared_ptr<sim::SimulatedTracker> m_inner;
    uint64_t m_messageId;
    // Empty once it has run.
    std::function<void()> m_hook;
};

TEST_F(TrackerCameraTest, ATrackerThatTookAnotherOnesPlaceDuringAnEnumerationIsRegisteredAsItself)
{
    // The driver lists 61 and 62; while the first is described, 62 is pulled and 63 is plugged in its place.
    sim::PluggedSimTracker second;
    // Filled in by the hook, which refers to these locals; they are declared ahead of it and
    // outlive the enumeration that sets it off.
    sim::PluggedSimTracker third;
    // Built by hand because the bus has to be given the wrapper. The stream start is the kind a
    // kernel driver tracker needs: there the stream is requested through the driver and no start
    // message is sent.
    auto inner = std::make_shared<sim::SimulatedTracker>(sim::SimTrackerIdentity{.serialNumber = "61"},
                                                         sim::SimStreamStart::ByStreamRequest);
    // The bus is changed from a thread of its own: the tracker's own lock is held while it takes a message.
    auto hooked = std::make_shared<HookedTracker>(inner, SimId::DeviceInfo,
                                                  [&]
                                                  {
                                                      // The wait makes the swap complete before the first
                                                      // tracker answers, so the enumeration reaches its
                                                      // second place with 63 already there.
                                                      std::async(std::launch::async,
                                                                 [&]
                                                                 {
                                                                     Bus().Remove(second.onBus);
                                                                     third = PlugKernel(63);
                                                                 })
                                                          .wait();
                                                  });
    auto first = Bus().Plug(hooked, {sim::SimTransport::KernelDriver, "", 61});
    second = PlugKernel(62);
    // Traced: 61 and 62 are listed, asking 61 for its information runs the hook, and index 1 then
    // belongs to 63. The descriptor and the registry entry must both come from the tracker that
    // answered, not from the list.
    const auto described = Enumerate();
    ASSERT_TRUE(third.tracker) << "the hook ran";
    ASSERT_EQ(described.size(), 2u);
    EXPECT_STREQ(described[1].serialNumber, "63") << "the tracker at the second place answered";

    // Its camera opens it where it stands: the entry names the tracker, not the one whose place it took.
    EXPECT_EQ(TrackerRegistry().Find("63")->busSerialNumber, "63");
    auto camera = std::make_unique<VDCamera_Smart>(kCameraName, "63");
    EXPECT_EQ(camera->CurrentState(), CameraState::Open);
    EXPECT_EQ(camera->DeviceIndex(), 1);
}

TEST_F(TrackerCameraTest, EnumerationAsksTheCameraOfATrackerThatSpellsItsSerialNumberOtherwise)
{
    // The bus names the tracker HUB0081 and it reports TRK81: its camera is found by the bus's name all the same.
    auto plugged = PlugWinUsb("HUB0081", sim::SimTrackerIdentity{.serialNumber = "TRK81"});
    auto camera = OpenCamera("TRK81");
    ASSERT_TRUE(camera->Start());
    ASSERT_TRUE(plugged.tracker->WaitForStreaming(true, 5s));
    // Counted once the stream runs, so link tests from the first enumeration and from opening are
    // already in it.
    const uint64_t linkTests = plugged.tracker->MessageCount(SimId::LinkTest);

    const auto described = Enumerate();
    ASSERT_EQ(described.size(), 1u);
    EXPECT_STREQ(described[0].serialNumber, "TRK81");
    EXPECT_EQ(described[0].cameraState, static_cast<uint32_t>(CameraState::Streaming));
    // No second connection was opened beside the camera's, and none closed, which would have stopped the stream.
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::LinkTest), linkTests);
    EXPECT_TRUE(plugged.tracker->IsStreaming());
    // Registered under the reported name, and still with the same camera after the second
    // enumeration.
    EXPECT_EQ(TrackerRegistry().Find("TRK81")->camera, camera.get());
}

TEST_F(TrackerCameraTest, StartSynchronisesTheClockThenStartsTheStream)
{
    auto plugged = PlugWinUsb("STRT0001");
    auto camera = OpenCamera("STRT0001");
    ASSERT_TRUE(camera->Start());
    EXPECT_EQ(camera->CurrentState(), CameraState::Streaming);
    // The number of trackers present when the stream was started; here there is one.
    EXPECT_EQ(camera->DeviceCountAtStart(), 1u);
    // A hundred measured round trips and the final exchange with the offset.
    EXPECT_EQ(plugged.tracker->MessageCount(ClockSync), 101u);
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::StartStreaming), 1u);
    EXPECT_TRUE(plugged.tracker->WaitForStreaming(true, 5s));

    EXPECT_TRUE(camera->Stop());
    // Stop() ends in Closed, not Open: it gives up the connection too, which is why the message
    // below is refused.
    EXPECT_EQ(camera->CurrentState(), CameraState::Closed);
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::StopStreaming), 1u);
    EXPECT_TRUE(plugged.tracker->WaitForStreaming(false, 5s));
    UsbMessageParams params;
    EXPECT_FALSE(camera->SendUsbMessage(UsbMessageId::GetIndicator, params, 1000)) << "closed";
}

TEST_F(TrackerCameraTest, ARefusedStartClosesTheConnection)
{
    auto plugged = PlugWinUsb("STRT0002");
    auto camera = OpenCamera("STRT0002");
    // The tracker does answer, but with the status 5. A refusal costs the camera its connection,
    // whereas a busy device, in the next test, does not.
    plugged.tracker->Refuse(SimId::StartStreaming, 5);
    EXPECT_FALSE(camera->Start());
    EXPECT_EQ(camera->TransportKind(), UsbTransportKind::None);
    EXPECT_FALSE(plugged.tracker->IsStreaming());
}

TEST_F(TrackerCameraTest, AStartThatFindsTheDeviceBusyFailsAndKeepsTheConnection)
{
    auto plugged = PlugWinUsb("STRT0003");
    auto camera = OpenCamera("STRT0003");
    // The device held for 1.5 s, longer than the start waits for it.
    auto slow = HoldTheDevice(*camera, *plugged.tracker);
    // Returns while the other exchange still has the device, so no start message has had its turn.
    EXPECT_FALSE(camera->Start());
    // Waits for the slow exchange to end, which frees the device for the second start; without it
    // that start could find the device busy again.
    EXPECT_FALSE(slow.get());
    EXPECT_EQ(camera->TransportKind(), UsbTransportKind::WinUsb);
    EXPECT_EQ(camera->CurrentState(), CameraState::Open);
    EXPECT_TRUE(camera->Start()) << "once the device is free";
}

TEST_F(TrackerCameraTest, KernelDriverCameraStartsAndStopsThroughTheDriver)
{
    auto plugged = PlugKernel(12);
    auto camera = OpenCamera("12");
    ASSERT_TRUE(camera->Start());
    // Neither clock messages nor a start message are sent over this transport; the tracker learns
    // of the stream from the driver alone.
    EXPECT_EQ(plugged.tracker->MessageCount(ClockSync), 0u);
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::StartStreaming), 0u);
    EXPECT_TRUE(plugged.tracker->WaitForStreaming(true, 5s));
    EXPECT_EQ(camera->GetState(), CameraState::Streaming);

    // Messages travel through the driver's transfer, and some are announced to the driver first.
    const std::size_t notices = plugged.tracker->DriverNotices().size();
    UsbMessageParams params;
    params.calibrationInitValue = 4;
    EXPECT_TRUE(camera->SendUsbMessage(UsbMessageId::CalibrationInitialise, params, 5000));
    EXPECT_EQ(plugged.tracker->LastInitialiseValue(), 4);
    const auto sent = plugged.tracker->DriverNotices();
    ASSERT_EQ(sent.size(), notices + 1);
    EXPECT_EQ(sent.back(), sim::SimDriverNotice::CalibrationStart);
    UsbMessageParams cancel;
    EXPECT_TRUE(camera->SendUsbMessage(UsbMessageId::CancelCalibration, cancel, 5000));
    EXPECT_EQ(plugged.tracker->DriverNotices().back(), sim::SimDriverNotice::CancelOperation);

    EXPECT_TRUE(camera->Stop());
    EXPECT_TRUE(plugged.tracker->WaitForStreaming(false, 5s));
}

TEST_F(TrackerCameraTest, TheStateQueryTellsALostTrackerFromAClosedOne)
{
    auto plugged = PlugWinUsb("STAT0001");
    // Its presence decides the first half of the test: an unanswered query means Closed while some
    // tracker is there, and Lost when none is.
    auto other = PlugWinUsb("STAT0002");
    auto camera = OpenCamera("STAT0001");
    ASSERT_TRUE(camera->Start());
    EXPECT_EQ(camera->GetState(), CameraState::Streaming);

    // No answer while another tracker is present: closed.
    plugged.tracker->SetReplyRule(SimId::LinkTestProbe, sim::NoReply());
    EXPECT_EQ(camera->GetState(), CameraState::Closed);

    // Unplugged with no tracker left: lost; and a lost camera refuses messages.
    plugged.tracker->ClearReplyRules();
    // The query closed the camera, so it has to be opened again before it can be lost.
    ASSERT_TRUE(camera->Open());
    Bus().Remove(other.onBus);
    plugged.onBus->Unplug();
    EXPECT_EQ(camera->GetState(), CameraState::Lost);
    // The tracker is back, yet the message is still refused: the camera's own Lost state decides,
    // and sending does not reconnect.
    plugged.onBus->Replug();
    UsbMessageParams params;
    EXPECT_FALSE(camera->SendUsbMessage(UsbMessageId::GetIndicator, params, 1000));
    // The refusal happened on the host; nothing reached the tracker.
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::GetIndicator), 0u);
}

TEST_F(TrackerCameraTest, AStateQueryThatFindsTheDeviceBusyLeavesAStreamingCameraAlone)
{
    auto plugged = PlugWinUsb("BUSY0001");
    auto camera = OpenCamera("BUSY0001");
    ASSERT_TRUE(camera->Start());

    // The device held for 1.5 s: longer than the state query waits for it, and over before the query would write
    // the state.
    auto slow = HoldTheDevice(*camera, *plugged.tracker);
    // The query gives up waiting for the device and reports the state it already had. Treating a
    // busy device like an unanswered probe would close a stream that is running well.
    EXPECT_EQ(camera->GetState(), CameraState::Streaming);
    EXPECT_FALSE(slow.get());
    EXPECT_EQ(camera->CurrentState(), CameraState::Streaming);
    EXPECT_EQ(camera->TransportKind(), UsbTransportKind::WinUsb);
}

// ---- Messages and their replies ----

TEST_F(TrackerCameraTest, AClosedCameraRefusesMessagesWithoutSendingThem)
{
    // Plugged in though no camera opens it, so any message that did get out would show in the bus
    // counters.
    auto plugged = PlugWinUsb("SHUT0001");
    VDCamera_Smart camera(kCameraName, nullptr);
    UsbMessageParams params;
    // A value to recognise: a refused message leaves the status as the caller set it, unlike an
    // unanswered one, which sets 10.
    params.status = 3;
    EXPECT_FALSE(camera.SendUsbMessage(UsbMessageId::GetIndicator, params, 1000));
    EXPECT_EQ(params.status, 3u);
    EXPECT_EQ(camera.ApplyParameterMap({{"a", "1"}}), 10u);
    EXPECT_EQ(camera.IsSettingSupported("a"), 10u);
    // Starts with an entry, to show that the list is emptied even when the call fails.
    std::vector<UsbCalibrationTarget> targets{{1, 2.0F, 3.0F}};
    EXPECT_EQ(camera.GetCalibrationTargets(targets), 10u);
    EXPECT_TRUE(targets.empty());
    uint8_t raw[kUsbLinkTestMessageSize] = {};
    EXPECT_EQ(camera.TransferRaw(raw, nullptr, nullptr, 100), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(plugged.onBus->Counters().messages, 0u);
}

TEST_F(TrackerCameraTest, AcceptedParametersAreMergedAndRefusedOnesAreNot)
{
    auto plugged = PlugWinUsb("PARM0001");
    auto camera = OpenCamera("PARM0001");
    EXPECT_EQ(camera->ApplyParameterMap({{"a", "1"}, {"b", "2"}}), 0u);
    EXPECT_EQ(camera->ApplyParameterMap({{"a", "3"}}), 0u);
    // Merged by key: {a: 1, b: 2} followed by {a: 3} leaves a at 3 and b at 2. The tracker was
    // sent just the new pair the second time.
    EXPECT_EQ(camera->AppliedParameters(), (UsbParameterMap{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(plugged.tracker->LastAppliedParameters(), (std::map<std::string, std::string>{{"a", "3"}}));

    plugged.tracker->Refuse(SimId::ApplyParameters, 7);
    // This call turns the tracker's 7 into 10. Sending the message directly, as below, keeps the 7
    // in params.status.
    EXPECT_EQ(camera->ApplyParameterMap({{"c", "4"}}), 10u);
    EXPECT_EQ(camera->AppliedParameters(), (UsbParameterMap{{"a", "3"}, {"b", "2"}}));

    // A refusal keeps the tracker's status for callers that read it.
    plugged.tracker->Refuse(SimId::CalibrateTarget, 7);
    UsbMessageParams params;
    EXPECT_FALSE(camera->SendUsbMessage(UsbMessageId::CalibrateTarget, params, 5000));
    EXPECT_EQ(params.status, 7u);
}

TEST_F(TrackerCameraTest, TheLastAcceptedCalibrationIsKeptAsItWasSent)
{
    auto plugged = PlugWinUsb("CALI0001");
    auto camera = OpenCamera("CALI0001");
    CalibrationRecord record;
    EXPECT_EQ(camera->SendCalibration(record), 10u) << "no bytes, nothing sent";
    EXPECT_EQ(plugged.tracker->MessageCount(SimId::SendCalibration), 0u);

    // Five bytes, so that padding is needed: they travel as eight, with three zeros added.
    record.m_bytes = {1, 2, 3, 4, 5};
    record.m_leftBiasX = 0.5F;
    EXPECT_EQ(camera->SendCalibration(record), 0u);
    const std::vector<uint8_t> kept = camera->LastAcceptedCalibrationMessage();
    const std::vector<uint8_t> arrived = plugged.tracker->LastMessage(SimId::SendCalibration);
    // 24 bytes of header, 40 of fixed fields and the 8 padded calibration bytes: 72 in all.
    ASSERT_EQ(kept.size(), 24u + 40u + 8u);
    ASSERT_EQ(arrived.size(), kept.size());
    // The reference field carries the transport's request id on the wire; the kept copy has 0 there.
    EXPECT_TRUE(std::equal(kept.begin() + 8, kept.end(), arrived.begin() + 8));
    EXPECT_EQ(plugged.tracker->LastCalibrationUpload()->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    plugged.tracker->Refuse(SimId::SendCalibration, 9);
    record.m_bytes = {9};
    EXPECT_EQ(camera->SendCalibration(record), 10u);
    // A refused upload must not replace the kept message, which still describes the calibration
    // the tracker has accepted.
    EXPECT_EQ(camera->LastAcceptedCalibrationMessage(), kept);
}

TEST_F(TrackerCameraTest, WrappersGiveTheTrackersAnswer)
{
    auto plugged = PlugWinUsb("WRAP0001");
    auto camera = OpenCamera("WRAP0001");
    plugged.tracker->SetKnownSettings({"Brightness"});
    EXPECT_EQ(camera->IsSettingSupported("Brightness"), 0u);
    EXPECT_EQ(camera->IsSettingSupported("Loudness"), 10u);

    plugged.tracker->SetCalibrationTargets({{4, 0.25, 0.75}, {5, 0.5, 0.5}});
    UsbMessageParams init;
    ASSERT_TRUE(camera->SendUsbMessage(UsbMessageId::CalibrationInitialise, init, 5000));
    std::vector<UsbCalibrationTarget> targets;
    EXPECT_EQ(camera->GetCalibrationTargets(targets), 0u);
    // Compared exactly, which works because 0.25, 0.5 and 0.75 have exact values both as the
    // tracker's doubles and as floats.
    EXPECT_EQ(targets, (std::vector<UsbCalibrationTarget>{{4, 0.25F, 0.75F}, {5, 0.5F, 0.5F}}));

    plugged.tracker->Refuse(SimId::CalibrationTargets, 0x22);
    // Unlike ApplyParameterMap(), this call hands on the tracker's own status; the two targets
    // read before are dropped from the list.
    EXPECT_EQ(camera->GetCalibrationTargets(targets), 0x22u);
    EXPECT_TRUE(targets.empty());
}

TEST_F(TrackerCameraTest, AnAnswerThatTakesSecondsStillCounts)
{
    auto plugged = PlugWinUsb("SLOW0001");
    auto camera = OpenCamera("SLOW0001");
    plugged.tracker->SetKnownSettings({"Brightness"});
    // A busy tracker may take a second or two to answer; the camera's own exchanges wait for it.
    plugged.onBus->SetFault(sim::SimChannel::Reply, sim::SimFault::Delay(1500ms), 1);
    EXPECT_EQ(camera->IsSettingSupported("Brightness"), 0u);
    // The two settings have different answers, so a reply matched to the wrong question would be
    // noticed.
    EXPECT_EQ(camera->IsSettingSupported("Loudness"), 10u) << "the answer after it is its own";
}

TEST_F(TrackerCameraTest, AMessageWithoutAnswerFailsWithStatus10)
{
    auto plugged = PlugWinUsb("MUTE0001");
    auto camera = OpenCamera("MUTE0001");
    plugged.tracker->SetReplyRule(SimId::GetIndicator, sim::NoReply());
    UsbMessageParams params;
    // A timeout of 200 ms keeps the test short, as no answer will come.
    EXPECT_FALSE(camera->SendUsbMessage(UsbMessageId::GetIndicator, params, 200));
    EXPECT_EQ(params.status, 10u);
    plugged.tracker->ClearReplyRules();
    // A timed-out exchange leaves the connection open and usable; the camera need not be reopened.
    EXPECT_TRUE(camera->SendUsbMessage(UsbMessageId::GetIndicator, params, 5000)) << "the next one is answered";
}

TEST_F(TrackerCameraTest, ARawExchangeWithoutAnswerReportsNotReadyOnBothTransports)
{
    auto winUsb = PlugWinUsb("RAWX0001");
    auto kernel = PlugKernel(31);
    Enumerate();
    VDCamera_Smart winUsbCamera(kCameraName, "RAWX0001");
    VDCamera_Smart kernelCamera(kCameraName, "31");
    const auto drop = sim::SimFault::Drop();
    // Here the tracker does answer and the bus loses the reply, each time until the fault is taken
    // away below.
    winUsb.onBus->SetFault(sim::SimChannel::Reply, drop, sim::SimTracker::kAlways);
    kernel.onBus->SetFault(sim::SimChannel::Reply, drop, sim::SimTracker::kAlways);

    for (VDCamera_Smart* camera : {&winUsbCamera, &kernelCamera})
    {
        std::array<uint8_t, kUsbLinkTestMessageSize> message{};
        // The payload size is what remains of the message after its header, so the header is
        // truthful and a missing reply is the only thing to report.
        const UsbMessageHeader header{0, static_cast<uint64_t>(UsbMessageId::LinkTestProbe),
                                      static_cast<int64_t>(message.size() - kUsbHeaderSize)};
        ASSERT_TRUE(WriteUsbMessageHeader(message, header));
        // In and out: the room for the reply goes in. The same array serves for sending and
        // receiving.
        uint32_t replySize = static_cast<uint32_t>(message.size());
        EXPECT_EQ(camera->TransferRaw(message, message.data(), &replySize, 200), NB_ERROR_NOT_STREAMING);
        UsbMessageParams params;
        EXPECT_FALSE(camera->SendUsbMessage(UsbMessageId::GetIndicator, params, 200));
        EXPECT_EQ(params.status, 10u);
    }
    // An empty fault with a count of 0 takes the standing one away.
    winUsb.onBus->SetFault(sim::SimChannel::Reply, {}, 0);
    kernel.onBus->SetFault(sim::SimChannel::Reply, {}, 0);
    UsbMessageParams params;
    EXPECT_TRUE(kernelCamera.SendUsbMessage(UsbMessageId::GetIndicator, params, 5000)) << "the next one is answered";
}

TEST_F(TrackerCameraTest, RepliesAreReadOnlyAsFarAsTheyArrived)
{
    auto plugged = PlugWinUsb("SHRT0001");
    auto camera = OpenCamera("SHRT0001");
    // The same byte that RawReply() fills its extra bytes with, so the whole reply should yield
    // exactly this.
    const std::vector<uint8_t> calibration(100, 0x5A);
    sim::SimReplyRule whole;
    // Two fields of 8 and 100 extra bytes make the claimed 116; with the header that is 140.
    whole.raw = RawReply(SimId::Finalise, {0, 100}, 100, 116);
    plugged.tracker->SetReplyRule(SimId::Finalise, whole);

    // A whole finalise reply fills the message buffer with 140 good bytes...
    CalibrationRecord result;
    UsbMessageParams first;
    first.resultCalibration = &result;
    ASSERT_TRUE(camera->SendUsbMessage(UsbMessageId::FinaliseCalibration, first, 5000));
    ASSERT_EQ(first.status, 0u);
    ASSERT_EQ(result.m_bytes, calibration);

    // ...and a later reply that claims as much but brings only part of it must not read the rest from there.
    struct Case
    {
        const char* what;
        UsbMessageId id;
        std::vector<uint8_t> reply;
    };
    // Each claims more than it brings: the first claims 116 payload bytes and has 16 + 10 = 26,
    // the second has 16, and the third claims 40 and has 24 + 4 = 28.
    const std::vector<Case> cases = {
        {"finalise lacking its bytes", UsbMessageId::FinaliseCalibration, RawReply(SimId::Finalise, {0, 100}, 10, 116)},
        {"short finalise lacking its bytes", UsbMessageId::FinaliseCalibrationShort,
         RawReply(SimId::FinaliseShort, {0, 100}, 0, 116)},
        {"parameters too short for their pairs", UsbMessageId::GetParameters,
         RawReply(SimId::GetParameters, {0, 1, 16}, 4, 40)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::SimReplyRule rule;
        rule.raw = c.reply;
        plugged.tracker->SetReplyRule(static_cast<uint64_t>(c.id), rule);
        CalibrationRecord untouched;
        // Values that differ from 0x5A: had the missing part been taken from the earlier reply in
        // the buffer, these two bytes would have been replaced. The map entry serves the same
        // purpose for the parameters.
        untouched.m_bytes = {7, 7};
        UsbParameterMap map{{"kept", "yes"}};
        UsbMessageParams params;
        params.resultCalibration = &untouched;
        params.parameters = &map;
        // True says that an exchange took place, not that its contents were usable; a caller has
        // to read the status as well.
        EXPECT_TRUE(camera->SendUsbMessage(c.id, params, 5000)) << "a short reply is no failed exchange";
        EXPECT_EQ(params.status, 10u);
        EXPECT_EQ(untouched.m_bytes, (std::vector<uint8_t>{7, 7}));
        EXPECT_EQ(map, (UsbParameterMap{{"kept", "yes"}}));
    }
}

TEST_F(TrackerCameraTest, ModeRepliesSwitchAndEmptyTheRings)
{
    auto plugged = PlugWinUsb("RING0001");
    auto camera = OpenCamera("RING0001");
    UsbMessageParams off;
    off.metricsMode = 0;
    ASSERT_TRUE(camera->SendUsbMessage(UsbMessageId::MetricsMode, off, 5000));
    // A wait of 0 only polls: Timeout means the ring is switched off, Signaled that it is on.
    EXPECT_EQ(camera->Metrics().enabled.Wait(0), platform::WaitResult::Timeout);
    UsbMessageParams on;
    on.metricsMode = 2;
    on.metricsValue = 9;
    ASSERT_TRUE(camera->SendUsbMessage(UsbMessageId::MetricsMode, on, 5000));
    EXPECT_EQ(camera->Metrics().enabled.Wait(0), platform::WaitResult::Signaled);
    // Both the mode and the value that goes with it have to arrive at the tracker.
    EXPECT_EQ(plugged.tracker->MetricsMode(), (std::pair<int64_t, int64_t>{2, 9}));

    UsbMessageParams sharpnessOff;
    sharpnessOff.sharpnessMode = 0;
    plugged.tracker->Refuse(SimId::SharpnessMode, 3);
    EXPECT_FALSE(camera->SendUsbMessage(UsbMessageId::SharpnessMode, sharpnessOff, 5000));
    // Nothing in this test has switched this ring before, so it is on from the beginning. It
    // follows the tracker's acceptance and not the request: the same message switches it off once
    // the refusal is lifted.
    EXPECT_EQ(camera->Sharpness().enabled.Wait(0), platform::WaitResult::Signaled) << "refused: unchanged";
    plugged.tracker->ClearReplyRules();
    ASSERT_TRUE(camera->SendUsbMessage(UsbMessageId::SharpnessMode, sharpnessOff, 5000));
    EXPECT_EQ(camera->Sharpness().enabled.Wait(0), platform::WaitResult::Timeout);
}
} // namespace
} // namespace VDNB2
