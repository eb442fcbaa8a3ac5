#include "camera/PseudoCamera.h"
#include "camera/ProcThreadOutput.h"
#include "support/TempFolder.h"
#include "support/images/EyeImages.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
using test::BuildRawFile;
using test::BuildTiffFile;
using test::PatternPixels;
using test::TiffSpec;
using test::WriteFileBytes;

TEST(PseudoEnumerate, OffersAtMostTenDevicesNamedByNumber)
{
    VDCamera_Pseudo prototype("Pseudo Camera", nullptr, "", 12);
    DeviceDescriptor descriptors[20];
    uint32_t count = 20;
    ASSERT_TRUE(prototype.Enumerate(descriptors, &count));
    ASSERT_EQ(count, 10u);
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(std::string(descriptors[i].serialNumber), std::to_string(i + 1) + "PCSN");
        EXPECT_STREQ(descriptors[i].deviceName, "Pseudo Camera");
        EXPECT_STREQ(descriptors[i].modelText, "VDPseudoCamera");
        EXPECT_EQ(descriptors[i].sensorWidth, 5000u);
        EXPECT_EQ(descriptors[i].sensorHeight, 2600u);
        EXPECT_EQ(descriptors[i].cameraState, 0u);
    }
}

TEST(PseudoEnumerate, CountsAndMissingArguments)
{
    DeviceDescriptor descriptors[5];
    uint32_t count = 2;
    VDCamera_Pseudo five("Pseudo Camera", nullptr, "", 5);
    EXPECT_TRUE(five.Enumerate(descriptors, &count));
    EXPECT_EQ(count, 2u);

    count = 5;
    EXPECT_FALSE(five.Enumerate(nullptr, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(five.Enumerate(descriptors, nullptr));

    VDCamera_Pseudo none("Pseudo Camera", nullptr, "", -3);
    count = 5;
    EXPECT_FALSE(none.Enumerate(descriptors, &count));
    EXPECT_EQ(count, 0u);
}

TEST(PseudoCamera, InstanceTakesTheSerialNumberAndCountsNoDevices)
{
    VDCamera_Pseudo prototype("Pseudo Camera", nullptr, "folder", 3);
    auto camera = prototype.CreateInstance("3PCSN");
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->IsFileCamera());
    EXPECT_FALSE(camera->IsUsbCamera());
    EXPECT_EQ(camera->GetSerialNumber(), "3PCSN");
    EXPECT_EQ(camera->GetName(), "Pseudo Camera");
    EXPECT_EQ(camera->GetState(), CameraState::Closed);
    EXPECT_EQ(camera->Reserved10(), 1);
    auto& pseudo = static_cast<VDCamera_Pseudo&>(*camera);
    EXPECT_EQ(pseudo.DeviceCount(), 0u);
    EXPECT_EQ(pseudo.Folder(), "folder");
    const CameraSettings s = camera->GetSettings();
    EXPECT_TRUE(s.m_applyFlag);
    EXPECT_EQ(s.m_DeviceExposure, 8.0);
    EXPECT_EQ(s.m_DeviceGainValue, 30);
    EXPECT_EQ(s.m_DeviceRoiSizePercentY, 30u);
    EXPECT_EQ(s.m_DeviceBandwidthMode, 1);
    EXPECT_FALSE(s.m_DeviceFlipX);
    EXPECT_EQ(s.m_CameraFrameRate, -1.0);
}

/// An opened, started file camera and a frame of its sensor size; images are written into a fresh folder.
class FileCamera : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.Open()) << "the TIFF library did not load";
        ASSERT_TRUE(camera.Start());
        ASSERT_EQ(camera.GetState(), CameraState::Streaming);
    }

    /// Points the camera at a file as the device's settings would.
    void Use(const std::string& path)
    {
        CameraSettings s = camera.GetSettings();
        s.m_DevicePseudoFilePath = path;
        camera.ApplySettings(s, frame);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder.File(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    bool FrameHolds(uint32_t width, uint32_t height) const
    {
        const std::vector<uint8_t> expected = PatternPixels(width, height);
        return std::memcmp(frame.m_secondBuffer.get(), expected.data(), expected.size()) == 0;
    }
    void Poison() { std::memset(frame.m_secondBuffer.get(), 0xEE, static_cast<std::size_t>(frame.m_pixelCount)); }

    test::TempFolder folder;
    VDCamera_Pseudo camera{"Pseudo Camera", "1PCSN", "", 0};
    ProcThreadOutput frame{static_cast<int32_t>(VDCamera_Pseudo::kSensorWidth),
                           static_cast<int32_t>(VDCamera_Pseudo::kSensorHeight), true};
};

TEST_F(FileCamera, RawImageGivesItsPixelsAndGeometry)
{
    Use(Write("eye.raw", BuildRawFile(640, 480, 100.0f, PatternPixels(640, 480))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame.m_width, 640);
    EXPECT_EQ(frame.m_height, 480);
    EXPECT_TRUE(FrameHolds(640, 480));
    EXPECT_DOUBLE_EQ(frame.m_pixelsPerMmX, 10.0);
    EXPECT_DOUBLE_EQ(frame.m_pixelsPerMmY, 10.0);
    EXPECT_DOUBLE_EQ(frame.m_mmPerPixelX, 0.1);
    EXPECT_DOUBLE_EQ(camera.FieldWidthMm(), 64.0);
    EXPECT_DOUBLE_EQ(camera.FieldHeightMm(), 48.0);
    EXPECT_EQ(frame.m_geometryWidth, 640);
    EXPECT_TRUE(frame.m_replay);
    EXPECT_FALSE(frame.m_deferredRetry);
    EXPECT_FALSE(frame.m_bufferSelect);
    EXPECT_EQ(frame.m_serialNumber, 1u);
}

TEST_F(FileCamera, FramesAreNumberedAndOneFrameIntervalApart)
{
    Use(Write("eye.RAW", BuildRawFile(8, 4, 50.0f, PatternPixels(8, 4))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    const uint32_t first = frame.m_frameNumber;
    const double firstTime = frame.m_timeStamp;
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(frame.m_frameNumber, first + 1);
    // Time stamps count milliseconds from the machine's start, so the interval is exact only to the rounding of
    // a number of that size: after 9.3 hours one step of it is 7.5e-9 ms.
    const double rounding = 2.0 * std::numeric_limits<double>::epsilon() * frame.m_timeStamp;
    EXPECT_NEAR(frame.m_timeStamp - firstTime, 33.333, std::max(1e-9, rounding));
    EXPECT_EQ(frame.m_secondTimeStamp, frame.m_timeStamp);
}

TEST_F(FileCamera, UnusableRawFilesFailAndLeaveTheGeometry)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortFile = BuildRawFile(64, 48, 100.0f, PatternPixels(64, 48));
    shortFile.resize(shortFile.size() - 1);
    const std::vector<Case> cases = {
        {"shorter than its header says", shortFile},
        {"width 0", BuildRawFile(0, 48, 100.0f, {})},
        {"height 0", BuildRawFile(64, 0, 100.0f, {})},
        {"resolution 0", BuildRawFile(8, 4, 0.0f, PatternPixels(8, 4))},
        {"negative resolution", BuildRawFile(8, 4, -1.0f, PatternPixels(8, 4))},
        {"resolution not a number", BuildRawFile(8, 4, nan, PatternPixels(8, 4))},
        {"infinite resolution", BuildRawFile(8, 4, inf, PatternPixels(8, 4))},
        {"a header cut short", std::vector<uint8_t>(10, 1)},
        {"an empty file", {}},
        {"wider than the sensor", BuildRawFile(5001, 1, 100.0f, PatternPixels(5001, 1))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProcThreadOutput fresh(5000, 2600, true);
        Use(Write("bad.raw", c.bytes));
        EXPECT_FALSE(camera.GrabFrame(fresh));
        EXPECT_EQ(camera.ImageWidth(), 5000u); // the geometry of the open camera stays
        EXPECT_EQ(fresh.m_width, 5000);
        EXPECT_EQ(fresh.m_frameNumber, 0u);
    }
}

TEST_F(FileCamera, RawFileLargerThanTheSensorLeavesTheBufferUntouched)
{
    Poison();
    Use(Write("big.raw", BuildRawFile(5000, 2601, 100.0f, {})));
    EXPECT_FALSE(camera.GrabFrame(frame));
    EXPECT_EQ(frame.m_secondBuffer[0], 0xEE);
}

TEST_F(FileCamera, ExtensionDecidesTheReader)
{
    const std::vector<uint8_t> raw = BuildRawFile(8, 4, 50.0f, PatternPixels(8, 4));
    const std::vector<uint8_t> tiff = BuildTiffFile(TiffSpec(8, 4));
    Use(Write("eye.VXI", raw));
    EXPECT_FALSE(camera.GrabFrame(frame));
    Use(Write("eye.Raw", raw));
    EXPECT_TRUE(camera.GrabFrame(frame));
    Use(Write("noextension", tiff));
    EXPECT_TRUE(camera.GrabFrame(frame));
    Use(Write("raw_as_tiff.tif", raw));
    EXPECT_FALSE(camera.GrabFrame(frame));
    Use("");
    EXPECT_FALSE(camera.GrabFrame(frame));
    Use(folder.File("missing.raw"));
    EXPECT_FALSE(camera.GrabFrame(frame));
}

TEST_F(FileCamera, EveryTiffRowIsReadWhateverTheRowsPerStrip)
{
    const uint32_t width = 37;
    const uint32_t height = 23;
    struct Case
    {
        const char* what;
        std::optional<uint32_t> rowsPerStrip;
    };
    const Case cases[] = {
        {"one row per strip", 1u},
        {"a last partial strip", 5u},
        {"strips of the height", height},
        {"no rows-per-strip tag", std::nullopt},
        {"rows per strip 2^32 - 1", 0xFFFFFFFFu},
        {"rows per strip above the height", 2 * height},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Poison();
        Use(Write("eye.tif", BuildTiffFile(TiffSpec(width, height).RowsPerStrip(c.rowsPerStrip))));
        ASSERT_TRUE(camera.GrabFrame(frame));
        EXPECT_EQ(frame.m_width, int32_t{width});
        EXPECT_EQ(frame.m_height, int32_t{height});
        EXPECT_TRUE(FrameHolds(width, height));
    }
}

TEST_F(FileCamera, TiffThatIsNotEightBitSingleSampleStripsFails)
{
    struct Case
    {
        const char* what;
        TiffSpec spec;
    };
    const Case cases[] = {
        {"16 bits per sample", TiffSpec(8, 4).Bits(16)},
        {"three samples per pixel", TiffSpec(8, 4).Samples(3)},
        {"a strip that cannot be read", TiffSpec(8, 6).RowsPerStrip(2u).MissingStrip(1u)},
        {"wider than the sensor", TiffSpec(5001, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Use(Write("bad.tif", BuildTiffFile(c.spec)));
        EXPECT_FALSE(camera.GrabFrame(frame));
    }
    Use(Write("garbage.tif", std::vector<uint8_t>(64, 0x55)));
    EXPECT_FALSE(camera.GrabFrame(frame));
}

TEST_F(FileCamera, TiffResolutionTagGivesTheGeometryOnlyWithMoreThanTwoUsableValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double defaultPerMm = 1.6 / (0.000375 * 60.0) / 10.0;
    struct Case
    {
        const char* what;
        std::optional<std::vector<double>> resolutions;
        double perMmX;
        double perMmY;
    };
    const Case cases[] = {
        {"three values", std::vector<double>{120.0, 80.0, 1.0}, 12.0, 8.0},
        {"exactly two values", std::vector<double>{120.0, 80.0}, defaultPerMm, defaultPerMm},
        {"no tag", std::nullopt, defaultPerMm, defaultPerMm},
        {"x not a number", std::vector<double>{nan, 80.0, 1.0}, defaultPerMm, defaultPerMm},
        {"y zero", std::vector<double>{120.0, 0.0, 1.0}, defaultPerMm, defaultPerMm},
        {"x negative", std::vector<double>{-120.0, 80.0, 1.0}, defaultPerMm, defaultPerMm},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Use(Write("eye.tif", BuildTiffFile(TiffSpec(60, 40).Resolutions(c.resolutions))));
        ASSERT_TRUE(camera.GrabFrame(frame));
        EXPECT_NEAR(frame.m_pixelsPerMmX, c.perMmX, 1e-9);
        EXPECT_NEAR(frame.m_pixelsPerMmY, c.perMmY, 1e-9);
        EXPECT_NEAR(frame.m_mmPerPixelX, 1.0 / c.perMmX, 1e-9);
        EXPECT_NEAR(camera.FieldWidthMm(), 60 / c.perMmX, 1e-9);
        EXPECT_NEAR(camera.FieldHeightMm(), 40 / c.perMmY, 1e-9);
    }
}

TEST_F(FileCamera, DefaultGeometryFollowsTheSensorThatTheWidthImplies)
{
    struct Case
    {
        uint32_t width;
        double pitchCm;
    };
    for (const Case& c : {Case{4320, 0.00014}, Case{2592, 0.00022}, Case{640, 0.000375}})
    {
        SCOPED_TRACE(c.width);
        Use(Write("eye.tif", BuildTiffFile(TiffSpec(c.width, 2))));
        ASSERT_TRUE(camera.GrabFrame(frame));
        EXPECT_NEAR(frame.m_pixelsPerMmX, 1.6 / (c.pitchCm * 60.0) / 10.0, 1e-9);
    }
    EXPECT_NEAR(1.6 / (0.00014 * 60.0) / 10.0, 19.05, 0.01);
}

TEST_F(FileCamera, ReferenceDistanceIsWhereThePixelScaleHolds)
{
    // A resolution carried by the file holds at the device distance; the default geometry at its own 60 cm.
    CameraSettings s = camera.GetSettings();
    s.m_DeviceDistance = 45.0;
    camera.ApplySettings(s, frame);
    struct Case
    {
        const char* what;
        std::string path;
        double distance;
    };
    const Case cases[] = {
        {"raw", Write("eye.raw", BuildRawFile(64, 48, 100.0f, PatternPixels(64, 48))), 45.0},
        {"tiff with resolution",
         Write("res.tif", BuildTiffFile(TiffSpec(60, 40).Resolutions(std::vector<double>{120.0, 80.0, 1.0}))), 45.0},
        {"tiff without resolution", Write("plain.tif", BuildTiffFile(TiffSpec(60, 40))), 60.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Use(c.path);
        frame.m_referenceDistance = -7.0;
        ASSERT_TRUE(camera.GrabFrame(frame));
        EXPECT_EQ(frame.m_referenceDistance, c.distance);
    }
}

TEST_F(FileCamera, FrameCarriesTheTagValuesOfItsOwnImageOrNone)
{
    const std::vector<double> resolutions = {120.0, 80.0, 1.5, 2.5};
    const std::vector<uint32_t> values = {7, 8, 9};
    Use(Write("tags.tif", BuildTiffFile(TiffSpec(8, 4).Resolutions(resolutions).Values(values))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    ASSERT_EQ(frame.m_tagsDouble.count, 4u);
    ASSERT_EQ(frame.m_tags32.count, 3u);
    EXPECT_EQ(std::vector<double>(frame.m_tagsDouble.values.begin(), frame.m_tagsDouble.values.begin() + 4),
              resolutions);
    EXPECT_EQ(std::vector<uint32_t>(frame.m_tags32.values.begin(), frame.m_tags32.values.begin() + 3), values);

    // An image without tags after one with them: the frame carries none, not the earlier image's.
    Use(Write("plain.tif", BuildTiffFile(TiffSpec(8, 4))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame.m_tagsDouble.count, 0u);
    EXPECT_EQ(frame.m_tags32.count, 0u);
    EXPECT_TRUE(camera.GetSettings().m_applyFlag);

    // A list that does not fit the frame's 100 places is not carried either.
    Use(Write("tags.tif", BuildTiffFile(TiffSpec(8, 4).Resolutions(resolutions).Values(values))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    Use(Write("many.tif", BuildTiffFile(TiffSpec(8, 4).Values(std::vector<uint32_t>(100, 1)))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame.m_tags32.count, 0u);
    EXPECT_EQ(frame.m_tagsDouble.count, 0u);

    // Nor does a raw image after a tagged one.
    Use(Write("tags.tif", BuildTiffFile(TiffSpec(8, 4).Values(values))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    Use(Write("eye.raw", BuildRawFile(8, 4, 50.0f, PatternPixels(8, 4))));
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame.m_tags32.count, 0u);
}

TEST_F(FileCamera, PrivateTagsOfAnotherFieldTypeAreNotTaken)
{
    // libtiff would hand these out as 16-bit values; read as doubles or 32-bit values they would run past
    // the end of what it holds.
    const std::vector<double> resolutions = {120.0, 80.0, 1.0, 2.0, 3.0};
    const std::vector<uint32_t> values = {7, 8, 9};
    Use(Write("shorts.tif",
              BuildTiffFile(TiffSpec(60, 40).Resolutions(resolutions).Values(values).PrivateTagsAsShorts())));
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame.m_tagsDouble.count, 0u);
    EXPECT_EQ(frame.m_tags32.count, 0u);
    EXPECT_NEAR(frame.m_pixelsPerMmX, 1.6 / (0.000375 * 60.0) / 10.0, 1e-9); // the default geometry
}

TEST_F(FileCamera, StopClosesAndAStartNeedsTheLibrary)
{
    EXPECT_TRUE(camera.Stop());
    EXPECT_EQ(camera.GetState(), CameraState::Closed);
    EXPECT_TRUE(camera.IsLibraryLoaded());
    EXPECT_EQ(camera.TiffReader().LibraryPath(), "libtiff.dll");
}
} // namespace
} // namespace VDNB2
