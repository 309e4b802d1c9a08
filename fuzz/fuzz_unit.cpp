// fuzz_unit.cpp: every export against a unit whose answers come from the fuzzer: counts,
// bytes, short, empty, oversized and missing transfers. Host buffers have exactly the sizes
// the header documents, so any byte written past them is caught.
//
// RLX420_FUZZ_RECORD=FILE: run the script once against the virtual unit and write what it
// answered to FILE as a seed, then exit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "FuzzTemp.h"
#include "FuzzedUnit.h"
#include "api/CLibraryGlobals.h"
#include "rlx420.h"
#include "sim/InProcessLink.h"

namespace {

/// A buffer of exactly \p bytes on the heap, so the sanitizer sees its end.
struct Exact {
    explicit Exact(std::size_t bytes) : data(new unsigned char[bytes]()), size(bytes) {}
    std::unique_ptr<unsigned char[]> data;
    std::size_t size;
    unsigned char *get() const { return data.get(); }
};

void ignoreMessage(const char *, const char *, void *) {}

/// A stripe content read the way a host does it: ask the length, then read that much into a
/// buffer of n + 8 bytes.
void readStripe(unsigned selector, bool raw) {
    unsigned length = 0;
    const int asked = raw ? IO_GetMagcardRawDataLength(selector, &length)
                          : IO_GetMagcardDataLength(selector, &length);
    if (asked != 0 || length > 4096) return;
    Exact buffer(length + 8);
    if (raw)
        IO_GetMagcardRawData(selector, buffer.get(), &length);
    else
        IO_GetMagcardData(selector, buffer.get(), &length);
}

/// One scan: mode, start, then image calls of a few lines each. A host sizes its images by the
/// mode it set, so it scans only once the unit has taken that mode.
void scan(const unsigned (&mode)[5], std::initializer_list<std::pair<int, int>> calls) {
    if (IO_SetScanModeK5(mode) != 0) return;
    IO_BeginScan();
    unsigned ready = 0;
    IO_GetScanDataLength(&ready);
    for (const auto &[lines, variant] : calls) {
        const unsigned imageMode = variant == 0 ? mode[1] : mode[3];
        const std::size_t rowBytes = imageMode == 16 ? 3864 : 1288;
        Exact up(rowBytes * static_cast<std::size_t>(lines));
        Exact down(rowBytes * static_cast<std::size_t>(lines));
        IO_GetImageBlockK5(up.get(), down.get(), lines, variant);
    }
    IO_EndScan();
}

/// The card session's calls, after the plain ones so that recorded seeds keep their prefix.
/// No wait is given time: the fuzzed unit answers at once or never.
void runSessionScript() {
    RLX420UnitState state{};
    IO_GetUnitState(&state);
    IO_CardDraw(0);
    for (const auto &[colour, dpi] : {std::pair{0, 300}, std::pair{1, 600}}) {
        RLX420ScanRequest request{};
        request.size = sizeof request;
        request.colour = colour;
        request.dpi = dpi;
        request.lines = 6;
        RLX420ScanResult result{};
        result.size = sizeof result;
        if (IO_CardScanBegin(&request, &result) != RLX420_OK) continue;
        Exact front(static_cast<std::size_t>(result.width) * result.bytesPerPixel * 2);
        Exact back(front.size);
        int rows = 0;
        while (IO_CardScanNext(front.get(), back.get(), 2, &rows) == RLX420_OK && rows > 0) {
        }
        IO_CardScanEnd();
    }
    RLX420Track tracks[RLX420_TRACKS];
    IO_CardReadStripe(0, tracks);
    IO_CardEject();
    IO_CardWaitTaken(0);
    Exact record(RLX420_ID_RECORD_BYTES);
    if (IO_CardReadIdentity(".", record.get()) == RLX420_OK) {
        char text[64];
        for (int field = 0; field < RLX420_ID_FIELDS; ++field)
            IO_IdentityText(record.get(), field, text, sizeof text);
    }
    // The chip's record and SAM text as the unit sent them, written as a person reads them.
    auto chip = std::make_unique<RLX420Chip>();
    chip->size = sizeof *chip;
    IO_CardReadChip(".", chip.get());
    RLX420ReadRequest request{};
    request.size = sizeof request;
    request.chip = chip.get();
    RLX420CardData data{};
    data.size = sizeof data;
    IO_ReadCardData(&request, &data);
    IO_FreeCardData(&data);
}

void runHostScript() {
    unsigned word = 0;
    IO_GetDeviceStatus(&word);
    IO_GetSensorStatus(&word);
    IO_GetCardStatus(&word);
    IO_GetChipID(&word);
    {
        Exact version(256);
        IO_GetVersion(reinterpret_cast<char *>(version.get()));
        Exact mode(20);
        IO_GetScanModeK5(reinterpret_cast<unsigned *>(mode.get()));
    }

    IO_StartSuckCard();
    // Gray with both variants (mode 4 and mode 1, corrected by different tables), four lines
    // and a remainder; then colour with both variants.
    scan({1, 4, 16, 1, 16}, {{5, 0}, {1, 1}});
    scan({1, 16, 16, 16, 16}, {{1, 0}, {1, 1}});
    readStripe(1, false);
    readStripe(2, true);
    IO_EjectCard();

    {
        Exact calibration(23188);
        IO_GetCalibData(calibration.get());
    }

    {
        Exact text(46);
        IO_GetSAMInfo(reinterpret_cast<char *>(text.get()), 0);
        Exact record(1284);
        IO_ReadRFIDInfo(record.get());
    }
    {
        IO_StartRFID();
        IO_RequestCard(&word);
        const Exact param(32);
        unsigned length = 16;
        Exact data(16);
        IO_ReadCard(param.get(), data.get(), &length);
        length = 16;
        Exact reply(16 + 8);
        IO_ReadSNR(param.get(), reply.get(), &length);
        IO_HaltCard(param.get());
        IO_StopRFID();
    }

    {
        Exact firmware(100);
        IO_StartProg();
        IO_ProgData(firmware.get(), 100);
        IO_StopProg();
    }
    IO_Beep(1);
    IO_StartMotor(1);
    IO_StopMotor();
    IO_StartClean();
    IO_CancelClean();
    IO_StartCalib();
    IO_CancelScan();
    IO_CancelSuckCard();
    IO_ConfiscateCard();
    IO_ResetDevice();
    IO_GetDeviceError();
    runSessionScript();
}

void recordSeed(const char *file) {
    std::vector<std::uint8_t> record;
    {
        const rlx::fuzz::InScratchDirectory inScratch;
        rlx::libraryGlobals().openConnection(
            "RLX-420TW",
            std::make_unique<rlx::fuzz::RecordingLink>(rlx::sim::openInProcessLink(), record));
        runHostScript();
        IO_HasScanner("");
    }
    std::FILE *out = std::fopen(file, "wb");
    if (out == nullptr || std::fwrite(record.data(), 1, record.size(), out) != record.size()) {
        std::fprintf(stderr, "cannot write %s\n", file);
        std::exit(1);
    }
    std::fclose(out);
    std::fprintf(stderr, "recorded %zu bytes to %s\n", record.size(), file);
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Fixed files, the photo and the dump text go to a scratch directory; no decoder is found.
    rlx::fuzz::useScratchDirectory();
    IO_SetMessageHandler(ignoreMessage, nullptr);
    if (const char *record = std::getenv("RLX420_FUZZ_RECORD")) recordSeed(record);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const rlx::fuzz::InScratchDirectory inScratch;
    rlx::libraryGlobals().openConnection(
        "RLX-420TW", std::make_unique<rlx::fuzz::FuzzedUnitLink>(std::span(data, size)));
    runHostScript();
    IO_HasScanner("");  // releases the connection, and with it the link over this input
    return 0;
}
