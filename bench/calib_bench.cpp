// calib_bench.cpp: reference calibration from four files and stored-image correction of one file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rlx420.h"
#include "sim/ReferenceScans.h"

namespace {

/// A drive-C directory with the virtual unit's four reference scans, and a connection.
class CalibrationSetting {
public:
    CalibrationSetting()
        : dir_(std::filesystem::temp_directory_path() /
               ("rlx420-calib-bench-" + std::to_string(getpid()))) {
        // The directory and both variables must be in place before the next step, which writes the
        // scans and opens the unit; RLX420_UNIT is set to "sim" so that no USB device is needed.
        std::filesystem::create_directories(dir_);
        setenv("RLX420_DRIVE_C", dir_.c_str(), 1);
        setenv("RLX420_UNIT", "sim", 1);
        // The && keeps the order: a connection is tried only once the reference scans are written,
        // and ok_ is true only if both worked.
        ok_ = rlx::sim::writeReferenceScans() && IO_HasScanner("RLX-420TW") == 1;
        IO_SetMessageHandler([](const char *, const char *, void *) {}, nullptr);
    }
    // Runs while dir_ still exists, so the handler and the connection are dealt with before the
    // directory goes. The error_code form of remove_all reports failure without throwing, which a
    // destructor must not do.
    ~CalibrationSetting() {
        IO_SetMessageHandler(nullptr, nullptr);
        IO_HasScanner("");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    const std::filesystem::path &dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    bool ok_;
};

void BM_SetCalibdata_FourReferenceFiles(benchmark::State &state) {
    CalibrationSetting setting;
    if (!setting.ok()) {
        state.SkipWithError("reference scans or connection not available");
        return;
    }
    for (auto _ : state)
        if (IO_SetCalibdata() != 0) state.SkipWithError("calibration failed");
}
BENCHMARK(BM_SetCalibdata_FourReferenceFiles)->Unit(benchmark::kMillisecond);

void BM_CalibBmpFile_OneFile(benchmark::State &state) {
    CalibrationSetting setting;
    // Correction needs calibration data, so a calibration is made once here, outside the timed
    // loop.
    if (!setting.ok() || IO_SetCalibdata() != 0) {
        state.SkipWithError("reference scans or connection not available");
        return;
    }
    // copy_file throws if the target exists. It doesn't here, because each run of this function
    // builds its own setting and the destructor of the one before removed the directory.
    std::filesystem::copy_file(setting.dir() / "gain_up.bmp", setting.dir() / "mytest1.bmp");
    const std::string directory = setting.dir().string() + "/";
    for (auto _ : state)
        if (IO_CalibBmpFile(directory.c_str()) != 0) state.SkipWithError("correction failed");
}
BENCHMARK(BM_CalibBmpFile_OneFile)->Unit(benchmark::kMillisecond);

}  // namespace
