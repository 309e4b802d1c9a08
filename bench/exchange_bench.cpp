// exchange_bench.cpp: one plain command exchange through the exports, in-process and over the link.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rlx420.h"
#include "sim/UnitServer.h"

namespace {

void BM_PlainCommandInProcess(benchmark::State &state) {
    // The variable has to be set before IO_HasScanner, whose result is checked as the sign that
    // the unit opened.
    setenv("RLX420_UNIT", "sim", 1);
    if (IO_HasScanner("RLX-420TW") != 1) {
        state.SkipWithError("virtual unit did not open");
        return;
    }
    unsigned value = 0;
    // Opening stays outside the loop, so the timing covers just the repeated status call.
    for (auto _ : state) benchmark::DoNotOptimize(IO_GetDeviceStatus(&value));
    IO_HasScanner("");
}
BENCHMARK(BM_PlainCommandInProcess);

void BM_PlainCommandOverLink(benchmark::State &state) {
    // The process ID in the name keeps benchmark processes running side by side off each other's
    // socket.
    const std::string socket =
        (std::filesystem::temp_directory_path() / ("rlx420-bench-" + std::to_string(getpid())))
            .string();
    // The server is a local object, so it outlives the timed loop and the last IO_HasScanner call.
    rlx::sim::UnitServer server(socket);
    if (!server.start()) {
        state.SkipWithError("cannot serve the virtual unit");
        return;
    }
    setenv("RLX420_UNIT", ("unix:" + socket).c_str(), 1);
    if (IO_HasScanner("RLX-420TW") != 1) {
        state.SkipWithError("link did not open");
        return;
    }
    unsigned value = 0;
    // This is the same call as in BM_PlainCommandInProcess, so the two results differ by what the
    // link costs.
    for (auto _ : state) benchmark::DoNotOptimize(IO_GetDeviceStatus(&value));
    IO_HasScanner("");
}
BENCHMARK(BM_PlainCommandOverLink);

}  // namespace
