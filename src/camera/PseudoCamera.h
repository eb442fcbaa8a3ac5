#pragma once
// The file camera: offers a configurable number of file devices, and for every frame request reads one stored
// eye image, a ".raw" file or a TIFF file, into the frame with a geometry taken from the file.
#include "camera/Camera.h"
#include "camera/TiffClass.h"
#include <cstdint>
#include <string>

namespace VDNB2
{
class VDCamera_Pseudo : public VDCamera
{
public:
    static constexpr uint32_t kSensorWidth = 5000;
    static constexpr uint32_t kSensorHeight = 2600;
    static constexpr uint32_t kMaxDeviceCount = 10;
    static constexpr double kFrameIntervalMs = 33.333;
    static constexpr const char* kModelName = "VDPseudoCamera";

    /// `deviceCount` is clamped to 0..10. Texts may be null.
    VDCamera_Pseudo(const char* name, const char* serialNumber, const char* folder, int32_t deviceCount);
    ~VDCamera_Pseudo() override;

    bool Reserved0() override { return true; }
    bool Start() override;
    bool Stop() override;
    bool GrabFrame(CVdMetaImage& frame) override;
    const std::string& GetSerialNumber() const override { return m_serialNumber; }
    bool Open() override;
    bool Enumerate(DeviceDescriptor* descriptors, uint32_t* count) override;
    double Reserved7() override { return m_reservedValue; }
    const std::string& GetName() const override { return m_name; }
    bool Reserved11() override { return true; }
    std::unique_ptr<VDCamera> CreateInstance(const char* serialNumber) override;
    CameraState GetState() override { return m_state; }
    bool IsFileCamera() const override { return true; }

    bool IsLibraryLoaded() const { return m_libraryLoaded; }
    uint32_t DeviceCount() const { return m_deviceCount; }
    const std::string& Folder() const { return m_folder; }
    const TiffClass& TiffReader() const { return m_tiff; }

private:
    bool GrabRaw(CVdMetaImage& frame);
    bool GrabTiff(CVdMetaImage& frame);
    /// The geometry of the image just read. `referenceDistanceCm` is the distance at which its pixel scale
    /// holds: the device distance for a resolution that the file carries, the fixed default distance otherwise.
    void SetGeometry(uint32_t width, uint32_t height, double pixelsPerCmX, double pixelsPerCmY,
                     double referenceDistanceCm);

    bool m_libraryLoaded = false;
    std::string m_folder;
    uint32_t m_deviceCount = 0;
    double m_clock = 0.0; ///< ms of frame time
    uint32_t m_frameCounter = 0;
    TiffClass m_tiff;
};
} // namespace VDNB2
