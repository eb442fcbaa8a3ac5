#pragma once
// The camera of a USB tracker. The tracker does its own eye tracking; this camera finds it on either transport,
// opens it, starts and stops its stream, exchanges messages with it, and keeps what it sends until the processing
// thread takes it.
#include "calibration/CalibrationRecord.h"
#include "camera/Camera.h"
#include "camera/usb/DormexReports.h"
#include "camera/usb/IncomingRings.h"
#include "camera/usb/TrackingRecordQueue.h"
#include "camera/usb/UsbDevice.h"
#include "camera/usb/UsbMessageBufferPool.h"
#include "camera/usb/UsbMessageId.h"
#include "camera/usb/UsbMessageParams.h"
#include "nimbra2.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VDNB2
{
class VDCamera_Smart;

/// The wake window's call with a wake-feature code (implemented with the incoming-data code).
bool DormexCallback(VDCamera_Smart* camera, uint32_t code);

class VDCamera_Smart : public VDCamera
{
public:
    static constexpr const char* m_s_modelName = "Aptina AR0330";
    /// Every wait for the device mutex.
    static constexpr uint32_t m_s_deviceLockMs = 1000;
    /// Every wait for the transfer mutex, and for a free message buffer.
    static constexpr uint32_t m_s_transferLockMs = 5000;
    /// The reply time-out of every message this camera sends itself, and of the message wrappers.
    static constexpr uint32_t m_s_replyTimeoutMs = 5000;
    /// The reply time-out of the state query's link test.
    static constexpr uint32_t m_s_stateQueryTimeoutMs = 2500;
    static constexpr std::size_t m_s_maxFunctionIds = 1024;
    /// The optional list of function ids sent to a tracker when it starts, one decimal number a line.
    static constexpr const char* m_s_functionIdFile = "C:\\TEMP\\NB2_CE_Function.ini";

    /// Makes a closed camera with this kind's defaults. With a serial number that the tracker registry knows,
    /// records itself as the tracker's camera and opens it (blocking up to the link test's 10 s); with an
    /// unknown one, says so on standard output and stays closed. Either text may be null.
    VDCamera_Smart(const char* name, const char* serialNumber);
    /// Closes the connection; its threads have ended when this returns.
    ~VDCamera_Smart() override;

    // The camera interface.
    bool Reserved0() override { return true; }
    /// WinUSB: synchronises the tracker's clock (up to 300 exchanges), starts its stream and sends the function-id
    /// list; kernel driver: the driver's start request. A failed start request, or a synchronisation that was
    /// abandoned (AbandonStart), closes the connection. True when the camera streams (state Streaming).
    bool Start() override;
    /// Gives up a start under way on another thread: its clock synchronisation ends at once, the exchange that
    /// waits for its reply included, and Start fails; so does every later synchronisation until AllowStart. For a
    /// device that stops, or whose start has stopped waiting. Never waits for the device mutex, which the exchange
    /// under way holds, and changes nothing for a camera that is not synchronising.
    void AbandonStart();
    /// Lets the next start synchronise in full again.
    void AllowStart();
    /// Asks the tracker to stop streaming (its answer is not looked at); the camera is Closed afterwards and keeps
    /// its connection until the next Open. Always true.
    bool Stop() override;
    bool GrabFrame(CVdMetaImage& frame) override;
    const std::string& GetSerialNumber() const override { return m_serialNumber; }
    /// Opens the tracker that bears this camera's serial number, at whatever index it stands now among the present
    /// trackers; while it is away, opens nothing (the camera is Closed) and gives false, even when another tracker
    /// stands at its old index. A serial number that enumeration never found opens nothing either. True when the
    /// tracker is open and passed the link test.
    bool Open() override;
    /// Fills at most `*count` descriptors, one for each tracker that answers, and sets `*count` to the number
    /// filled; records every such tracker in the registry. Trackers that a registered camera serves are asked
    /// through that camera and left as they were; others are opened for the query and closed again.
    /// False when none was filled or `count` is null.
    bool Enumerate(DeviceDescriptor* descriptors, uint32_t* count) override;
    double Reserved7() override { return m_reservedValue; }
    const std::string& GetName() const override { return m_name; }
    bool Reserved11() override { return true; }
    /// A new camera of this kind with this camera's name; it opens the tracker when the registry knows it.
    std::unique_ptr<VDCamera> CreateInstance(const char* serialNumber) override;
    /// Runs the link test on the current connection (up to 2.5 s) and gives the state: unchanged when the
    /// tracker answers or when another exchange kept the device busy; Lost when the test fails and no tracker
    /// of either kind is present any more; Closed when it fails otherwise.
    CameraState GetState() override;
    bool IsUsbCamera() const override { return true; }
    /// An open connection runs its transport's threads from the opening on, streaming or not; true also when
    /// the device mutex cannot be taken to tell.
    bool HasConnectionThreads() const override;

    /// (Re)creates the connection and opens tracker number `index` of both transports (kernel-driver cameras
    /// first); a camera made for an enumerated serial number opens its own tracker where the bus shows it now
    /// instead (PlaceToOpen). Over WinUSB it then runs the link test (messages 4 and 3, up to 5 s each). True when
    /// the tracker is open and answered; otherwise the camera is Closed without a connection.
    bool InitUsbDevice(int32_t index);

    // Messages. Each is refused (false, or 10) while the camera is Closed or Lost.

    /// Builds the message `id` from `params`, exchanges it and decodes the reply into `params`. Blocks for a
    /// free message buffer (up to 5 s), the device (1 s), the transfer mutex (5 s) and the reply (`timeoutMs`).
    /// True when the reply came and was decoded; for messages that carry a status, true may still leave the
    /// tracker's own non-zero status in `params.status` (see the codec). A failed exchange sets the status to 10;
    /// a status-checked reply with a non-zero status gives false and leaves that status. A request that cannot be
    /// built in one message buffer (8 MiB with its header) is not sent: false, status 10. Only the bytes of the
    /// reply that arrived are decoded. Failed exchanges, refusals and failed link tests are logged.
    bool SendUsbMessage(UsbMessageId id, UsbMessageParams& params, uint32_t timeoutMs);

    /// Sends `request` as it stands (over WinUSB its first 8 bytes are overwritten with the request id) and, when
    /// both `replyBuffer` and `replySize` are given, waits up to `timeoutMs` for the reply: `*replySize` is the
    /// buffer's capacity in and the reply's length out. Holds the device and transfer mutexes for the whole
    /// exchange, so one exchange of a camera runs at a time.
    /// @retval NB_OK                   sent, and the reply came when one was awaited
    /// @retval NB_ERROR_UNKNOWN_DEVICE not open (no connection, Closed or Lost), a mutex not had in time, or the
    ///                                 driver request could not be made
    /// @retval 2                       the connection has no transport yet
    /// @retval NB_ERROR_FAILED         the transport failed
    /// @retval NB_ERROR_NOT_STREAMING  no reply in time, or the driver reports the device not ready
    NBErrorCode TransferRaw(std::span<uint8_t> request, uint8_t* replyBuffer, uint32_t* replySize, uint32_t timeoutMs);

    /// Asks the tracker for the targets of the running calibration (message 0x1000e, 5 s). `targets` is emptied
    /// and receives the reply's targets. Gives 10 when the exchange failed, else the tracker's status (a reply
    /// too short for its own header also gives 10).
    uint32_t GetCalibrationTargets(std::vector<UsbCalibrationTarget>& targets);
    /// Sends a calibration with its biases (message 0x1000b, 5 s); once accepted it is the one sent again when
    /// the tracker reconnects. 0 when accepted; 10 otherwise, also for a calibration without bytes.
    uint32_t SendCalibration(const CalibrationRecord& record);
    /// Sends parameters (message 0x10005, 5 s); once accepted they are merged into the applied parameters.
    /// 0 when accepted, else 10.
    uint32_t ApplyParameterMap(const UsbParameterMap& map);
    /// Asks whether the tracker knows the setting `name` (message 0x10006, 5 s). 0 when it does, else 10.
    uint32_t IsSettingSupported(const std::string& name);

    /// The parameters the tracker has accepted so far, key to value.
    UsbParameterMap AppliedParameters() const;
    /// A copy of the last calibration message the tracker accepted, whole; empty when none was.
    std::vector<uint8_t> LastAcceptedCalibrationMessage() const;

    /// The state as it stands, without asking the tracker.
    CameraState CurrentState() const;
    /// What the bus names the tracker of the connection, upper-cased (UsbDevice::BusSerialNumber); empty without
    /// one, or when the device mutex is not had in time.
    std::string ConnectedBusSerialNumber() const;
    int32_t DeviceIndex() const { return m_deviceIndex; }
    /// Trackers of both kinds counted when the camera last started.
    uint32_t DeviceCountAtStart() const { return m_deviceCountAtStart; }
    UsbTransportKind TransportKind() const;
    /// The function ids read at the last start.
    std::span<const uint32_t> FunctionIds() const { return {m_functionIds.data(), m_functionIdCount}; }

private:
    /// Result of an exchange as the state query needs it: the public code, and whether it failed only because
    /// the device or transfer mutex was busy.
    struct Exchange
    {
        NBErrorCode code = NB_OK;
        bool busy = false;
    };
    Exchange TransferLocked(std::span<uint8_t> request, uint8_t* replyBuffer, uint32_t* replySize, uint32_t timeoutMs);
    /// Under the device mutex: stops the connection's threads and frees it.
    void DestroyUsbDeviceLocked();
    /// DestroyUsbDeviceLocked under the device mutex; false when it was not had in time.
    bool DestroyUsbDevice();
    /// Frees the connection and marks the camera Closed.
    void CloseConnection();
    /// The number of the tracker to open when asked for number `index`: for a camera made for an enumerated
    /// serial number, the place where the bus shows its tracker now, and none while its tracker is away, whatever
    /// stands at `index`; otherwise `index` itself.
    std::optional<int32_t> PlaceToOpen(int32_t index) const;
    /// False when the synchronisation was abandoned; otherwise true, whether the tracker answered or not.
    bool SynchroniseClock();
    bool StartAbandoned() const;
    bool StartKernelStream();
    /// Reads the function-id file; false when there is none.
    bool ReadFunctionIds();
    /// The kernel driver's own request that goes before some calibration messages.
    void SendDriverPrelude(UsbMessageId id);
    /// The effects of an accepted reply on the camera: applied parameters, calibration message, rings.
    void ApplyReplyEffects(UsbMessageId id, const UsbMessageParams& params, std::span<const uint8_t> sentCalibration);
    /// Switches a metrics or sharpness ring on or off and empties it.
    template <typename Ring> void SwitchRing(Ring& ring, bool enabled);
    /// Asks one tracker for its descriptor through `camera`, opening it first when it is closed or lost; false
    /// when it could not be opened.
    bool DescribeTracker(VDCamera_Smart& camera, uint32_t index, DeviceDescriptor& descriptor);
    void SetDefaults();

    std::unique_ptr<UsbDevice> m_device;   ///< guarded by m_deviceMutex; none while not open
    mutable platform::Mutex m_deviceMutex; ///< guards m_device and m_state
    /// Guards m_startAbandoned and m_syncConnection. Taken under the device mutex, and alone by AbandonStart;
    /// only the request mutex is taken inside it.
    mutable std::mutex m_abandonMutex;
    bool m_startAbandoned = false; ///< guarded by m_abandonMutex
    /// The connection of m_device whose clock a start synchronises now, or none; guarded by m_abandonMutex, and
    /// cleared before m_device goes.
    WinUsbConnection* m_syncConnection = nullptr;
    std::atomic<int32_t> m_deviceIndex{-1}; ///< set by the openings, which enumeration makes too
    uint32_t m_kernelCameraCount = 0;
    uint32_t m_winUsbDeviceCount = 0;

    // ---- Incoming data, implemented with the incoming-data code ----
public:
    /// The data callback of both transports (a `UsbMessageCallback`): `message` is a whole message, header and
    /// payload, `camera` the VDCamera_Smart. Runs on a transport thread; never takes the device mutex. Any bytes
    /// are safe: what does not hold together is dropped. Copies what it keeps; `owner` is not used.
    static void CallBackData(std::span<const uint8_t> message, void* camera, UsbBytes* owner = nullptr);
    /// The image callback of both transports, as CallBackData, except that a camera image is kept without a copy
    /// when the transport gives its `owner`: the ring's slot takes the bytes and leaves its old ones in `owner`.
    static void CallBackImage(std::span<const uint8_t> message, void* camera, UsbBytes* owner = nullptr);
    /// The newest sharpness slot: see ReadNewestSharpness.
    NBErrorCode GetAdvancedSharpnessData(uint32_t timeoutMs, uint64_t* value, SharpnessRecord* records,
                                         uint32_t* count);
    /// The newest metrics: see ReadNewestMetrics; a missing `out` gives NB_ERROR_INVALID_ARGUMENT.
    NBErrorCode GetImageProcessingMetrics(uint32_t timeoutMs, MetricsRecord* out);
    /// The wake window's handle, given once when the window exists. Reports that came before are handled,
    /// oldest first, with the next data message.
    void RegisterDormexWindow(void* window) { m_dormexWindow.store(window); }
    MetricsRing& Metrics() { return m_metricsRing; }
    SharpnessRing& Sharpness() { return m_sharpnessRing; }
    const platform::Event& CalibrationPointEvent() const { return m_calibrationPointEvent; }

    /// How long the grab waits for a tracking record.
    static constexpr uint32_t m_s_recordWaitMs = 1000;
    /// How long the grab waits for the tracker values.
    static constexpr uint32_t m_s_valuesWaitMs = 100;
    /// Every wait for the resume mutex.
    static constexpr uint32_t m_s_resumeLockMs = 1000;

private:
    friend bool DormexCallback(VDCamera_Smart* camera, uint32_t code);

    void OnDataMessage(std::span<const uint8_t> message);
    void OnImageMessage(std::span<const uint8_t> message, UsbBytes* owner);
    void OnDormexReportMessage(uint64_t messageId, std::span<const uint8_t> payload);
    /// Logs a wake-feature report and follows it with the awake flag.
    void HandleDormexReport(uint32_t code);
    /// Stops, reopens and restarts the tracker, sends it its parameters and calibration again and clears the
    /// resume flag. Always false: no frame comes of it.
    bool Reconnect();
    void ResendAppliedState();
    bool ResumeRequested() const;

    TrackingRecordQueue m_trackingRecords;
    ImageRing m_imageRing;
    MetricsRing m_metricsRing;
    SharpnessRing m_sharpnessRing;
    std::atomic<void*> m_dormexWindow{nullptr}; ///< none until the wake window registers itself
    std::atomic<uint8_t> m_awake{1};            ///< 0 while the tracker reports that it sleeps
    platform::Mutex m_resumeMutex;              ///< serialises the writers of m_resume
    /// Makes the next grab reconnect; written under m_resumeMutex, read by every grab without it.
    std::atomic<uint8_t> m_resume = 0;
    DormexReportQueue m_dormexReports; ///< used only by the data callback's thread
    // ---- end of incoming data ----

    mutable std::mutex m_appliedMutex;             ///< guards m_appliedParameters and m_lastCalibrationMessage
    UsbParameterMap m_appliedParameters;           ///< guarded by m_appliedMutex
    std::vector<uint8_t> m_lastCalibrationMessage; ///< guarded by m_appliedMutex; empty when none
    UsbMessageBufferPool m_bufferPool;

    platform::Event m_calibrationPointEvent{platform::EventReset::Auto, false}; ///< set by a calibration step's end
    platform::Mutex m_transferMutex;                                            ///< held for the whole of an exchange
    std::array<uint32_t, m_s_maxFunctionIds> m_functionIds{};
    std::size_t m_functionIdCount = 0;
    uint32_t m_deviceCountAtStart = 0;
};
} // namespace VDNB2
