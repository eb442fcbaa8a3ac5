/*
 * Merges image-processing settings section by section and builds the values a device starts with.
 * MergeFrom replaces an eye, pupil or glint section when the source marks it present, and the
 * record's assignment operators rely on it to keep the others. ImageProcDeviceDefaults fills the
 * pipeline options and takes the three sections from file-local helpers, each of which marks its
 * section present so that a later merge carries it over.
 */
#include "settings/ProcessingSettings.h"

namespace VDNB2
{
ProcessingSettings& ProcessingSettings::MergeFrom(const ProcessingSettings& source)
{
    // Merging a block into itself copies nothing, but the eye flag below is still brought up to
    // date.
    if (&source != this)
    {
        if (source.m_eyeProc.m_present)
        {
            m_eyeProc = source.m_eyeProc;
        }
        // Sections are taken whole, never field by field: a present pupil section with a single
        // field set also brings its other fields, including those still at -1.
        if (source.m_pupilProc.m_present)
        {
            m_pupilProc = source.m_pupilProc;
        }
        if (source.m_crProc.m_present)
        {
            m_crProc = source.m_crProc;
        }
    }
    // Looks at this block after the merge, so a section that was already here counts as well. With
    // only a pupil section in the source, m_eyeProc keeps its own values and merely gains the
    // flag, even if those values are still the zeros of its initialisers.
    if (m_pupilProc.m_present || m_crProc.m_present)
    {
        m_eyeProc.m_present = true;
    }
    return *this;
}

namespace
{
EyeProcSettings EyeProcDeviceDefaults()
{
    EyeProcSettings s;
    s.m_present = true;
    s.m_EyeProcThreshold0 = 175.0;
    s.m_EyeProcNumAbsT = 8;
    s.m_EyeProcManPupilThreshold = 50;
    s.m_EyeProcMaxRCRadiiNum = 100;
    s.m_EyeProcIPDMax = 85.0;
    s.m_EyeProcIPDMin = 40.0;
    s.m_EyeProcForceLargeSA = false;
    s.m_EyeProcMaxTiltAngle = 0.7853981633973;
    s.m_EyeProcIDSumLengthMM = 60.0;
    s.m_EyeProcMaxPupilJumpMM = 15.0;
    s.m_EyeProcMaxN_SM = 4.0;
    return s;
}

// Assigns every field of the section. One added to the struct but not here would reach a device
// with its member initialiser, such as -1.
PupilProcSettings PupilProcDeviceDefaults()
{
    PupilProcSettings s;
    s.m_present = true;
    s.m_PupilProcProcRadials = false;
    s.m_PupilProcForceLargeSA = false;
    s.m_PupilProcCorrelateEdges = true;
    s.m_PupilProcGapSizeMM = 0.4;
    s.m_PupilProcMinEdgeDistMM = 0.8;
    s.m_PupilProcQFactorMM = 0.3;
    s.m_PupilProcRelThreshold = 70;
    s.m_PupilProcSBlockSizeMM = 0.3;
    s.m_PupilProcVectorIncX = 1;
    s.m_PupilProcVectorIncY = 1;
    // Separate from m_EyeProcManPupilThreshold, which starts at 50; changing one does not move the
    // other.
    s.m_PupilProcManPupilThreshold = 80;
    s.m_PupilProcMaxPupilValue = 100;
    s.m_PupilProcMinIrisValue = 40;
    s.m_PupilProcSlopeSpanAngle = 30.0;
    s.m_PupilProcMaxAbsT = 80.0;
    s.m_PupilProcMaxNSVec = 3;
    s.m_PupilProcMinAbsT = 20.0;
    s.m_PupilProcMaxVecGapMM = 3.0;
    s.m_PupilProcMaxSliceSizeMM = 12.0;
    s.m_PupilProcFillRatio_Min = 0.25;
    s.m_PupilProcMinSliceSizeMM = 1.0;
    s.m_PupilProcSGCDist_MaxMM = 2.0;
    s.m_PupilProcRQFactorMM = 0.3;
    s.m_PupilProcMinScore = 0.1;
    s.m_PupilProcRefSizeMM = 6.0;
    s.m_PupilProcFillRatio_Weight = 1.0;
    s.m_PupilProcSGCDist_Weight = 1.0;
    s.m_PupilProcRadiusDiff_Weight = 1.0;
    s.m_PupilProcRadiusDiff_MaxMM = 0.5;
    s.m_PupilProcSliceContrast_Min = 1.7;
    s.m_PupilProcRCFillRatio_Weight = 1.0;
    s.m_PupilProcRCMaxGap_Weight = 1.0;
    s.m_PupilProcRCSGCDist_MaxMM = 0.7;
    s.m_PupilProcRCSGCDist_Weight = 1.0;
    s.m_PupilProcRCFillRatio_Min = 0.5;
    s.m_valueWithoutKey = 0.5;
    s.m_PupilProcRCNumRA = 5;
    s.m_PupilProcRCNumYS = 11;
    s.m_PupilProcRAIncDeg = 45.0;
    s.m_PupilProcRCYSInc = 0.04;
    s.m_PupilProcThreshold0 = 175.0;
    s.m_PupilProcSleepInterval = 100;
    s.m_PupilProcMaxProcessTime = 50.0;
    return s;
}

CRProcSettings CRProcDeviceDefaults()
{
    CRProcSettings s;
    s.m_present = true;
    s.m_CRProcXDistRefMM = 3.0;
    s.m_CRProcContrast_Min = 1.6;
    s.m_CRProcMaxSliceSizeMM = 1.5;
    s.m_CRProcMaxVecGapMM = 1.0;
    s.m_CRProcMinSliceSizeMM = 0.1;
    s.m_CRProcFillRatio_Min = 0.05;
    s.m_CRProcSGXYOffset_MaxMM = 1.0;
    s.m_CRProcSGXYOffset_Weight = 0.5;
    s.m_CRProcXDist_MaxMM = 5.0;
    s.m_CRProcXDist_MinMM = 0.5;
    s.m_CRProcXDist_Weight = 1.0;
    s.m_CRProcYDist_Weight = 1.0;
    s.m_CRProcThreshold0 = 175.0;
    s.m_CRProcContrast_Weight = 1.0;
    s.m_CRProcFillRatio_Weight = 0.5;
    s.m_CRProcMaxSizeMM = 1.0;
    s.m_CRProcMinSizeMM = 0.5;
    s.m_CRProcXDPrSASizeXMM = 9.0;
    s.m_CRProcXDPrSASizeYMM = 6.0;
    s.m_CRProcSAXOffsetMM = 1.0;
    s.m_CRProcQFactorMM = 0.2;
    s.m_CRProcYDist_MaxMM = 1.0;
    s.m_CRProcYDPrSASizeXMM = 3.0;
    s.m_CRProcYDPrSASizeYMM = 3.0;
    s.m_CRProcYOffset_Weight = 1.0;
    return s;
}
} // namespace

ImageProcSettings ImageProcDeviceDefaults()
{
    ImageProcSettings s;
    s.m_present = true;
    s.m_optionWithoutKey1 = false;
    s.m_ImageProcProcessGazePoint = true;
    s.m_optionWithoutKey2 = true;
    s.m_ImageProcListAll = true;
    s.m_ImageProcListSGY = false;
    s.m_ImageProcGetFromFile = false;
    s.m_ImageProcUseAllThresh = false;
    s.m_ImageProcForceLargeSA = false;
    s.m_ImageProcUseAllRadii = true;
    s.m_ImageProcVerifyBestFit = true;
    s.m_ImageProcSkipFirstPupil = false;
    s.m_ImageProcProcessOnceMore = true;
    s.m_ImageProcVer = 0;
    s.m_UseMedianFilter = false;
    // The member initialisers are 0, but as these two are not compared, that difference alone does
    // not make two settings unequal.
    s.m_ImageProcPBXDir = -1;
    s.m_ImageProcPBYDir = -1;
    s.m_BandSizePercentX = 50.0F;
    s.m_BandSizePercentY = 25.0F;
    s.m_DeviceImageProcessingEyeRadiusLeft = 0.76875744;
    s.m_DeviceImageProcessingEyeRadiusRight = 0.76875744;
    s.m_processing.m_eyeProc = EyeProcDeviceDefaults();
    s.m_processing.m_pupilProc = PupilProcDeviceDefaults();
    s.m_processing.m_crProc = CRProcDeviceDefaults();
    // The gaze-filter part holds a second copy of this key, also started at 2 in
    // GazeFilterDeviceDefaults; change both to keep them in step.
    s.m_DeviceImageProcessingEyesToUse = 2;
    return s;
}
} // namespace VDNB2
