// Calls made while the library traces: null pointers still give their codes and are traced as "(null)", and a
// call that writes no opening text leaves the trace mutex alone. Run in a child process, since tracing is
// decided once per process and the trace-request event is shared by every process of the session.
#include "ApiTestSupport.h"
#include "TraceRequest.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

namespace VDNB2::test
{
namespace
{
/// Collects the failures of a child, which has no test framework of its own running.
class Checks
{
public:
    // Records a failure and carries on, so one run of the child reports every broken expectation
    // instead of the first one.
    void Expect(bool condition, const std::string& what)
    {
        if (!condition)
            m_failures << what << "\n";
    }
    void ExpectCode(NBErrorCode actual, NBErrorCode expected, const char* call)
    {
        Expect(actual == expected,
               std::string(call) + " gave " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
    // Writes all the collected failures to stderr and turns them into the child's exit code: 0
    // when nothing was recorded, 1 otherwise. The parent test sees nothing but this code.
    int Result() const
    {
        const std::string failures = m_failures.str();
        std::fputs(failures.c_str(), stderr);
        return failures.empty() ? 0 : 1;
    }

private:
    std::ostringstream m_failures;
};

std::string TraceFileText()
{
    const std::string desktop = Folders().Path(KnownFolder::Desktop);
    // Takes the first file whose name begins with the prefix; rfind from position 0 can match
    // nowhere else. With no such file, or one that can't be read, the result is an empty text, and
    // the searches for expected lines then fail.
    for (const std::string& name : ListFolder(desktop))
        if (name.rfind("VDNB2Trace_", 0) == 0)
            return ReadFileBytes(Folders().File(KnownFolder::Desktop, name)).value_or("");
    return {};
}

NB_CHILD_MAIN(TracedNullPointers)
{
    Checks checks;
    // Called for its effect, before tracing is switched on: the trace file is looked for later in
    // the desktop folder that Folders() gives.
    Folders();
    checks.Expect(MakeLibraryTrace(), "tracing did not switch on");

    NBSettingsId id = 0;
    checks.ExpectCode(NBSettings_Create(0, &id), NB_OK, "NBSettings_Create");
    checks.ExpectCode(NBSettings_Create(0, nullptr), NB_ERROR_INVALID_ARGUMENT, "NBSettings_Create(null)");
    checks.ExpectCode(NBSettings_Load(nullptr, nullptr), NB_ERROR_NULL_PATH, "NBSettings_Load(null)");
    checks.ExpectCode(NBSettings_Save(nullptr, id), NB_ERROR_NULL_PATH, "NBSettings_Save(null)");
    checks.ExpectCode(NBSettings_RemoveSetting(id, nullptr), NB_ERROR_INVALID_ARGUMENT, "NBSettings_RemoveSetting");
    // A null key with a null value is accepted here, unlike the null key of
    // NBSettings_RemoveSetting just above.
    checks.ExpectCode(NBSettings_SetValueString(id, nullptr, nullptr), NB_OK, "NBSettings_SetValueString(null)");
    checks.ExpectCode(NBSettings_GetValueString(id, nullptr, 8, nullptr), NB_ERROR_INVALID_ARGUMENT,
                      "NBSettings_GetValueString(null)");
    checks.ExpectCode(NBSettings_GetValueStringSize(id, nullptr, nullptr), NB_ERROR_INVALID_ARGUMENT,
                      "NBSettings_GetValueStringSize(null)");
    checks.ExpectCode(NBSettings_GetValueDouble(id, nullptr, nullptr), NB_ERROR_INVALID_ARGUMENT,
                      "NBSettings_GetValueDouble(null)");
    checks.ExpectCode(NBSettings_Get(id, nullptr, NB_SETTING_STRING, 8, nullptr), NB_ERROR_INVALID_ARGUMENT,
                      "NBSettings_Get(null)");
    // After a failed get the caller's variable is traced as it stands, whatever it holds.
    unsigned char notABool = 0x5A;
    checks.ExpectCode(NBSettings_GetValueBool(id, "Absent", reinterpret_cast<bool*>(&notABool)),
                      NB_ERROR_SETTING_UNAVAILABLE, "NBSettings_GetValueBool(absent)");
    checks.ExpectCode(NBDevice_Enumerate(nullptr, nullptr), NB_ERROR_INVALID_ARGUMENT, "NBDevice_Enumerate(null)");
    checks.ExpectCode(NBDeviceGroup_Create(nullptr), NB_ERROR_INVALID_ARGUMENT, "NBDeviceGroup_Create(null)");
    const std::vector<NBDeviceId> devices = EnumerateFileDevices(1);
    checks.Expect(devices.size() == 1, "no file device");
    // Without a device the calls go on with id 0 and record their failures, rather than indexing
    // an empty vector.
    const NBDeviceId device = devices.empty() ? 0 : devices[0];
    checks.ExpectCode(NBDevice_GetInfo(device, nullptr), NB_ERROR_INVALID_ARGUMENT, "NBDevice_GetInfo(null)");
    checks.ExpectCode(NBDevice_GetStatus(device, nullptr), NB_ERROR_INVALID_ARGUMENT, "NBDevice_GetStatus(null)");
    checks.ExpectCode(NBDevice_GetFrame(device, 10, nullptr), NB_ERROR_INVALID_ARGUMENT, "NBDevice_GetFrame(null)");
    checks.ExpectCode(NBDevice_GetIndicator(device, 2, nullptr), NB_ERROR_INVALID_ARGUMENT,
                      "NBDevice_GetIndicator(null)");
    checks.ExpectCode(NBDevice_IsSettingSupported(device, nullptr), NB_ERROR_INVALID_ARGUMENT,
                      "NBDevice_IsSettingSupported(null)");
    char version[32] = {};
    checks.ExpectCode(NBAPI_GetVersion(0, nullptr), NB_OK, "NBAPI_GetVersion(null)");
    checks.ExpectCode(NBAPI_GetVersion(sizeof(version), version), NB_OK, "NBAPI_GetVersion");

    // A call without an opening text must not give up a trace mutex that this thread holds for another call.
    checks.Expect(TakeTraceMutex(), "the trace mutex could not be taken");
    const int32_t value = 1;
    // Type 99 still gives NB_OK but writes no opening text, which makes it the case where the call
    // has no claim on the mutex. The key "Odd" appears in no other call, so the search of the
    // trace below can tell whether a line was left.
    checks.ExpectCode(NBSettings_Set(id, "Odd", 99, &value), NB_OK, "NBSettings_Set(type 99)");
    // The question has to come from another thread, because a mutex lets its owner take it again
    // at once. This thread holds it exactly once, so a stray release inside the call would bring
    // the count from 1 to 0 and the other thread would get it.
    checks.Expect(!TraceMutexIsFreeForOtherThreads(), "the call released a trace mutex that it never took");
    ReleaseTraceMutex();
    checks.Expect(TraceMutexIsFreeForOtherThreads(), "the trace mutex stayed taken");

    // Read after the last traced call, so that the text holds the lines of all of them.
    const std::string trace = TraceFileText();
    checks.Expect(trace.find("EXE PATH = ") != std::string::npos, "no trace file with its path lines:\n" + trace);
    // The trace prints codes as numbers: 8 is the NB_ERROR_INVALID_ARGUMENT that this call was
    // expected to give above, and the 6 of the next search is NB_ERROR_NULL_PATH.
    checks.Expect(trace.find("NBSettings_RemoveSetting(" + std::to_string(id) + ", (null)), error = 8") !=
                      std::string::npos,
                  "no trace line for the null key");
    checks.Expect(trace.find("NBSettings_Load((null), 0), error = 6") != std::string::npos,
                  "no trace line for the null path");
    checks.Expect(trace.find("version = " + std::string(version)) != std::string::npos, "no version line");
    checks.Expect(trace.find("NBDevice_IsSettingSupported(" + std::to_string(device) + ", (null)), error = 8") !=
                      std::string::npos,
                  "no trace line for the null setting key");
    // The commas around 99 keep an id or a size that merely contains those digits from matching.
    checks.Expect(trace.find("Odd") == std::string::npos && trace.find(", 99, ") == std::string::npos,
                  "the call without an opening text left a line");
    return checks.Result();
}

TEST(TracedCallsSerial, NullPointersGiveTheirCodesAndTraceSafely)
{
    // The request has to come before the child starts, since a process settles whether it traces
    // once, when the library is loaded.
    RequestTraceForNextProcess();
    EXPECT_EQ(RunChild("TracedNullPointers"), 0);
}
} // namespace
} // namespace VDNB2::test
