// Calibration records through the public interface: creating, loading, saving and biasing them; and a file
// device, which can neither take a calibration nor calibrate.
#include "ApiTestSupport.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <thread>

namespace VDNB2::test
{
namespace
{
// An id far above what the id counter reaches in a test run; it stands for a record, and further
// down for a device, that was never registered.
constexpr NBCalibrationId kUnregistered = 0x7FFFFF00;

/// A calibration loaded from a file of these bytes.
NBCalibrationId LoadedCalibration(const TempFolder& folder, const std::string& bytes)
{
    const std::string path = folder.File("loaded.cal");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    // The id is read as well as written: a registered id would have its record replaced. The
    // helper relies on 0 naming no record, so that the load registers a new one.
    NBCalibrationId id = 0;
    EXPECT_EQ(NBCalibration_Load(path.c_str(), &id), NB_OK);
    return id;
}

/// The bytes a calibration saves, or "<code N>" when the save fails.
std::string SavedBytes(const TempFolder& folder, NBCalibrationId id)
{
    const std::string path = folder.File("saved.cal");
    const NBErrorCode code = NBCalibration_Save(path.c_str(), id);
    if (code != NB_OK)
    {
        return "<code " + std::to_string(code) + ">";
    }
    return ReadFileBytes(path).value_or("<unreadable>");
}

TEST(CalibrationRecords, CreateCopiesARegisteredSourceAndOtherwiseMakesAnEmptyRecord)
{
    TempFolder folder;
    // The length is given because the second byte is zero. Without it the string would end after
    // one byte, and the copy would be compared on that byte alone.
    const NBCalibrationId source = LoadedCalibration(folder, std::string("\x01\x00\xFF", 3));

    NBCalibrationId copy = 0;
    ASSERT_EQ(NBCalibration_Create(source, &copy), NB_OK);
    EXPECT_NE(copy, source);
    EXPECT_EQ(SavedBytes(folder, copy), std::string("\x01\x00\xFF", 3));

    NBCalibrationId empty = 0;
    ASSERT_EQ(NBCalibration_Create(kUnregistered, &empty), NB_OK);
    EXPECT_GT(empty, copy) << "ids come from one counter and are never given twice";
    EXPECT_EQ(SavedBytes(folder, empty), "<code 10>") << "a record without bytes is not saved";
    // A save that is refused must not leave a file under the name with the tilde either.
    EXPECT_FALSE(FileExists(folder.File("saved.cal~")));

    EXPECT_EQ(NBCalibration_Create(source, nullptr), NB_ERROR_INVALID_ARGUMENT);
}

TEST(CalibrationRecords, LoadReplacesARegisteredRecordAndRegistersAnyOtherId)
{
    TempFolder folder;
    const NBCalibrationId id = LoadedCalibration(folder, "first");

    ASSERT_TRUE(WriteFileBytes(folder.File("second.cal"), "x"));
    NBCalibrationId same = id;
    ASSERT_EQ(NBCalibration_Load(folder.File("second.cal").c_str(), &same), NB_OK);
    EXPECT_EQ(same, id);
    EXPECT_EQ(SavedBytes(folder, id), "x") << "a one-byte calibration is a calibration";

    // An unregistered id is not adopted: the load succeeds, but the record gets a newly given id,
    // which is written over the one passed in.
    NBCalibrationId other = kUnregistered;
    ASSERT_EQ(NBCalibration_Load(folder.File("second.cal").c_str(), &other), NB_OK);
    EXPECT_NE(other, kUnregistered);
    EXPECT_NE(other, id);
}

TEST(CalibrationRecords, ALoadThatFailsLeavesTheRecordAndTheIdAsTheyWere)
{
    TempFolder folder;
    const NBCalibrationId id = LoadedCalibration(folder, "kept");
    ASSERT_TRUE(WriteFileBytes(folder.File("empty.cal"), ""));

    struct Case
    {
        const char* what;
        const char* path;
        NBCalibrationId* id;
        NBErrorCode code;
    };
    // Starts as the id of a registered record, so a failing load has both an id and bytes it could
    // spoil; the loop checks both after every case.
    NBCalibrationId inOut = id;
    const std::string empty = folder.File("empty.cal");
    const std::string missing = folder.File("missing.cal");
    // The null id comes with the empty file, which by itself gives the general failure. The
    // different code shows that the missing id is what decides there.
    const Case cases[] = {
        {"empty file", empty.c_str(), &inOut, NB_ERROR_FAILED},
        {"missing file", missing.c_str(), &inOut, NB_ERROR_FAILED},
        {"null path", nullptr, &inOut, NB_ERROR_NULL_PATH},
        {"null id", empty.c_str(), nullptr, NB_ERROR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NBCalibration_Load(c.path, c.id), c.code) << c.what;
        EXPECT_EQ(inOut, id) << c.what;
        EXPECT_EQ(SavedBytes(folder, id), "kept") << c.what;
    }
}

TEST(CalibrationRecords, SaveWritesTheBytesOnlyAndReplacesAnOldFile)
{
    TempFolder folder;
    const NBCalibrationId id = LoadedCalibration(folder, "calibration bytes");
    ASSERT_EQ(NBCalibration_AddBias(id, 0, 1.5F, -2.0F), NB_OK);
    const std::string path = folder.File("out.cal");
    // The old file has 31 bytes and the calibration 17, so a save that wrote over the start
    // without cutting the rest would fail the comparison below.
    ASSERT_TRUE(WriteFileBytes(path, "an older and longer calibration"));
    ASSERT_EQ(NBCalibration_Save(path.c_str(), id), NB_OK);
    EXPECT_EQ(ReadFileBytes(path), "calibration bytes") << "no bias and no header in the file";
    EXPECT_FALSE(FileExists(path + "~"));

    EXPECT_EQ(NBCalibration_Save(path.c_str(), kUnregistered), NB_ERROR_UNKNOWN_CALIBRATION);
    EXPECT_EQ(NBCalibration_Save(nullptr, id), NB_ERROR_NULL_PATH);
    // The parent folders do not exist; the save fails and does not create them.
    EXPECT_EQ(NBCalibration_Save(folder.File("no/such/folder.cal").c_str(), id), NB_ERROR_FAILED);
}

TEST(CalibrationRecords, BiasIsTakenForTheLeftAndTheRightEyeOnly)
{
    NBCalibrationId id = 0;
    ASSERT_EQ(NBCalibration_Create(0, &id), NB_OK);
    EXPECT_EQ(NBCalibration_AddBias(id, 0, 0.25F, 0.5F), NB_OK);
    EXPECT_EQ(NBCalibration_AddBias(id, 1, -0.25F, -0.5F), NB_OK);
    EXPECT_EQ(NBCalibration_AddBias(id, 2, 1.0F, 1.0F), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_AddBias(id, -1, 1.0F, 1.0F), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_AddBias(kUnregistered, 0, 1.0F, 1.0F), NB_ERROR_UNKNOWN_CALIBRATION);
}

TEST(CalibrationRecords, ARecordIsSavedWholeWhileAnotherThreadLoadsIntoIt)
{
    // The loads swap the record's bytes between a short and a long calibration while this thread saves the same
    // record and sets its bias: each file saved is one of the two, whole.
    TempFolder folder;
    const std::string shortBytes(7, 's');
    // Different letters and lengths make a mixture recognisable: a long calibration cut to 7
    // bytes, or a short one followed by old bytes, equals neither text.
    const std::string longBytes(4000, 'L');
    const std::string shortFile = folder.File("short.cal");
    const std::string longFile = folder.File("long.cal");
    ASSERT_TRUE(WriteFileBytes(shortFile, shortBytes));
    ASSERT_TRUE(WriteFileBytes(longFile, longBytes));
    const NBCalibrationId id = LoadedCalibration(folder, shortBytes);
    constexpr int kRounds = 200;

    std::thread loader(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                // The load writes through this pointer, so every round uses its own copy; the
                // other thread reads the shared id at the same time.
                NBCalibrationId target = id;
                EXPECT_EQ(NBCalibration_Load((i % 2 == 0 ? longFile : shortFile).c_str(), &target), NB_OK);
            }
        });
    const std::string saved = folder.File("saved.cal");
    // Failures are counted here and judged after the join. A fatal assertion inside the loop would
    // return while the thread is still joinable, and destroying a joinable std::thread terminates
    // the process.
    int failed = 0;
    int torn = 0;
    for (int i = 0; i < kRounds; ++i)
    {
        EXPECT_EQ(NBCalibration_AddBias(id, i % 2, 0.5F, -0.5F), NB_OK);
        if (NBCalibration_Save(saved.c_str(), id) != NB_OK)
        {
            ++failed;
            continue;
        }
        // A file that cannot be read becomes a text equal to neither calibration, so it counts as
        // torn.
        const std::string bytes = ReadFileBytes(saved).value_or("<unreadable>");
        torn += bytes != shortBytes && bytes != longBytes ? 1 : 0;
    }
    loader.join();
    EXPECT_EQ(failed, 0) << "saves that failed";
    EXPECT_EQ(torn, 0) << "files that were neither calibration";
}

TEST(CalibrationRecords, AFileDeviceTakesNoCalibrationAndRunsNoProcedure)
{
    TempFolder folder;
    const std::vector<NBDeviceId> devices = EnumerateFileDevices(1);
    ASSERT_EQ(devices.size(), 1U);
    const NBDeviceId device = devices[0];
    const NBCalibrationId id = LoadedCalibration(folder, "bytes");
    // The serial number is needed below: the cache file of a device's last calibration is named
    // after it.
    NBDeviceInfoRecord info{};
    ASSERT_EQ(NBDevice_GetInfo(device, &info), NB_OK);

    EXPECT_EQ(NBDevice_ApplyCalibration(device, id), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_Set(device, id), NB_ERROR_FAILED);
    NBCalibrationId last = 0;
    // The load serves as a probe for the file: had a refused call stored the calibration, this
    // would succeed.
    EXPECT_EQ(NBCalibration_Load(CacheFile(std::string(info.serialNumber) + ".cal").c_str(), &last), NB_ERROR_FAILED)
        << "nothing the device refused becomes its last calibration";
    EXPECT_EQ(NBDevice_ApplyLastCalibration(device), NB_ERROR_FAILED);

    EXPECT_EQ(NBDevice_ApplyCalibration(kUnregistered, id), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_ApplyCalibration(device, kUnregistered), NB_ERROR_UNKNOWN_CALIBRATION);
    EXPECT_EQ(NBDevice_ApplyLastCalibration(kUnregistered), NB_ERROR_UNKNOWN_DEVICE);

    // A start value that shows whether the refused call wrote its output; left must still hold it
    // afterwards.
    float left = 7.0F;
    float right = 7.0F;
    EXPECT_EQ(NBDevice_CalibrateEyeRadius(device, 1.0F, &left, &right), NB_ERROR_FAILED);
    EXPECT_EQ(left, 7.0F);
    EXPECT_EQ(NBDevice_CalibrateEyeRadius(kUnregistered, 1.0F, &left, &right), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_CalibrateEyeRadius(device, 1.0F, nullptr, &right), NB_ERROR_INVALID_ARGUMENT);

    // The same call is made twice. While the device is stopped the answer is about streaming; once
    // it streams its image file, the call gets past that check and fails because a file device has
    // no procedure.
    EXPECT_EQ(NBCalibration_Initialize(device, id, 0), NB_ERROR_NOT_STREAMING);
    ASSERT_EQ(UseImageFile(device, EyeImageFile(64, 48)), NB_OK);
    ASSERT_EQ(NBDevice_Start(device), NB_OK);
    EXPECT_EQ(NBCalibration_Initialize(device, id, 0), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_Calibrate(id, 1, 10, false), NB_ERROR_FAILED) << "the refused start did not run";
    NBCalibrationTargetRecord target{};
    // Goes in as room for one target and comes back as 0. Asking a calibration that does not run
    // for its targets is no error, unlike asking it to collect one.
    int32_t count = 1;
    EXPECT_EQ(NBCalibration_GetTargets(id, &count, &target), NB_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(NBDevice_Stop(device), NB_OK);
}
} // namespace
} // namespace VDNB2::test
