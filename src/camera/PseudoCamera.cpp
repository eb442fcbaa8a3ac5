#include "camera/PseudoCamera.h"
#include "camera/RawImage.h"
#include "core/Clock.h"
#include "platform/Files.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace VDNB2
{
namespace
{
constexpr double kPixelPitchCm = 0.000375;
constexpr uint32_t kRoiWidth = 3250;
constexpr uint32_t kRoiHeight = 780;
constexpr double kOpenRoiHeightShare = 0.3;

// Without a resolution in the file, the geometry follows from the sensor that a width implies, at a fixed
// distance and focal length.
constexpr double kDefaultDistanceCm = 60.0;
constexpr double kDefaultFocalLength = 1.6;
constexpr uint32_t kWideSensorWidth = 4320;
constexpr double kWideSensorPitchCm = 0.00014;
constexpr uint32_t kMediumSensorWidth = 2592;
constexpr double kMediumSensorPitchCm = 0.00022;

struct StreamCloser
{
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

std::string LowerCase(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsUsableResolution(double pixelsPerCm)
{
    return std::isfinite(pixelsPerCm) && pixelsPerCm > 0.0;
}

double DefaultPixelsPerCm(uint32_t width)
{
    const double pitch = width == kWideSensorWidth     ? kWideSensorPitchCm
                         : width == kMediumSensorWidth ? kMediumSensorPitchCm
                                                       : kPixelPitchCm;
    return kDefaultFocalLength / (pitch * kDefaultDistanceCm);
}

/// The frame carries the tag values of its own image, or none when they do not fit.
template <class T> void CopyTags(const std::vector<T>& source, TagList<T>& target)
{
    if (!source.empty() && source.size() < target.Capacity())
    {
        std::copy(source.begin(), source.end(), target.values.begin());
        target.count = static_cast<uint32_t>(source.size());
    }
    else
    {
        target.count = 0;
    }
}

bool FitsCapacity(const CVdMetaImage& frame, uint32_t width, uint32_t height)
{
    return int64_t{width} <= frame.m_capacityWidth && int64_t{height} <= frame.m_capacityHeight;
}
} // namespace

VDCamera_Pseudo::VDCamera_Pseudo(const char* name, const char* serialNumber, const char* folder, int32_t deviceCount)
    : VDCamera(name, kModelName, serialNumber), m_folder(folder != nullptr ? folder : ""),
      m_deviceCount(static_cast<uint32_t>(std::clamp<int32_t>(deviceCount, 0, kMaxDeviceCount))), m_clock(PCTime())
{
    m_sensorWidth = kSensorWidth;
    m_sensorHeight = kSensorHeight;
    m_pixelPitchX = kPixelPitchCm;
    m_pixelPitchY = kPixelPitchCm;
    m_roiWidth = kRoiWidth;
    m_roiHeight = kRoiHeight;
    m_reservedByte = 1;

    CameraSettings& c = m_cachedSettings;
    c.m_applyFlag = true;
    c.m_DeviceBandwidthPercentFull = 100;
    c.m_DeviceBandwidthPercentTracking = 100;
    c.m_DeviceRoiSizePercentX = 100;
    c.m_DeviceRoiSizePercentY = 30;
    c.m_DeviceGainMode = 0;
    c.m_DeviceGainValue = 30;
    c.m_DeviceBinning = 1;
    c.m_DeviceExposure = 8.0;
    c.m_DeviceFlipX = false;
    c.m_DeviceFlipY = false;
    c.m_CameraShutterTime = 6.0;
    c.m_CameraPulseWidth = 6.0;
    c.m_DeviceDistance = kDefaultDistanceCm;
    c.m_CameraFovLensLength = 2.548;
    c.m_DeviceLensFocalLength = kDefaultFocalLength;
    c.m_DeviceRoiMoveThresholdPercentX = 0.0;
    c.m_DeviceRoiMoveThresholdPercentY = 0.0;
    c.m_DeviceIRLightMode = 1;
    c.m_DeviceBandwidthMode = 1;
}

VDCamera_Pseudo::~VDCamera_Pseudo() = default;

bool VDCamera_Pseudo::Enumerate(DeviceDescriptor* descriptors, uint32_t* count)
{
    if (count == nullptr)
        return false;
    if (descriptors == nullptr || m_deviceCount < 1)
    {
        *count = 0;
        return false;
    }
    uint32_t filled = 0;
    for (uint32_t device = 1; device <= m_deviceCount && filled < *count; ++device, ++filled)
    {
        DeviceDescriptor& d = descriptors[filled];
        d = DeviceDescriptor{};
        std::snprintf(d.serialNumber, sizeof(d.serialNumber), "%uPCSN", device);
        CopyDescriptorText(d.deviceName, m_name.c_str());
        CopyDescriptorText(d.modelText, m_modelName.c_str());
        d.sensorWidth = kSensorWidth;
        d.sensorHeight = kSensorHeight;
    }
    *count = filled;
    return filled > 0;
}

std::unique_ptr<VDCamera> VDCamera_Pseudo::CreateInstance(const char* serialNumber)
{
    return std::make_unique<VDCamera_Pseudo>(m_name.c_str(), serialNumber, m_folder.c_str(), 0);
}

bool VDCamera_Pseudo::Open()
{
    m_roiWidth = m_sensorWidth;
    m_roiHeight = static_cast<uint32_t>(kOpenRoiHeightShare * m_sensorHeight);
    UpdateGeometry();
    m_state = CameraState::Open;
    m_libraryLoaded = m_tiff.Load(TiffClass::kLibraryName);
    return m_libraryLoaded;
}

bool VDCamera_Pseudo::Start()
{
    if (!m_tiff.IsLoaded())
        return false;
    m_state = CameraState::Streaming;
    return true;
}

bool VDCamera_Pseudo::Stop()
{
    m_state = CameraState::Closed;
    return true;
}

void VDCamera_Pseudo::SetGeometry(uint32_t width, uint32_t height, double pixelsPerCmX, double pixelsPerCmY,
                                  double referenceDistanceCm)
{
    m_referenceDistance = referenceDistanceCm;
    m_imageWidth = width;
    m_imageHeight = height;
    m_pixelsPerMmX = pixelsPerCmX / 10.0;
    m_pixelsPerMmY = pixelsPerCmY / 10.0;
    m_mmPerPixelX = 10.0 / pixelsPerCmX;
    m_mmPerPixelY = 10.0 / pixelsPerCmY;
    m_fieldWidth = width / pixelsPerCmX * 10.0;
    m_fieldHeight = height / pixelsPerCmY * 10.0;
}

bool VDCamera_Pseudo::GrabFrame(CVdMetaImage& frame)
{
    const CameraSettings& c = m_cachedSettings;
    frame.m_mirror = c.m_DeviceFlipX;
    frame.m_verticalFlip = c.m_DeviceFlipY;
    frame.m_trackerWord = m_trackerWord;
    frame.m_gain = static_cast<int32_t>(m_gain);
    // Each frame reads the file that the device's settings name at that moment.
    m_filePath = c.m_DevicePseudoFilePath;
    if (m_filePath.empty() || !m_libraryLoaded)
        return false;
    if (!frame.m_geometryValid)
    {
        FillFrameGeometry(frame);
        frame.m_deferredRetry = false;
        frame.m_replay = true;
    }
    else if (int64_t{frame.m_width} != m_imageWidth || int64_t{frame.m_height} != m_imageHeight)
    {
        FillFrameGeometry(frame);
    }

    const std::string extension = LowerCase(m_filePath.substr(platform::FindExtension(m_filePath)));
    bool read = false;
    if (extension == ".vxi")
        return false;
    if (extension == ".raw")
        read = GrabRaw(frame);
    else
        read = GrabTiff(frame);
    if (!read)
        return false;

    FillFrameGeometry(frame);
    m_clock += kFrameIntervalMs;
    frame.m_timeStamp = m_clock;
    frame.m_secondTimeStamp = m_clock;
    frame.m_frameNumber = m_frameCounter++;
    return true;
}

bool VDCamera_Pseudo::GrabRaw(CVdMetaImage& frame)
{
    Stream file(platform::OpenStream(m_filePath, "rb"));
    if (!file)
        return false;
    uint8_t headerBytes[kRawHeaderSize];
    const std::size_t headerRead = std::fread(headerBytes, 1, sizeof(headerBytes), file.get());
    const auto header = ParseRawHeader(std::span<const uint8_t>(headerBytes, headerRead));
    if (!header || !IsUsableRawHeader(*header) || !FitsCapacity(frame, header->width, header->height))
        return false;
    const auto pixelBytes = static_cast<std::size_t>(header->PixelBytes());
    if (std::fread(frame.m_secondBuffer.get(), 1, pixelBytes, file.get()) != pixelBytes)
        return false;
    // A raw image carries no tag values.
    frame.m_tags32.count = 0;
    frame.m_tagsDouble.count = 0;
    SetGeometry(header->width, header->height, header->pixelsPerCm, header->pixelsPerCm,
                m_cachedSettings.m_DeviceDistance);
    return true;
}

bool VDCamera_Pseudo::GrabTiff(CVdMetaImage& frame)
{
    uint32_t width = 0;
    uint32_t height = 0;
    if (!m_tiff.GetImageSize(m_filePath, width, height) || !FitsCapacity(frame, width, height))
        return false;
    const bool read =
        m_tiff.ReadImage(m_filePath, frame.m_secondBuffer.get(), static_cast<uint32_t>(frame.m_capacityWidth),
                         static_cast<uint32_t>(frame.m_capacityHeight), width, height);
    CopyTags(m_tiff.Values(), frame.m_tags32);
    CopyTags(m_tiff.Resolutions(), frame.m_tagsDouble);
    if (!read)
        return false;
    // The resolution in the file counts only with more than two values, both usable.
    const std::vector<double>& resolutions = m_tiff.Resolutions();
    if (resolutions.size() > 2 && IsUsableResolution(resolutions[0]) && IsUsableResolution(resolutions[1]))
    {
        SetGeometry(width, height, resolutions[0], resolutions[1], m_cachedSettings.m_DeviceDistance);
    }
    else
    {
        const double pixelsPerCm = DefaultPixelsPerCm(width);
        SetGeometry(width, height, pixelsPerCm, pixelsPerCm, kDefaultDistanceCm);
    }
    return true;
}
} // namespace VDNB2
