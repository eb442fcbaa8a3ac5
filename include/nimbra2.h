/**
 * @file nimbra2.h
 * The public interface of Nimbra2.dll, the client library of the Nimbra2 eye tracker.
 *
 * Every function returns an NBErrorCode; 0 means success. Ids are plain integers handed out by the library;
 * any call may come from any thread at any time.
 */
#ifndef NIMBRA2_H
#define NIMBRA2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define NBAPI __cdecl
#else
#define NBAPI
#endif

/** The id of a device; a device keeps its id, by serial number, for the life of the process. */
typedef int32_t NBDeviceId;
/** The id of a device group. */
typedef int32_t NBDeviceGroupId;
/** The id of a settings container. */
typedef int32_t NBSettingsId;
/** The id of a calibration. */
typedef int32_t NBCalibrationId;

/** The result of every function. */
typedef int32_t NBErrorCode;
#define NB_OK 0                          /**< success */
#define NB_ERROR_UNKNOWN_DEVICE 1        /**< the device id is not registered */
#define NB_ERROR_UNKNOWN_SETTINGS 2      /**< the settings id is not registered */
#define NB_ERROR_UNKNOWN_CALIBRATION 3   /**< the calibration id is not registered, or not the one being run */
#define NB_ERROR_NULL_PATH 6             /**< a path argument is null */
#define NB_ERROR_INVALID_ARGUMENT 8      /**< a null pointer argument, or an index or value out of range */
#define NB_ERROR_TIMEOUT 9               /**< nothing came within the time-out */
#define NB_ERROR_FAILED 10               /**< the operation failed (lock time-out, file or device failure, ...) */
#define NB_ERROR_BUFFER_TOO_SMALL 11     /**< the caller's array or buffer is too small */
#define NB_ERROR_NOT_STREAMING 13        /**< the device is not streaming */
#define NB_ERROR_SETTING_UNAVAILABLE 15  /**< the setting is absent or cannot be converted */
#define NB_ERROR_WATCHED_PROCESS 16      /**< a watched process runs; frames are withheld */
#define NB_ERROR_UNKNOWN_DEVICE_GROUP 17 /**< the device-group id is not registered */

/** Value type codes of the settings functions. */
typedef int32_t NBSettingType;
#define NB_SETTING_INT 0
#define NB_SETTING_INT8 1
#define NB_SETTING_INT16 2
#define NB_SETTING_INT32 3
#define NB_SETTING_INT64 4
#define NB_SETTING_UINT 5
#define NB_SETTING_UINT8 6
#define NB_SETTING_UINT16 7
#define NB_SETTING_UINT32 8
#define NB_SETTING_UINT64 9
#define NB_SETTING_FLOAT 10
#define NB_SETTING_DOUBLE 11
#define NB_SETTING_BOOL 12
#define NB_SETTING_STRING 13
#define NB_SETTING_VOID_POINTER 14

/* The functions, records and further constants follow, family by family. */

#ifdef __cplusplus
}
#endif

#endif /* NIMBRA2_H */
