/*
 * Runs WinUsbConnection against simulated trackers on a simulated bus, from opening to shutdown,
 * including reads, writes and callbacks that hang. A test plugs in a tracker, sets both callbacks,
 * opens the connection, then works from two ends: the peer sends messages and counts what reached
 * it, while the sinks record what the connection delivered. Faults are set on a channel before the
 * traffic they are meant to hit. Much of this happens on other threads, so the tests first wait
 * for a counter or a message and only then act, which fixes the order of events that a case
 * depends on.
 */
#include "camera/usb/WinUsbConnection.h"
#include "UsbTransportFixture.h"
#include "camera/usb/IncomingRings.h"
#include "camera/usb/UsbMessageHeader.h"
#include "support/sim/SimTrackerMessages.h"
#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace VDNB2
{
namespace
{
using namespace transport_test;

// The receivers are members, so they outlive a connection that a test body declares as a local.
class WinUsbConnectionTest : public UsbBusTest
{
protected:
    // Has to come before Open, which refuses with CallbackMissing while one of the two is not set.
    void SetCallbacks(WinUsbConnection& connection)
    {
        connection.SetDataCallback(m_data.Sink());
        connection.SetImageCallback(m_images.Sink());
    }
    /// Sets the callbacks and opens the connection to the first tracker on the bus.
    NBErrorCode OpenFirst(WinUsbConnection& connection)
    {
        SetCallbacks(connection);
        return connection.Open(0);
    }
    /// Sends `request` and waits `timeoutMs` for its reply, into a buffer of `room` bytes.
    static NBErrorCode Exchange(WinUsbConnection& connection, Bytes request, Bytes& reply, uint32_t& length,
                                uint32_t timeoutMs = 2000, std::size_t room = 256)
    {
        // Zero-filled to the whole room, so a comparison must stop at the reply's length: the
        // bytes after it are still there.
        reply.assign(room, 0);
        UsbReplyTarget target{reply, 0};
        // A timeoutMs of 0 puts no limit on the wait for the reply; the write keeps its own
        // time-out.
        const NBErrorCode code = connection.Transfer(request, &target, timeoutMs);
        // Handed out whatever the code says. It can exceed `room`, since a reply that is cut still
        // reports its full length.
        length = target.length;
        return code;
    }

    Received m_data;
    Received m_images;
};

TEST_F(WinUsbConnectionTest, OpenFailsWithTheCodeOfWhatIsMissing)
{
    WinUsbConnection connection;
    SetCallbacks(connection);
    EXPECT_EQ(connection.Open(0), UsbOpenError::NoDevice);
    // On an empty bus the index does not matter: 0 and 3 both give NoDevice rather than
    // IndexOutOfRange.
    EXPECT_EQ(connection.Open(3), UsbOpenError::NoDevice);

    const auto one = PlugWinUsb("A1");
    // With one tracker the only valid index is 0, so 1 is the first one out of range.
    EXPECT_EQ(connection.Open(1), UsbOpenError::IndexOutOfRange);
    WinUsbConnection withoutCallbacks;
    withoutCallbacks.SetDataCallback(m_data.Sink());
    EXPECT_EQ(withoutCallbacks.Open(0), UsbOpenError::CallbackMissing);

    // The refused attempts above leave the connection usable.
    ASSERT_EQ(connection.Open(0), NB_OK);
    EXPECT_EQ(connection.Open(0), UsbOpenError::AlreadyOpen);
    EXPECT_TRUE(connection.IsOpen());
    // Still one start: neither the refused opens nor the second Open on the open connection sent
    // another.
    EXPECT_EQ(one.peer->m_starts, 1);
}

TEST_F(WinUsbConnectionTest, OpenSendsStartAndCloseEndsEveryRead)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    EXPECT_EQ(plugged.peer->m_starts, 1);
    // Both pipe readers block on the tracker.
    EXPECT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));

    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
    // Read without waiting, so Close itself must have ended both reads before it returned.
    EXPECT_EQ(plugged.tracker->Counters().pendingReads, 0u);
    // A closed connection no longer writes.
    Bytes reply;
    uint32_t length = 0;
    EXPECT_EQ(Exchange(connection, Message(24, 0), reply, length), NB_ERROR_FAILED);

    // It opens again, with fresh threads.
    ASSERT_EQ(connection.Open(0), NB_OK);
    EXPECT_EQ(Exchange(connection, Message(24, 0), reply, length), NB_OK);
}

TEST_F(WinUsbConnectionTest, DestroyingAnOpenConnectionSendsStopAndEndsItsReads)
{
    const auto plugged = PlugWinUsb("A1");
    {
        // The inner scope ends the connection by its destructor alone, without a Close before it.
        WinUsbConnection connection;
        ASSERT_EQ(OpenFirst(connection), NB_OK);
        // Makes the zero below mean that two reads ended, not that they had yet to begin.
        ASSERT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));
    }
    EXPECT_EQ(plugged.peer->m_stops, 1);
    EXPECT_EQ(plugged.tracker->Counters().pendingReads, 0u);
}

// The two requests differ in length and in content (40 bytes counting from 1, 30 bytes counting
// from 100), so swapped replies would fail on both. The tracker answers with the request's own
// payload; the first 8 bytes are left out of the comparison.
TEST_F(WinUsbConnectionTest, EachRequestGetsItsOwnReply)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);

    // The first reply comes late, after the second request's: each waiter still gets its own.
    plugged.tracker->SetFault(sim::SimChannel::Reply, sim::SimFault::Delay(300ms), 1);
    // Exchange blocks until its reply is there, so the first request needs a thread of its own to
    // overlap with the second.
    auto first = std::async(std::launch::async,
                            [&]
                            {
                                Bytes reply;
                                uint32_t length = 0;
                                const NBErrorCode code = Exchange(connection, Message(40, 1), reply, length);
                                // Cuts the 256-byte buffer to the reply. The minimum matters
                                // because a reported length may be larger than the buffer, and
                                // resize would then add bytes that never came.
                                reply.resize(std::min<std::size_t>(length, reply.size()));
                                return std::make_pair(code, reply);
                            });
    // The fault delays one reply only. Without this wait the second request could reach the
    // tracker first and take the delay meant for the other.
    ASSERT_TRUE(WaitUntil([&] { return plugged.peer->m_messages >= 1; }));
    Bytes reply;
    uint32_t length = 0;
    ASSERT_EQ(Exchange(connection, Message(30, 100), reply, length), NB_OK);
    ASSERT_EQ(length, 30u);
    // Bytes 8 to 29, 22 in all; the rest of the buffer is zero fill.
    EXPECT_EQ(Slice(reply, 8, 30), Slice(Message(30, 100), 8));

    const auto [firstCode, firstReply] = first.get();
    ASSERT_EQ(firstCode, NB_OK);
    ASSERT_EQ(firstReply.size(), 40u);
    EXPECT_EQ(Slice(firstReply, 8), Slice(Message(40, 1), 8));
}

TEST_F(WinUsbConnectionTest, ALongReplyFillsTheBufferAndReportsItsWholeLength)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    Bytes reply;
    uint32_t length = 0;
    // A cut reply still counts as a success: 100 bytes come for a buffer of 16, and the caller
    // learns of the cut only by comparing the length with its room.
    ASSERT_EQ(Exchange(connection, Message(100, 0), reply, length, 2000, 16), NB_OK);
    EXPECT_EQ(length, 100u);
    // A byte of Message depends on its position and the start value, not on the size, so
    // Message(16, 0) has the same bytes 8 to 15 as the longer request.
    EXPECT_EQ(Slice(reply, 8), Slice(Message(16, 0), 8));
}

TEST_F(WinUsbConnectionTest, AMissingReplyTimesOutAndALateOneIsDropped)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    const auto late = sim::SimFault::Delay(400ms);
    plugged.tracker->SetFault(sim::SimChannel::Reply, late, 1);
    Bytes reply;
    uint32_t length = 0;
    // The wait of 100 ms ends well before the delayed reply at 400 ms. A reply that times out has
    // this code, while a failed write or a close gives NB_ERROR_FAILED.
    EXPECT_EQ(Exchange(connection, Message(24, 0), reply, length, 100), NB_ERROR_NOT_STREAMING);
    // The late reply arrives while the next request waits: it is not taken for that one's.
    plugged.tracker->SetFault(sim::SimChannel::Reply, late, 1);
    EXPECT_EQ(Exchange(connection, Message(24, 50), reply, length, 2000), NB_OK);
    // Message counts up from its second argument, so byte 8 is 50 + 8 = 58. The late reply to the
    // first request would have shown 0 + 8 = 8 here.
    EXPECT_EQ(reply[8], 58);
}

TEST_F(WinUsbConnectionTest, CloseEndsAWaitingRequestAsAFailure)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    plugged.tracker->SetFault(sim::SimChannel::Reply, sim::SimFault::Drop(), sim::SimTracker::kAlways);
    // The fill of 0xEE and the length of 77 are marks: if the failing transfer touched the buffer
    // or the length, the checks at the end would see it.
    Bytes reply(64, 0xEE);
    UsbReplyTarget target{reply, 77};
    // Without limit: only the close can end it.
    auto waiting = std::async(std::launch::async,
                              [&]
                              {
                                  Bytes request = Message(24, 0);
                                  return connection.Transfer(request, &target, 0);
                              });
    // Once the tracker has the message, the close meets a request that waits for its reply, not
    // one still to be written.
    ASSERT_TRUE(WaitUntil([&] { return plugged.peer->m_messages >= 1; }));
    connection.Close();
    EXPECT_EQ(waiting.get(), NB_ERROR_FAILED);
    EXPECT_EQ(target.length, 77u);
    EXPECT_EQ(reply, Bytes(64, 0xEE));
}

// A write has two ways to end when the tracker does not take it: the pipe's own time-out, or a
// close that aborts it. The first half measures the time-out with the connection left open, the
// second closes while a write hangs, and the end shows that the same connection can be opened and
// used again.
TEST_F(WinUsbConnectionTest, AWriteThatTheTrackerNeverTakesFailsAfterTheTimeOutAndACloseEndsItAtOnce)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    sim::SimHeldWrites held(plugged.tracker);
    Bytes reply;
    uint32_t length = 0;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(EndsWithin(
        3s, [&] { EXPECT_EQ(Exchange(connection, Message(24, 0), reply, length, 0), NB_ERROR_FAILED); },
        [&] { held.Release(); }))
        << "a request without a reply time-out still ends with the write's";
    // The lower bound shows that the write ran into its time-out and was not refused at once.
    // Together with the 3 s above, it means the test needs m_s_outPipeTimeoutMs to stay below
    // 3000.
    EXPECT_GE(std::chrono::steady_clock::now() - began,
              std::chrono::milliseconds(WinUsbConnection::m_s_outPipeTimeoutMs));

    auto writing = std::async(std::launch::async,
                              [&]
                              {
                                  Bytes again;
                                  uint32_t againLength = 0;
                                  return Exchange(connection, Message(24, 0), again, againLength, 0);
                              });
    // The close has to meet a write that is already stuck. The count is 1 because the first write,
    // which timed out, is no longer held.
    ASSERT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().heldWrites == 1; }));
    const auto closeBegan = std::chrono::steady_clock::now();
    connection.Close();
    // Half the time-out tells the two endings apart: an aborted write returns well within it, one
    // left to its time-out would need all of it.
    ASSERT_EQ(writing.wait_for(std::chrono::milliseconds(WinUsbConnection::m_s_outPipeTimeoutMs / 2)),
              std::future_status::ready)
        << "the close aborts the write instead of waiting for its time-out";
    EXPECT_EQ(writing.get(), NB_ERROR_FAILED);
    // Counted from before Close, so this also bounds the time spent in Close itself, which the
    // wait above does not cover.
    EXPECT_LT(std::chrono::steady_clock::now() - closeBegan,
              std::chrono::milliseconds(WinUsbConnection::m_s_outPipeTimeoutMs / 2));

    // Released before opening, since Open writes a start message that would be held as well.
    held.Release();
    ASSERT_EQ(connection.Open(0), NB_OK);
    EXPECT_EQ(Exchange(connection, Message(24, 0), reply, length), NB_OK);
}

TEST_F(WinUsbConnectionTest, DataAndImagesReachTheirCallbacksWholeAndInOrder)
{
    struct Case
    {
        const char* name;
        // 0 leaves reads whole.
        std::size_t splitReads;
        bool joinPackets;
    };
    for (const Case& c : {Case{"whole", 0, false}, Case{"split", 7, false}, Case{"joined", 0, true},
                          Case{"joined and split", 50, true}})
    {
        SCOPED_TRACE(c.name);
        // Each pass opens index 0, so the tracker of the pass before must be off the bus.
        sim::SimUsbBus::Instance().RemoveAll();
        const auto plugged = PlugWinUsb("A1");
        plugged.tracker->SetSplitReads(c.splitReads);
        plugged.tracker->SetJoinPackets(c.joinPackets);
        // Declared before the connection and so destroyed after it: its reader threads cannot call
        // into a receiver that is gone.
        Received data;
        Received images;
        WinUsbConnection connection;
        connection.SetDataCallback(data.Sink());
        connection.SetImageCallback(images.Sink());
        ASSERT_EQ(connection.Open(0), NB_OK);

        // The sizes cover the shortest message, one of 24 bytes, one a byte longer and one of
        // several hundred. The one of size 0 must arrive as a message too, as WaitFor counts four.
        const std::vector<Bytes> sentData = {Message(24, 1), Message(0, 0), Message(300, 9), Message(25, 200)};
        const std::vector<Bytes> sentImages = {Message(20000, 3), Message(24, 4)};
        for (const Bytes& message : sentData)
            plugged.peer->SendData(message);
        for (const Bytes& message : sentImages)
            plugged.peer->SendImage(message);
        ASSERT_TRUE(data.WaitFor(sentData.size()));
        ASSERT_TRUE(images.WaitFor(sentImages.size()));
        // Order is checked within each kind only. Data and images have separate sinks, and nothing
        // is claimed about which kind comes first.
        EXPECT_EQ(data.Messages(), sentData);
        EXPECT_EQ(images.Messages(), sentImages);
        EXPECT_EQ(data.Kept(), sentData) << "every message is offered to be kept without a copy";
        EXPECT_EQ(images.Kept(), sentImages);
    }
}

/// Keeps every image in a ring of its own as the camera does, taking over the bytes it came in and leaving the
/// storage that the ring gave up in their place, and notes where each image came and whether every image that
/// the ring holds is still whole.
class ImagesIntoARing
{
public:
    // With one byte for each pixel an image has 1024 * 640 = 655360 bytes of pixels.
    static constexpr uint32_t kWidth = 1024;
    static constexpr uint32_t kHeight = 640; // a payload long enough to come in a vector of its own

    /// A whole image message whose pixels tell its number.
    static Bytes ImageMessage(uint32_t number)
    {
        sim::SimImageSample sample;
        sample.imageNumber = number;
        sample.width = kWidth;
        sample.height = kHeight;
        return sim::BuildSimImage(sample, PixelsOf(number));
    }

    // One entry for each image, damaged ones included, which keep these defaults. The pointers
    // serve for comparison only and must not be followed, as the storage may have been freed
    // since.
    struct Arrival
    {
        const uint8_t* storage = nullptr; ///< where the image's message lay
        std::size_t capacity = 0;         ///< of the vector that held it
        const uint8_t* givenUp = nullptr; ///< what the ring gave up for it
        std::size_t givenUpCapacity = 0;
    };

    // The sink holds a bare pointer to this object, which therefore has to outlive the connection.
    UsbMessageSink Sink() { return UsbMessageSink{&ImagesIntoARing::Take, this}; }
    // False after 20 s without enough images. Damaged ones count too, so a true result still needs
    // a look at Faults.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_arrivals.size() >= count; });
    }
    // A copy made under the lock, so the caller can walk through it while images still arrive.
    std::vector<Arrival> Arrivals()
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    /// Faults seen so far: images that came damaged or out of order, storage received into while the ring held
    /// it, images in the ring that changed.
    std::vector<std::string> Faults()
    {
        std::lock_guard lock(m_mutex);
        return m_faults;
    }
    /// Marks the newest image as read, as a grab does, which keeps the ring from giving up its storage.
    void ReadNewest()
    {
        std::lock_guard lock(m_mutex);
        m_ring.indices.read = m_ring.indices.write;
    }

private:
    // Pixel i is (i * 7 + number) modulo 256: image 3 starts 3, 10, 17. Images whose numbers
    // differ by less than 256 differ in every pixel, so a mix of two shows wherever it begins.
    static Bytes PixelsOf(uint32_t number)
    {
        Bytes pixels(std::size_t{kWidth} * kHeight);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + number);
        return pixels;
    }
    // The caller holds m_mutex, and the number must already be in m_pixels, as at() throws
    // otherwise.
    bool Whole(std::span<const uint8_t> pixels, uint32_t number) const
    {
        return std::ranges::equal(pixels, m_pixels.at(number));
    }

    // The image callback, called by the connection. `owner` is the vector that the message lies
    // in; storing the image exchanges its storage for what the ring gives up, and the connection
    // can receive a later message into that. The checks before the store look at the incoming
    // storage, those after it at the whole ring.
    static void Take(std::span<const uint8_t> message, void* context, UsbBytes* owner)
    {
        auto& self = *static_cast<ImagesIntoARing*>(context);
        // Held to the end, so ReadNewest can only fall between two images, not into the middle of
        // a store.
        std::lock_guard lock(self.m_mutex);
        const auto image = ParseCameraImage(message.subspan(kUsbHeaderSize));
        // Images are numbered from 1 without gaps: with 4 arrivals noted, the next must be number
        // 5.
        const uint32_t expected = static_cast<uint32_t>(self.m_arrivals.size()) + 1;
        // Entered before the first use of Whole, which looks the number up here.
        self.m_pixels.try_emplace(expected, PixelsOf(expected));
        // The order counts: image is tested before it is dereferenced, and its number before the
        // long comparison of pixels.
        if (owner == nullptr || !image || image->imageNumber != expected || !self.Whole(image->pixels, expected))
        {
            self.m_faults.push_back("image " + std::to_string(expected) + " came damaged or out of order");
            // An empty entry keeps the count in step. Without it the next image would be expected
            // under this one's number, and WaitFor would run out its 20 s.
            self.m_arrivals.emplace_back();
            self.m_changed.notify_all();
            return;
        }
        // Has to run before the store, after which the ring holds this very storage by right.
        for (const ImageSlot& slot : self.m_ring.slots)
            if (!slot.bytes.empty() && slot.bytes.data() == owner->data())
                self.m_faults.push_back("image " + std::to_string(expected) + " came in storage the ring holds");
        // Noted before the store, which changes what `owner` holds.
        Arrival arrival{owner->data(), owner->capacity(), nullptr, 0};
        StoreCameraImage(self.m_ring, *image, owner);
        // From here on `owner` is the storage that the ring let go of for this image.
        arrival.givenUp = owner->data();
        arrival.givenUpCapacity = owner->capacity();
        // Looks at every filled slot again after each store, so bytes received over an image that
        // the ring still holds show up with the next image at the latest.
        for (const ImageSlot& slot : self.m_ring.slots)
            if (slot.pixelBytes > 0 && !self.Whole(slot.Pixels(), slot.imageNumber))
                self.m_faults.push_back("image " + std::to_string(slot.imageNumber) + " changed in the ring");
        self.m_arrivals.push_back(arrival);
        self.m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    ImageRing m_ring;                   ///< guarded by m_mutex
    std::vector<Arrival> m_arrivals;    ///< guarded by m_mutex
    std::vector<std::string> m_faults;  ///< guarded by m_mutex
    std::map<uint32_t, Bytes> m_pixels; ///< guarded by m_mutex; by image number
};

TEST_F(WinUsbConnectionTest, ImagesAreReceivedIntoTheStorageThatTheRingGaveUp)
{
    struct Case
    {
        const char* name;
        bool burst;    ///< all images sent at once rather than each after the last arrived
        bool holdRead; ///< a reader holds the second image throughout
    };
    constexpr uint32_t kImages = 12;
    for (const Case& c : {Case{"one at a time", false, false}, Case{"a burst beside a reader", true, true}})
    {
        SCOPED_TRACE(c.name);
        sim::SimUsbBus::Instance().RemoveAll();
        const auto plugged = PlugWinUsb("A1");
        ImagesIntoARing images;
        WinUsbConnection connection;
        connection.SetDataCallback(m_data.Sink());
        connection.SetImageCallback(images.Sink());
        ASSERT_EQ(connection.Open(0), NB_OK);
        for (uint32_t number = 1; number <= kImages; ++number)
        {
            plugged.peer->SendImage(ImagesIntoARing::ImageMessage(number));
            // Images 1 and 2 are awaited even in the burst, so that number 2 is the newest when
            // ReadNewest marks it. Images 3 to 12 then go out without a pause.
            if (!c.burst || number <= 2)
            {
                ASSERT_TRUE(images.WaitFor(number));
            }
            if (c.holdRead && number == 2)
                images.ReadNewest();
        }
        ASSERT_TRUE(images.WaitFor(kImages));
        // Ends the reading before the results are judged.
        connection.Close();
        EXPECT_EQ(images.Faults(), std::vector<std::string>{});

        const auto arrivals = images.Arrivals();
        std::set<const uint8_t*> storages;
        for (const auto& arrival : arrivals)
            storages.insert(arrival.storage);
        if (c.burst)
            continue; // the reader may run ahead of the ring, into storage of its own
        // The ring's own first storage goes round, and nothing else joins it than the reader's and the spares.
        for (std::size_t i = 0; i < arrivals.size(); ++i)
        {
            // The capacity marks the storage that the ring began with. Vectors of another capacity
            // were made elsewhere and need not come round again.
            if (arrivals[i].givenUpCapacity != kRingSlotInitialCapacity)
                continue;
            // Looks only at later arrivals, and compares the capacity too, as an address alone
            // could belong to a new vector at the same place. The last arrival has none after it,
            // so kImages must be large enough for the ring to have given up its first storage
            // before the end.
            const bool receivedAgain = std::ranges::any_of(
                arrivals.begin() + static_cast<std::ptrdiff_t>(i) + 1, arrivals.end(),
                [&](const auto& later)
                { return later.storage == arrivals[i].givenUp && later.capacity == kRingSlotInitialCapacity; });
            EXPECT_TRUE(receivedAgain) << "the storage that image " << i + 1 << " took from the ring";
        }
        // At most one storage for each slot, those kept as spares, and the one being received
        // into.
        EXPECT_LE(storages.size(), kRingSlotCount + UsbSpareBytes::m_s_maxKept + 1);
    }
}

TEST_F(WinUsbConnectionTest, NoiseAndABrokenPacketCostOnlyThemselves)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    const Bytes noise = {'Q', 'X', 1, 2, 3, 'Q'};
    plugged.tracker->SendRaw(sim::SimChannel::Data, noise);
    // Hits one packet, that of Message(40, 1); the next one goes out intact.
    plugged.tracker->SetFault(sim::SimChannel::Data, sim::SimFault::BadEnd(), 1);
    plugged.peer->SendData(Message(40, 1));
    plugged.peer->SendData(Message(40, 2));
    ASSERT_TRUE(m_data.WaitFor(1));
    // Messages arrive in order, so had the broken one been delivered, it would stand in front
    // here.
    EXPECT_EQ(m_data.Messages(), std::vector<Bytes>{Message(40, 2)});
}

TEST_F(WinUsbConnectionTest, AnUnpluggedTrackerEndsTheReadsAndFailsRequestsUntilClosed)
{
    const auto plugged = PlugWinUsb("A1");
    WinUsbConnection connection;
    ASSERT_EQ(OpenFirst(connection), NB_OK);
    ASSERT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));
    plugged.tracker->Unplug();
    // Both reads have to end through the unplugging itself, as Close comes only later.
    EXPECT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().pendingReads == 0; }));
    Bytes reply;
    uint32_t length = 0;
    EXPECT_NE(Exchange(connection, Message(24, 0), reply, length, 100), NB_OK);
    const auto before = std::chrono::steady_clock::now();
    connection.Close();
    // Close has no tracker left to answer it and must still return in time.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_FALSE(connection.IsOpen());
}
TEST_F(WinUsbConnectionTest, DestructionGivesUpOnReadsThatNeverReturnAndTheReadersFreeTheDeviceWhenTheyEnd)
{
    const auto plugged = PlugWinUsb("A1");
    auto connection = std::make_unique<WinUsbConnection>();
    ASSERT_EQ(OpenFirst(*connection), NB_OK);
    ASSERT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));
    // Taken once both reads are pending, so the destruction meets two readers that cannot return.
    sim::SimHeldReads held(plugged.tracker);
    ASSERT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().heldReads == 2; }));

    // The wait for the readers is bounded. The second lambda releases the reads, without which a
    // destruction that waited for them could not end.
    EXPECT_TRUE(EndsWithin(
        6s, [&] { connection.reset(); }, [&] { held.Release(); }))
        << "the destruction waits for the readers";
    EXPECT_EQ(plugged.tracker->Counters().openHandles, 2u) << "the readers keep the device while they hang";
    // A new connection opens beside them.
    WinUsbConnection again;
    ASSERT_EQ(OpenFirst(again), NB_OK);
    // Two reads of the connection that is gone and two of the new one.
    ASSERT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().heldReads == 4; }));

    held.Release();
    // The two handles left belong to the new connection, which stays open.
    EXPECT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().openHandles == 2; }))
        << "the readers that were given up end and free the device";
    plugged.peer->SendData(Message(24, 9));
    ASSERT_TRUE(m_data.WaitFor(1));
    // Both connections were given the same receiver, so a second delivery by the old readers would
    // appear here.
    EXPECT_EQ(m_data.Messages(), std::vector<Bytes>{Message(24, 9)});
}

TEST_F(WinUsbConnectionTest, CloseGivesUpOnACallbackThatDoesNotReturnAndDestructionWaitsForIt)
{
    const auto plugged = PlugWinUsb("A1");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    // The callback is a lambda without captures, so it reaches its state through the context
    // pointer. These locals are declared before the connection and must last until the callback
    // has returned.
    struct Stuck
    {
        std::shared_future<void>* released;
        std::atomic<bool>* entered;
        std::atomic<bool>* returned;
    } stuck{&released, &entered, &returned};
    const UsbMessageCallback block = [](std::span<const uint8_t>, void* context, UsbBytes*)
    {
        auto& self = *static_cast<Stuck*>(context);
        *self.entered = true;
        self.released->wait();
        *self.returned = true;
    };
    auto connection = std::make_unique<WinUsbConnection>();
    connection->SetDataCallback(UsbMessageSink{block, &stuck});
    connection->SetImageCallback(m_images.Sink());
    ASSERT_EQ(connection->Open(0), NB_OK);
    plugged.peer->SendData(Message(24, 0));
    // The close must find a callback that is already running.
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));

    const auto before = std::chrono::steady_clock::now();
    connection->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(connection->IsOpen());
    // Still false, so Close came back while the callback was blocked and did not wait it out.
    EXPECT_FALSE(returned);

    // Runs on another thread because it blocks until the callback returns, which happens only
    // after the release below.
    auto destroyed = std::async(std::launch::async, [&] { connection.reset(); });
    // A time-out is the expected result: the destruction is still waiting.
    EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout);
    // Must come before destroyed.get(), or the two would wait for each other without end.
    release.set_value();
    destroyed.get();
    // The destruction has ended, so the callback must have returned before it.
    EXPECT_TRUE(returned);
}
} // namespace
} // namespace VDNB2
