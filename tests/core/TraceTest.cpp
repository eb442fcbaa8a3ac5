#include "core/Trace.h"

#include "core/Version.h"
#include "platform/Event.h"
#include "platform/Module.h"
#include "platform/Thread.h"
#include "support/StandIns.h"
#include "support/TempFolder.h"
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

namespace VDNB2
{
namespace
{
using test::KnownFolder;
using ::testing::HasSubstr;

const TraceIdentity kIdentity{"2026-12-29-10-00-00-1234", "C:\\apps\\viewer.exe", "C:\\apps\\Nimbra2.dll"};

std::string OnDisk(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ReadTrace(const Tracer& tracer)
{
    std::string text = test::ReadFileBytes(OnDisk(tracer.FilePath())).value_or("<missing>");
    std::erase(text, '\r');
    return text;
}

// Whether another thread could take the trace mutex right now.
bool TraceMutexFree()
{
    bool free = false;
    platform::Thread probe;
    EXPECT_TRUE(probe.Start(
        [&]
        {
            platform::Mutex mutex(kTraceMutexName);
            free = mutex.Wait(0) == platform::WaitResult::Signaled;
            if (free)
                mutex.Release();
        }));
    EXPECT_TRUE(probe.Join(10000));
    return free;
}

// The tracer takes the named trace mutex, which every process of the session shares: these tests run alone, so
// that a test beside them cannot hold it while they check it is free.
class TraceSerial : public ::testing::Test
{
protected:
    TraceSerial() { m_tracer.SwitchOn(kIdentity); }

    test::KnownFolderStandIns m_folders;
    Tracer m_tracer;
};

TEST_F(TraceSerial, TheFirstCallOpensTheFileOnTheDesktopWithBothPathsAndEachCallAddsOneLine)
{
    EXPECT_EQ(OnDisk(m_tracer.FilePath()),
              OnDisk(m_folders.File(KnownFolder::Desktop, "VDNB2Trace_2026-12-29-10-00-00-1234.txt")));
    for (int id : {1, 2})
    {
        TraceCall call(m_tracer);
        call.Begin("NBDevice_Start(%d)", id);
        call.End("error = %d, numDevices = %d", 0, 3);
    }
    const std::string thread = std::to_string(platform::CurrentThreadId());
    const std::string line = thread + R"(, \d+\.\d\d, NBDevice_Start\((\d)\), error = 0, numDevices = 3\n)";
    std::smatch match;
    const std::string text = ReadTrace(m_tracer);
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex(R"(EXE PATH = C:\\apps\\viewer\.exe\nDLL PATH = C:\\apps\\Nimbra2\.dll\n)" + line + line)))
        << text;
    EXPECT_EQ(match[1], "1");
    EXPECT_EQ(match[2], "2");
}

TEST_F(TraceSerial, ANullTextIsWrittenAsNull)
{
    const char* const key = nullptr;
    TraceCall call(m_tracer);
    call.Begin("NBSettings_GetString(%d, %s, %p)", 4, key, static_cast<void*>(nullptr));
    call.End("error = %d, value = %s", 8, key);
    EXPECT_THAT(ReadTrace(m_tracer), HasSubstr("NBSettings_GetString(4, (null), "));
    EXPECT_THAT(ReadTrace(m_tracer), HasSubstr("error = 8, value = (null)\n"));
}

TEST_F(TraceSerial, ACallInsideACallOnTheSameThreadDoesNotBlock)
{
    TraceCall outer(m_tracer);
    outer.Begin("NBDeviceGroup_GetFrame(%d)", 7);
    {
        TraceCall inner(m_tracer);
        inner.Begin("NBDevice_GetFrame(%d)", 2);
        inner.End("error = %d", 0);
    }
    EXPECT_FALSE(TraceMutexFree()) << "the outer call still holds it";
    outer.End("error = %d", 0);
    EXPECT_TRUE(TraceMutexFree());
    EXPECT_THAT(ReadTrace(m_tracer), HasSubstr("NBDeviceGroup_GetFrame(7), "));
    EXPECT_THAT(ReadTrace(m_tracer), HasSubstr("NBDevice_GetFrame(2), error = 0\nerror = 0\n"));
}

TEST_F(TraceSerial, AnEndWithoutABeginWritesAndReleasesNothing)
{
    TraceCall running(m_tracer);
    running.Begin("NBSettings_Set(%d)", 1);
    {
        TraceCall unopened(m_tracer);
        unopened.End("error = %d", 0);
    }
    EXPECT_FALSE(TraceMutexFree()) << "the mutex of the running call was given away";
    running.End("error = %d", 0);
    EXPECT_TRUE(TraceMutexFree());
    TraceCall late(m_tracer);
    late.End("error = %d", 5);
    EXPECT_TRUE(std::regex_search(ReadTrace(m_tracer), std::regex(R"(\n[^\n]*NBSettings_Set\(1\), error = 0\n$)")));
}

TEST_F(TraceSerial, ACallLeftWithoutAnEndReleasesTheMutex)
{
    {
        TraceCall call(m_tracer);
        call.Begin("NBDevice_Stop(%d)", 1);
        EXPECT_FALSE(TraceMutexFree());
    }
    EXPECT_TRUE(TraceMutexFree());
    EXPECT_THAT(ReadTrace(m_tracer), HasSubstr("NBDevice_Stop(1), \n"));
}

TEST_F(TraceSerial, WithoutTheDesktopTheFileGoesToTemp)
{
    m_folders.SetFails(KnownFolder::Desktop, true);
    EXPECT_EQ(m_tracer.FilePath(), "C:\\temp\\VDNB2Trace_2026-12-29-10-00-00-1234.txt");
}

TEST(TraceOffSerial, WritesNothingAndTakesNoMutex)
{
    test::KnownFolderStandIns folders;
    Tracer tracer;
    TraceCall call(tracer);
    call.Begin("NBDevice_Start(%d)", 1);
    EXPECT_TRUE(TraceMutexFree());
    call.End("error = %d", 0);
    EXPECT_EQ(test::ListFolder(OnDisk(folders.Path(KnownFolder::Desktop))), std::vector<std::string>{});
}

TEST(TraceId, JoinsTheLocalTimeAndTheTickCount)
{
    platform::LocalTime time;
    time.year = 2026;
    time.month = 3;
    time.day = 4;
    time.hour = 5;
    time.minute = 6;
    time.second = 7;
    EXPECT_EQ(BuildTraceId(time, 4294967295u), "2026-03-04-05-06-07-4294967295");
}

// The trace-request event and the trace mutex are shared by every process of the session.
TEST(TraceAttachSerial, TracesOnlyWhenAToolHasResetTheRequestEvent)
{
    test::KnownFolderStandIns folders;
    const platform::Event request =
        platform::Event::CreateNamed(kTraceRequestEventName, platform::EventReset::Manual, true);
    ASSERT_TRUE(request.IsValid());
    request.Reset();
    TraceProcessAttach(platform::OwnModuleHandle());
    EXPECT_TRUE(IsTracing());
    EXPECT_EQ(request.Wait(0), platform::WaitResult::Signaled) << "set again for the next process";
    EXPECT_EQ(TracedModuleHandle(), platform::OwnModuleHandle());
    EXPECT_EQ(LibraryVersionText(), GetLibraryVersion());
    TraceCall call;
    call.Begin("NBAPI_GetVersion(%d, %p)", 32, static_cast<void*>(nullptr));
    call.End("error = %d", 0);
    TraceProcessDetach();
    EXPECT_THAT(test::ReadFileBytes(OnDisk(ProcessTracer().FilePath())).value_or(""),
                HasSubstr("DLL PATH = " + platform::ModuleFileName(platform::OwnModuleHandle())));
}
} // namespace
} // namespace VDNB2
