#pragma once
// The record that carries one camera frame through a device's processing thread: pixels, times, camera
// geometry, screen size and the eye results. It has no lock of its own; the device's triple buffer decides
// which thread may touch which record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VDNB2
{
/// Gives a pixel buffer's pages back to the system.
class PageDeleter
{
public:
    PageDeleter() = default;
    explicit PageDeleter(std::size_t size) : m_size(size) {}
    void operator()(uint8_t* pages) const noexcept;

private:
    std::size_t m_size = 0;
};
/// A pixel buffer that reads as zero from the start. Its pages come straight from the system, so that a
/// large buffer costs no resident memory until something writes it.
using PixelBuffer = std::unique_ptr<uint8_t[], PageDeleter>;
/// A zeroed buffer of `size` bytes (at least one); throws std::bad_alloc when there is no memory.
PixelBuffer MakeZeroedPixelBuffer(std::size_t size);

/// The part of the image that holds the eyes, in pixels.
struct RegionRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct PixelPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

/// The image itself. Both buffers hold `m_pixelCount` bytes; rows are stored top to bottom at the current
/// width, so an image smaller than the capacity occupies the first width x height bytes.
class CVdImagePixelData
{
public:
    CVdImagePixelData(int32_t width, int32_t height);
    virtual ~CVdImagePixelData();
    CVdImagePixelData(const CVdImagePixelData&) = delete;
    CVdImagePixelData& operator=(const CVdImagePixelData&) = delete;

    /// The buffer that holds the current image, as the buffer select names it.
    uint8_t* CurrentPixels() const { return m_bufferSelect ? m_firstBuffer.get() : m_secondBuffer.get(); }

    uint16_t m_greyLevels = 256;
    double m_imageScale = 1.0;
    int32_t m_capacityWidth = 0;
    int32_t m_capacityHeight = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pixelCount = 0;
    int32_t m_rowStride = 0;
    std::unique_ptr<RegionRect> m_regionRect;
    std::unique_ptr<PixelPoint> m_trackingPoint;
    /// true: the current image is in the first buffer; false: in the second, which every camera writes.
    bool m_bufferSelect = false;
    PixelBuffer m_firstBuffer;
    PixelBuffer m_secondBuffer;
};

/// Times of the frame, in milliseconds.
class CVdImageTimeData
{
public:
    CVdImageTimeData() = default;
    virtual ~CVdImageTimeData();

    double m_exposure = 0.0;
    double m_timeStamp = 0.0;
    double m_secondTimeStamp = 0.0;
};

/// A list of private TIFF tag values with a fixed capacity; only the first `count` values are meaningful.
template <class T> struct TagList
{
    std::vector<T> values; ///< sized to the capacity
    uint32_t count = 0;

    uint32_t Capacity() const { return static_cast<uint32_t>(values.size()); }
};

/// The camera and the geometry that turns pixels into millimetres.
class CVdImageCameraData
{
public:
    /// Tag arrays of `kFileCameraTagCapacity` entries only for frames of a file camera.
    explicit CVdImageCameraData(bool withTagArrays);
    virtual ~CVdImageCameraData();

    static constexpr uint32_t kFileCameraTagCapacity = 100;

    bool m_replay = false;        ///< a file-camera frame: frame time instead of clock time
    bool m_geometryValid = false; ///< the geometry was filled by the camera
    bool m_deferredRetry = false;
    uint32_t m_serialNumber = 0; ///< leading decimal digits of the camera's serial-number text
    std::string m_modelName;
    double m_fovLensLength = 0.0;
    double m_lensFocalLength = 0.0;
    int32_t m_binning = 0;
    int32_t m_bandwidthMode = 0;
    uint32_t m_trackerWord = 0;
    int32_t m_proposedGain = 0;
    int32_t m_gain = 0;
    int32_t m_gainMode = 0;
    double m_pixelsPerMmX = 0.0;
    double m_pixelsPerMmY = 0.0;
    double m_mmPerPixelX = 0.0;
    double m_mmPerPixelY = 0.0;
    double m_referenceDistance = 0.0;
    int32_t m_geometryWidth = 0;
    int32_t m_geometryHeight = 0;
    double m_roiMoveThresholdX = 0.0; ///< percent
    double m_roiMoveThresholdY = 0.0; ///< percent
    bool m_mirror = false;            ///< horizontal flip
    bool m_verticalFlip = false;
    TagList<uint32_t> m_tags32;   ///< private tag 65004 of the image
    TagList<double> m_tagsDouble; ///< private tag 65002 of the image
};

/// The physical size of the screen (fixed) and its size in pixels (read at construction).
class CVdSystemData
{
public:
    CVdSystemData();
    virtual ~CVdSystemData();

    double m_screenWidthMm = 285.0;
    double m_screenHeightMm = 215.0;
    int32_t m_screenWidthPixels = 0;
    int32_t m_screenHeightPixels = 0;
    double m_aspectRatio = 0.0;
};

/// One eye's results in a frame. Coordinates are pixels of the frame image.
struct EyeResultData
{
    bool found = false;
    double distance = 0.0; ///< cm; kept from frame to frame until estimated anew
    int32_t state = 0;     ///< 0 not tracked, 1 tracked but not found in this frame, 2 found
    double pupilX = 0.0;
    double pupilY = 0.0;
    double glint1X = 0.0;
    double glint1Y = 0.0;
    double glint2X = 0.0;
    double glint2Y = 0.0;
    double gazeX = 0.0; ///< percent of the screen; only tracker frames carry one
    double gazeY = 0.0;
    double pupilDiameter = 0.0;
    uint8_t trackerEyeFlag = 0;
    double pupilToGlintX = 0.0; ///< pupil centre minus the midpoint of the two glints
    double pupilToGlintY = 0.0;
    double normalisedX = 0.0; ///< the pupil-to-glint vector divided by the glint spacing
    double normalisedY = 0.0;
};

/// A record of 128 bytes that a tracker sends with an image; carried, never read.
using DetailRecord = std::array<uint8_t, 128>;

/// Results of the image processing and the values that a tracker reports with its tracking records.
class CVdImageProcData
{
public:
    CVdImageProcData() = default;
    virtual ~CVdImageProcData();

    std::array<double, 3> m_trackerValues{};
    int32_t m_pbXDirection = 0;
    int32_t m_pbYDirection = 0;
    bool m_processed = false;
    double m_processingTime = 0.0; ///< ms: the first time stamp of the frame when it was processed
    EyeResultData m_leftEye;
    EyeResultData m_rightEye;
    std::array<double, 4> m_lastPupilPositions{};
    uint8_t m_trackerFlag = 0; ///< the tracking record carries a weighted gaze point
    std::array<float, 4> m_trackerFigures{};
    double m_frameDistance = 0.0; ///< weighted eye distance; 1000.0 when none could be weighted
    double m_focusValue = 0.0;
    uint8_t m_otherSideFlag = 0;
    std::vector<DetailRecord> m_detailRecords;
};

/// Three flags that nothing sets or reads; gaze points travel in the eye results.
class CVdGazePointData
{
public:
    CVdGazePointData() = default;
    virtual ~CVdGazePointData();

    bool m_flag1 = false;
    bool m_flag2 = false;
    bool m_flag3 = false;
};

class CVdMetaImage : public CVdImagePixelData,
                     public CVdImageTimeData,
                     public CVdImageCameraData,
                     public CVdSystemData,
                     public CVdImageProcData,
                     public CVdGazePointData
{
public:
    /// A frame for a sensor of `width` x `height`; tag arrays only for a file camera's frames.
    CVdMetaImage(int32_t width, int32_t height, bool withTagArrays);
    ~CVdMetaImage() override;

    uint32_t m_frameNumber = 0;
    uint32_t m_imageNumber = 0; ///< from a tracker's image header; 0 for file-camera frames
};
} // namespace VDNB2
