// The pupil detector's tables: the two passes' slicing parameters with their direction curves, which follow
// the frame's pixel scale, and the radius table, thresholds and criteria bounds that a reset rebuilds.
#include "camera/MetaImage.h"
#include "core/Log.h"
#include "imageproc/ImageRounding.h"
#include "imageproc/PupilProc.h"
#include <algorithm>
#include <cmath>
#include <span>

namespace VDNB2
{
namespace
{
constexpr double kRadiansPerDegree = 0.01745329251994;
/// A line increment below one would never leave its line.
int32_t UsableIncrement(int32_t increment)
{
    return increment < 1 ? 1 : increment;
}
} // namespace

// Compares size and scale exactly with the values kept from the last update. Settings are not
// compared, so this method does not renew the lengths that FillPass derives from them while the
// geometry stays the same.
void CVdPupilProc::UpdatePixelScale()
{
    if (m_frame == nullptr)
    {
        return;
    }
    const CVdMetaImage& f = *m_frame;
    if (f.m_width == m_imageWidth && f.m_height == m_imageHeight && f.m_pixelsPerMmX == m_pixelsPerMmX &&
        f.m_pixelsPerMmY == m_pixelsPerMmY && f.m_mmPerPixelX == m_mmPerPixelX && f.m_mmPerPixelY == m_mmPerPixelY)
    {
        return;
    }
    m_imageWidth = f.m_width;
    m_imageHeight = f.m_height;
    m_pixelsPerMmX = f.m_pixelsPerMmX;
    m_pixelsPerMmY = f.m_pixelsPerMmY;
    m_mmPerPixelX = f.m_mmPerPixelX;
    m_mmPerPixelY = f.m_mmPerPixelY;

    // Raised first because FillPass can lower the flag but not raise it: one failing pass is
    // enough to make runs find nothing.
    m_passesUsable = true;
    // For 640 x 480 pixels the row pass gets 480 lines of 640 positions, pixel step 1 and stride
    // 640; the column pass swaps the axes: 640 lines of 480, step 640 and stride 1.
    FillPass(m_rowPass, m_imageHeight, m_imageWidth, m_pixelsPerMmX, m_mmPerPixelX, m_pixelsPerMmY, m_mmPerPixelY, 1,
             m_imageWidth);
    FillPass(m_columnPass, m_imageWidth, m_imageHeight, m_pixelsPerMmY, m_mmPerPixelY, m_pixelsPerMmX, m_mmPerPixelX,
             m_imageWidth, 1);
}

void CVdPupilProc::FillPass(SliceParams& pass, int32_t lineCount, int32_t lineLength, double pxAlong, double mmAlong,
                            double pxAcross, double mmAcross, int32_t pixelStep, int32_t lineStride)
{
    const PupilProcSettings& s = m_settings;
    pass.lineCount = lineCount;
    pass.lineLength = lineLength;
    pass.pxPerMmAlong = pxAlong;
    pass.mmPerPxAlong = mmAlong;
    pass.pxPerMmAcross = pxAcross;
    pass.mmPerPxAcross = mmAcross;
    pass.pixelStep = pixelStep;
    pass.lineStride = lineStride;

    pass.maxSliceLength = RoundToInt(pxAlong * s.m_PupilProcMaxSliceSizeMM);
    pass.maxLineGap = RoundToInt(pxAlong * s.m_PupilProcMaxVecGapMM);
    pass.minSliceLength = RoundToInt(pxAlong * s.m_PupilProcMinSliceSizeMM);
    pass.largestPupilDiameter = RoundToInt(pxAlong * m_maxPupilDiameter);

    // Slope of the steepest curve, in pixels along per line. Without a scale across the lines, or with a span
    // that has no finite tangent, every curve is level.
    double t = 0.0;
    if (pxAcross != 0.0)
    {
        // The scale ratio turns a slope in millimetres into pixels along per line: 45 degrees with
        // 20 pixels/mm along and 10 across gives about 2.
        t = std::tan(s.m_PupilProcSlopeSpanAngle * kRadiansPerDegree) * pxAlong / pxAcross;
    }
    if (!std::isfinite(t))
    {
        t = 0.0;
    }

    const double width = pxAlong * s.m_PupilProcQFactorMM;
    pass.binWidth = width > 1.0 ? width : 1.0;
    // With 480 lines of 640 positions, t = 0.5 and bins 2 pixels wide, (120 + 640) / 2 makes 380
    // the last bin.
    int32_t lastBin = TruncToInt(std::ceil((lineCount * t * 0.5 + lineLength) / pass.binWidth));
    lastBin = std::max(lastBin, 0);
    if (m_histogramCapacity < lastBin + 1 && m_histogramCapacity < kMaxHistogramBins)
    {
        // One call doubles the capacity at most once; if 9000 bins are needed, 4000 becomes 8000
        // and the last index is cut to 7999 below. The passes share this histogram and it never
        // shrinks here, so the index stored for the other pass stays in range.
        const int32_t capacity = std::min(m_histogramCapacity * 2, kMaxHistogramBins);
        m_histogram = std::make_unique<int32_t[]>(static_cast<std::size_t>(capacity));
        m_histogramCapacity = capacity;
    }
    if (m_histogramCapacity < lastBin + 1)
    {
        lastBin = m_histogramCapacity - 1;
    }
    pass.lastBinIndex = lastBin;

    const double fill = s.m_PupilProcCorrelateEdges ? s.m_PupilProcRCFillRatio_Min : s.m_PupilProcFillRatio_Min;
    // Lines skipped by the increment yield no slice, so the demand shrinks with it: a fill of 0.5,
    // a 1 mm pupil and 20 pixels/mm give 10, or 5 at an increment of 2.
    const int32_t n = RoundToInt(fill * m_minPupilDiameter * pxAlong);
    const int32_t perIncrement = n / UsableIncrement(pass.lineIncrement);
    pass.minSlices = perIncrement > 0 ? perIncrement : 1;

    // The slopes spread evenly from -t/2 to t/2. The offset makes up for the steepest fall, so
    // that with t not negative no curve drops below lineLength + 1 before the division by the bin
    // width.
    if (!BuildCurveTables(pass, lineCount * t * 0.25 + lineLength + 1, -t / 2, t / (pass.curveCount - 1)))
    {
        m_passesUsable = false;
    }
}

bool CVdPupilProc::BuildCurveTables(SliceParams& pass, double offset, double firstSlope, double slopeStep)
{
    // Checked before the first write, since a curve has room for kMaxCurveLines values; on failure
    // the old curves remain.
    if (pass.lineCount > SliceParams::kMaxCurveLines)
    {
        LogWrite("MAXFOVXY too small");
        return false;
    }
    const int32_t lines = std::max(pass.lineCount, 0);
    const int32_t middle = lines / 2;
    for (int32_t k = 0; k < pass.curveCount; ++k)
    {
        const double slope = firstSlope + k * slopeStep;
        const std::span<double> curve = pass.Curve(k);
        for (int32_t i = 0; i < lines; ++i)
        {
            curve[static_cast<std::size_t>(i)] = ((i - middle) * slope + offset) / pass.binWidth;
        }
    }
    return true;
}

void CVdPupilProc::Reset()
{
    const PupilProcSettings& s = m_settings;
    // An accepted table has at least three radii, so index 2 exists in it.
    m_lastRadiusIndex = 2;

    const double step = s.m_PupilProcRQFactorMM;
    const double smallest = m_minPupilDiameter / 2;
    // Counts steps, not radii: from 0.5 to 4 mm in steps of 0.3 gives 11, hence 12 radii ending at
    // 3.8. A step that is not positive gives 0 and is refused below.
    const int32_t n = step > 0.0 ? TruncToInt((m_maxPupilDiameter / 2 - smallest) / step) : 0;
    if (n < kMinRadii - 1 || n > kMaxRadii - 1)
    {
        // The previous table and its step stay: the circle fit spaces its centres by that step.
        LogWrite("*** RCNumR > m_s_MaxRCNumR or ..***\n");
    }
    else
    {
        m_radiusStep = step;
        m_radiusCount = n + 1;
        for (int32_t i = 0; i <= n; ++i)
        {
            m_radii[static_cast<std::size_t>(i)] = i * step + smallest;
        }
    }

    m_thresholdCycleIndex = 2;
    for (int32_t k = 0; k < kAbsoluteThresholdCount; ++k)
    {
        // Eight levels span seven equal intervals with both ends included: 20 to 90 gives 20, 30
        // and so on up to 90.
        m_absoluteThresholds[static_cast<std::size_t>(k)] =
            RoundToInt(s.m_PupilProcMinAbsT + k * (s.m_PupilProcMaxAbsT - s.m_PupilProcMinAbsT) / 7);
    }

    m_rowPass.lineIncrement = UsableIncrement(s.m_PupilProcVectorIncX);
    m_columnPass.lineIncrement = UsableIncrement(s.m_PupilProcVectorIncY);
    m_rowPass.pixelStep = 1;
    m_rowPass.timingFlag = 0;
    m_columnPass.timingFlag = 1;

    m_sgCentreDistance.Arm(0.0, s.m_PupilProcSGCDist_MaxMM, s.m_PupilProcSGCDist_Weight);
    m_circleCentreDistance.Arm(0.0, s.m_PupilProcRCSGCDist_MaxMM, s.m_PupilProcRCSGCDist_Weight);
    // The lower bound is squared because PairScore measures the product of two line fills: a
    // minimum of 0.6 per pass becomes 0.36.
    m_fillRatio.Arm(s.m_PupilProcFillRatio_Min * s.m_PupilProcFillRatio_Min, 1.0, s.m_PupilProcFillRatio_Weight);
    m_radiusDifference.Arm(0.0, s.m_PupilProcRadiusDiff_MaxMM, s.m_PupilProcRadiusDiff_Weight);
    m_circleFill.Arm(s.m_PupilProcRCFillRatio_Min * s.m_PupilProcRCFillRatio_Min, 1.0, s.m_PupilProcRCFillRatio_Weight);
    // PairScore measures 1 minus the gap ratio, so the largest gap turns into a lower bound: 0.3
    // becomes 0.7.
    m_circleGap.Arm(1.0 - s.m_valueWithoutKey, 1.0, s.m_PupilProcRCMaxGap_Weight);
}
} // namespace VDNB2
