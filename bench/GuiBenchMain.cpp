// The main of the benchmarks that paint or show windows: a GUI application on Qt's offscreen
// platform around Google Benchmark's run.

#include "platform/winui/ErrorReport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
