#include "camera/Camera.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace VDNB2
{
namespace
{
constexpr std::size_t kMaxTextLength = 127;
/// The tracking bandwidth percentage that a bandwidth mode of 0 brings with it.
constexpr uint32_t kDefaultTrackingBandwidthPercent = 42;
constexpr int32_t kManualGainMode = 1;

std::string CopyText(const char* text)
{
    if (text == nullptr)
        return {};
    return std::string(text, std::find(text, text + kMaxTextLength, '\0'));
}

/// Doubles differ also when either is not a number.
bool Differs(double a, double b)
{
    return !(a == b);
}
} // namespace

uint32_t SerialNumberValue(const std::string& serialNumber)
{
    uint64_t value = 0;
    for (char c : serialNumber)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), std::numeric_limits<uint32_t>::max());
    }
    return static_cast<uint32_t>(value);
}

VDCamera::VDCamera(const char* name, const char* modelName, const char* serialNumber)
    : m_serialNumber(CopyText(serialNumber)), m_name(CopyText(name)), m_modelName(CopyText(modelName))
{
}

VDCamera::~VDCamera() = default;

void VDCamera::ApplySettings(const CameraSettings& s, CVdMetaImage& frame)
{
    if (!s.m_applyFlag)
        return;
    CameraSettings& c = m_cachedSettings;
    if (s.m_DeviceBinning != c.m_DeviceBinning && SetBinning(s.m_DeviceBinning))
    {
        c.m_DeviceBinning = s.m_DeviceBinning;
        frame.m_binning = s.m_DeviceBinning;
    }
    if (Differs(s.m_DeviceExposure, c.m_DeviceExposure) && SetExposure(s.m_DeviceExposure))
    {
        c.m_DeviceExposure = s.m_DeviceExposure;
        frame.m_exposure = s.m_DeviceExposure;
    }
    if (s.m_DevicePseudoFilePath != c.m_DevicePseudoFilePath)
    {
        c.m_DevicePseudoFilePath = s.m_DevicePseudoFilePath;
        m_filePath = s.m_DevicePseudoFilePath;
    }
    if (s.m_DeviceFlipX != c.m_DeviceFlipX)
    {
        c.m_DeviceFlipX = s.m_DeviceFlipX;
        SetFlipX(s.m_DeviceFlipX);
    }
    if (s.m_DeviceFlipY != c.m_DeviceFlipY)
    {
        c.m_DeviceFlipY = s.m_DeviceFlipY;
        frame.m_verticalFlip = s.m_DeviceFlipY;
        SetFlipY(s.m_DeviceFlipY);
    }
    if (s.m_DeviceBandwidthMode != c.m_DeviceBandwidthMode)
    {
        c.m_DeviceBandwidthMode = s.m_DeviceBandwidthMode;
        frame.m_bandwidthMode = s.m_DeviceBandwidthMode;
        if (s.m_DeviceBandwidthMode == 0)
            c.m_DeviceBandwidthPercentTracking = kDefaultTrackingBandwidthPercent;
    }
    if (s.m_DeviceBandwidthPercentFull != c.m_DeviceBandwidthPercentFull)
    {
        c.m_DeviceBandwidthPercentFull = s.m_DeviceBandwidthPercentFull;
        ApplyBandwidth(s.m_DeviceBandwidthPercentFull);
    }
    if (s.m_DeviceBandwidthPercentTracking != c.m_DeviceBandwidthPercentTracking)
    {
        c.m_DeviceBandwidthPercentTracking = s.m_DeviceBandwidthPercentTracking;
        ApplyBandwidth(s.m_DeviceBandwidthPercentTracking);
    }
    if (s.m_DeviceGainMode != c.m_DeviceGainMode)
    {
        c.m_DeviceGainMode = s.m_DeviceGainMode;
        frame.m_gainMode = s.m_DeviceGainMode;
    }
    // A gain value counts only while the gain is set by hand.
    if (c.m_DeviceGainMode == kManualGainMode && s.m_DeviceGainValue != c.m_DeviceGainValue &&
        SetGain(s.m_DeviceGainValue))
    {
        c.m_DeviceGainValue = s.m_DeviceGainValue;
        frame.m_gain = s.m_DeviceGainValue;
    }
    if (s.m_DeviceRoiSizePercentX != c.m_DeviceRoiSizePercentX && SetRoiWidthPercent(s.m_DeviceRoiSizePercentX))
        c.m_DeviceRoiSizePercentX = s.m_DeviceRoiSizePercentX;
    if (s.m_DeviceRoiSizePercentY != c.m_DeviceRoiSizePercentY && SetRoiHeightPercent(s.m_DeviceRoiSizePercentY))
        c.m_DeviceRoiSizePercentY = s.m_DeviceRoiSizePercentY;
    if (Differs(s.m_DeviceDistance, c.m_DeviceDistance) || Differs(s.m_CameraFovLensLength, c.m_CameraFovLensLength) ||
        Differs(s.m_DeviceLensFocalLength, c.m_DeviceLensFocalLength))
    {
        c.m_DeviceDistance = s.m_DeviceDistance;
        c.m_CameraFovLensLength = s.m_CameraFovLensLength;
        c.m_DeviceLensFocalLength = s.m_DeviceLensFocalLength;
        UpdateGeometry();
    }
    if (Differs(s.m_DeviceRoiMoveThresholdPercentX, c.m_DeviceRoiMoveThresholdPercentX))
    {
        c.m_DeviceRoiMoveThresholdPercentX = s.m_DeviceRoiMoveThresholdPercentX;
        frame.m_roiMoveThresholdX = s.m_DeviceRoiMoveThresholdPercentX;
    }
    if (Differs(s.m_DeviceRoiMoveThresholdPercentY, c.m_DeviceRoiMoveThresholdPercentY))
    {
        c.m_DeviceRoiMoveThresholdPercentY = s.m_DeviceRoiMoveThresholdPercentY;
        frame.m_roiMoveThresholdY = s.m_DeviceRoiMoveThresholdPercentY;
    }
    if (s.m_DeviceIRLightMode != c.m_DeviceIRLightMode)
    {
        c.m_DeviceIRLightMode = s.m_DeviceIRLightMode;
        SetIRLightMode(s.m_DeviceIRLightMode);
    }
}

void VDCamera::TakeGain(int32_t gain)
{
    m_cachedSettings.m_DeviceGainValue = gain;
    if (static_cast<uint32_t>(gain) != m_gain)
        SetGain(gain);
}

void VDCamera::ApplyResultGain(const CVdMetaImage& frame)
{
    const int32_t gain = m_cachedSettings.m_DeviceGainMode == 0 ? frame.m_proposedGain : frame.m_gain;
    m_gainAverage = GainAverage{};
    TakeGain(gain);
}

void VDCamera::AutoGain(const CVdMetaImage& frame)
{
    int32_t gain = frame.m_gain;
    if (m_cachedSettings.m_DeviceGainMode == 0)
    {
        GainAverage& avg = m_gainAverage;
        const int32_t average = avg.count != 0 ? avg.sum / avg.count : frame.m_gain;
        // The average moves by at most one step per call.
        const int32_t sample = std::clamp(frame.m_proposedGain, average - 1, average + 1);
        avg.samples[static_cast<std::size_t>(avg.tail)] = sample;
        avg.sum += sample;
        ++avg.count;
        avg.tail = (avg.tail + 1) % static_cast<int32_t>(kGainAverageLength);
        if (avg.tail == avg.head)
        {
            avg.sum -= avg.samples[static_cast<std::size_t>(avg.head)];
            --avg.count;
            avg.head = (avg.head + 1) % static_cast<int32_t>(kGainAverageLength);
        }
        if (avg.count != 0)
            gain = avg.sum / avg.count;
    }
    TakeGain(gain);
}

bool VDCamera::SetGain(int32_t gain)
{
    m_gain = static_cast<uint32_t>(gain);
    return true;
}

bool VDCamera::ApplyBandwidth(uint32_t)
{
    return SetBandwidthPercent(m_cachedSettings.m_DeviceBandwidthPercentFull);
}

bool VDCamera::UpdateGeometryFromSettings()
{
    const double distance = m_cachedSettings.m_DeviceDistance;           // cm
    const double focalLength = m_cachedSettings.m_DeviceLensFocalLength; // same unit as the distance
    m_imageWidth = m_sensorWidth;
    m_imageHeight = m_sensorHeight;
    m_fieldWidth = distance * m_pixelPitchX * m_sensorWidth / focalLength * 10.0;
    m_fieldHeight = distance * m_pixelPitchY * m_sensorHeight / focalLength * 10.0;
    m_pixelsPerMmX = m_sensorWidth / m_fieldWidth;
    m_pixelsPerMmY = m_sensorHeight / m_fieldHeight;
    m_mmPerPixelX = 1.0 / m_pixelsPerMmX;
    m_mmPerPixelY = 1.0 / m_pixelsPerMmY;
    return true;
}

namespace
{
uint32_t PercentOf(uint32_t percent, uint32_t full)
{
    return static_cast<uint32_t>(std::clamp(percent / 100.0, 0.0, 1.0) * full);
}
} // namespace

bool VDCamera::SetRoiWidthFromPercent(uint32_t percent)
{
    m_roiWidth = PercentOf(percent, m_sensorWidth);
    return true;
}

bool VDCamera::SetRoiHeightFromPercent(uint32_t percent)
{
    m_roiHeight = PercentOf(percent, m_sensorHeight);
    return true;
}

void VDCamera::FillFrameGeometry(CVdMetaImage& frame) const
{
    frame.m_width = static_cast<int32_t>(m_imageWidth);
    frame.m_height = static_cast<int32_t>(m_imageHeight);
    frame.m_geometryWidth = static_cast<int32_t>(m_imageWidth);
    frame.m_geometryHeight = static_cast<int32_t>(m_imageHeight);
    frame.m_pixelsPerMmX = m_pixelsPerMmX;
    frame.m_pixelsPerMmY = m_pixelsPerMmY;
    frame.m_mmPerPixelX = m_mmPerPixelX;
    frame.m_mmPerPixelY = m_mmPerPixelY;
    frame.m_referenceDistance = m_referenceDistance;
    frame.m_serialNumber = SerialNumberValue(m_serialNumber);
    frame.m_modelName = m_modelName;
    frame.m_fovLensLength = m_cachedSettings.m_CameraFovLensLength;
    frame.m_lensFocalLength = m_cachedSettings.m_DeviceLensFocalLength;
    frame.m_trackerWord = m_trackerWord;
    frame.m_geometryValid = true;
}
} // namespace VDNB2
