// The main of the benchmarks. Each measurement stands beside the baseline it is judged against.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
