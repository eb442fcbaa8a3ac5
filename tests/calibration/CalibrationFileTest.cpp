/*
 * Checks that a calibration goes to disk and comes back unchanged, and that a failed save or load
 * leaves what was there before. The fixture gives each test its own temporary folder; the tests
 * prepare files with Write, call CalibrationSave or CalibrationLoad, and look at the bytes through
 * Read. A save goes through a temporary file named like the target with "~" added, so the tests
 * look for that name after a success and after a failure. The remaining tests cover copying
 * records, also from two threads at once, the file name made from a serial number, and the start
 * values of the tracking state.
 */
#include "calibration/CalibrationFile.h"
#include "calibration/TrackingState.h"
#include "core/Log.h"
#include "support/TempFolder.h"
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace VDNB2
{
namespace
{
using test::TempFolder;

// An unreadable file gives a marker text, so the comparison with the expected bytes fails and
// shows the reason.
std::string Read(const std::string& path)
{
    return test::ReadFileBytes(path).value_or("<unreadable>");
}

// ASSERT_TRUE returns only from this helper: after a failed write the test is marked as failed,
// but the caller runs on.
void Write(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(test::WriteFileBytes(path, bytes)) << path;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

class CalibrationFile : public ::testing::Test
{
protected:
    TempFolder m_folder;
    std::string m_path = m_folder.File("device.cal");
};

TEST_F(CalibrationFile, ASavedCalibrationLoadsBackWithItsBytesAndNoBias)
{
    CalibrationRecord saved;
    // The explicit length keeps the leading zero byte, at which a plain C string would end; ten
    // bytes are the six special ones and " tai". On Windows a file opened in text mode would
    // change the line end or stop reading at 0x1a.
    saved.m_bytes = Bytes(std::string("\x00\x01\xff\r\n\x1a tail", 10));
    saved.m_leftBiasX = 1.5F;
    ASSERT_TRUE(CalibrationSave(saved, m_path));
    EXPECT_EQ(Read(m_path), std::string(saved.m_bytes.begin(), saved.m_bytes.end()));
    EXPECT_FALSE(std::filesystem::exists(m_path + "~"));

    CalibrationRecord loaded;
    ASSERT_TRUE(CalibrationLoad(loaded, m_path));
    EXPECT_EQ(loaded.m_bytes, saved.m_bytes);
    EXPECT_EQ(loaded.Size(), 10);
    // The file holds nothing but m_bytes, as the comparison above shows, so the 1.5 set before the
    // save cannot come back.
    EXPECT_EQ(loaded.m_leftBiasX, 0.0F);
}

TEST_F(CalibrationFile, LoadingFailsForAMissingOrEmptyFileAndLeavesTheRecord)
{
    CalibrationRecord record;
    record.m_bytes = Bytes("kept");
    EXPECT_FALSE(CalibrationLoad(record, m_folder.File("missing.cal")));
    Write(m_path, "");
    // An empty file counts as a failure, not as a calibration of zero bytes; the record must keep
    // its old content. One byte is already enough, as the last step shows.
    EXPECT_FALSE(CalibrationLoad(record, m_path));
    EXPECT_EQ(record.m_bytes, Bytes("kept"));

    Write(m_path, "x");
    ASSERT_TRUE(CalibrationLoad(record, m_path));
    EXPECT_EQ(record.Size(), 1);
}

TEST_F(CalibrationFile, ARecordWithoutBytesIsNotSavedAndTouchesNothing)
{
    EXPECT_FALSE(CalibrationSave(CalibrationRecord(), m_path));
    // The refusal must come before any file is made: not even a temporary one may be left.
    EXPECT_TRUE(test::ListFolder(m_folder.Path()).empty());
}

TEST_F(CalibrationFile, SavingReplacesTheOldFileInOneMove)
{
    // The old text is longer than the new one, so a tail left by writing over it in place would
    // show.
    Write(m_path, "old calibration");
    CalibrationRecord record;
    record.m_bytes = Bytes("new");
    ASSERT_TRUE(CalibrationSave(record, m_path));
    EXPECT_EQ(Read(m_path), "new");
    EXPECT_FALSE(std::filesystem::exists(m_path + "~"));
}

TEST_F(CalibrationFile, AFailedSaveLeavesTheOldFileWhole)
{
    Write(m_path, "old calibration");
    CalibrationRecord record;
    record.m_bytes = Bytes("new");

    // The temporary file cannot be made where a folder of its name stands.
    std::filesystem::create_directory(m_path + "~");
    EXPECT_FALSE(CalibrationSave(record, m_path));
    EXPECT_EQ(Read(m_path), "old calibration");
    std::filesystem::remove(m_path + "~");

    // The move cannot replace a folder: the verified temporary file stays beside it.
    const std::string folderTarget = m_folder.File("folder.cal");
    std::filesystem::create_directory(folderTarget);
    EXPECT_FALSE(CalibrationSave(record, folderTarget));
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
    EXPECT_EQ(Read(folderTarget + "~"), "new");

    EXPECT_FALSE(CalibrationSave(record, m_folder.File("missing/device.cal")));

    // No path (there was no cache folder): nothing is written, neither is a temporary file in the current folder.
    EXPECT_FALSE(CalibrationSave(record, ""));
    EXPECT_FALSE(test::FileExists("~"));
    // Clears away what a failed check above would leave in the current folder, so that it cannot
    // disturb a later run; removing a missing file is no error.
    std::filesystem::remove("~");
}

TEST_F(CalibrationFile, AFailedMoveIsLoggedWithTheSystemsErrorCode)
{
    const TempFolder logs;
    const std::string logPath = logs.File("save.log");
    ASSERT_TRUE(LogStart(logPath.c_str(), 1 << 20, 1, false));
    const std::string folderTarget = m_folder.File("folder.cal");
    std::filesystem::create_directory(folderTarget);
    CalibrationRecord record;
    record.m_bytes = Bytes("new");
    constexpr int kLeftOver = ERANGE; // what an earlier call of the runtime may have left
    // With errno set to a known value, a log line built from errno would show that number and not
    // the code of the failed move.
    errno = kLeftOver;
    EXPECT_FALSE(CalibrationSave(record, folderTarget));
    LogStop();

    const std::string log = Read(logPath);
    const std::string line = "CalibrationSave: Could not move calibration file. Error Code: ";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // strtoul reads the digits right behind the text and stops at the first other character.
    // Without a number there it gives 0, which the next check rejects.
    const unsigned long code = std::strtoul(log.c_str() + at + line.size(), nullptr, 10);
    EXPECT_NE(code, 0UL) << log.substr(at);
    EXPECT_NE(code, static_cast<unsigned long>(kLeftOver)) << "the runtime's error number, which the move does not set";
    EXPECT_NE(log.find("path: \"" + folderTarget + "\""), std::string::npos) << log.substr(at);
}

TEST(CalibrationRecord, AssignmentCopiesBytesAndBiasesAndSelfAssignmentChangesNothing)
{
    CalibrationRecord source;
    source.m_bytes = Bytes("abc");
    source.m_rightBiasY = -2.0F;
    CalibrationRecord target;
    target.m_bytes = Bytes("older and longer");
    ASSERT_TRUE(target.AssignFrom(source));
    EXPECT_EQ(target.m_bytes, source.m_bytes);
    EXPECT_EQ(target.m_rightBiasY, -2.0F);
    // A copy that emptied its target before reading the source would lose the bytes here.
    ASSERT_TRUE(source.AssignFrom(source));
    EXPECT_EQ(source.m_bytes, Bytes("abc"));
}

// The two threads copy in opposite directions. If each held its own record while waiting for the
// other's, both would wait for good and the join would not return.
TEST(CalibrationRecord, RecordsAssignedToEachOtherAtOnceNeitherWaitNorTear)
{
    CalibrationRecord a;
    a.m_bytes = Bytes("aaaa");
    CalibrationRecord b;
    b.m_bytes = Bytes("bb");
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::thread other(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                failures += b.AssignFrom(a) ? 0 : 1;
            }
        });
    for (int i = 0; i < kRounds; ++i)
    {
        failures += a.AssignFrom(b) ? 0 : 1;
    }
    other.join();
    EXPECT_EQ(failures, 0);
    // When the copies run one after another, the first makes both records equal and later ones
    // keep them so. Which text wins depends on the threads, so only equality is checked.
    EXPECT_EQ(a.m_bytes, b.m_bytes);
}

TEST(CalibrationFileName, ASerialNumberCannotSteerThePath)
{
    EXPECT_EQ(DeviceCalibrationFileName("VD12345"), "VD12345.cal");
    const std::string hostile = DeviceCalibrationFileName("..\\..\\Windows\\x");
    // Only the absence of both separators is required; what stands in their place is left open.
    EXPECT_EQ(hostile.find('\\'), std::string::npos) << hostile;
    EXPECT_EQ(hostile.find('/'), std::string::npos) << hostile;
}

TEST(TrackingState, StartsAfreshWithNoTrackingPoint)
{
    const TrackingState state;
    EXPECT_TRUE(state.m_reset);
    EXPECT_EQ(state.m_trackingPointX, -1);
    EXPECT_EQ(state.m_calibrationData.m_leftTrackerFlag.load(), 0);
    EXPECT_EQ(state.m_lastPupilPositions[3], -1.0);
}
} // namespace
} // namespace VDNB2
