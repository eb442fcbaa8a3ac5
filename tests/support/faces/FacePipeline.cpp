#include "support/faces/FacePipeline.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/DeviceSettingsTable.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace VDNB2::test
{
namespace
{
/// The file camera's frame interval, ms.
constexpr double kFrameIntervalMs = 33.333;

void ClearResultsButDistances(EyeResultData& eye)
{
    const double distance = eye.distance;
    eye = EyeResultData{};
    eye.distance = distance;
}
} // namespace

ImageProcSettings FaceSettings(int32_t algorithmVersion)
{
    ImageProcSettings settings = ImageProcDeviceDefaults();
    settings.m_ImageProcVer = algorithmVersion;
    return settings;
}

void ReportTrueEyes(CVdMetaImage& frame, const FaceTruth& truth)
{
    for (int eye = 0; eye < 2; ++eye)
    {
        EyeResultData& block = eye == 0 ? frame.m_leftEye : frame.m_rightEye;
        const auto& g = truth.eyes[eye].glints;
        const bool firstIsLeft = g[0].x < g[1].x;
        block.pupilX = truth.eyes[eye].pupil.x;
        block.glint1X = firstIsLeft ? g[0].x : g[1].x;
        block.glint1Y = firstIsLeft ? g[0].y : g[1].y;
        block.glint2X = firstIsLeft ? g[1].x : g[0].x;
        block.glint2Y = firstIsLeft ? g[1].y : g[0].y;
    }
}

std::vector<NumericSetting> NumericSettings(ImageProcSettings& settings)
{
    // The table points into a record; find the entries that fall inside its image-processing part and point
    // them at the same offset in `settings`.
    DeviceSettingsRecord record;
    const auto* first = reinterpret_cast<const uint8_t*>(&record.m_imageProc);
    const auto* last = first + sizeof(ImageProcSettings);
    std::vector<NumericSetting> result;
    for (const SettingsTableEntry& entry : DeviceSettingsTable(record))
    {
        std::visit(
            [&](auto field)
            {
                using Field = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_pointer_v<decltype(field)> && std::is_arithmetic_v<Field> &&
                              !std::is_same_v<Field, bool>)
                {
                    const auto* at = reinterpret_cast<const uint8_t*>(field);
                    if (at < first || at >= last)
                    {
                        return;
                    }
                    auto* target = reinterpret_cast<Field*>(reinterpret_cast<uint8_t*>(&settings) + (at - first));
                    result.push_back({entry.m_key, [target](double value)
                                      {
                                          if constexpr (std::is_floating_point_v<Field>)
                                          {
                                              *target = static_cast<Field>(value);
                                          }
                                          else if (std::isnan(value))
                                          {
                                              *target = 0;
                                          }
                                          else
                                          {
                                              using Limits = std::numeric_limits<Field>;
                                              const double low = static_cast<double>(Limits::lowest());
                                              const double high = static_cast<double>(Limits::max());
                                              *target = value <= low    ? Limits::lowest()
                                                        : value >= high ? Limits::max()
                                                                        : static_cast<Field>(value);
                                          }
                                      }});
                }
            },
            entry.m_field);
    }
    return result;
}

void SetFaceGeometry(CVdMetaImage& frame, const FaceCamera& camera)
{
    frame.m_width = static_cast<int32_t>(camera.width);
    frame.m_height = static_cast<int32_t>(camera.height);
    frame.m_geometryWidth = frame.m_width;
    frame.m_geometryHeight = frame.m_height;
    frame.m_pixelsPerMmX = camera.pixelsPerMm;
    frame.m_pixelsPerMmY = camera.pixelsPerMm;
    frame.m_mmPerPixelX = 1.0 / camera.pixelsPerMm;
    frame.m_mmPerPixelY = 1.0 / camera.pixelsPerMm;
    frame.m_referenceDistance = camera.referenceDistanceCm;
    frame.m_mirror = camera.mirrored;
    frame.m_geometryValid = true;
    frame.m_replay = true;
}

FacePipeline::FacePipeline(const ImageProcSettings& settings, uint32_t capacityWidth, uint32_t capacityHeight)
    : m_pipeline(std::make_unique<CVdImageProc>()),
      m_frame(std::make_unique<CVdMetaImage>(static_cast<int32_t>(capacityWidth), static_cast<int32_t>(capacityHeight),
                                             true))
{
    m_pipeline->SetSettings(settings);
}

FaceTruth FacePipeline::Step(FaceSequence& faces)
{
    const FaceCamera& camera = faces.Camera();
    SetFaceGeometry(*m_frame, camera);
    const std::size_t size = std::size_t{camera.width} * camera.height;
    const FaceTruth truth = faces.Next(std::span<uint8_t>(m_frame->CurrentPixels(), size));
    Process(*m_frame);
    return truth;
}

void FacePipeline::Process(CVdMetaImage& frame)
{
    ClearResultsButDistances(frame.m_leftEye);
    ClearResultsButDistances(frame.m_rightEye);
    m_clock += kFrameIntervalMs;
    frame.m_timeStamp = m_clock;
    frame.m_secondTimeStamp = m_clock;
    m_pipeline->BindFrame(&frame);
    if (!m_resetDone || m_pipeline->FrameSizeChanged())
    {
        m_pipeline->Reset();
        m_resetDone = true;
    }
    m_pipeline->Process();
}
} // namespace VDNB2::test
