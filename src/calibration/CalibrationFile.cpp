#include "calibration/CalibrationFile.h"
#include "core/CacheFolders.h"
#include "core/Log.h"
#include "platform/Files.h"
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

namespace VDNB2
{
namespace
{
constexpr const char* kTemporarySuffix = "~";
constexpr const char* kCalibrationExtension = ".cal";

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// The size of an open file, positioned at its start again; below 1 when it cannot be told or does not fit.
long MeasureFile(std::FILE* file, const std::string& path)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
    {
        LogWrite("CalibrationLoad: Failed to seek to the end of calibration file \"%s\"", path.c_str());
        return 0;
    }
    const long size = std::ftell(file);
    // The calibration size is a 32-bit number.
    if (size < 1 || size > std::numeric_limits<int32_t>::max())
    {
        LogWrite("CalibrationLoad: Calibration file size not valid. FileSize: %ld, path: \"%s\"", size, path.c_str());
        return 0;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0)
    {
        LogWrite("CalibrationLoad: Failed to seek to the beginning of calibration file \"%s\"", path.c_str());
        return 0;
    }
    return size;
}

/// Writes the bytes into the temporary file, reads them back and compares; true when the file on disk holds
/// exactly the bytes.
bool WriteVerified(std::FILE* file, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& readBack,
                   const std::string& temporary)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    {
        LogWrite("CalibrationSave: Could not write calibration file. Error Code: %d, path: \"%s\"", errno,
                 temporary.c_str());
        return false;
    }
    if (!platform::FlushToDisk(file))
    {
        LogWrite("CalibrationSave: Could not write calibration file. Error Code: %d, path: \"%s\"", errno,
                 temporary.c_str());
        return false;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0)
    {
        LogWrite("CalibrationSave: Could not seek to the beginning of the calibration file. Error Code: %d, path: "
                 "\"%s\"",
                 errno, temporary.c_str());
        return false;
    }
    if (std::fread(readBack.data(), 1, readBack.size(), file) != readBack.size())
    {
        LogWrite("CalibrationSave: Could not read the temporary file. Error Code: %d, path: \"%s\"", errno,
                 temporary.c_str());
        return false;
    }
    if (readBack != bytes)
    {
        LogWrite("CalibrationSave: Write buffer does not equal read buffer. path: \"%s\"", temporary.c_str());
        return false;
    }
    return true;
}
} // namespace

bool CalibrationLoad(CalibrationRecord& record, const std::string& path)
{
    const File file(platform::OpenStream(path, "rb"));
    if (!file)
    {
        LogWrite("CalibrationLoad: Could not open calibration file \"%s\"", path.c_str());
        return false;
    }
    const long size = MeasureFile(file.get(), path);
    if (size < 1)
    {
        return false;
    }
    std::vector<uint8_t> bytes;
    try
    {
        bytes.resize(static_cast<std::size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        LogWrite("CalibrationLoad: Error allocating calibration buffer. bufferSize: %ld, path: \"%s\"", size + 8,
                 path.c_str());
        return false;
    }
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    {
        LogWrite("CalibrationLoad: Could not read the calibration file \"%s\"", path.c_str());
        return false;
    }
    record.m_bytes = std::move(bytes);
    return true;
}

bool CalibrationSave(const CalibrationRecord& record, const std::string& path)
{
    // Without a path the temporary file would be left in the current folder.
    if (record.m_bytes.empty() || path.empty())
    {
        return false;
    }
    std::vector<uint8_t> readBack;
    try
    {
        readBack.resize(record.m_bytes.size());
    }
    catch (const std::bad_alloc&)
    {
        LogWrite("CalibrationSave: Could not allocate buffers. bufferSize: %d, Error Code: %lu", record.Size(),
                 static_cast<unsigned long>(errno));
        return false;
    }
    const std::string temporary = path + kTemporarySuffix;
    File file(platform::OpenStream(temporary, "w+b"));
    if (!file)
    {
        LogWrite("CalibrationSave: Could not open file for writing. Error Code: %d, path: \"%s\"", errno,
                 temporary.c_str());
        return false;
    }
    bool good = WriteVerified(file.get(), record.m_bytes, readBack, temporary);
    if (std::fclose(file.release()) != 0)
    {
        LogWrite("CalibrationSave: Could not close file stream. Error Code: %d", errno);
        good = false;
    }
    if (!good)
    {
        return false;
    }
    // One move replaces the old file, so that the path never lacks a whole calibration. A move that fails is not
    // put off until the system next starts: it would then put this calibration over any saved after it.
    if (!platform::MoveFileReplacing(temporary, path))
    {
        LogWrite("CalibrationSave: Could not move calibration file. Error Code: %lu, path: \"%s\"",
                 static_cast<unsigned long>(platform::LastSystemError()), path.c_str());
        return false;
    }
    return true;
}

std::string DeviceCalibrationFileName(const std::string& serialNumber)
{
    return SafeFileName(serialNumber) + kCalibrationExtension;
}
} // namespace VDNB2
