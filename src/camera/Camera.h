#pragma once
// The abstract camera behind every device. The base keeps the image geometry, the settings last applied and
// a small gain controller; each camera kind implements opening, streaming and grabbing.
#include "camera/DeviceDescriptor.h"
#include "camera/MetaImage.h"
#include "settings/CameraSettings.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace VDNB2
{
enum class CameraState : uint32_t
{
    Closed = 0,
    Open = 1,
    Streaming = 2,
    Lost = 3, ///< a tracker that no longer answers
};

class VDCamera
{
public:
    /// Each text may be null; each is kept with at most 127 characters.
    VDCamera(const char* name, const char* modelName, const char* serialNumber);
    VDCamera(const VDCamera&) = delete;
    VDCamera& operator=(const VDCamera&) = delete;

    // The operations, in the order of the camera's table of operations.
    virtual bool Reserved0() = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    /// Fills the frame with the next image, its time stamps and its geometry.
    virtual bool GrabFrame(CVdMetaImage& frame) = 0;
    virtual const std::string& GetSerialNumber() const = 0;
    virtual bool Open() = 0;
    /// Fills at most `*count` descriptors and sets `*count` to the number filled.
    virtual bool Enumerate(DeviceDescriptor* descriptors, uint32_t* count) = 0;
    virtual double Reserved7() = 0;
    virtual ~VDCamera();
    virtual const std::string& GetName() const = 0;
    virtual uint8_t Reserved10() { return m_reservedByte; }
    virtual bool Reserved11() = 0;
    /// A new camera of the same kind for the device with this serial number.
    virtual std::unique_ptr<VDCamera> CreateInstance(const char* serialNumber) = 0;
    virtual CameraState GetState() = 0;
    /// Applies what differs from the settings last applied, in a fixed order; nothing while the apply
    /// flag is clear.
    virtual void ApplySettings(const CameraSettings& settings, CVdMetaImage& frame);
    virtual CameraSettings GetSettings() const { return m_cachedSettings; }
    // What both camera kinds do alike: a tracker sets its sensor from the settings it is sent, and a file
    // device has none, so most of these only agree.
    virtual bool Reserved16() { return true; }
    virtual bool SetIRLightMode(int32_t /*mode*/) { return true; }
    /// Neither kind reaches a camera memory through these.
    virtual bool WriteOnCameraData(const uint8_t* /*buffer*/, uint32_t /*offset*/, uint32_t /*size*/) { return false; }
    virtual bool ReadOnCameraData(uint8_t* /*buffer*/, uint32_t /*offset*/, uint32_t /*size*/, uint32_t /*timeoutMs*/)
    {
        return false;
    }
    virtual bool IsFileCamera() const { return false; }
    virtual bool IsUsbCamera() const { return false; }
    /// True while the camera's connection runs threads of its own (a USB transport's readers and dispatchers),
    /// which closing the connection waits for.
    virtual bool HasConnectionThreads() const { return false; }
    /// Takes the gain that a processing result proposes (gain mode 0) or the frame's gain, at once.
    virtual void ApplyResultGain(const CVdMetaImage& frame);
    /// Moves the gain towards the proposed one by at most one step per call (gain mode 0).
    virtual void AutoGain(const CVdMetaImage& frame);
    virtual bool SetBinning(int32_t /*binning*/) { return true; }
    virtual bool SetExposure(double /*exposure*/) { return true; }
    /// Keeps the gain as the camera's own.
    virtual bool SetGain(int32_t gain);
    virtual bool Reserved27() { return true; }
    virtual bool Reserved28() { return true; }
    /// Recomputes the geometry from the sensor size, the pixel pitch, the distance and the focal length.
    virtual bool UpdateGeometry() { return UpdateGeometryFromSettings(); }
    virtual bool SetRoiWidthPercent(uint32_t percent) { return SetRoiWidthFromPercent(percent); }
    virtual bool SetRoiHeightPercent(uint32_t percent) { return SetRoiHeightFromPercent(percent); }
    virtual bool SetBandwidthPercent(uint32_t /*percent*/) { return true; }
    /// Sets the full bandwidth percentage of the settings last applied; the argument is not used.
    virtual bool ApplyBandwidth(uint32_t unused);
    virtual void SetBandwidthPercentTracking(uint32_t /*percent*/) {}
    virtual void SetFlipX(bool /*flip*/) {}
    virtual void SetFlipY(bool /*flip*/) {}

    /// Copies the image size, the geometry, the serial number, the model name and the lens values into
    /// the frame and marks its geometry as filled.
    void FillFrameGeometry(CVdMetaImage& frame) const;

    uint32_t SensorWidth() const { return m_sensorWidth; }
    uint32_t SensorHeight() const { return m_sensorHeight; }
    uint32_t ImageWidth() const { return m_imageWidth; }
    uint32_t ImageHeight() const { return m_imageHeight; }
    uint32_t RoiWidth() const { return m_roiWidth; }
    uint32_t RoiHeight() const { return m_roiHeight; }
    uint32_t Gain() const { return m_gain; }
    const std::string& ModelName() const { return m_modelName; }
    const std::string& FilePath() const { return m_filePath; }
    double FieldWidthMm() const { return m_fieldWidth; }
    double FieldHeightMm() const { return m_fieldHeight; }
    double PixelsPerMmX() const { return m_pixelsPerMmX; }
    double PixelsPerMmY() const { return m_pixelsPerMmY; }
    /// Programs that must not run while frames are handed out.
    const std::set<std::string>& WatchedProcessNames() const { return m_watchedProcessNames; }

protected:
    /// The shared bodies of the operations that both camera kinds implement alike.
    bool UpdateGeometryFromSettings();
    bool SetRoiWidthFromPercent(uint32_t percent);
    bool SetRoiHeightFromPercent(uint32_t percent);
    /// Sets the gain in force and calls SetGain when it changes.
    void TakeGain(int32_t gain);

    static constexpr std::size_t kGainAverageLength = 21;

    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    double m_fieldWidth = 0.0;  ///< mm
    double m_fieldHeight = 0.0; ///< mm
    double m_pixelsPerMmX = 0.0;
    double m_pixelsPerMmY = 0.0;
    double m_mmPerPixelX = 0.0;
    double m_mmPerPixelY = 0.0;
    double m_referenceDistance = 0.0;
    double m_pixelPitchX = 0.0; ///< cm
    double m_pixelPitchY = 0.0; ///< cm
    uint32_t m_gain = 0;
    uint32_t m_sensorHeight = 0;
    uint32_t m_sensorWidth = 0;
    std::string m_filePath;
    uint32_t m_roiWidth = 0;
    uint32_t m_roiHeight = 0;
    std::string m_serialNumber;
    std::string m_name;
    std::string m_modelName;
    double m_reservedValue = 0.0;
    uint8_t m_reservedByte = 0;
    /// Written under the camera's own lock, where it has one; read without one by the frame grab.
    std::atomic<CameraState> m_state = CameraState::Closed;
    CameraSettings m_cachedSettings;
    struct GainAverage
    {
        std::array<int32_t, kGainAverageLength> samples{};
        int32_t count = 0;
        int32_t head = 0;
        int32_t tail = 0;
        int32_t sum = 0;
    } m_gainAverage;
    uint32_t m_trackerWord = 0;
    std::set<std::string> m_watchedProcessNames;
};

/// The leading decimal digits of a serial-number text as a number (the file-camera serial "3PCSN" gives 3).
uint32_t SerialNumberValue(const std::string& serialNumber);
} // namespace VDNB2
