// sane_bench.cpp: a duplex colour card through the SANE backend beside the library's own
// retrieval of the same card, both from a virtual unit served on the unit link.
#include <benchmark/benchmark.h>
#include <sane/sane.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/UnitServer.h"

namespace {

constexpr int kPortionLines = 32;  // as the backend fetches

/// A served virtual unit whose card is put back inside before each pass.
struct ServedUnit {
    // The socket lies inside dir, so the directory is made before the server starts. A failed
    // start is only recorded in started; each benchmark checks it before using the unit.
    ServedUnit() {
        dir = std::filesystem::temp_directory_path() /
              ("rlx420-sane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        server = std::make_unique<rlx::sim::UnitServer>((dir / "unit.sock").string());
        started = server->start();
        name = "unix:" + server->path();
        setenv("RLX420_DRIVE_C", dir.c_str(), 1);
        setenv("SANE_CONFIG_DIR", dir.c_str(),
               1);  // no rlx420.conf: the unit comes from RLX420_UNIT
        setenv("RLX420_UNIT", name.c_str(), 1);
    }
    ~ServedUnit() {
        // The server goes first, because its socket is in the directory removed next.
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void cardInside() {
        server->unit().withState(
            [](rlx::sim::UnitState &s) { s.card = rlx::sim::CardPosition::Inside; });
    }

    std::filesystem::path dir;
    // Held by pointer because it can be built only after the constructor body has made the
    // directory, and must be destroyed before the directory is removed.
    std::unique_ptr<rlx::sim::UnitServer> server;
    std::string name;
    bool started = false;
};

void BM_LibraryRetrievalDuplexColourCard(benchmark::State &state) {
    ServedUnit unit;
    if (!unit.started || IO_HasScanner(RLX420_DEVICE_TYPE) != RLX420_OPENED) {
        state.SkipWithError("no served unit");
        return;
    }
    std::vector<unsigned char> calibration(RLX420_CALIB_BYTES);
    IO_GetCalibData(calibration.data());
    const unsigned mode[RLX420_SCAN_MODE_WORDS] = {1, RLX420_IMAGE_MODE_COLOUR, 16,
                                                   RLX420_IMAGE_MODE_COLOUR, 16};
    // up is initialised before down, so down can take its size. Both hold one portion and are
    // overwritten by each later one.
    std::vector<unsigned char> up(std::size_t{RLX420_COLOUR_ROW_BYTES} * kPortionLines),
        down(up.size());
    for (auto _ : state) {
        // Putting the card back is set-up and stays out of the measured time. It is needed in each
        // pass because the pass ends by ejecting the card.
        state.PauseTiming();
        unit.cardInside();
        state.ResumeTiming();
        IO_SetScanModeK5(mode);
        IO_BeginScan();
        for (int line = 0; line < RLX420_CARD_LINES; line += kPortionLines) {
            // The last portion may be shorter: 70 lines would be fetched as 32, 32 and 6.
            const int lines = std::min(kPortionLines, RLX420_CARD_LINES - line);
            unsigned ready = 0;
            IO_GetScanDataLength(&ready);
            // Anything but the full number of lines is a failure. The break leaves only the
            // portion loop, so the scan is still ended and the card ejected.
            if (IO_GetImageBlockK5(up.data(), down.data(), lines, RLX420_VARIANT_A) != lines) {
                state.SkipWithError("retrieval failed");
                break;
            }
        }
        IO_EndScan();
        IO_EjectCard();
        benchmark::DoNotOptimize(up.data());
    }
    // The device is closed before unit goes out of scope and takes the server with it.
    IO_CloseDevice();
}
// The unit answers on its own thread, so wall time is what a card costs.
BENCHMARK(BM_LibraryRetrievalDuplexColourCard)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads until the status is no longer GOOD and returns that status: SANE_STATUS_EOF after a
// complete frame, anything else on failure. The data is overwritten by each read and length is
// ignored, as only the transfer is timed.
SANE_Status readFrame(SANE_Handle handle, std::vector<SANE_Byte> &buffer) {
    for (;;) {
        SANE_Int length = 0;
        const SANE_Status status =
            sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
        if (status != SANE_STATUS_GOOD) return status;
    }
}

void BM_SaneBackendDuplexColourCard(benchmark::State &state) {
    ServedUnit unit;
    SANE_Handle handle = nullptr;
    // SANE requires sane_init before any other call. The device name passed to sane_open is the
    // same "unix:" string that RLX420_UNIT holds.
    if (!unit.started || sane_init(nullptr, nullptr) != SANE_STATUS_GOOD ||
        sane_open(unit.name.c_str(), &handle) != SANE_STATUS_GOOD) {
        state.SkipWithError("backend could not open the served unit");
        return;
    }
    std::vector<SANE_Byte> buffer(32768);  // what scanimage asks for per read
    for (auto _ : state) {
        state.PauseTiming();
        unit.cardInside();
        state.ResumeTiming();
        // Each face is a frame of its own, begun with its own sane_start. A face counts as read
        // only when it ends in EOF, and sane_cancel waits until all passes are done.
        for (int face = 0; face < 2; ++face) {
            if (sane_start(handle) != SANE_STATUS_GOOD ||
                readFrame(handle, buffer) != SANE_STATUS_EOF) {
                state.SkipWithError("scan failed");
                break;
            }
        }
    }
    // The reverse of the set-up: end the scan, close the handle, then leave SANE. No handle may be
    // used after sane_exit.
    sane_cancel(handle);
    sane_close(handle);
    sane_exit();
}
BENCHMARK(BM_SaneBackendDuplexColourCard)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
