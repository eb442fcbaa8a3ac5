#pragma once
// The body of a device's processing thread.
namespace VDNB2
{
class ApiContext;

/// Takes the starting device's id from the context's start queue, opens and starts its camera, sets the
/// started event and fills output frames until the stop event is set; then stops the camera. A file device
/// makes one frame for each next-frame event. Ends at once when the camera cannot be opened or started.
void DeviceProcessingThread(ApiContext& api);
} // namespace VDNB2
