#pragma once
// The frame of every exported call: the opening trace text, the API context, the work, the closing trace
// text, and a barrier that turns any exception into the general failure code, so that nothing thrown
// inside the library ever reaches the calling program.
//
//     return ApiCall("NBDevice_Start(%d)", id).Run([&](ApiContext& api) { return StartDeviceOrGroup(api, id); });
//
// Trace arguments: a null text is written as "(null)", so a trace never reads through a null pointer whatever
// the C runtime's printf does with one. Pointers meant for "%p" are passed as `const void*`.
#include "core/Trace.h"
#include "device/ApiContext.h"
#include "nimbra2.h"
#include <type_traits>
#include <utility>

namespace VDNB2
{
namespace detail
{
template <class T> auto TraceArg(T value)
{
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        return value != nullptr ? static_cast<const char*>(value) : "(null)";
    else
        return value;
}
} // namespace detail

/// The text a boolean is traced as.
inline const char* TraceBool(bool value)
{
    return value ? "true" : "false";
}

class ApiCall
{
public:
    /// Writes the opening trace text (when tracing is on).
    template <class... Args> explicit ApiCall(const char* format, Args... args)
    {
        try
        {
            m_trace.Begin(format, detail::TraceArg(args)...);
        }
        catch (...)
        {
            // A trace that cannot be written costs the trace only.
        }
    }
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;

    /// A call that writes no opening text; its closing text is then not written either and it releases no
    /// trace lock it never took.
    static ApiCall WithoutOpeningText() { return ApiCall(); }

    /// Runs `work(ApiContext&)` when the context exists (10 when it does not) and writes "error = %d".
    template <class Work> NBErrorCode Run(Work&& work)
    {
        return Run(std::forward<Work>(work), [](ApiCall& call, NBErrorCode code) { call.End("error = %d", code); });
    }

    /// As above; `closing(ApiCall&, NBErrorCode)` writes the closing text with ApiCall::End. It runs only
    /// while tracing is on, so it may read the caller's variables, but must test their pointers first.
    template <class Work, class Closing> NBErrorCode Run(Work&& work, Closing&& closing)
    {
        return Finish(Guarded(
                          [&]
                          {
                              ApiContext* api = GetApiContext();
                              return api != nullptr ? work(*api) : NB_ERROR_FAILED;
                          }),
                      closing);
    }

    /// Runs `work()` whether or not the context can be made (it is asked for all the same).
    template <class Work, class Closing> NBErrorCode RunWithoutContext(Work&& work, Closing&& closing)
    {
        return Finish(Guarded(
                          [&]
                          {
                              GetApiContext();
                              return work();
                          }),
                      closing);
    }

    /// Writes the closing text; used by the closing functions of Run.
    template <class... Args> void End(const char* format, Args... args)
    {
        m_trace.End(format, detail::TraceArg(args)...);
    }

private:
    ApiCall() = default;

    template <class Body> static NBErrorCode Guarded(Body&& body) noexcept
    {
        try
        {
            return body();
        }
        catch (...)
        {
            return NB_ERROR_FAILED;
        }
    }

    template <class Closing> NBErrorCode Finish(NBErrorCode code, Closing& closing) noexcept
    {
        if (IsTracing())
        {
            try
            {
                closing(*this, code);
            }
            catch (...)
            {
                // As for the opening text; the trace lock is released by the trace's own destructor.
            }
        }
        return code;
    }

    TraceCall m_trace;
};
} // namespace VDNB2
