/**
 * @file nimbra2.h
 * The public interface of Nimbra2.dll, the client library of the Nimbra2 eye tracker.
 *
 * Conventions that hold for every function:
 * - Every function returns an NBErrorCode; 0 (NB_OK) means success. When a function fails, the variables and
 *   records that the caller passed for output are left as they were unless the function says otherwise.
 * - Ids are plain integers handed out by the library. Devices, device groups, settings containers and
 *   calibrations draw their ids from one counter that starts at 1; no id is ever given twice in a process.
 *   Objects behind ids live until the process ends (or the library is unloaded).
 * - Any function may be called from any thread at any time. Every shared object is taken with a bounded wait
 *   (5,000 ms unless a function says otherwise); a wait that runs out makes the call fail instead of blocking,
 *   mostly with NB_ERROR_FAILED. The id checks answer as for an unregistered id when their look-up times out.
 * - The first call of any function (but NBAPI_GetVersion) sets the library up; when that cannot be done the call
 *   returns NB_ERROR_FAILED.
 * - Texts are zero-terminated 8-bit character strings. A null key is taken as the empty key where a function does
 *   not say otherwise; a null pointer where the library must write or read a value gives
 *   NB_ERROR_INVALID_ARGUMENT.
 * - Unloading the library, or ending the process, while devices run is safe and does not wait for them. Once a
 *   device has been started, or an enumeration has found (and so opened) a USB tracker, the library stays
 *   loaded until the process ends, since its threads run its code: FreeLibrary then leaves it in place. Stop
 *   the devices (NBDevice_Stop_All) to end the processing threads.
 *
 * Call tracing: when an outside tool resets the named event "VDRXNB2APINotTraceOutputEvent" before a process
 * loads the library, that process writes one line per call into "VDNB2Trace_<id>.txt" on the desktop. Traced
 * calls of all processes are serialised by the named mutex "VDRXNB2APITraceOutputMutex".
 *
 * This header compiles as C99 and as C++.
 */
#ifndef NIMBRA2_H
#define NIMBRA2_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Marks every function of the library. The library is built for 64-bit Windows only, which has one calling
 * convention, so the mark adds none of its own. */
#define NBAPI

/* ---------------------------------------------------------------------------------------------------------------
 * Ids, error codes, type codes
 * ------------------------------------------------------------------------------------------------------------ */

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
#define NB_ERROR_UNKNOWN_CALIBRATION 3   /**< the calibration id is not registered */
#define NB_ERROR_NULL_PATH 6             /**< a path argument is null */
#define NB_ERROR_INVALID_ARGUMENT 8      /**< a null pointer argument, or an index or value out of range */
#define NB_ERROR_TIMEOUT 9               /**< nothing came within the time-out */
#define NB_ERROR_FAILED 10               /**< the operation failed (lock time-out, file or device failure, ...) */
#define NB_ERROR_BUFFER_TOO_SMALL 11     /**< the caller's array or buffer is too small */
#define NB_ERROR_NOT_STREAMING 13        /**< the device is not streaming */
#define NB_ERROR_SETTING_UNAVAILABLE 15  /**< the setting is absent or cannot be converted */
#define NB_ERROR_WATCHED_PROCESS 16      /**< a watched process runs; frames are withheld */
#define NB_ERROR_UNKNOWN_DEVICE_GROUP 17 /**< the device-group id is not registered */
/* Codes 4, 5, 7, 12 and 14 are not returned. Functions that pass a request on to a USB tracker may also return
 * the tracker's own status word where they say so. */

/** Value type codes of NBSettings_Set and NBSettings_Get: the type of the variable that `value` points to. */
typedef int32_t NBSettingType;
#define NB_SETTING_INT 0           /**< int32_t */
#define NB_SETTING_INT8 1          /**< int8_t */
#define NB_SETTING_INT16 2         /**< int16_t */
#define NB_SETTING_INT32 3         /**< int32_t */
#define NB_SETTING_INT64 4         /**< int64_t */
#define NB_SETTING_UINT 5          /**< uint32_t */
#define NB_SETTING_UINT8 6         /**< uint8_t */
#define NB_SETTING_UINT16 7        /**< uint16_t */
#define NB_SETTING_UINT32 8        /**< uint32_t */
#define NB_SETTING_UINT64 9        /**< uint64_t */
#define NB_SETTING_FLOAT 10        /**< float */
#define NB_SETTING_DOUBLE 11       /**< double */
#define NB_SETTING_BOOL 12         /**< bool, one byte */
#define NB_SETTING_STRING 13       /**< char[], zero-terminated */
#define NB_SETTING_VOID_POINTER 14 /**< void*, kept as its unsigned 64-bit number */

/** The state of a device as NBDevice_GetStatus reports it. */
typedef int32_t NBDeviceStatus;
#define NB_DEVICE_STATUS_LOST 0      /**< the device is lost, or its state is unknown */
#define NB_DEVICE_STATUS_CLOSED 1    /**< the camera is closed */
#define NB_DEVICE_STATUS_OPEN 2      /**< the camera is open but does not stream */
#define NB_DEVICE_STATUS_STREAMING 3 /**< the camera streams */

/* ---------------------------------------------------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------------------------------------------------ */

/** Length of each text of NBDeviceInfoRecord, terminator included. */
#define NB_DEVICE_TEXT_SIZE 128

/** A device's description, filled by NBDevice_GetInfo (264 bytes). */
typedef struct NBDeviceInfoRecord
{
    uint32_t sensorWidth;                   /**< offset 0: sensor width in pixels */
    uint32_t sensorHeight;                  /**< offset 4: sensor height in pixels */
    char serialNumber[NB_DEVICE_TEXT_SIZE]; /**< offset 8: serial number, zero-terminated */
    char deviceName[NB_DEVICE_TEXT_SIZE];   /**< offset 136: device name ("Pseudo Camera" for a file device) */
} NBDeviceInfoRecord;

/** One eye's results in a frame (168 bytes). Coordinates are pixels of the frame image, x to the right and y
 * downward. Gaze points are percent of the screen and come from a USB tracker only; file-device frames carry 0. */
typedef struct NBEyeRecord
{
    uint8_t found;          /**< offset 0: 1 when the eye was found in this frame, else 0 */
    uint8_t trackerEyeFlag; /**< offset 1: the USB tracker's own flag for this eye, 0 for file devices */
    uint8_t reserved0[2];   /**< offset 2: 0 */
    float pupilDiameter;    /**< offset 4: pupil diameter; millimetres for file devices, a tracker's own figure */
    float pupilX;           /**< offset 8: pupil centre */
    float pupilY;           /**< offset 12 */
    float glint1X;          /**< offset 16: first corneal reflection (the one with the smaller x) */
    float glint1Y;          /**< offset 20 */
    float glint2X;          /**< offset 24: second corneal reflection */
    float glint2Y;          /**< offset 28 */
    float gazeX;            /**< offset 32: gaze point, percent of the screen width */
    float gazeY;            /**< offset 36: gaze point, percent of the screen height */
    uint8_t reserved1[128]; /**< offset 40: 0 */
} NBEyeRecord;

/** The weighted gaze point of a frame (152 bytes); a USB tracker computes it, file-device frames carry 0. */
typedef struct NBGazePointRecord
{
    uint8_t valid;          /**< offset 0: 1 when a weighted gaze point is present */
    uint8_t reserved0[3];   /**< offset 1: 0 */
    float x;                /**< offset 4: weighted gaze x, percent of the screen width */
    float y;                /**< offset 8: weighted gaze y, percent of the screen height */
    float value3;           /**< offset 12: third tracker figure, the tracker's meaning */
    float value4;           /**< offset 16: fourth tracker figure, the tracker's meaning */
    uint8_t reserved1[132]; /**< offset 20: 0 */
} NBGazePointRecord;

/** One frame of a device, filled by NBDevice_GetFrame (784 bytes). Every byte not named here is 0.
 * The pixels and the tag lists belong to the library: they stay valid and unchanged until the next frame
 * request for the same device (from any thread, also through a device group) and may then be rewritten. */
typedef struct NBFrameRecord
{
    const uint8_t* pixels;       /**< offset 0: 8-bit grey pixels, `height` rows of `width` bytes */
    uint32_t width;              /**< offset 8: image width in pixels */
    uint32_t height;             /**< offset 12: image height in pixels */
    double timeStamp;            /**< offset 16: time of the frame in milliseconds, arbitrary origin */
    int32_t gain;                /**< offset 24: camera gain in force */
    uint32_t frameNumber;        /**< offset 28: counts the frames of the device */
    int32_t region[4];           /**< offset 32: eye region left, top, width, height; the whole image when none */
    float imageScale;            /**< offset 48: scale factor of the delivered image */
    uint32_t imageNumber;        /**< offset 52: number of the camera image the frame was made from */
    uint8_t reserved0[104];      /**< offset 56: 0 */
    NBEyeRecord leftEye;         /**< offset 160 */
    NBEyeRecord rightEye;        /**< offset 328 */
    NBGazePointRecord gaze;      /**< offset 496: weighted gaze point */
    float focusValue;            /**< offset 648: image sharpness figure */
    float frameDistance;         /**< offset 652: eye distance of the frame in cm; 1000 when none could be weighted */
    uint32_t trackerWord;        /**< offset 656: 0 */
    NBDeviceId deviceId;         /**< offset 660: the device the frame comes from (a member's id for a group) */
    uint8_t reserved1[8];        /**< offset 664: 0 */
    const uint32_t* intTagCount; /**< offset 672: number of 32-bit values of the image file, or null */
    const uint32_t* intTags;     /**< offset 680: the 32-bit values, or null */
    const uint32_t* doubleTagCount; /**< offset 688: number of double values of the image file, or null */
    const double* doubleTags;       /**< offset 696: the double values, or null */
    float leftEyeDistance;          /**< offset 704: distance of the left eye in cm */
    uint8_t reserved2[4];           /**< offset 708: 0 */
    float rightEyeDistance;         /**< offset 712: distance of the right eye in cm */
    uint8_t reserved3[4];           /**< offset 716: 0 */
    double trackerValue1;           /**< offset 720: values of a USB tracker's latest report, the tracker's meaning */
    uint8_t reserved4[8];           /**< offset 728: 0 */
    double trackerValue2;           /**< offset 736 */
    uint8_t reserved5[8];           /**< offset 744: 0 */
    double trackerValue3;           /**< offset 752 */
    uint8_t reserved6[8];           /**< offset 760: 0 */
    double pixelsPerMmX;            /**< offset 768: image scale at the eyes, pixels per millimetre */
    uint8_t reserved7[8];           /**< offset 776: 0 */
} NBFrameRecord;

/** One calibration target as the tracker lists it (12 bytes). Ids and coordinates are the tracker's. */
typedef struct NBCalibrationTargetRecord
{
    int32_t targetId; /**< offset 0: the id to pass to NBCalibration_Calibrate and the other target steps */
    float x;          /**< offset 4: where the target is shown, in the tracker's own units */
    float y;          /**< offset 8 */
} NBCalibrationTargetRecord;

/** The tracker's three scores of one calibration target and eye (12 bytes); their meaning is the tracker's. */
typedef struct NBCalibrationScoreRecord
{
    float value1; /**< offset 0 */
    float value2; /**< offset 4 */
    float value3; /**< offset 8 */
} NBCalibrationScoreRecord;

/* The layout above is part of the interface; these checks stop a compiler that would lay it out otherwise. */
#ifdef __cplusplus
#define NB2_LAYOUT_CHECK(name, condition) static_assert(condition, #name)
#else
#define NB2_LAYOUT_CHECK(name, condition) typedef char nb2_layout_check_##name[(condition) ? 1 : -1]
#endif
NB2_LAYOUT_CHECK(pointers_are_64_bit, sizeof(void*) == 8);
NB2_LAYOUT_CHECK(bool_is_one_byte, sizeof(bool) == 1);
NB2_LAYOUT_CHECK(info_size, sizeof(NBDeviceInfoRecord) == 264);
NB2_LAYOUT_CHECK(info_serial, offsetof(NBDeviceInfoRecord, serialNumber) == 8);
NB2_LAYOUT_CHECK(info_name, offsetof(NBDeviceInfoRecord, deviceName) == 136);
NB2_LAYOUT_CHECK(eye_size, sizeof(NBEyeRecord) == 168);
NB2_LAYOUT_CHECK(eye_diameter, offsetof(NBEyeRecord, pupilDiameter) == 4);
NB2_LAYOUT_CHECK(eye_glint1, offsetof(NBEyeRecord, glint1X) == 16);
NB2_LAYOUT_CHECK(eye_gaze, offsetof(NBEyeRecord, gazeX) == 32);
NB2_LAYOUT_CHECK(eye_gaze_y, offsetof(NBEyeRecord, gazeY) == 36);
NB2_LAYOUT_CHECK(gaze_size, sizeof(NBGazePointRecord) == 152);
NB2_LAYOUT_CHECK(gaze_x, offsetof(NBGazePointRecord, x) == 4);
NB2_LAYOUT_CHECK(gaze_value4, offsetof(NBGazePointRecord, value4) == 16);
NB2_LAYOUT_CHECK(frame_size, sizeof(NBFrameRecord) == 784);
NB2_LAYOUT_CHECK(frame_width, offsetof(NBFrameRecord, width) == 8);
NB2_LAYOUT_CHECK(frame_time, offsetof(NBFrameRecord, timeStamp) == 16);
NB2_LAYOUT_CHECK(frame_gain, offsetof(NBFrameRecord, gain) == 24);
NB2_LAYOUT_CHECK(frame_number, offsetof(NBFrameRecord, frameNumber) == 28);
NB2_LAYOUT_CHECK(frame_region, offsetof(NBFrameRecord, region) == 32);
NB2_LAYOUT_CHECK(frame_scale, offsetof(NBFrameRecord, imageScale) == 48);
NB2_LAYOUT_CHECK(frame_image_number, offsetof(NBFrameRecord, imageNumber) == 52);
NB2_LAYOUT_CHECK(frame_left, offsetof(NBFrameRecord, leftEye) == 160);
NB2_LAYOUT_CHECK(frame_right, offsetof(NBFrameRecord, rightEye) == 328);
NB2_LAYOUT_CHECK(frame_gaze, offsetof(NBFrameRecord, gaze) == 496);
NB2_LAYOUT_CHECK(frame_focus, offsetof(NBFrameRecord, focusValue) == 648);
NB2_LAYOUT_CHECK(frame_distance, offsetof(NBFrameRecord, frameDistance) == 652);
NB2_LAYOUT_CHECK(frame_tracker_word, offsetof(NBFrameRecord, trackerWord) == 656);
NB2_LAYOUT_CHECK(frame_device, offsetof(NBFrameRecord, deviceId) == 660);
NB2_LAYOUT_CHECK(frame_int_tag_count, offsetof(NBFrameRecord, intTagCount) == 672);
NB2_LAYOUT_CHECK(frame_int_tags, offsetof(NBFrameRecord, intTags) == 680);
NB2_LAYOUT_CHECK(frame_double_tag_count, offsetof(NBFrameRecord, doubleTagCount) == 688);
NB2_LAYOUT_CHECK(frame_double_tags, offsetof(NBFrameRecord, doubleTags) == 696);
NB2_LAYOUT_CHECK(frame_left_distance, offsetof(NBFrameRecord, leftEyeDistance) == 704);
NB2_LAYOUT_CHECK(frame_right_distance, offsetof(NBFrameRecord, rightEyeDistance) == 712);
NB2_LAYOUT_CHECK(frame_tracker1, offsetof(NBFrameRecord, trackerValue1) == 720);
NB2_LAYOUT_CHECK(frame_tracker2, offsetof(NBFrameRecord, trackerValue2) == 736);
NB2_LAYOUT_CHECK(frame_tracker3, offsetof(NBFrameRecord, trackerValue3) == 752);
NB2_LAYOUT_CHECK(frame_ppmm, offsetof(NBFrameRecord, pixelsPerMmX) == 768);
NB2_LAYOUT_CHECK(target_size, sizeof(NBCalibrationTargetRecord) == 12);
NB2_LAYOUT_CHECK(target_x, offsetof(NBCalibrationTargetRecord, x) == 4);
NB2_LAYOUT_CHECK(target_y, offsetof(NBCalibrationTargetRecord, y) == 8);
NB2_LAYOUT_CHECK(score_size, sizeof(NBCalibrationScoreRecord) == 12);
NB2_LAYOUT_CHECK(score_value3, offsetof(NBCalibrationScoreRecord, value3) == 8);
#undef NB2_LAYOUT_CHECK

/* ---------------------------------------------------------------------------------------------------------------
 * Library
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Copies the library's product version (for example "2.1.0.7") with its terminator into `buffer`.
 * Works before any other call and also when the library cannot be set up. Does not block.
 * A null `buffer` or a `size` of 0 or less copies nothing; a text longer than `size - 1` is cut to fit and
 * terminated.
 * @retval NB_OK  always
 */
NBErrorCode NBAPI NBAPI_GetVersion(int32_t size, char* buffer);

/* ---------------------------------------------------------------------------------------------------------------
 * Settings containers
 *
 * A container holds named values as text. Keys are normalised on every access: white space is trimmed from both
 * ends and blanks inside are removed, so "Device Exposure" and "DeviceExposure" name one entry. Values are written
 * and read the same in every locale. Containers live until the process ends.
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Creates a container. When `sourceId` is a registered container, the new one is a copy of it (entries and file
 * name); any other `sourceId` (0, for instance) gives an empty container.
 * @param newId  receives the new id
 * @retval NB_ERROR_INVALID_ARGUMENT  `newId` is null
 * @retval NB_ERROR_FAILED            the source or the registry could not be taken
 */
NBErrorCode NBAPI NBSettings_Create(NBSettingsId sourceId, NBSettingsId* newId);

/**
 * Reads a settings file into a container. When `*id` is a registered container, its entries and file name are
 * replaced by the file's (nothing is merged) and the id stays; otherwise a new container is made and `*id`
 * receives its id. Blocks for the file read.
 * @retval NB_ERROR_NULL_PATH         `path` is null
 * @retval NB_ERROR_INVALID_ARGUMENT  `id` is null
 * @retval NB_ERROR_FAILED            the file could not be read, or the registry could not be taken
 */
NBErrorCode NBAPI NBSettings_Load(const char* path, NBSettingsId* id);

/**
 * Saves the container to `path`, merging it into the file that is there: lines of other keys and comments stay,
 * the container's keys get its values. An empty path saves to the container's file name (of its last load or
 * save). The new file replaces the old one in one step; on failure the old file stays whole. Other calls on this
 * container wait for the save, and saves take turns; calls on other containers go on meanwhile.
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `id` is not registered
 * @retval NB_ERROR_NULL_PATH         `path` is null
 * @retval NB_ERROR_FAILED            nothing was written, the old file stays: a key or value holds a line break, a
 *                                    key holds "]", a key's line with its line feed would be longer than 2,047
 *                                    characters (it could not be read back whole), `path` is empty and the
 *                                    container has no file name, the old file exists but cannot be read, the
 *                                    file could not be written or replaced, or the container could not be taken
 *                                    (also when another save keeps its turn to write longer than 5,000 ms)
 */
NBErrorCode NBAPI NBSettings_Save(const char* path, NBSettingsId id);

/**
 * Adds `key` with the value "0" when it is absent; a key that is present keeps its value.
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `id` is not registered
 * @retval NB_ERROR_FAILED            the container could not be taken
 */
NBErrorCode NBAPI NBSettings_AddSetting(NBSettingsId id, const char* key);

/**
 * Removes `key`.
 * @retval NB_ERROR_UNKNOWN_SETTINGS     `id` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `key` is null
 * @retval NB_ERROR_SETTING_UNAVAILABLE  the key is absent
 * @retval NB_ERROR_FAILED               the container could not be taken
 */
NBErrorCode NBAPI NBSettings_RemoveSetting(NBSettingsId id, const char* key);

/**
 * Stores the variable that `value` points to, of the type `type`, as the text of `key`. A null `value` stores "0".
 * A `type` outside 0 to 14 stores nothing and still succeeds.
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `id` is not registered
 * @retval NB_ERROR_FAILED            the container could not be taken
 */
NBErrorCode NBAPI NBSettings_Set(NBSettingsId id, const char* key, NBSettingType type, const void* value);
/** The same operation as NBSettings_Set. */
NBErrorCode NBAPI NBSettings_SetValue(NBSettingsId id, const char* key, NBSettingType type, const void* value);

/**
 * Reads the value of `key` as the type `type` into the variable that `value` points to. For NB_SETTING_STRING,
 * `size` is the size of the buffer in characters and the text is copied with its terminator; other types ignore
 * `size`. Integers beyond the range of the type give its nearest end; a text that does not begin with a number
 * gives 0 for an integer type and 0.0 for a float and leaves a double as it was, with success.
 * @retval NB_ERROR_UNKNOWN_SETTINGS     `id` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `value` is null
 * @retval NB_ERROR_BUFFER_TOO_SMALL     a string value and its terminator do not fit `size`
 * @retval NB_ERROR_SETTING_UNAVAILABLE  the key is absent, the value is empty (for every type but a string), a
 *                                       bool value is neither "true" nor "false" in any letter case, `type` is
 *                                       outside 0 to 14, or the container could not be taken
 */
NBErrorCode NBAPI NBSettings_Get(NBSettingsId id, const char* key, NBSettingType type, int32_t size, void* value);
/** The same operation as NBSettings_Get. */
NBErrorCode NBAPI NBSettings_GetValue(NBSettingsId id, const char* key, NBSettingType type, int32_t size, void* value);

/**
 * Copies the text of `key` with its terminator into `buffer` of `size` characters.
 * @retval NB_ERROR_UNKNOWN_SETTINGS     `id` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `buffer` is null
 * @retval NB_ERROR_BUFFER_TOO_SMALL     the text and its terminator do not fit `size`
 * @retval NB_ERROR_SETTING_UNAVAILABLE  the key is absent
 */
NBErrorCode NBAPI NBSettings_GetValueString(NBSettingsId id, const char* key, int32_t size, char* buffer);

/**
 * Stores the size of the buffer that the text of `key` needs (its length plus one) in `*size`.
 * @retval NB_ERROR_UNKNOWN_SETTINGS     `id` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `size` is null
 * @retval NB_ERROR_SETTING_UNAVAILABLE  the key is absent, or the container could not be taken
 */
NBErrorCode NBAPI NBSettings_GetValueStringSize(NBSettingsId id, const char* key, uint32_t* size);

/* Typed setters: each stores `value` as the text of `key`, as NBSettings_Set does with its type code.
 * Numbers are written in full precision ("%.25g" for floating point). A null text for NBSettings_SetValueString
 * stores "0".
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `id` is not registered
 * @retval NB_ERROR_FAILED            the container could not be taken */
NBErrorCode NBAPI NBSettings_SetValueInt(NBSettingsId id, const char* key, int32_t value);
NBErrorCode NBAPI NBSettings_SetValueInt8(NBSettingsId id, const char* key, int8_t value);
NBErrorCode NBAPI NBSettings_SetValueInt16(NBSettingsId id, const char* key, int16_t value);
NBErrorCode NBAPI NBSettings_SetValueInt32(NBSettingsId id, const char* key, int32_t value);
NBErrorCode NBAPI NBSettings_SetValueInt64(NBSettingsId id, const char* key, int64_t value);
NBErrorCode NBAPI NBSettings_SetValueUInt(NBSettingsId id, const char* key, uint32_t value);
NBErrorCode NBAPI NBSettings_SetValueUInt8(NBSettingsId id, const char* key, uint8_t value);
NBErrorCode NBAPI NBSettings_SetValueUInt16(NBSettingsId id, const char* key, uint16_t value);
NBErrorCode NBAPI NBSettings_SetValueUInt32(NBSettingsId id, const char* key, uint32_t value);
NBErrorCode NBAPI NBSettings_SetValueUInt64(NBSettingsId id, const char* key, uint64_t value);
NBErrorCode NBAPI NBSettings_SetValueFloat(NBSettingsId id, const char* key, float value);
NBErrorCode NBAPI NBSettings_SetValueDouble(NBSettingsId id, const char* key, double value);
NBErrorCode NBAPI NBSettings_SetValueBool(NBSettingsId id, const char* key, bool value);
NBErrorCode NBAPI NBSettings_SetValueString(NBSettingsId id, const char* key, const char* value);
NBErrorCode NBAPI NBSettings_SetValueVoidPointer(NBSettingsId id, const char* key, void* value);

/* Typed getters: each reads the text of `key` into `*value`, as NBSettings_Get does with its type code (also
 * in what a text that is out of range or no number gives); on failure `*value` is left as it was.
 * @retval NB_ERROR_UNKNOWN_SETTINGS     `id` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `value` is null
 * @retval NB_ERROR_SETTING_UNAVAILABLE  the key is absent, the value is empty, or a bool value is neither
 *                                       "true" nor "false" */
NBErrorCode NBAPI NBSettings_GetValueInt(NBSettingsId id, const char* key, int32_t* value);
NBErrorCode NBAPI NBSettings_GetValueInt8(NBSettingsId id, const char* key, int8_t* value);
NBErrorCode NBAPI NBSettings_GetValueInt16(NBSettingsId id, const char* key, int16_t* value);
NBErrorCode NBAPI NBSettings_GetValueInt32(NBSettingsId id, const char* key, int32_t* value);
NBErrorCode NBAPI NBSettings_GetValueInt64(NBSettingsId id, const char* key, int64_t* value);
NBErrorCode NBAPI NBSettings_GetValueUInt(NBSettingsId id, const char* key, uint32_t* value);
NBErrorCode NBAPI NBSettings_GetValueUInt8(NBSettingsId id, const char* key, uint8_t* value);
NBErrorCode NBAPI NBSettings_GetValueUInt16(NBSettingsId id, const char* key, uint16_t* value);
NBErrorCode NBAPI NBSettings_GetValueUInt32(NBSettingsId id, const char* key, uint32_t* value);
NBErrorCode NBAPI NBSettings_GetValueUInt64(NBSettingsId id, const char* key, uint64_t* value);
NBErrorCode NBAPI NBSettings_GetValueFloat(NBSettingsId id, const char* key, float* value);
NBErrorCode NBAPI NBSettings_GetValueDouble(NBSettingsId id, const char* key, double* value);
NBErrorCode NBAPI NBSettings_GetValueBool(NBSettingsId id, const char* key, bool* value);
NBErrorCode NBAPI NBSettings_GetValueVoidPointer(NBSettingsId id, const char* key, void** value);

/* ---------------------------------------------------------------------------------------------------------------
 * System settings
 *
 * The library-wide settings, keys "SystemPseudoDeviceCount" (number of file devices that enumeration offers,
 * 0 to 10, default 0), "SystemLogFilePath" (default empty: no log), "SystemLogMaxFileSize" (bytes, default
 * 1048576), "SystemLogMaxFileCount" (default 1), "SystemLogEchoEnabled" (default false) and
 * "SystemCalibrationMarginLeft", "...Right", "...Top", "...Bottom" (default 1.0).
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Writes the current system settings into the container, but only into the keys that it holds already (add
 * them first with NBSettings_AddSetting).
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `settingsId` is not registered
 * @retval NB_ERROR_FAILED            the settings or the container could not be taken
 */
NBErrorCode NBAPI NBAPI_ExportSettings(NBSettingsId settingsId);
/** The same operation as NBAPI_ExportSettings. */
NBErrorCode NBAPI NBSystem_ExportSettings(NBSettingsId settingsId);
/**
 * The same operation as NBAPI_ExportSettings. It also hands out the service functions below, which are not
 * exported by name: for each of the keys "NBDevice_WriteOnCameraData", "NBDevice_ReadOnCameraData",
 * "NBDevice_SetDeviceRegister", "NBDevice_GetDeviceRegister", "NBDevice_SendUsbData",
 * "NBDevice_SetImageProcessingMetricsMode", "NBDevice_GetImageProcessingMetrics", "NBDevice_SetStaticImage",
 * "NBDevice_StopStaticImage", "NBDevice_SetAdvancedSharpnessMode" and "NBDevice_GetAdvancedSharpnessData" that
 * the container holds (add it with NBSettings_AddSetting), the function's address is stored as an unsigned
 * 64-bit number. Read it back with NBSettings_GetValueVoidPointer and call it through the matching type below.
 */
NBErrorCode NBAPI NBSystem_GetSettings(NBSettingsId settingsId);

/* ---------------------------------------------------------------------------------------------------------------
 * Service functions, obtained by address through NBSystem_GetSettings
 *
 * Each takes the device id first and returns NB_ERROR_UNKNOWN_DEVICE for an id that is not a registered device
 * (group ids included). All but the two user-data functions serve USB trackers only and return NB_ERROR_FAILED
 * for any other device. A message to the tracker waits up to 5,000 ms for its reply unless a function says
 * otherwise. Register spaces, addresses, the static image's values, the metrics mode's values, the sharpness
 * records and the metrics block mean what the tracker's firmware says; the library passes them on.
 * ------------------------------------------------------------------------------------------------------------ */

/** The size of the metrics block that NBDevice_GetImageProcessingMetrics copies out, bytes. */
#define NB_METRICS_BLOCK_SIZE 696
/** The size of one record that NBDevice_GetAdvancedSharpnessData copies out, bytes. */
#define NB_SHARPNESS_RECORD_SIZE 1056

/**
 * "NBDevice_WriteOnCameraData": stores a text (null: an empty block) in the camera's user-data memory, scrambled
 * with the camera's serial number. Neither device kind of this library has such memory.
 * @retval NB_ERROR_FAILED  the camera refused the write
 */
typedef NBErrorCode(NBAPI* NBDevice_WriteOnCameraDataFn)(NBDeviceId id, const char* text);

/**
 * "NBDevice_ReadOnCameraData": reads back the text that NBDevice_WriteOnCameraData stored, into `buffer` when it
 * fits `size` bytes (a text that does not fit leaves `buffer` as it was and still gives 0).
 * @retval NB_ERROR_INVALID_ARGUMENT  `buffer` is null
 * @retval NB_ERROR_FAILED            the camera refused the read, or holds no valid block
 */
typedef NBErrorCode(NBAPI* NBDevice_ReadOnCameraDataFn)(NBDeviceId id, int32_t size, char* buffer);

/**
 * "NBDevice_SetDeviceRegister": sets a register of register space 0 or 1 of the tracker.
 * @retval NB_ERROR_FAILED  another space (nothing is sent), or the exchange failed
 */
typedef NBErrorCode(NBAPI* NBDevice_SetDeviceRegisterFn)(NBDeviceId id, uint32_t space, uint32_t address,
                                                         uint32_t value);

/**
 * "NBDevice_GetDeviceRegister": reads a register of register space 0 or 1 into `*value` (0 when the reply is too
 * short to carry one).
 * @retval NB_ERROR_INVALID_ARGUMENT  `value` is null
 * @retval NB_ERROR_FAILED            another space (nothing is sent), or the exchange failed; `*value` is kept
 */
typedef NBErrorCode(NBAPI* NBDevice_GetDeviceRegisterFn)(NBDeviceId id, uint32_t space, uint32_t address,
                                                         uint32_t* value);

/**
 * "NBDevice_SendUsbData": sends `requestSize` bytes to the tracker as they stand, a whole message with its
 * header, and waits up to `timeoutMs` for the reply, which is copied into `reply`.
 * @param replySize  in: the capacity of `reply`; out: the size of the reply that came
 * @retval NB_ERROR_INVALID_ARGUMENT  `request` is null or `requestSize` is not above 0, or `reply` is null while
 *                                    `*replySize` is above 0
 * @retval NB_ERROR_TIMEOUT           no reply came in time
 * @retval NB_ERROR_BUFFER_TOO_SMALL  the reply was larger than `*replySize`, which now holds its size (over the
 *                                    tracker's kernel driver a longer reply is cut to `*replySize` unannounced)
 * @retval NB_ERROR_FAILED            the tracker is not open, or the transfer failed
 */
typedef NBErrorCode(NBAPI* NBDevice_SendUsbDataFn)(NBDeviceId id, const void* request, int32_t requestSize, void* reply,
                                                   int32_t* replySize, uint32_t timeoutMs);

/**
 * "NBDevice_SetImageProcessingMetricsMode": asks the tracker to send, or stop sending, image-processing
 * metrics; a `second` other than 0 switches them on. Waits 100 ms for the reply. Metrics kept so far are dropped.
 * @retval NB_ERROR_FAILED  the exchange failed; any other non-zero code is the tracker's own status
 */
typedef NBErrorCode(NBAPI* NBDevice_SetImageProcessingMetricsModeFn)(NBDeviceId id, int32_t first, int32_t second);

/**
 * "NBDevice_GetImageProcessingMetrics": waits up to `timeoutMs` for metrics and copies the newest block,
 * NB_METRICS_BLOCK_SIZE bytes, into `metrics`. A block stays available for later calls until a newer one comes.
 * @retval NB_ERROR_INVALID_ARGUMENT  `metrics` is null
 * @retval NB_ERROR_TIMEOUT           no metrics came in time
 * @retval NB_ERROR_FAILED            none is kept
 */
typedef NBErrorCode(NBAPI* NBDevice_GetImageProcessingMetricsFn)(NBDeviceId id, uint32_t timeoutMs, void* metrics);

/**
 * "NBDevice_SetStaticImage": has the tracker work on the given `width` x `height` 8-bit image in place of its
 * camera image. `*result`, when given, becomes 0.
 * @retval NB_ERROR_INVALID_ARGUMENT  `pixels` is null for an image of some pixels, a size is negative, or the
 *                                    image does not fit one message (more than 8,388,528 pixels); nothing is sent
 * @retval NB_ERROR_FAILED            the exchange failed or the tracker refused
 */
typedef NBErrorCode(NBAPI* NBDevice_SetStaticImageFn)(NBDeviceId id, int32_t width, int32_t height, double first,
                                                      double second, int32_t third, const uint8_t* pixels,
                                                      int32_t* result);

/**
 * "NBDevice_StopStaticImage": returns the tracker to its camera image.
 * @retval NB_ERROR_FAILED  the exchange failed or the tracker refused
 */
typedef NBErrorCode(NBAPI* NBDevice_StopStaticImageFn)(NBDeviceId id);

/**
 * "NBDevice_SetAdvancedSharpnessMode": sets the tracker's sharpness mode (0 off) with `count` records of four
 * values each. Waits 100 ms for the reply. Sharpness data kept so far are dropped.
 * @retval NB_ERROR_INVALID_ARGUMENT  `records` is null while `count` is above 0, `count` is negative, or the
 *                                    records do not fit one message
 * @retval NB_ERROR_FAILED            the exchange failed; any other non-zero code is the tracker's own status
 */
typedef NBErrorCode(NBAPI* NBDevice_SetAdvancedSharpnessModeFn)(NBDeviceId id, int32_t mode, const int32_t* records,
                                                                int32_t count);

/**
 * "NBDevice_GetAdvancedSharpnessData": waits up to `timeoutMs` for sharpness data and copies the newest: its
 * value into `*value` and its records, NB_SHARPNESS_RECORD_SIZE bytes each, into `records`.
 * @param count  in: the capacity of `records` in records; out: the number of records of the newest data
 * @retval NB_ERROR_INVALID_ARGUMENT  a pointer is null
 * @retval NB_ERROR_TIMEOUT           no data came in time
 * @retval NB_ERROR_BUFFER_TOO_SMALL  `records` holds fewer records than came; nothing was copied
 * @retval NB_ERROR_FAILED            none is kept
 */
typedef NBErrorCode(NBAPI* NBDevice_GetAdvancedSharpnessDataFn)(NBDeviceId id, uint32_t timeoutMs, uint64_t* value,
                                                                void* records, int32_t* count);

/**
 * Applies the container's system keys (absent keys keep their values) and saves the container into the file
 * "API.txt" of the library's cache folder, which NBAPI_ImportLastSettings reads. While a device runs, a changed
 * log configuration takes effect at once; otherwise at the next device start.
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `settingsId` is not registered; no file is written
 * @retval NB_ERROR_FAILED            the settings or the container could not be taken; nothing is saved
 */
NBErrorCode NBAPI NBAPI_ImportSettings(NBSettingsId settingsId);
/** The same operation as NBAPI_ImportSettings. */
NBErrorCode NBAPI NBSystem_ApplySettings(NBSettingsId settingsId);
/** The same operation as NBAPI_ImportSettings. */
NBErrorCode NBAPI NBSystem_ImportSettings(NBSettingsId settingsId);

/**
 * Applies the system settings last saved by NBAPI_ImportSettings. Without such a file nothing changes.
 * @retval NB_ERROR_FAILED  the settings could not be taken
 */
NBErrorCode NBAPI NBAPI_ImportLastSettings(void);

/* ---------------------------------------------------------------------------------------------------------------
 * Devices
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Looks for devices and lists the ids of those found, in ascending order. A device found before keeps its id,
 * also a tracker that was unplugged and plugged in again. Blocks for the search, which opens and asks each
 * tracker; one whose driver or firmware does not answer holds it up by at most about 15 s.
 * @param count  in: the capacity of `ids`; out: the number of devices found
 * @param ids    receives the first `*count` ids; may be null when `*count` is 0
 * @retval NB_ERROR_INVALID_ARGUMENT  `count` is null, or `ids` is null while `*count` is above 0
 * @retval NB_ERROR_BUFFER_TOO_SMALL  more devices were found than `ids` holds; the first ones were copied
 * @retval NB_ERROR_FAILED            the registry could not be taken
 */
NBErrorCode NBAPI NBDevice_Enumerate(int32_t* count, NBDeviceId* ids);

/**
 * Fills `info` with the device's sensor size, serial number and name.
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is not a registered device, or the registry could not be taken
 * @retval NB_ERROR_INVALID_ARGUMENT  `info` is null
 */
NBErrorCode NBAPI NBDevice_GetInfo(NBDeviceId id, NBDeviceInfoRecord* info);

/**
 * Reads the state of the device's camera into `*status` (one of NB_DEVICE_STATUS_*).
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is not a registered device
 * @retval NB_ERROR_INVALID_ARGUMENT  `status` is null
 */
NBErrorCode NBAPI NBDevice_GetStatus(NBDeviceId id, NBDeviceStatus* status);

/**
 * Starts the device, or each member of the device group: opens its camera and starts its processing thread.
 * Blocks until the device runs, up to 10,000 ms per device. Starting a running device succeeds at once.
 * @retval NB_ERROR_UNKNOWN_DEVICE  `id` is neither a device nor a group, or a group member is not registered
 * @retval NB_ERROR_FAILED          a device did not start in time (its camera could not be opened, a tracker did
 *                                  not synchronise its clock, ...); it is stopped again before this returns
 * For a group every member is handled; the code is that of the last member that failed.
 */
NBErrorCode NBAPI NBDevice_Start(NBDeviceId id);
/** The same operation as NBDevice_Start. */
NBErrorCode NBAPI NBDevice_Open(NBDeviceId id);

/**
 * Stops the device, or each member of the device group. Blocks until its processing thread has ended, up to
 * 10,000 ms per device. Stopping a device that does not run succeeds.
 * @retval NB_ERROR_UNKNOWN_DEVICE  `id` is neither a device nor a group, or a group member is not registered
 * @retval NB_ERROR_FAILED          a processing thread did not end in time
 */
NBErrorCode NBAPI NBDevice_Stop(NBDeviceId id);
/** The same operation as NBDevice_Stop. */
NBErrorCode NBAPI NBDevice_Close(NBDeviceId id);

/**
 * Stops every device ever enumerated in this process.
 * @retval NB_ERROR_FAILED  a processing thread did not end in time (the other devices are still stopped)
 */
NBErrorCode NBAPI NBDevice_Stop_All(void);

/**
 * Waits up to `timeoutMs` for a frame that has not been delivered yet, and copies the newest one into `frame`.
 * For a file device the request itself makes the frame: a time-out of 0 returns NB_ERROR_TIMEOUT, and the frame
 * it asked for is delivered by the next request. For a device group, the frame of the member that sees the eyes
 * best is delivered; each member is then asked with 1,000 ms and `timeoutMs` is not used.
 * `frame->pixels` and the tag pointers belong to the library and stay valid until the next request for the same
 * device.
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is neither a device nor a group
 * @retval NB_ERROR_INVALID_ARGUMENT  `frame` is null
 * @retval NB_ERROR_TIMEOUT           no frame came; `frame` is untouched
 * @retval NB_ERROR_FAILED            a negative `timeoutMs`, or (group) a group without members
 * @retval NB_ERROR_WATCHED_PROCESS   a watched process runs; no frame is requested
 */
NBErrorCode NBAPI NBDevice_GetFrame(NBDeviceId id, int32_t timeoutMs, NBFrameRecord* frame);

/* ---------------------------------------------------------------------------------------------------------------
 * Device settings
 *
 * Device keys begin with "Device", "Camera", "ImageProc", "EyeProc", "PupilProc" or "CRProc"; for example
 * "DevicePseudoFilePath" names the image file (.raw or TIFF) that a file device replays. A container applied to a
 * device is saved in the library's cache folder as the device's last settings, named by its serial number.
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Applies the container to the device, or to each member of the device group in turn, and saves it as the
 * device's last settings. The processing thread takes the changed settings before its next frame. Keys that
 * the device does not know are saved all the same.
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is neither a device nor a group, or a group member is not registered
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `settingsId` is not registered
 * @retval NB_ERROR_FAILED            the device's settings could not be taken or stored; no file is saved
 * For a group the walk stops at the first member that fails and returns its code.
 */
NBErrorCode NBAPI NBDevice_ImportSettings(NBDeviceId id, NBSettingsId settingsId);
/** The same operation as NBDevice_ImportSettings. */
NBErrorCode NBAPI NBDevice_ApplySettings(NBDeviceId id, NBSettingsId settingsId);

/**
 * Applies the device's last settings again (to each member of a group in turn); a device without a last-settings
 * file keeps its settings. Nothing is saved.
 * @retval NB_ERROR_UNKNOWN_DEVICE  `id` is neither a device nor a group, or a group member is not registered
 * @retval NB_ERROR_FAILED          the device's settings could not be taken
 */
NBErrorCode NBAPI NBDevice_ImportLastSettings(NBDeviceId id);

/**
 * Reads a USB tracker's current settings into the keys that the container holds already.
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is not a registered device (group ids included)
 * @retval NB_ERROR_UNKNOWN_SETTINGS  `settingsId` is not registered
 * @retval NB_ERROR_FAILED            the device is not a USB tracker, or the tracker did not answer
 * Any other non-zero code is the tracker's own status: it refused, and the container is left as it was.
 */
NBErrorCode NBAPI NBDevice_ExportSettings(NBDeviceId id, NBSettingsId settingsId);
/** The same operation as NBDevice_ExportSettings. */
NBErrorCode NBAPI NBDevice_GetSettings(NBDeviceId id, NBSettingsId settingsId);

/**
 * Asks a USB tracker whether it knows `key`.
 * @retval NB_OK                      the tracker knows the key
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is not a registered device
 * @retval NB_ERROR_INVALID_ARGUMENT  `key` is null
 * @retval NB_ERROR_FAILED            the device is not a USB tracker, or the tracker does not know the key
 */
NBErrorCode NBAPI NBDevice_IsSettingSupported(NBDeviceId id, const char* key);

/* ---------------------------------------------------------------------------------------------------------------
 * Device groups
 *
 * A group treats several devices that look at the same person as one source: NBDevice_GetFrame with a group id
 * delivers the frame of the member that sees both eyes farthest from the image border, stays with that member
 * while eyes keep being seen (switching image processing off on the others), and otherwise moves to the next
 * member every 3,000 ms. Start, stop, indicators and device settings accept a group id too.
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Creates an empty group.
 * @param groupId  receives the new id
 * @retval NB_ERROR_INVALID_ARGUMENT  `groupId` is null
 * @retval NB_ERROR_FAILED            the registry could not be taken
 */
NBErrorCode NBAPI NBDeviceGroup_Create(NBDeviceGroupId* groupId);

/**
 * Appends the device to the group's members (moving it to the end when it is a member already). The first
 * member becomes the group's current device.
 * @retval NB_ERROR_UNKNOWN_DEVICE        `deviceId` is not a registered device (checked first)
 * @retval NB_ERROR_UNKNOWN_DEVICE_GROUP  `groupId` is not registered
 * @retval NB_ERROR_FAILED                the group could not be taken
 */
NBErrorCode NBAPI NBDeviceGroup_AddDevice(NBDeviceGroupId groupId, NBDeviceId deviceId);

/**
 * Removes the device from the group's members. When it was the current device, the first remaining member
 * becomes current.
 * @retval NB_ERROR_UNKNOWN_DEVICE        `deviceId` is not a registered device (checked first)
 * @retval NB_ERROR_UNKNOWN_DEVICE_GROUP  `groupId` is not registered
 * @retval NB_ERROR_FAILED                the group could not be taken
 */
NBErrorCode NBAPI NBDeviceGroup_RemoveDevice(NBDeviceGroupId groupId, NBDeviceId deviceId);

/**
 * Lists the group's members in the order in which they were added.
 * @param count  in: the capacity of `ids`; out: the number of members
 * @param ids    receives the first `*count` member ids; may be null when `*count` is 0
 * @retval NB_ERROR_UNKNOWN_DEVICE_GROUP  `groupId` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT      `count` is null, or `ids` is null while `*count` is above 0
 * @retval NB_ERROR_BUFFER_TOO_SMALL      the group has more members than `ids` holds; the first were copied
 * @retval NB_ERROR_FAILED                the group could not be taken
 */
NBErrorCode NBAPI NBDeviceGroup_Enumerate(NBDeviceGroupId groupId, int32_t* count, NBDeviceId* ids);

/**
 * Requests one frame of each member, in member order, with `timeoutMs` each (as NBDevice_GetFrame does), into
 * `frames[0]` to `frames[n - 1]`. Blocks up to `timeoutMs` per member.
 * @param count  in: the number of records in `frames`; out: the number of members
 * @retval NB_ERROR_UNKNOWN_DEVICE_GROUP  `groupId` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT      `count` is null, or `frames` is null while the group has members
 * @retval NB_ERROR_BUFFER_TOO_SMALL      `*count` is smaller than the number of members; `*count` is unchanged
 * @retval NB_ERROR_WATCHED_PROCESS       a watched process runs; no frame is requested
 * Otherwise the code of the last member whose request failed (see NBDevice_GetFrame), or NB_OK.
 */
NBErrorCode NBAPI NBDeviceGroup_GetFrame(NBDeviceGroupId groupId, int32_t timeoutMs, int32_t* count,
                                         NBFrameRecord* frames);

/* ---------------------------------------------------------------------------------------------------------------
 * Indicators
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Puts an indicator of the device, or of each member of the group in turn, into a mode. Indicator numbers and
 * modes are the tracker's; a file device keeps the mode and shows nothing. Blocks up to 5,000 ms for a tracker.
 * @retval NB_ERROR_UNKNOWN_DEVICE  `id` is neither a device nor a group, or a group member is not registered
 * @retval NB_ERROR_FAILED          the device refused or did not answer
 * For a group the walk stops at the first member that fails and returns its code.
 */
NBErrorCode NBAPI NBDevice_SetIndicator(NBDeviceId id, uint32_t indicator, uint32_t mode);

/**
 * Reads an indicator's mode from a USB tracker into `*mode`.
 * @retval NB_ERROR_UNKNOWN_DEVICE    `id` is not a registered device (group ids included)
 * @retval NB_ERROR_INVALID_ARGUMENT  `mode` is null
 * @retval NB_ERROR_FAILED            the device is not a USB tracker, or it did not answer in full;
 *                                   `*mode` is then left as it was
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBDevice_GetIndicator(NBDeviceId id, uint32_t indicator, uint32_t* mode);

/* ---------------------------------------------------------------------------------------------------------------
 * Calibration
 *
 * A USB tracker computes calibrations; the library drives the procedure step by step, keeps the calibration
 * bytes that the tracker hands back in a calibration record, adds a bias per eye of its own, and sends both back
 * to a tracker on request. One calibration runs in the process at a time:
 *
 *     NBCalibration_Create (or NBCalibration_Load), NBCalibration_Initialize, NBCalibration_GetTargets,
 *     NBCalibration_Calibrate for each target (NBCalibration_GetStatus, NBCalibration_GetScoring and
 *     NBCalibration_DetectFocusedTarget as the application likes), and NBCalibration_Finalize or
 *     NBCalibration_Cancel.
 *
 * The steps after NBCalibration_Initialize accept only the id of the running calibration and talk to its
 * device; drive one calibration from one thread. A file device cannot calibrate: every step that needs a
 * tracker gives NB_ERROR_FAILED for it.
 *
 * Calibration files (".cal") hold the tracker's bytes and nothing else: no bias. A calibration applied to a
 * device is also kept in the library's cache folder, named by the device's serial number, as the device's last
 * calibration.
 *
 * Waits: a step that talks to the tracker blocks up to 5,000 ms for its reply, and up to 1,000 ms more while
 * another exchange with the same tracker runs (the step then fails with NB_ERROR_FAILED).
 * Codes: steps whose documentation says "the tracker's own status" pass a non-zero status word of the tracker's
 * reply on unchanged; any refusal of the other steps gives NB_ERROR_FAILED.
 * ------------------------------------------------------------------------------------------------------------ */

/**
 * Creates a calibration record. When `sourceId` is a registered calibration, the new one is a copy of it (bytes
 * and biases); any other `sourceId` (0, for instance) gives an empty record, without bytes and with biases of 0.
 * @param calibrationId  receives the new id
 * @retval NB_ERROR_INVALID_ARGUMENT  `calibrationId` is null
 * @retval NB_ERROR_FAILED            the source or the registry could not be taken
 */
NBErrorCode NBAPI NBCalibration_Create(NBCalibrationId sourceId, NBCalibrationId* calibrationId);

/**
 * Reads a calibration file. When `*calibrationId` is a registered calibration, its bytes are replaced by the
 * file's and its biases become 0; otherwise a new record is made and `*calibrationId` receives its id. Blocks
 * for the file read.
 * @retval NB_ERROR_NULL_PATH         `path` is null
 * @retval NB_ERROR_INVALID_ARGUMENT  `calibrationId` is null
 * @retval NB_ERROR_FAILED            the file could not be read or is empty (the record is unchanged), or the
 *                                    registry could not be taken
 */
NBErrorCode NBAPI NBCalibration_Load(const char* path, NBCalibrationId* calibrationId);

/**
 * Writes the calibration's bytes (not its biases) to `path`. The new file replaces an old one in one step only
 * after it was read back and compared; on failure the old file stays whole. Blocks for the file write.
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_NULL_PATH            `path` is null
 * @retval NB_ERROR_FAILED               the record has no bytes, or the file could not be written
 */
NBErrorCode NBAPI NBCalibration_Save(const char* path, NBCalibrationId calibrationId);

/**
 * Sets the bias of one eye (0 left, 1 right), which travels with the calibration the next time it is applied to
 * a device. Replaces the eye's earlier bias; the other eye's stays.
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               `eye` is neither 0 nor 1
 */
NBErrorCode NBAPI NBCalibration_AddBias(NBCalibrationId calibrationId, int32_t eye, float x, float y);

/**
 * Sends the calibration with its biases to a USB tracker, which uses it from then on, and, when the tracker
 * accepted it, saves it as the device's last calibration (a failed save does not change the result). The
 * tracker gets it again by itself after it was unplugged and replugged. Blocks for the tracker's reply.
 * @retval NB_ERROR_UNKNOWN_DEVICE       `deviceId` is not a registered device
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               the device is not a USB tracker, the record has no bytes, or the
 *                                       tracker refused the calibration or did not answer
 */
NBErrorCode NBAPI NBDevice_ApplyCalibration(NBDeviceId deviceId, NBCalibrationId calibrationId);
/** The same operation as NBDevice_ApplyCalibration. */
NBErrorCode NBAPI NBCalibration_Set(NBDeviceId deviceId, NBCalibrationId calibrationId);

/**
 * Sends the device's last calibration (see NBDevice_ApplyCalibration) to the tracker again, with biases of 0.
 * Blocks for the file read and the tracker's reply.
 * @retval NB_ERROR_UNKNOWN_DEVICE  `deviceId` is not a registered device
 * @retval NB_ERROR_FAILED          the device has no last calibration, it is not a USB tracker, or the tracker
 *                                  refused the calibration or did not answer
 */
NBErrorCode NBAPI NBDevice_ApplyLastCalibration(NBDeviceId deviceId);

/**
 * Has a USB tracker calibrate the radii of both eyes; `value` and the radii mean what the tracker says. Blocks
 * for the tracker's reply. Once the tracker has been asked, `*leftRadius` and `*rightRadius` receive the radii of
 * its reply, 0 each when the reply carries none or did not come.
 * @retval NB_ERROR_UNKNOWN_DEVICE    `deviceId` is not a registered device
 * @retval NB_ERROR_INVALID_ARGUMENT  `leftRadius` or `rightRadius` is null
 * @retval NB_ERROR_FAILED            the device is not a USB tracker, the tracker did not answer, or its reply
 *                                    was too short
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBDevice_CalibrateEyeRadius(NBDeviceId deviceId, float value, float* leftRadius, float* rightRadius);

/**
 * Starts a calibration into `calibrationId` on a streaming USB tracker; `value` means what the tracker says.
 * A calibration that runs already, on any device, is replaced. From the moment the tracker is asked, the new
 * calibration counts as the running one, also when the tracker then refuses. Blocks for the tracker's reply.
 * @retval NB_ERROR_UNKNOWN_DEVICE       `deviceId` is not a registered device
 * @retval NB_ERROR_NOT_STREAMING        the device does not stream; the running calibration stays as it was
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               the device is not a USB tracker, the system settings could not be
 *                                       taken, or the tracker refused or did not answer
 */
NBErrorCode NBAPI NBCalibration_Initialize(NBDeviceId deviceId, NBCalibrationId calibrationId, int32_t value);

/**
 * Lists the targets of the running calibration, as the tracker gives them, in its order. For a registered
 * calibration that does not run there are no targets: NB_OK and `*count` 0. Blocks for the tracker's reply.
 * @param count    in: the capacity of `targets`; out: the number of targets (0 on any failure but
 *                 NB_ERROR_BUFFER_TOO_SMALL)
 * @param targets  receives the targets; may be null when `*count` is 0
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `count` is null or `*count` negative, or `targets` is null while `*count`
 *                                      is above 0
 * @retval NB_ERROR_BUFFER_TOO_SMALL     the tracker has more targets than `*count`; none is written
 * @retval NB_ERROR_FAILED               the tracker did not answer, or its reply was too short
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBCalibration_GetTargets(NBCalibrationId calibrationId, int32_t* count,
                                           NBCalibrationTargetRecord* targets);

/**
 * Has the tracker collect data for one target for `durationMs` milliseconds. With `block` false, returns when
 * the tracker has taken the request; with `block` true, waits after that for the tracker's report that it has
 * finished, up to `durationMs` + 100 ms.
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               `calibrationId` is not the running calibration, its device is gone or is
 *                                       not a USB tracker, the tracker refused or did not answer, or (with
 *                                       `block`) its report did not come in time
 */
NBErrorCode NBAPI NBCalibration_Calibrate(NBCalibrationId calibrationId, int32_t targetId, int32_t durationMs,
                                          bool block);

/**
 * Reads the tracker's status of one target into `*status`: the tracker's own values, 4 when its reply carries
 * none or did not come. `*status` is untouched when the tracker was not asked (NB_ERROR_UNKNOWN_CALIBRATION, or
 * NB_ERROR_FAILED from the id checks).
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_INVALID_ARGUMENT     `status` is null
 * @retval NB_ERROR_FAILED               as for NBCalibration_Calibrate, or the reply was too short
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBCalibration_GetStatus(NBCalibrationId calibrationId, int32_t targetId, int32_t* status);

/**
 * Reads the tracker's scores of one target and eye into `*score`, 0 each when its reply carries none or did not
 * come. `*score` is untouched when the tracker was not asked.
 * @retval NB_ERROR_INVALID_ARGUMENT     `score` is null (tested first)
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               as for NBCalibration_Calibrate, or the reply was too short
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBCalibration_GetScoring(NBCalibrationId calibrationId, int32_t targetId, int32_t eye,
                                           NBCalibrationScoreRecord* score);

/**
 * Asks the tracker which target the person looks at; `values`, `count` and `value` mean what the tracker
 * says. `*focusedTarget` receives the target of the reply, or -1 when it carries none or did not come; it is
 * untouched when the tracker was not asked.
 * @param values  `count` values; may be null when `count` is 0
 * @retval NB_ERROR_INVALID_ARGUMENT     `focusedTarget` is null, `count` is negative or above 1,048,571, or
 *                                       `values` is null while `count` is above 0 (tested first)
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               as for NBCalibration_Calibrate, or the reply was too short
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBCalibration_DetectFocusedTarget(NBCalibrationId calibrationId, const int32_t* values, int32_t count,
                                                    int32_t value, int32_t* focusedTarget);

/**
 * Ends the running calibration and has the tracker hand over its result. On NB_OK the record holds the new
 * calibration bytes and its biases are 0; on any other code the record is unchanged. Once the id checks have
 * passed, the calibration has ended whatever the outcome. Blocks up to 500 ms for the tracker's reply, and when
 * none came, up to 5,000 ms more for the reply to a second request in an older form.
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               as for NBCalibration_Calibrate, the reply lacked the bytes it
 *                                       announced, or the result could not be kept
 * Any other non-zero code is the tracker's own status.
 */
NBErrorCode NBAPI NBCalibration_Finalize(NBCalibrationId calibrationId);

/**
 * Ends the running calibration without a result; the record is unchanged. Once the id checks have passed, the
 * calibration has ended whatever the tracker answers.
 * @retval NB_ERROR_UNKNOWN_CALIBRATION  `calibrationId` is not registered
 * @retval NB_ERROR_FAILED               as for NBCalibration_Calibrate
 */
NBErrorCode NBAPI NBCalibration_Cancel(NBCalibrationId calibrationId);

#ifdef __cplusplus
}
#endif

#endif /* NIMBRA2_H */
