// The cost of the call frame: an export that does little work beyond its frame, with tracing off.
#include "nimbra2.h"
#include <benchmark/benchmark.h>

namespace
{
void BM_GetVersion(benchmark::State& state)
{
    char version[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(NBAPI_GetVersion(sizeof(version), version));
}
BENCHMARK(BM_GetVersion);

void BM_SettingsGetValueInt(benchmark::State& state)
{
    NBSettingsId id = 0;
    NBSettings_Create(0, &id);
    NBSettings_SetValueInt(id, "Value", 42);
    int32_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NBSettings_GetValueInt(id, "Value", &value));
}
BENCHMARK(BM_SettingsGetValueInt);

void BM_SettingsSetValueInt(benchmark::State& state)
{
    NBSettingsId id = 0;
    NBSettings_Create(0, &id);
    int32_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NBSettings_SetValueInt(id, "Value", ++value));
}
BENCHMARK(BM_SettingsSetValueInt);
} // namespace
