#pragma once
// Calibration files hold a calibration's bytes and nothing else: the size of the file is the size of the
// calibration.
#include "calibration/CalibrationRecord.h"
#include <string>

namespace VDNB2
{
/// Reads the whole file into the record's bytes (the biases stay). False, logged, with the record unchanged,
/// when the file cannot be read or is empty.
bool CalibrationLoad(CalibrationRecord& record, const std::string& path);
/// Writes the bytes into the path followed by "~", reads them back, and only when they agree and the file is
/// on disk moves it over the path in one step, so that the path holds either the old or the new calibration.
/// A record without bytes, or an empty path, is not saved (false). False, logged, on any other failure; the old
/// file then stays.
bool CalibrationSave(const CalibrationRecord& record, const std::string& path);
/// The name of a device's calibration file in the cache folder, made from its serial number.
std::string DeviceCalibrationFileName(const std::string& serialNumber);
} // namespace VDNB2
