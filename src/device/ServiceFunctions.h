#pragma once
// The work behind the service functions that applications obtain by address through the system settings: the
// camera's user data, device registers, raw transfers, the tracker's metrics, a static test image and sharpness
// data. Each returns the function's NBErrorCode; 1 for an id that is not a registered device, and 10 for a
// device whose camera is not a USB tracker where the function serves trackers only.
#include "nimbra2.h"
#include <cstdint>

namespace VDNB2
{
class ApiContext;

/// 10 when the camera refuses the write.
NBErrorCode WriteDeviceUserData(ApiContext& api, NBDeviceId id, const char* text);
/// 8 for a null buffer; 10 when the camera refuses the read or holds no block.
NBErrorCode ReadDeviceUserData(ApiContext& api, NBDeviceId id, int32_t size, char* buffer);
/// Register space 0 or 1; another space sends nothing and gives 10, as does a failed exchange.
NBErrorCode SetDeviceRegister(ApiContext& api, NBDeviceId id, uint32_t space, uint32_t address, uint32_t value);
/// As SetDeviceRegister; `*value` receives the register (8 for a null `value`).
NBErrorCode GetDeviceRegister(ApiContext& api, NBDeviceId id, uint32_t space, uint32_t address, uint32_t* value);
/// Sends the bytes as they stand and copies the reply. 8 bad arguments; 9 no reply in time; 11 the reply did
/// not fit (`*replySize` gives its size); 10 other failures.
NBErrorCode SendDeviceUsbData(ApiContext& api, NBDeviceId id, const void* request, int32_t requestSize, void* reply,
                              int32_t* replySize, uint32_t timeoutMs);
/// The tracker's status word, or 10 when the message was not exchanged.
NBErrorCode SetMetricsMode(ApiContext& api, NBDeviceId id, int32_t first, int32_t second);
/// Copies the newest metrics block. 8 null block; 9 none came within the time-out; 10 none is kept.
NBErrorCode GetMetrics(ApiContext& api, NBDeviceId id, uint32_t timeoutMs, void* block);
/// 8 null pixels, negative sizes or an image larger than one message; 10 a failed or refused exchange.
NBErrorCode SetStaticImage(ApiContext& api, NBDeviceId id, int32_t width, int32_t height, double first, double second,
                           int32_t third, const uint8_t* pixels, int32_t* result);
NBErrorCode StopStaticImage(ApiContext& api, NBDeviceId id);
/// `count` records of four values. 8 bad arguments; otherwise the tracker's status word, or 10 when the message
/// was not exchanged.
NBErrorCode SetSharpnessMode(ApiContext& api, NBDeviceId id, int32_t mode, const int32_t* records, int32_t count);
/// The newest sharpness data; 8, 9, 10 or 11 as the public header says.
NBErrorCode GetSharpnessData(ApiContext& api, NBDeviceId id, uint32_t timeoutMs, uint64_t* value, void* records,
                             int32_t* count);
} // namespace VDNB2
