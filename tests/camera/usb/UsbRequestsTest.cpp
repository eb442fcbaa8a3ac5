// The tracker's side of these exchanges reads the written packets byte by byte itself.
#include "camera/usb/UsbRequests.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace VDNB2
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Reads four bytes at `at`, lowest first, so 18 00 00 00 (hex) gives 24. Each byte is widened
// before its shift, because a byte of 0x80 or more shifted left by 24 would not fit a signed int.
// There is no bounds check: `at + 3` must lie inside `bytes`.
uint32_t Le32(const Bytes& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

/// Stands for the OUT pipe: keeps what was written and lets a test answer from inside the write.
struct FakePipe
{
    std::mutex mutex;
    std::vector<Bytes> written;
    std::function<void(uint32_t requestId)> onRequest;
    std::size_t shortBy = 0; ///< bytes the next writes leave out

    // The returned function holds a pointer to this pipe, so the pipe must outlive the channel and
    // stay where it is. The tests declare the pipe first, which destroys it last.
    UsbRequestChannel::WritePacket Writer()
    {
        return [this](std::span<const uint8_t> packet)
        {
            uint32_t id = 0;
            {
                std::lock_guard lock(mutex);
                written.emplace_back(packet.begin(), packet.end());
                // Bytes 8 to 11 of a packet hold its request id. A packet must therefore have at
                // least 12 bytes to pass through here.
                id = Le32(written.back(), 8);
            }
            // Called after the lock is released, since the mutex is not recursive and a handler
            // that asked for `Count` or `Last` would otherwise block itself. It runs on the
            // writing thread, before the write has returned.
            if (onRequest)
                onRequest(id);
            // Only the reported count falls short. With `shortBy` at 1, a 42-byte packet reports
            // 41, yet `written` keeps all 42.
            return packet.size() - shortBy;
        };
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return written.size();
    }
    Bytes Last()
    {
        // Needs at least one earlier write, as `back` on an empty vector is undefined.
        std::lock_guard lock(mutex);
        return written.back();
    }
};

// Bytes count up from 0xA0, so position and content can be checked together. None is zero until
// index 96, where the value wraps round.
Bytes Message(std::size_t size)
{
    Bytes message(size);
    for (std::size_t i = 0; i < size; ++i)
        message[i] = static_cast<uint8_t>(0xA0 + i);
    return message;
}

// Spins without a time limit, so a condition that never comes true hangs the test. The condition
// is read while other threads run and has to look at atomics or locked data.
template <class Condition> void WaitFor(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

TEST(UsbRequests, RequestPacketCarriesTheNextIdInHeaderAndMessage)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    Bytes first = Message(24);
    Bytes second = Message(24);
    // Without a reply target the request counts as done once it is written: nothing answers here,
    // and the result is still NB_OK.
    ASSERT_EQ(channel.Transfer(first, nullptr, 100), NB_OK);
    ASSERT_EQ(channel.Transfer(second, nullptr, 100), NB_OK);
    ASSERT_EQ(pipe.Count(), 2u);

    const Bytes packet = pipe.Last();
    // The message sits at offset 16 and two bytes follow it: 16 + 24 + 2 = 42.
    ASSERT_EQ(packet.size(), 24u + 18u);
    EXPECT_EQ(packet[2], 2); // a request
    EXPECT_EQ(Le32(packet, 4), 24u);
    const uint32_t id = Le32(packet, 8);
    EXPECT_EQ(id, Le32(pipe.written[0], 8) + 1);
    // The message's first 8 bytes became the id, widened to 64 bits; the rest travels as given.
    EXPECT_EQ(Le32(packet, 16), id);
    EXPECT_EQ(Le32(packet, 20), 0u);
    // Packet bytes 24 to 39 are message bytes 8 to 23, the 16 bytes that the id did not replace.
    EXPECT_EQ(Bytes(packet.begin() + 24, packet.end() - 2), Bytes(second.begin() + 8, second.end()));
    // The id is also written into the caller's own buffer, which is why `Transfer` is given a
    // message it may change.
    EXPECT_EQ(Le32(second, 0), id);
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST(UsbRequests, ReplyIsMatchedByIdAndReportsItsWholeLength)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    const Bytes answer = {1, 2, 3, 4, 5, 6};
    // These replies arrive while the write is still running. They can only be matched if the
    // request is registered before its packet is written.
    pipe.onRequest = [&](uint32_t id)
    {
        channel.OnReply(Bytes{0xEE}, id + 1000); // someone else's id changes nothing
        channel.OnReply(answer, id);
        channel.OnReply(Bytes{0xFF, 0xFF}, id); // a second reply for the same id is dropped
    };
    // Room to spare, an exact fit, too little room and none. With a capacity of 4 the buffer gets
    // 1, 2, 3, 4 while `length` still says 6, which tells the caller that the reply was cut.
    for (const std::size_t capacity : {std::size_t{16}, std::size_t{6}, std::size_t{4}, std::size_t{0}})
    {
        SCOPED_TRACE(capacity);
        Bytes buffer(capacity, 0x00);
        UsbReplyTarget reply{buffer};
        Bytes request = Message(24);
        ASSERT_EQ(channel.Transfer(request, &reply, 1000), NB_OK);
        EXPECT_EQ(reply.length, 6u);
        const std::size_t copied = std::min<std::size_t>(capacity, 6);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + copied), Bytes(answer.begin(), answer.begin() + copied));
        EXPECT_TRUE(std::all_of(buffer.begin() + copied, buffer.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST(UsbRequests, ConcurrentWaitersEachGetTheirOwnReply)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    std::atomic<int> sent{0};
    pipe.onRequest = [&](uint32_t) { ++sent; };

    struct Waiter
    {
        Bytes buffer = Bytes(4);
        // Refers to `buffer` of the same element, so `buffer` has to be declared first.
        UsbReplyTarget reply{buffer};
        NBErrorCode result = -1;
        std::thread thread;
    };
    // Sized once and never grown: the threads and reply targets refer to the elements, and a
    // reallocation would leave them pointing at freed memory.
    std::vector<Waiter> waiters(4);
    for (Waiter& w : waiters)
        w.thread = std::thread(
            [&]
            {
                Bytes request = Message(24);
                w.result = channel.Transfer(request, &w.reply, 0);
            });
    WaitFor([&] { return sent == 4; });
    // Answer in reverse order of sending; each reply carries its own id as payload.
    std::vector<uint32_t> ids;
    // Read without the pipe's lock. Each packet is stored before its handler raises `sent`, so at
    // 4 all writes to the vector are over.
    for (const Bytes& packet : pipe.written)
        ids.push_back(Le32(packet, 8));
    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
    {
        const Bytes payload = {static_cast<uint8_t>(*id), static_cast<uint8_t>(*id >> 8),
                               static_cast<uint8_t>(*id >> 16), static_cast<uint8_t>(*id >> 24)};
        channel.OnReply(payload, *id);
    }
    for (Waiter& w : waiters)
        w.thread.join();
    std::vector<uint32_t> received;
    for (Waiter& w : waiters)
    {
        EXPECT_EQ(w.result, NB_OK);
        received.push_back(Le32(w.buffer, 0));
    }
    // The threads may send in any order, so both lists are sorted before they are compared.
    // Equality means that every id came back exactly once.
    std::sort(received.begin(), received.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(received, ids);
}

TEST(UsbRequests, NoReplyWithinTheTimeOutGives13AndALateReplyIsDropped)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    Bytes buffer(4, 0x00);
    UsbReplyTarget reply{buffer};
    Bytes request = Message(24);
    EXPECT_EQ(channel.Transfer(request, &reply, 30), NB_ERROR_NOT_STREAMING);
    // The target's buffer is still alive here, so a reply wrongly written into it would show in
    // the next check.
    channel.OnReply(Bytes{1, 2, 3, 4}, Le32(pipe.Last(), 8));
    EXPECT_EQ(buffer, Bytes(4, 0x00));
    EXPECT_EQ(reply.length, 0u);
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST(UsbRequests, ZeroTimeOutWaitsUntilTheReplyComes)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    std::atomic<uint32_t> sentId{0};
    std::atomic<bool> sent{false};
    pipe.onRequest = [&](uint32_t id)
    {
        // The id is stored before the flag, so a replier that sees the flag also sees the right
        // id.
        sentId = id;
        sent = true;
    };
    std::thread replier(
        [&]
        {
            WaitFor([&] { return sent.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the requester is blocked by now
            channel.OnReply(Bytes{7}, sentId);
        });
    Bytes buffer(1);
    UsbReplyTarget reply{buffer};
    Bytes request = Message(24);
    EXPECT_EQ(channel.Transfer(request, &reply, 0), NB_OK);
    replier.join();
    EXPECT_EQ(buffer[0], 7);
}

/// Sends a request that waits for its reply without a time-out and, once it is written, ends it by `end`; gives the
/// request's result.
NBErrorCode EndAWaitingRequest(FakePipe& pipe, UsbRequestChannel& channel, UsbReplyTarget& reply,
                               const std::function<void()>& end)
{
    std::atomic<bool> sent{false};
    pipe.onRequest = [&](uint32_t) { sent = true; };
    NBErrorCode result = -1;
    std::thread requester(
        [&]
        {
            Bytes request = Message(24);
            result = channel.Transfer(request, &reply, 0);
        });
    // The flag rises inside the write, so `end` may run before the requester has begun to wait. An
    // ending that comes that early must still end the request, or the join below never returns.
    WaitFor([&] { return sent.load(); });
    end();
    requester.join();
    pipe.onRequest = nullptr; // it looks at this function's own flag
    return result;
}

TEST(UsbRequests, CloseEndsAWaitingRequestAsAFailure)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    Bytes buffer(4, 0x00);
    UsbReplyTarget reply{buffer};
    EXPECT_EQ(EndAWaitingRequest(pipe, channel, reply, [&] { channel.CancelWaiting(); }), NB_ERROR_FAILED);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_EQ(buffer, Bytes(4, 0x00));
    EXPECT_EQ(channel.PendingCount(), 0u);

    // The connection can serve requests again afterwards.
    pipe.onRequest = [&](uint32_t id) { channel.OnReply(Bytes{3}, id); };
    Bytes request = Message(24);
    EXPECT_EQ(channel.Transfer(request, &reply, 1000), NB_OK);
    EXPECT_EQ(reply.length, 1u);
}

TEST(UsbRequests, RefusingEndsAWaitingRequestAndFailsLaterOnesUnsent)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    Bytes buffer(4, 0x00);
    UsbReplyTarget reply{buffer};
    EXPECT_EQ(EndAWaitingRequest(pipe, channel, reply, [&] { channel.RefuseRequests(); }), NB_ERROR_FAILED);
    EXPECT_EQ(channel.PendingCount(), 0u);

    // Unlike a close, a refusal holds: later requests fail without being written.
    Bytes request = Message(24);
    // Nobody would answer this request and it has no time-out, so it returns only because it is
    // refused up front.
    EXPECT_EQ(channel.Transfer(request, &reply, 0), NB_ERROR_FAILED);
    EXPECT_EQ(pipe.Count(), 1u);
}

TEST(UsbRequests, WritesThatFallShortAndTooShortRequestsFail)
{
    FakePipe pipe;
    UsbRequestChannel channel(pipe.Writer());
    // One byte less than the 8 that the id takes up. The request is turned down before anything is
    // written, and the message stays untouched.
    Bytes tooShort = Message(7);
    EXPECT_EQ(channel.Transfer(tooShort, nullptr, 100), NB_ERROR_FAILED);
    EXPECT_EQ(pipe.Count(), 0u);
    EXPECT_EQ(tooShort, Message(7));

    pipe.shortBy = 1;
    Bytes request = Message(8);
    Bytes buffer(4);
    UsbReplyTarget reply{buffer};
    EXPECT_EQ(channel.Transfer(request, &reply, 0), NB_ERROR_FAILED); // no wait for a request never sent
    EXPECT_EQ(channel.SendControlPacket(UsbControlCommand::Start), NB_ERROR_FAILED);
    EXPECT_EQ(channel.PendingCount(), 0u);

    pipe.shortBy = 0;
    EXPECT_EQ(channel.SendControlPacket(UsbControlCommand::Stop), NB_OK);
    // The same 18 bytes that surround a request, plus one byte for the command at offset 16.
    EXPECT_EQ(pipe.Last().size(), 19u);
    EXPECT_EQ(pipe.Last()[16], 2);
}
} // namespace
} // namespace VDNB2
