#include "camera/usb/VDCamera_Smart.h"
#include "camera/usb/UsbDiscovery.h"
#include "camera/usb/UsbMessageCodec.h"
#include "camera/usb/UsbTrackerRegistry.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "platform/Files.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VDNB2
{
namespace
{
constexpr double kPixelPitchCm = 0.00022;
constexpr uint32_t kSensorWidth = 3872;
constexpr uint32_t kSensorHeight = 2192;

/// Clock synchronisation: round trips measured, and attempts allowed for them and for the final exchange.
constexpr std::size_t kClockSamples = 100;
constexpr int kClockSampleAttempts = 200;
constexpr int kClockFinalAttempts = 100;

bool AcceptsMessages(CameraState state)
{
    return state == CameraState::Open || state == CameraState::Streaming;
}

uint32_t TrackerCount()
{
    return CountKernelDriverCameras() + CountWinUsbDevices();
}

/// The serial-number form under which trackers are registered.
std::string UpperCased(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

/// The serial number of the tracker at `index`, as the driver's camera list or the device path gives it; empty
/// when neither gives one. `kernelIds` is the driver's list and `kernelCameras` the count of its cameras.
std::string PresentSerialNumber(uint32_t index, const std::vector<uint32_t>& kernelIds, uint32_t kernelCameras)
{
    if (index < kernelCameras)
        return index < kernelIds.size() ? std::to_string(kernelIds[index]) : std::string();
    return GetDeviceSerialNumber(index - kernelCameras).value_or(std::string());
}

/// Where the tracker that the bus names `busSerialNumber` (upper-cased) stands among the present trackers; none
/// when it is away. A lost camera asks this at every reconnection, so it reads the device paths quietly.
std::optional<int32_t> PresentDeviceIndex(const std::string& busSerialNumber)
{
    // Numbered as the connection numbers them when it opens: the driver's cameras first.
    const uint32_t kernelCameras = CountKernelDriverCameras();
    const std::vector<uint32_t> kernelIds =
        kernelCameras > 0 ? ReadKernelDriverCameraIds().value_or(std::vector<uint32_t>{}) : std::vector<uint32_t>{};
    const uint32_t total = kernelCameras + CountWinUsbDevices();
    for (uint32_t index = 0; index < total; ++index)
    {
        std::string serial;
        if (index < kernelCameras)
            serial = index < kernelIds.size() ? std::to_string(kernelIds[index]) : std::string();
        else if (const auto path = GetWinUsbDevicePath(index - kernelCameras))
            serial = SerialNumberFromDevicePath(*path);
        if (!serial.empty() && UpperCased(serial) == busSerialNumber)
            return static_cast<int32_t>(index);
    }
    return std::nullopt;
}

/// The leading decimal number of a line after blanks; 0 when it has none, the largest value when it overflows.
uint32_t LeadingNumber(const std::string& line)
{
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    uint64_t value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(line[at] - '0'), UINT32_MAX);
    return static_cast<uint32_t>(value);
}

/// Appends " a.b.c.d" to a descriptor text, within its field.
void AppendFirmwareVersion(char (&field)[kDescriptorTextSize], const std::array<uint16_t, 4>& version)
{
    const std::size_t used = std::strlen(field);
    std::snprintf(field + used, kDescriptorTextSize - used, " %u.%u.%u.%u", unsigned{version[0]}, unsigned{version[1]},
                  unsigned{version[2]}, unsigned{version[3]});
}
} // namespace

VDCamera_Smart::VDCamera_Smart(const char* name, const char* serialNumber) : VDCamera(name, m_s_modelName, serialNumber)
{
    SetDefaults();
    if (!m_serialNumber.empty())
    {
        if (const auto index = TrackerRegistry().Attach(m_serialNumber, this))
            m_deviceIndex = static_cast<int32_t>(*index);
        else
            std::printf("Error finding the Duruv Avaruzo! %s has not been detected by the controller.\n",
                        m_serialNumber.c_str());
    }
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (device)
        InitUsbDevice(m_deviceIndex);
}

VDCamera_Smart::~VDCamera_Smart()
{
    {
        // Whoever holds the device mutex ends its exchange within its time-out; the connection's threads must
        // end before the camera they call back goes.
        MutexGuard device(m_deviceMutex, platform::kInfinite);
        DestroyUsbDeviceLocked();
    }
    if (!m_serialNumber.empty())
        TrackerRegistry().Detach(m_serialNumber, this);
}

void VDCamera_Smart::SetDefaults()
{
    m_pixelPitchX = kPixelPitchCm;
    m_pixelPitchY = kPixelPitchCm;
    m_sensorWidth = kSensorWidth;
    m_sensorHeight = kSensorHeight;
    m_gain = 0;
    m_state = CameraState::Closed;

    CameraSettings& c = m_cachedSettings;
    c.m_applyFlag = true;
    c.m_DeviceBandwidthPercentFull = 100;
    c.m_DeviceBandwidthPercentTracking = 100;
    c.m_DeviceRoiSizePercentX = 100;
    c.m_DeviceRoiSizePercentY = 100;
    c.m_DeviceGainMode = 0;
    c.m_DeviceGainValue = 30;
    c.m_DeviceBinning = 1;
    c.m_DeviceExposure = 8.0;
    c.m_DeviceFlipX = false;
    c.m_DeviceFlipY = false;
    c.m_CameraShutterTime = 6.0;
    c.m_CameraPulseWidth = 6.0;
    c.m_DeviceDistance = 60.0;
    c.m_CameraFovLensLength = 2.808;
    c.m_DeviceLensFocalLength = 1.2;
    c.m_DeviceRoiMoveThresholdPercentX = 0.0;
    c.m_DeviceRoiMoveThresholdPercentY = 0.0;
    c.m_DeviceIRLightMode = 1;
    c.m_DeviceBandwidthMode = 0;
    c.m_MemoryDataValid = true;
}

// ---- Connection ----

void VDCamera_Smart::DestroyUsbDeviceLocked()
{
    {
        const std::lock_guard abandon(m_abandonMutex);
        m_syncConnection = nullptr;
    }
    // The device cancels the driver's operation first and ends its threads before it is freed.
    m_device.reset();
}

bool VDCamera_Smart::DestroyUsbDevice()
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device)
        return false;
    DestroyUsbDeviceLocked();
    return true;
}

UsbTransportKind VDCamera_Smart::TransportKind() const
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device || !m_device)
        return UsbTransportKind::None;
    return m_device->Kind();
}

bool VDCamera_Smart::HasConnectionThreads() const
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    return !device || (m_device && m_device->Kind() != UsbTransportKind::None);
}

bool VDCamera_Smart::InitUsbDevice(int32_t requested)
{
    if (requested < 0)
    {
        CloseConnection();
        return false;
    }
    int32_t index = requested;
    NBErrorCode code = NB_OK;
    {
        MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
        if (!device)
            return false;
        DestroyUsbDeviceLocked();
        // Trackers' places move as they come and go, and enumeration may not have looked since: another tracker
        // may stand at the place this camera last knew. Looked up once the old connection has ended, which may
        // take a while, and right before the opening.
        const std::optional<int32_t> place = PlaceToOpen(requested);
        if (!place)
        {
            m_state = CameraState::Closed;
            return false;
        }
        index = *place;
        if (!m_serialNumber.empty())
            m_deviceIndex = index;
        m_device = std::make_unique<UsbDevice>();
        m_state = CameraState::Open;
        m_device->SetCallbacks({&VDCamera_Smart::CallBackData, this}, {&VDCamera_Smart::CallBackImage, this});
        code = m_device->Open(static_cast<uint32_t>(index));
    }
    if (code != NB_OK)
    {
        LogWrite("**** Valdris USB device init - Failed. Error: %d, NumDevices: %d, CurrentIndex: %d", code,
                 static_cast<int>(TrackerCount()), index);
        CloseConnection();
        return false;
    }
    LogWrite("Valdris USB device init - Success.");
    if (TransportKind() != UsbTransportKind::WinUsb)
        return true;

    UsbMessageParams probe;
    UsbMessageParams test;
    if (SendUsbMessage(UsbMessageId::LinkTestProbe, probe, m_s_replyTimeoutMs) &&
        SendUsbMessage(UsbMessageId::LinkTest, test, m_s_replyTimeoutMs))
        return true;
    CloseConnection();
    return false;
}

void VDCamera_Smart::CloseConnection()
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device)
        return;
    DestroyUsbDeviceLocked();
    m_state = CameraState::Closed;
}

bool VDCamera_Smart::Open()
{
    if (!m_serialNumber.empty())
    {
        if (const auto index = TrackerRegistry().Attach(m_serialNumber, this))
            m_deviceIndex = static_cast<int32_t>(*index);
    }
    return InitUsbDevice(m_deviceIndex);
}

std::optional<int32_t> VDCamera_Smart::PlaceToOpen(int32_t index) const
{
    const auto entry = m_serialNumber.empty() ? std::nullopt : TrackerRegistry().Find(m_serialNumber);
    if (!entry)
        return index;
    return PresentDeviceIndex(entry->busSerialNumber);
}

CameraState VDCamera_Smart::CurrentState() const
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    return m_state;
}

std::string VDCamera_Smart::ConnectedBusSerialNumber() const
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    return device && m_device ? UpperCased(m_device->BusSerialNumber()) : std::string();
}

// ---- Streaming ----

void VDCamera_Smart::AbandonStart()
{
    const std::lock_guard abandon(m_abandonMutex);
    m_startAbandoned = true;
    // Refused for good, so that an attempt that has just looked at the flag cannot begin a wait of its own.
    if (m_syncConnection != nullptr)
        m_syncConnection->RefuseRequests();
}

void VDCamera_Smart::AllowStart()
{
    const std::lock_guard abandon(m_abandonMutex);
    m_startAbandoned = false;
}

bool VDCamera_Smart::StartAbandoned() const
{
    const std::lock_guard abandon(m_abandonMutex);
    return m_startAbandoned;
}

bool VDCamera_Smart::SynchroniseClock()
{
    {
        // A device that is busy with another exchange leaves the connection unnamed: the attempts still run, and
        // each of them still looks whether the start was given up.
        MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
        if (device && !m_device)
            return true;
        const std::lock_guard abandon(m_abandonMutex);
        if (m_startAbandoned)
            return false;
        if (device)
            m_syncConnection = &m_device->WinUsb();
    }
    // A tracker that never answers would hold the start for 300 time-outs; a stop ends the wait instead.
    struct EndSynchronisation
    {
        VDCamera_Smart& camera;
        ~EndSynchronisation()
        {
            const std::lock_guard abandon(camera.m_abandonMutex);
            camera.m_syncConnection = nullptr;
        }
    } end{*this};

    std::vector<double> roundTrips;
    roundTrips.reserve(kClockSamples);
    double offsetMs = 0.0;
    for (int attempt = 0; attempt < kClockSampleAttempts && roundTrips.size() < kClockSamples; ++attempt)
    {
        if (StartAbandoned())
            return false;
        UsbMessageParams params;
        params.clockOffsetMs = offsetMs;
        if (!SendUsbMessage(UsbMessageId::ClockSync, params, m_s_replyTimeoutMs))
            continue;
        roundTrips.push_back(params.roundTripMs);
        offsetMs = params.roundTripMs / 2.0;
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    offsetMs = roundTrips.empty() ? 0.0 : roundTrips[roundTrips.size() / 2] / 2.0;
    for (int attempt = 0; attempt < kClockFinalAttempts; ++attempt)
    {
        if (StartAbandoned())
            return false;
        UsbMessageParams params;
        params.clockOffsetMs = offsetMs;
        if (SendUsbMessage(UsbMessageId::ClockSync, params, m_s_replyTimeoutMs))
            break;
    }
    // A stop that came with the last exchange has refused the connection's requests already.
    return !StartAbandoned();
}

bool VDCamera_Smart::StartKernelStream()
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    return device && m_device && m_device->Kernel().StartStream();
}

bool VDCamera_Smart::Start()
{
    UsbTransportKind kind = UsbTransportKind::None;
    {
        // A device busy with another exchange says nothing against the connection: fail and keep it.
        MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
        if (!device)
            return false;
        if (m_device)
            kind = m_device->Kind();
    }
    bool started = false;
    if (kind == UsbTransportKind::WinUsb)
    {
        UsbMessageParams params;
        started = SynchroniseClock() && SendUsbMessage(UsbMessageId::StartStreaming, params, m_s_replyTimeoutMs);
    }
    else if (kind == UsbTransportKind::KernelDriver)
    {
        started = StartKernelStream();
    }
    if (!started)
    {
        DestroyUsbDevice();
        return false;
    }

    if (ReadFunctionIds())
    {
        UsbMessageParams params;
        params.functionIds = FunctionIds();
        if (!SendUsbMessage(UsbMessageId::FunctionIdList, params, m_s_replyTimeoutMs))
            return false;
    }
    const uint32_t trackers = TrackerCount();
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device)
        return false;
    m_state = CameraState::Streaming;
    m_deviceCountAtStart = trackers;
    return true;
}

bool VDCamera_Smart::ReadFunctionIds()
{
    m_functionIdCount = 0;
    std::FILE* file = platform::OpenStream(m_s_functionIdFile, "r");
    if (file == nullptr)
        return false;
    std::string line;
    const auto takeLine = [&]
    {
        if (m_functionIdCount < m_s_maxFunctionIds)
            m_functionIds[m_functionIdCount++] = LeadingNumber(line);
        line.clear();
    };
    bool pending = false;
    for (int c = std::fgetc(file); c != EOF && m_functionIdCount < m_s_maxFunctionIds; c = std::fgetc(file))
    {
        if (c == '\n')
        {
            takeLine();
            pending = false;
            continue;
        }
        pending = true;
        // Only the leading digits count: blanks before them and the rest of a long line need not be kept.
        if (line.empty() && (c == ' ' || c == '\t'))
            continue;
        if (line.size() < 64)
            line.push_back(static_cast<char>(c));
    }
    if (pending)
        takeLine();
    std::fclose(file);
    return true;
}

bool VDCamera_Smart::Stop()
{
    const UsbTransportKind kind = TransportKind();
    if (kind == UsbTransportKind::WinUsb)
    {
        UsbMessageParams params;
        SendUsbMessage(UsbMessageId::StopStreaming, params, m_s_replyTimeoutMs);
    }
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device)
        return true;
    if (kind == UsbTransportKind::KernelDriver && m_device)
        m_device->Kernel().StopStream();
    m_state = CameraState::Closed;
    return true;
}

CameraState VDCamera_Smart::GetState()
{
    std::array<uint8_t, kUsbLinkTestMessageSize> message{};
    const UsbMessageHeader header{0, static_cast<uint64_t>(UsbMessageId::LinkTestProbe),
                                  static_cast<int64_t>(kUsbLinkTestPattern.size() + 1)};
    WriteUsbMessageHeader(message, header);
    std::memcpy(message.data() + kUsbHeaderSize, kUsbLinkTestPattern.data(), kUsbLinkTestPattern.size());
    uint32_t replySize = static_cast<uint32_t>(message.size());
    const Exchange exchange = TransferLocked(message, message.data(), &replySize, m_s_stateQueryTimeoutMs);

    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device)
        return m_state;
    // A busy device says nothing about the tracker: another exchange is running on it.
    if (exchange.code != NB_OK && !exchange.busy)
        m_state = m_device && TrackerCount() == 0 ? CameraState::Lost : CameraState::Closed;
    return m_state;
}

std::unique_ptr<VDCamera> VDCamera_Smart::CreateInstance(const char* serialNumber)
{
    return std::make_unique<VDCamera_Smart>(m_name.c_str(), serialNumber);
}

// ---- Enumeration ----

bool VDCamera_Smart::Enumerate(DeviceDescriptor* descriptors, uint32_t* count)
{
    if (count == nullptr)
        return false;
    const uint32_t capacity = descriptors != nullptr ? *count : 0;
    *count = 0;
    m_kernelCameraCount = CountKernelDriverCameras();
    m_winUsbDeviceCount = CountWinUsbDevices();
    const uint32_t total = m_kernelCameraCount + m_winUsbDeviceCount;
    std::vector<uint32_t> kernelIds;
    if (m_kernelCameraCount > 0)
        kernelIds = ReadKernelDriverCameraIds().value_or(std::vector<uint32_t>{});

    uint32_t filled = 0;
    for (uint32_t index = 0; index < total && filled < capacity; ++index)
    {
        const std::string serial = PresentSerialNumber(index, kernelIds, m_kernelCameraCount);

        // Trackers are registered under the upper-cased serial number: look them up the same way, so that a
        // tracker whose path spells it otherwise still finds its camera. A camera that serves the tracker is used
        // even when the tracker reports another serial number: a second connection beside it would disturb it.
        VDCamera_Smart* const served = TrackerRegistry().CameraOnBus(UpperCased(serial));
        VDCamera_Smart& used = served != nullptr ? *served : *this;
        DeviceDescriptor& descriptor = descriptors[filled];
        descriptor = DeviceDescriptor{};
        CopyDescriptorText(descriptor.serialNumber, serial.c_str());
        if (!DescribeTracker(used, index, descriptor))
            continue;

        const std::string registered = descriptor.serialNumber;
        const bool ownCamera = &used != this;
        descriptor.cameraState = ownCamera ? static_cast<uint32_t>(used.CurrentState()) : 0;
        // The tracker described is the one that the used camera's connection reached. While trackers come and
        // go that may not be the one whose serial number was read for this place, or none was read.
        TrackerRegistry().Record(registered, index, used.ConnectedBusSerialNumber(), UpperCased(serial));
        ++filled;
        // A tracker opened here only for the query is closed again; a registered camera keeps its own.
        CloseConnection();
    }
    *count = filled;
    return filled != 0;
}

bool VDCamera_Smart::DescribeTracker(VDCamera_Smart& camera, uint32_t index, DeviceDescriptor& descriptor)
{
    const CameraState state = camera.GetState();
    if ((state == CameraState::Closed || state == CameraState::Lost) &&
        !camera.InitUsbDevice(static_cast<int32_t>(index)))
        return false;

    UsbMessageParams info;
    info.information = &descriptor;
    camera.SendUsbMessage(UsbMessageId::DeviceInfo, info, m_s_replyTimeoutMs);
    DeviceDescriptor scratch;
    UsbMessageParams items;
    items.informationItems = &scratch;
    camera.SendUsbMessage(UsbMessageId::DeviceInfoItems, items, m_s_replyTimeoutMs);

    CopyDescriptorText(descriptor.modelText, m_modelName.c_str());
    AppendFirmwareVersion(descriptor.deviceName, items.firmwareVersion);
    CopyDescriptorText(descriptor.serialNumber, UpperCased(descriptor.serialNumber).c_str());
    return true;
}

// ---- Messages ----

bool VDCamera_Smart::SendUsbMessage(UsbMessageId id, UsbMessageParams& params, uint32_t timeoutMs)
{
    {
        // When the device is busy the test is left to the exchange, which makes its own.
        MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
        if (device && (!m_device || !AcceptsMessages(m_state)))
            return false;
    }
    auto lease = m_bufferPool.Take(m_s_transferLockMs);
    if (!lease)
        return false;
    const std::span<uint8_t> buffer = lease->Bytes();

    const double builtMs = PCTime();
    const auto length = BuildUsbRequest(id, params, buffer.first(kUsbMessageCapacity), builtMs);
    if (!length)
    {
        params.status = kUsbStatusExchangeFailed;
        return false;
    }
    const std::span<uint8_t> request = buffer.first(*length);
    std::vector<uint8_t> sentCalibration;
    if (id == UsbMessageId::SendCalibration)
        sentCalibration.assign(request.begin(), request.end());
    SendDriverPrelude(id);

    const bool awaitReply = UsbReplyAwaited(id);
    uint32_t replySize = awaitReply ? static_cast<uint32_t>(kUsbMessageCapacity) : 0;
    const NBErrorCode code =
        TransferRaw(request, awaitReply ? buffer.data() : nullptr, awaitReply ? &replySize : nullptr, timeoutMs);
    const UsbExchangeTimes times{builtMs, PCTime()};
    if (code != NB_OK)
    {
        const auto header = ReadUsbMessageHeader(buffer);
        LogWrite("**** Error sending USB data to device. MessageId: 0x%08X, dataSize: %d, reference: 0x%08X, "
                 "Error Code: %d",
                 static_cast<unsigned>(id), static_cast<int>(*length - kUsbHeaderSize),
                 static_cast<unsigned>(header ? header->reference & 0xFFFFFFFFu : 0), code);
        params.status = kUsbStatusExchangeFailed;
        return false;
    }
    if (!awaitReply)
        return true;

    // Only the bytes that arrived count, never what an earlier message left in the buffer.
    const std::span<const uint8_t> reply = buffer.first(std::min<std::size_t>(replySize, kUsbMessageCapacity));
    switch (DecodeUsbReply(id, reply, params, times))
    {
    case UsbReplyOutcome::Refused:
        LogWrite("**** Valdris USB - Failed. MessageId = 0x%08X. Error code: %d", static_cast<unsigned>(id),
                 static_cast<int>(params.status));
        return false;
    case UsbReplyOutcome::LinkTestFailed:
        LogWrite("**** Valdris USB device init test - Failed. Test data not received successfully");
        return false;
    case UsbReplyOutcome::Decoded:
        break;
    }
    const auto header = ReadUsbMessageHeader(reply);
    if (!header || header->messageId == static_cast<uint64_t>(id))
        ApplyReplyEffects(id, params, sentCalibration);
    return true;
}

void VDCamera_Smart::SendDriverPrelude(UsbMessageId id)
{
    if (id != UsbMessageId::CalibrationInitialise && id != UsbMessageId::CancelCalibration)
        return;
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device || !m_device || m_device->Kind() != UsbTransportKind::KernelDriver)
        return;
    // The driver's answer does not decide the message's fate.
    if (id == UsbMessageId::CalibrationInitialise)
        m_device->Kernel().CalibrationStart();
    else
        m_device->Kernel().CancelOperation();
}

void VDCamera_Smart::ApplyReplyEffects(UsbMessageId id, const UsbMessageParams& params,
                                       std::span<const uint8_t> sentCalibration)
{
    switch (id)
    {
    case UsbMessageId::ApplyParameters:
        if (params.parameters != nullptr)
        {
            std::lock_guard lock(m_appliedMutex);
            for (const auto& [key, value] : *params.parameters)
                m_appliedParameters[key] = value;
        }
        break;
    case UsbMessageId::SendCalibration:
    {
        std::lock_guard lock(m_appliedMutex);
        m_lastCalibrationMessage.assign(sentCalibration.begin(), sentCalibration.end());
        break;
    }
    case UsbMessageId::MetricsMode:
        SwitchRing(m_metricsRing, params.metricsMode != 0);
        break;
    case UsbMessageId::SharpnessMode:
        SwitchRing(m_sharpnessRing, params.sharpnessMode != 0);
        break;
    default:
        break;
    }
}

template <typename Ring> void VDCamera_Smart::SwitchRing(Ring& ring, bool enabled)
{
    if (enabled)
        ring.enabled.Set();
    else
        ring.enabled.Reset();
    EmptyRing(ring, kRingLockTimeoutMs);
}

NBErrorCode VDCamera_Smart::TransferRaw(std::span<uint8_t> request, uint8_t* replyBuffer, uint32_t* replySize,
                                        uint32_t timeoutMs)
{
    return TransferLocked(request, replyBuffer, replySize, timeoutMs).code;
}

VDCamera_Smart::Exchange VDCamera_Smart::TransferLocked(std::span<uint8_t> request, uint8_t* replyBuffer,
                                                        uint32_t* replySize, uint32_t timeoutMs)
{
    MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
    if (!device)
        return {NB_ERROR_UNKNOWN_DEVICE, true};
    if (!m_device || !AcceptsMessages(m_state))
        return {NB_ERROR_UNKNOWN_DEVICE, false};
    MutexGuard transfer(m_transferMutex, m_s_transferLockMs);
    if (!transfer)
        return {NB_ERROR_UNKNOWN_DEVICE, true};

    const bool awaitReply = replyBuffer != nullptr && replySize != nullptr;
    UsbReplyTarget reply{awaitReply ? std::span<uint8_t>(replyBuffer, *replySize) : std::span<uint8_t>{}, 0};
    NBErrorCode code = NB_OK;
    switch (m_device->Kind())
    {
    case UsbTransportKind::KernelDriver:
        code = m_device->Kernel().Transfer(request, awaitReply ? &reply : nullptr);
        break;
    case UsbTransportKind::WinUsb:
        code = m_device->WinUsb().Transfer(request, awaitReply ? &reply : nullptr, timeoutMs);
        break;
    default:
        return {static_cast<NBErrorCode>(2), false};
    }
    if (code == NB_OK && awaitReply)
        *replySize = reply.length; // the whole reply's length, also when the buffer held only its first bytes
    return {code, false};
}

uint32_t VDCamera_Smart::GetCalibrationTargets(std::vector<UsbCalibrationTarget>& targets)
{
    UsbMessageParams params;
    const bool exchanged = SendUsbMessage(UsbMessageId::CalibrationTargets, params, m_s_replyTimeoutMs);
    targets = exchanged ? std::move(params.calibrationTargets) : std::vector<UsbCalibrationTarget>{};
    return exchanged ? params.status : kUsbStatusExchangeFailed;
}

uint32_t VDCamera_Smart::SendCalibration(const CalibrationRecord& record)
{
    UsbMessageParams params;
    params.sourceCalibration = &record;
    return SendUsbMessage(UsbMessageId::SendCalibration, params, m_s_replyTimeoutMs) ? params.status
                                                                                     : kUsbStatusExchangeFailed;
}

uint32_t VDCamera_Smart::ApplyParameterMap(const UsbParameterMap& map)
{
    UsbParameterMap sent = map;
    UsbMessageParams params;
    params.parameters = &sent;
    return SendUsbMessage(UsbMessageId::ApplyParameters, params, m_s_replyTimeoutMs) ? params.status
                                                                                     : kUsbStatusExchangeFailed;
}

uint32_t VDCamera_Smart::IsSettingSupported(const std::string& name)
{
    UsbMessageParams params;
    params.settingName = name;
    return SendUsbMessage(UsbMessageId::IsSettingSupported, params, m_s_replyTimeoutMs) ? params.status
                                                                                        : kUsbStatusExchangeFailed;
}

UsbParameterMap VDCamera_Smart::AppliedParameters() const
{
    std::lock_guard lock(m_appliedMutex);
    return m_appliedParameters;
}

std::vector<uint8_t> VDCamera_Smart::LastAcceptedCalibrationMessage() const
{
    std::lock_guard lock(m_appliedMutex);
    return m_lastCalibrationMessage;
}
} // namespace VDNB2
