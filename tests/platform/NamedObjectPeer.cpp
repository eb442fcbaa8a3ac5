// A second process for the tests of named objects: it takes the named mutex, tells the test so through the
// named ready event, waits for the named done event and ends without releasing the mutex.
#include "platform/Event.h"
#include "platform/Mutex.h"
#include <string>

int main(int argc, char** argv)
{
    using namespace VDNB2::platform;
    if (argc != 2)
        return 2;
    const std::string base = argv[1];
    const Mutex mutex((base + "_Mutex").c_str());
    const Event ready = Event::OpenNamed((base + "_Ready").c_str());
    const Event done = Event::OpenNamed((base + "_Done").c_str());
    if (!mutex.IsValid() || !ready.IsValid() || !done.IsValid())
        return 3;
    if (mutex.Wait(0) != WaitResult::Signaled)
        return 4;
    ready.Set();
    return done.Wait(30'000) == WaitResult::Signaled ? 0 : 5;
}
