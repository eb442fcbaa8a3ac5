/*
 * Saves a calibration of 4096 bytes under a file size limit of 100 and checks that the save fails
 * and the old file stays.
 */
#include "calibration/CalibrationFile.h"
#include "settings/FileSizeLimit.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <string>

namespace VDNB2
{
namespace
{
TEST(CalibrationWriteError, ACalibrationThatCannotBeWrittenWholeLeavesTheOldFile)
{
    test::TempFolder folder;
    const std::string path = folder.File("device.cal");
    ASSERT_TRUE(test::WriteFileBytes(path, "old calibration"));
    CalibrationRecord record;
    record.m_bytes.assign(4096, 0x5a);

    // Declared outside the block because the results are checked only after the limit object is
    // gone.
    bool saved = true;
    bool limited = false;
    {
        const test::FileSizeLimit limit(100);
        limited = limit.IsSet();
        saved = CalibrationSave(record, path);
    }
    ASSERT_TRUE(limited);
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::ReadFileBytes(path), "old calibration");
}
} // namespace
} // namespace VDNB2
