#pragma once
// The image-processing settings of a device: the options of the two-eye pipeline and, inside them, the block
// of the per-eye processing in three sections (eye processor, pupil detector, glint detector). Each section
// has a present flag; the processors take only present sections, and assignment merges only those. Lengths
// whose name ends in MM are millimetres. Present flags take no part in equality.
#include "settings/Uncompared.h"
#include <cstddef>
#include <cstdint>

namespace VDNB2
{
struct EyeProcSettings
{
    /// Also the present flag of the whole processing block.
    PresentFlag m_present;
    double m_EyeProcThreshold0 = 0.0;
    int32_t m_EyeProcNumAbsT = 0;
    int32_t m_EyeProcManPupilThreshold = 0;
    int32_t m_EyeProcMaxRCRadiiNum = 0;
    double m_EyeProcIPDMax = 0.0;
    double m_EyeProcIPDMin = 0.0;
    bool m_EyeProcForceLargeSA = false;
    double m_EyeProcMaxTiltAngle = 0.0;
    double m_EyeProcIDSumLengthMM = 0.0;
    double m_EyeProcMaxPupilJumpMM = 0.0;
    double m_EyeProcMaxN_SM = 0.0;

    bool operator==(const EyeProcSettings&) const = default;
};

struct PupilProcSettings
{
    PresentFlag m_present;
    bool m_PupilProcProcRadials = true;
    bool m_PupilProcForceLargeSA = true;
    bool m_PupilProcCorrelateEdges = true;
    double m_PupilProcGapSizeMM = -1.0;
    double m_PupilProcMinEdgeDistMM = -1.0;
    double m_PupilProcQFactorMM = -1.0;
    int32_t m_PupilProcRelThreshold = -1;
    double m_PupilProcSBlockSizeMM = -1.0;
    int32_t m_PupilProcVectorIncX = -1;
    int32_t m_PupilProcVectorIncY = -1;
    int32_t m_PupilProcManPupilThreshold = -1;
    int32_t m_PupilProcMaxPupilValue = -1;
    int32_t m_PupilProcMinIrisValue = -1;
    double m_PupilProcSlopeSpanAngle = -1.0;
    double m_PupilProcMaxAbsT = -1.0;
    int32_t m_PupilProcMaxNSVec = -1;
    double m_PupilProcMinAbsT = -1.0;
    double m_PupilProcMaxVecGapMM = -1.0;
    double m_PupilProcMaxSliceSizeMM = -1.0;
    double m_PupilProcFillRatio_Min = -1.0;
    double m_PupilProcMinSliceSizeMM = -1.0;
    double m_PupilProcSGCDist_MaxMM = -1.0;
    double m_PupilProcRQFactorMM = -1.0;
    double m_PupilProcMinScore = -1.0;
    double m_PupilProcRefSizeMM = -1.0;
    double m_PupilProcFillRatio_Weight = -1.0;
    double m_PupilProcSGCDist_Weight = -1.0;
    double m_PupilProcRadiusDiff_Weight = -1.0;
    double m_PupilProcRadiusDiff_MaxMM = -1.0;
    double m_PupilProcSliceContrast_Min = -1.0;
    double m_PupilProcRCFillRatio_Weight = -1.0;
    double m_PupilProcRCMaxGap_Weight = -1.0;
    double m_PupilProcRCSGCDist_MaxMM = -1.0;
    double m_PupilProcRCSGCDist_Weight = -1.0;
    double m_PupilProcRCFillRatio_Min = -1.0;
    /// A detector value that has no setting key; a device starts with 0.5.
    double m_valueWithoutKey = -1.0;
    int32_t m_PupilProcRCNumRA = -1;
    int32_t m_PupilProcRCNumYS = -1;
    double m_PupilProcRAIncDeg = -1.0;
    double m_PupilProcRCYSInc = -1.0;
    double m_PupilProcThreshold0 = -1.0;
    /// Not filled from containers: every device keeps its default.
    uint32_t m_PupilProcSleepInterval = 4294967295U;
    double m_PupilProcMaxProcessTime = -1.0;

    bool operator==(const PupilProcSettings&) const = default;
};

struct CRProcSettings
{
    PresentFlag m_present;
    double m_CRProcXDistRefMM = -1.0;
    double m_CRProcContrast_Min = -1.0;
    double m_CRProcMaxSliceSizeMM = -1.0;
    double m_CRProcMaxVecGapMM = -1.0;
    double m_CRProcMinSliceSizeMM = -1.0;
    double m_CRProcFillRatio_Min = -1.0;
    double m_CRProcSGXYOffset_MaxMM = -1.0;
    double m_CRProcSGXYOffset_Weight = -1.0;
    double m_CRProcXDist_MaxMM = -1.0;
    double m_CRProcXDist_MinMM = -1.0;
    double m_CRProcXDist_Weight = -1.0;
    double m_CRProcYDist_Weight = -1.0;
    double m_CRProcThreshold0 = -1.0;
    double m_CRProcContrast_Weight = -1.0;
    double m_CRProcFillRatio_Weight = -1.0;
    double m_CRProcMaxSizeMM = -1.0;
    double m_CRProcMinSizeMM = -1.0;
    double m_CRProcXDPrSASizeXMM = -1.0;
    double m_CRProcXDPrSASizeYMM = -1.0;
    double m_CRProcSAXOffsetMM = -1.0;
    double m_CRProcQFactorMM = -1.0;
    double m_CRProcYDist_MaxMM = -1.0;
    double m_CRProcYDPrSASizeXMM = -1.0;
    double m_CRProcYDPrSASizeYMM = -1.0;
    double m_CRProcYOffset_Weight = -1.0;

    bool operator==(const CRProcSettings&) const = default;
};

struct ProcessingSettings
{
    EyeProcSettings m_eyeProc;
    PupilProcSettings m_pupilProc;
    CRProcSettings m_crProc;

    /// Takes over the sections that `source` marks present, raising their flags here; other sections stay.
    /// A block holding a pupil or glint section counts its eye section, the flag of the block, as present.
    ProcessingSettings& MergeFrom(const ProcessingSettings& source);

    bool operator==(const ProcessingSettings&) const = default;
};

/// Options of the two-eye pipeline with the processing block.
struct ImageProcSettings
{
    PresentFlag m_present;
    // The two option bytes without a key are kept and handed back like the options.
    bool m_optionWithoutKey1 = false;
    bool m_ImageProcProcessGazePoint = false;
    bool m_optionWithoutKey2 = false;
    bool m_ImageProcListAll = false;
    bool m_ImageProcListSGY = false;
    bool m_ImageProcGetFromFile = false;
    bool m_ImageProcUseAllThresh = false;
    bool m_ImageProcForceLargeSA = false;
    bool m_ImageProcUseAllRadii = false;
    bool m_ImageProcVerifyBestFit = false;
    bool m_ImageProcSkipFirstPupil = false;
    bool m_ImageProcProcessOnceMore = false;
    /// Algorithm version of the per-eye processing.
    int32_t m_ImageProcVer = 0;
    bool m_UseMedianFilter = false;
    // Copied into each frame; a change of these alone does not count as a change of settings.
    Uncompared<int32_t> m_ImageProcPBXDir = 0;
    Uncompared<int32_t> m_ImageProcPBYDir = 0;
    /// Percent.
    float m_BandSizePercentX = -1.0F;
    float m_BandSizePercentY = -1.0F;
    /// Corneal radii, centimetres.
    double m_DeviceImageProcessingEyeRadiusLeft = 0.76875744;
    double m_DeviceImageProcessingEyeRadiusRight = 0.76875744;
    ProcessingSettings m_processing;
    /// 0 left eye only, 1 right eye only, 2 and 3 both eyes. Not compared: the gaze-filter copy of the same
    /// key is.
    Uncompared<int32_t> m_DeviceImageProcessingEyesToUse = 2;

    bool operator==(const ImageProcSettings&) const = default;
};

/// The image-processing part that a device starts with: the pipeline's and the detectors' defaults, with the
/// part and all three sections present.
ImageProcSettings ImageProcDeviceDefaults();

static_assert(sizeof(EyeProcSettings) == 88);
static_assert(offsetof(PupilProcSettings, m_PupilProcGapSizeMM) == 8);
static_assert(offsetof(PupilProcSettings, m_valueWithoutKey) == 248);
static_assert(offsetof(PupilProcSettings, m_PupilProcSleepInterval) == 288);
static_assert(sizeof(PupilProcSettings) == 304);
static_assert(sizeof(CRProcSettings) == 208);
static_assert(offsetof(ProcessingSettings, m_pupilProc) == 88);
static_assert(offsetof(ProcessingSettings, m_crProc) == 392);
static_assert(sizeof(ProcessingSettings) == 600);
static_assert(offsetof(ImageProcSettings, m_ImageProcVer) == 16);
static_assert(offsetof(ImageProcSettings, m_BandSizePercentX) == 32);
static_assert(offsetof(ImageProcSettings, m_processing) == 56);
static_assert(sizeof(ImageProcSettings) == 664);
} // namespace VDNB2
