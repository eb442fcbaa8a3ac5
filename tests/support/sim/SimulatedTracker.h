#pragma once
// A tracker's firmware, simulated: it answers every host message as a real tracker does, streams tracking
// records and images while started, runs the calibration procedure, and keeps what it was sent so that a test
// can read what arrived. Tests choose the gaze, the images, refusals and the calibration's outcome.
//
// All bytes are built and read here with the simulator's own code (SimBytes.h), never with the library's codec,
// so that a wrong offset in one cannot cancel out in the other.
#include "SimTrackerMessages.h"
#include "SimTrackerPeer.h"
#include "SimUsbBus.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace VDNB2::sim
{
/// The tracker's own status words (0 is success; the host passes the others on).
namespace SimStatus
{
inline constexpr uint32_t Ok = 0;
inline constexpr uint32_t UnknownMessage = 0x21;
inline constexpr uint32_t NotCalibrating = 0x22;
inline constexpr uint32_t UnknownTarget = 0x23;
inline constexpr uint32_t NoCalibrationData = 0x24;
inline constexpr uint32_t UnknownSetting = 0x25;
inline constexpr uint32_t BadRequest = 0x26;
} // namespace SimStatus

/// Status of one calibration target as the tracker reports it.
namespace SimTargetStatus
{
inline constexpr uint32_t NotCollected = 0;
inline constexpr uint32_t Collecting = 1;
inline constexpr uint32_t Collected = 2;
inline constexpr uint32_t Failed = 3;
} // namespace SimTargetStatus

/// The serial number of a tracker whose identity names none, the bus's default one.
inline constexpr const char* kSimDefaultSerialNumber = "SIM00001";

/// What the tracker tells about itself.
struct SimTrackerIdentity
{
    /// As the tracker reports it (the host upper-cases it). Left empty, PlugSimulatedTracker takes the serial
    /// number of the device path (WinUSB) or the camera id in decimal (kernel driver); a tracker made without it
    /// reports kSimDefaultSerialNumber.
    std::string serialNumber;
    std::string name = "Simulated Tracker";
    std::string model = "Simulated Sensor";
    uint32_t sensorWidth = 3872, sensorHeight = 2192;
    std::array<uint16_t, 4> firmware{2, 7, 1, 40}; ///< a.b.c.d, most significant first
    uint32_t cameraState = 1;                      ///< the camera-state item of the information items
};

/// How the stream is started: by the start message (WinUSB, where the start control packet only opens the
/// connection), or also by the transport's start request (the kernel driver's).
enum class SimStreamStart
{
    ByMessage,
    ByStreamRequest,
};

/// The stream while started: tracking records and images at their own rates. A rate of 0 sends none.
struct SimStreamSettings
{
    double recordsPerSecond = 100.0;
    double imagesPerSecond = 30.0;
    /// Send automatically while started; false leaves every record and image to the Emit calls.
    bool automatic = true;
};

/// One calibration target and what collecting it gives.
struct SimCalibrationTarget
{
    int32_t id = 0;
    double x = 0.0, y = 0.0;
    uint32_t statusWhenCollected = SimTargetStatus::Collected;
    std::array<double, 3> scores{0.9, 0.8, 0.7};
};

/// The last calibration that the tracker accepted (message 0x1000b), as it arrived.
struct SimCalibrationUpload
{
    std::array<double, 4> bias{}; ///< left x, left y, right x, right y
    uint64_t paddedSize = 0;      ///< the size field: the byte count rounded up to a multiple of 8
    std::vector<uint8_t> bytes;   ///< the padded bytes that followed it
};

/// An indicator as last set.
struct SimIndicator
{
    int32_t mode = 0;
    uint32_t colour = 0;
    bool operator==(const SimIndicator&) const = default;
};

/// The last static image the host asked to show.
struct SimStaticImage
{
    int64_t width = 0, height = 0;
    double first = 0.0, second = 0.0;
    uint32_t value = 0;
    std::vector<uint8_t> pixels;
};

/// How the tracker answers every later message of one id, in place of its normal answer.
struct SimReplyRule
{
    /// A refusal with this status word: the message has no effect, and the answer is the shortest full-size one
    /// with the status word and zeros (for 5 and 14, whose first field tells success by not being 0, a zero).
    std::optional<uint32_t> status;
    /// No answer at all, and no effect: the tracker acts as if the message had been lost.
    bool noReply = false;
    /// These bytes as the whole answer, header and all, exactly as given; the message has no effect.
    std::optional<std::vector<uint8_t>> raw;
    /// This payload instead of the normal one (with an honest header); the message has its usual effect.
    std::optional<std::vector<uint8_t>> payload;
    /// The payload cut to this many bytes (the header tells the cut size); the message has its usual effect.
    std::optional<size_t> keepPayloadBytes;
};

/// The rule under which a message goes unanswered.
inline SimReplyRule NoReply()
{
    SimReplyRule rule;
    rule.noReply = true;
    return rule;
}

class SimulatedTracker final : public SimTrackerPeer
{
public:
    explicit SimulatedTracker(SimTrackerIdentity identity = {}, SimStreamStart start = SimStreamStart::ByMessage);
    ~SimulatedTracker() override;
    SimulatedTracker(const SimulatedTracker&) = delete;
    SimulatedTracker& operator=(const SimulatedTracker&) = delete;

    // ---- The bus's side (SimTrackerPeer) ----
    void OnAttach(SimTrackerSink& sink) override;
    void OnDetach() override;
    void OnMessage(std::span<const uint8_t> message, bool wantsReply, SimTrackerSink& sink) override;
    void OnStreamStart() override;
    void OnStreamStop() override;
    void OnDriverNotice(SimDriverNotice notice) override;

    /// The answer to one host message, or nothing when the tracker gives none (the core of OnMessage).
    std::optional<std::vector<uint8_t>> Answer(std::span<const uint8_t> message);

    // ---- What the tracker is ----
    const SimTrackerIdentity& Identity() const { return m_identity; }
    /// The tracker's parameters at power-on (what 0x10004 reports before anything was applied); also sets them now.
    void SetDefaultParameters(std::map<std::string, std::string> parameters);
    /// Setting names the tracker knows beyond its parameters' keys (message 0x10006).
    void SetKnownSettings(std::set<std::string> names);
    void SetEyeRadii(double left, double right);
    /// How the link test (messages 3 and 4) is answered: the whole message echoed (true, the default), or only
    /// the pattern with its zero byte, without a header, as some trackers do (false).
    void SetLinkTestEcho(bool echo);

    // ---- Refusals and other reply faults ----
    /// Every later answer to `messageId` follows `rule`, until cleared.
    void SetReplyRule(uint64_t messageId, SimReplyRule rule);
    /// Every later message of `messageId` is refused with `status` (SimReplyRule::status).
    void Refuse(uint64_t messageId, uint32_t status);
    void ClearReplyRule(uint64_t messageId);
    void ClearReplyRules();

    // ---- Stream ----
    void SetStream(const SimStreamSettings& settings);
    /// The record the stream sends; frame number and time stamp are the stream's own.
    void SetTrackingSample(const SimTrackingSample& sample);
    /// The geometry, size and details of the images the stream sends; the image number is the stream's own.
    void SetImageSample(const SimImageSample& sample);
    /// The pixels of those images (width x height bytes); empty: a gradient.
    void SetImagePixels(std::vector<uint8_t> pixels);
    bool IsStreaming() const;
    /// Waits until the stream has been started (or stopped); false after `timeout`.
    bool WaitForStreaming(bool streaming, std::chrono::milliseconds timeout) const;
    uint64_t RecordsSent() const;
    uint64_t ImagesSent() const;

    // ---- Sending on request (through the sink while attached; false when detached) ----
    bool EmitTrackingRecord(size_t payloadSize = kSimTrackingPayloadLong);
    bool EmitTrackingRecord(const SimTrackingSample& sample, size_t payloadSize = kSimTrackingPayloadLong);
    bool EmitImage();
    bool EmitMetrics(const SimMetricsSample& sample);
    bool EmitSharpness(uint64_t value, std::span<const SimSharpnessRecord> records);
    bool EmitLogLine(std::string_view text);
    bool EmitValues(double first, double second, double third);
    bool EmitDormexReport(uint32_t code);
    bool EmitCalibrationDone(int32_t target);
    bool EmitData(std::span<const uint8_t> message);
    bool EmitImageChannel(std::span<const uint8_t> message);

    // ---- Calibration ----
    // A calibration runs from initialise to finalise or cancel; collecting a target, and finalising, are
    // refused outside one, and finalising also while no target has been collected.
    /// The targets (at first five: the corners and the middle of the screen).
    void SetCalibrationTargets(std::vector<SimCalibrationTarget> targets);
    /// The bytes that a successful finalise delivers (at first 100 bytes made from the collected targets).
    void SetCalibrationResult(std::vector<uint8_t> bytes);
    /// How long after the answer to 0x1000f the calibrate-done report follows (at first at once); nothing sends
    /// none, and the target stays in collection.
    void SetCalibrationDoneDelay(std::optional<std::chrono::milliseconds> delay);
    /// The focused target that 0x10027 reports (at first 0).
    void SetFocusedTarget(int32_t target);
    bool IsCalibrating() const;

    // ---- What arrived ----
    uint64_t MessageCount(uint64_t messageId) const;
    /// Waits until at least `count` messages of the id have been answered (or refused); false after `timeout`.
    bool WaitForMessageCount(uint64_t messageId, uint64_t count, std::chrono::milliseconds timeout) const;
    /// The last host message of the id, whole, as it arrived; empty when none came.
    std::vector<uint8_t> LastMessage(uint64_t messageId) const;
    /// The pairs of the last 0x10005 message.
    std::map<std::string, std::string> LastAppliedParameters() const;
    /// The tracker's parameters now: its defaults with every accepted pair merged in.
    std::map<std::string, std::string> Parameters() const;
    std::optional<SimCalibrationUpload> LastCalibrationUpload() const;
    std::optional<SimIndicator> Indicator(int32_t indicator) const;
    std::vector<uint32_t> FunctionIds() const;
    std::vector<uint8_t> HostAddressBytes() const;
    std::optional<SimStaticImage> StaticImage() const;
    /// Register `address` of space 0 or 1; nothing when never set.
    std::optional<uint32_t> Register(int space, uint32_t address) const;
    void SetRegister(int space, uint32_t address, uint32_t value);
    /// The value of the last clock synchronisation message (the host's clock plus its offset, in ms).
    std::optional<double> LastClockSyncValue() const;
    /// Mode and second value of the last metrics-mode message since power-on (0, 0 before one).
    std::pair<int64_t, int64_t> MetricsMode() const;
    /// Mode and the four values of each rectangle of the last sharpness-mode message since power-on.
    std::pair<int64_t, std::vector<std::array<int64_t, 4>>> SharpnessMode() const;
    /// The value and the list of the last focused-target request.
    std::pair<int64_t, std::vector<int64_t>> LastFocusRequest() const;
    int64_t LastInitialiseValue() const;
    double LastEyeRadiusArgument() const;
    /// Kernel-driver notices received, in order.
    std::vector<SimDriverNotice> DriverNotices() const;

private:
    struct Pending; // a message the worker sends later

    using Bytes = std::vector<uint8_t>;
    Bytes BuildAnswerPayload(uint64_t id, std::span<const uint8_t> payload, std::vector<Pending>& later);
    Bytes AnswerParameters(uint64_t id, std::span<const uint8_t> payload);
    Bytes AnswerCalibration(uint64_t id, std::span<const uint8_t> payload, std::vector<Pending>& later);
    void PowerOn();
    void StartStream();
    void StopStream();
    void Schedule(std::vector<Pending> later);
    bool Send(bool image, std::span<const uint8_t> message);
    void StreamLoop(bool images);
    SimTrackingSample NextRecordSample();
    static double NowMs();

    const SimTrackerIdentity m_identity;
    const SimStreamStart m_startMode;

    mutable std::mutex m_mutex;             ///< guards everything below except the sink
    mutable std::condition_variable m_cond; ///< counts, streaming state and the worker's queue changed
    std::map<std::string, std::string> m_defaultParameters;
    std::map<std::string, std::string> m_parameters;
    std::map<std::string, std::string> m_lastApplied;
    std::set<std::string> m_knownSettings;
    double m_leftRadius = 11.5, m_rightRadius = 11.75;
    bool m_linkTestEcho = true;
    std::map<uint64_t, SimReplyRule> m_rules;
    std::map<uint64_t, uint64_t> m_counts;
    std::map<uint64_t, Bytes> m_lastMessages;
    std::optional<SimCalibrationUpload> m_calibrationUpload;
    std::map<int32_t, SimIndicator> m_indicators;
    std::vector<uint32_t> m_functionIds;
    Bytes m_hostAddresses;
    std::optional<SimStaticImage> m_staticImage;
    std::map<std::pair<int, uint32_t>, uint32_t> m_registers;
    std::optional<double> m_clockSync;
    std::pair<int64_t, int64_t> m_metricsMode{0, 0};
    std::pair<int64_t, std::vector<std::array<int64_t, 4>>> m_sharpnessMode;
    std::pair<int64_t, std::vector<int64_t>> m_focusRequest;
    int64_t m_initialiseValue = 0;
    double m_eyeRadiusArgument = 0.0;
    std::vector<SimDriverNotice> m_driverNotices;

    std::vector<SimCalibrationTarget> m_targets;
    std::map<int32_t, uint32_t> m_targetStatus;
    Bytes m_calibrationResult;
    std::optional<std::chrono::milliseconds> m_doneDelay{std::chrono::milliseconds(0)};
    int32_t m_focusedTarget = 0;
    bool m_calibrating = false;

    SimStreamSettings m_stream;
    SimTrackingSample m_recordSample;
    SimImageSample m_imageSample;
    Bytes m_imagePixels;
    bool m_imageStale = true;
    bool m_streaming = false;
    uint32_t m_frameNumber = 0;
    uint32_t m_imageNumber = 0;
    uint64_t m_recordsSent = 0;
    uint64_t m_imagesSent = 0;

    std::vector<Pending> m_pending; ///< sorted by due time; sent by the data worker
    bool m_stopWorker = false;
    std::thread m_dataWorker;  ///< sends the tracking records and the delayed reports
    std::thread m_imageWorker; ///< sends the images, so that a large one does not hold records back

    /// Held shared while a message goes through the sink, alone while the sink changes; taken before m_mutex.
    std::shared_mutex m_sinkMutex;
    SimTrackerSink* m_sink = nullptr; ///< guarded by m_sinkMutex; set while attached
    std::mutex m_imageMutex;          ///< taken after m_sinkMutex, before m_mutex
    Bytes m_image;                    ///< guarded by m_imageMutex: the image message, rebuilt when stale
};

/// Stands a SimulatedTracker on the bus for the transport, starting its stream as that transport does.
struct PluggedSimTracker
{
    std::shared_ptr<SimulatedTracker> tracker;
    std::shared_ptr<SimTracker> onBus;
};
PluggedSimTracker PlugSimulatedTracker(SimUsbBus& bus, SimTrackerOptions options, SimTrackerIdentity identity = {});
} // namespace VDNB2::sim
