// scan_bench.cpp: whole-card image retrieval beside memcpy and the plain formula.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/CDuplexScanner.h"
#include "scan/CorrectionKernel.h"
#include "scan/LineGeometry.h"
#include "scan/LinePipeline.h"
#include "scan/RowPlacement.h"
#include "scan/ScanBlock.h"
#include "sim/CardFaces.h"
#include "sim/ScanLines.h"
#include "sim/SensorModel.h"
#include "usb/CEzUsbPort.h"

namespace {

using rlx::getWord;
using rlx::putWord;

// The first word of each command tells the two apart: a length query is answered with the bytes
// still unread, a block read with the lines themselves.
constexpr std::uint32_t kLengthQuery = 0xAA550505;
constexpr std::uint32_t kBlockRead = 0xAA550506;

/// A unit that answers the length query and block reads straight from memory: no link, no
/// per-transfer cost beyond handing over the bytes.
class MemoryUnit final : public rlx::platform::UnitLink {
public:
    // Keeps a reference, not a copy, so the lines must outlive the unit; retrieveCard and
    // receiveCard declare their CardScan before the scanner for this reason.
    explicit MemoryUnit(const std::vector<std::uint8_t> &lines) : lines_(lines) {}
    // Resetting the position is enough, since the next command sets blockBytes_ and replyWord_
    // afresh before anything is read back.
    void rewind() { position_ = 0; }

    // Only notes what the next transferIn has to deliver; a command and its answer are two
    // separate calls. The first word of the command must be present, and a block read must also
    // carry its byte count at offset 16.
    std::size_t transferOut(std::uint8_t, std::span<const std::uint8_t> data, int) override {
        const std::uint32_t code = getWord(data.data());
        if (code == kBlockRead) {
            blockBytes_ = getWord(data.data() + 16);
            replyWord_.reset();
        } else {
            // Any command other than a block read gets a reply word, zero unless it asks for the
            // length. With 1000 bytes held and 400 handed out, a length query is answered with
            // 600.
            blockBytes_ = 0;
            replyWord_ =
                code == kLengthQuery ? static_cast<std::uint32_t>(lines_.size() - position_) : 0;
        }
        return data.size();
    }
    // Gives back either the 8-byte reply, a zero word followed by replyWord_, or the next
    // blockBytes_ of the card. The buffer must have room for the block, and the block must lie
    // within the length last reported.
    std::size_t transferIn(std::uint8_t, std::span<std::uint8_t> buffer, int) override {
        if (replyWord_) {
            putWord(buffer.data(), 0);
            putWord(buffer.data() + 4, *replyWord_);
            return 8;
        }
        std::memcpy(buffer.data(), lines_.data() + position_, blockBytes_);
        // Moving on here makes successive block reads walk through the card and the length query
        // count down to zero.
        position_ += blockBytes_;
        return blockBytes_;
    }

private:
    const std::vector<std::uint8_t> &lines_;
    std::size_t position_ = 0;
    std::size_t blockBytes_ = 0;
    // Holding a value means that the next transferIn is a reply; empty means that it is image
    // data.
    std::optional<std::uint32_t> replyWord_;
};

// One card's raw lines as the unit sends them, with a row buffer for each side. Making the lines
// happens in the constructor, so the benchmarks build it before their timed loop.
struct CardScan {
    explicit CardScan(std::uint32_t imageMode)
        : lines(rlx::sim::scanLines(rlx::sim::ScanTarget::Card, imageMode)),
          format(rlx::lineFormatFor(imageMode)),
          up(format.rowBytes * rlx::sim::kCardLines),
          down(format.rowBytes * rlx::sim::kCardLines) {}
    std::vector<std::uint8_t> lines;
    // Must stay declared before up and down: members are initialised in declaration order, and
    // both buffers take their size from its rowBytes.
    rlx::LineFormat format;
    std::vector<std::uint8_t> up, down;
};

/// A scanner in a chosen image mode over a memory unit holding one card's lines.
struct MemoryScanner {
    MemoryScanner(const CardScan &scan, std::uint32_t imageMode)
        : MemoryScanner(std::make_unique<MemoryUnit>(scan.lines), imageMode) {}
    // Takes the reference to the unit before the pointer is moved into the port, which is why unit
    // has to stay the first member. The device in turn is built on the port.
    MemoryScanner(std::unique_ptr<MemoryUnit> link, std::uint32_t imageMode)
        : unit(*link), port(std::move(link)), device(port) {
        // The same calibration as the kernel and reference benchmarks use, so their correction
        // works from equal offsets and gains.
        device.calibData() = rlx::sim::SensorModel::instance().calibration();
        std::uint8_t record[rlx::ScanModeBlock::kBytes];
        rlx::ScanModeBlock{1, imageMode, 16, imageMode, 16}.encode(record);
        device.SetScanMode(record);
    }
    /// The unit hands the card over again from its first line.
    void rewind() { unit.rewind(); }
    // Refers to the unit handed to the port, so that rewind can still reach it after the pointer
    // has moved.
    MemoryUnit &unit;
    rlx::CEzUsbPort port;
    rlx::CDuplexScanner device;
};

// Times GetImageBlockK5 over a whole card, from the length query to finished rows on both sides.
// Without a path argument it runs on the active paths, and the label names the pair used.
void retrieveCard(benchmark::State &state, std::uint32_t imageMode,
                  rlx::ImagePaths paths = rlx::activeImagePaths()) {
    // Tested before anything is built: code for an instruction set the processor lacks would stop
    // the whole program, whereas a skip lets the other benchmarks run.
    if (!rlx::imagePathsAvailable(paths)) {
        state.SkipWithError("paths not available on this processor");
        return;
    }
    CardScan scan(imageMode);
    MemoryScanner scanner(scan, imageMode);
    scanner.device.setImagePaths(paths);
    for (auto _ : state) {
        // Each retrieval uses up the card, so without this the second iteration would find zero
        // bytes left. It costs one assignment inside the timing.
        scanner.rewind();
        const auto lines = scanner.device.GetImageBlockK5(scan.up.data(), scan.down.data(),
                                                          rlx::sim::kCardLines, 0);
        if (lines != rlx::sim::kCardLines) state.SkipWithError("retrieval failed");
        // Together these two make the compiler treat the rows as read, so that their writes can't
        // be dropped as unused.
        benchmark::DoNotOptimize(scan.up.data());
        benchmark::ClobberMemory();
    }
    // Counts the raw bytes of both sides, not the rows written, so the rate stands directly beside
    // that of the plain copy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan.lines.size()));
    state.SetLabel(rlx::imagePathsName(paths));
}

/// What a retrieval cannot do without: the length query and block read of every transfer, the
/// bytes received into one block and, with \p writeRows, each line's bytes copied as they stand
/// into a row of either side. The rest of a retrieval's time is correction and placement.
void receiveCard(benchmark::State &state, std::uint32_t imageMode, bool writeRows) {
    CardScan scan(imageMode);
    MemoryScanner scanner(scan, imageMode);
    const std::size_t lineBytes = scan.format.lineBytes;
    // A transfer carries whole lines of both sides, kLinesPerTransfer at a time.
    const auto dataBytes = static_cast<std::uint32_t>(lineBytes) * rlx::kLinesPerTransfer;
    std::vector<std::uint8_t> block(dataBytes + 1032);
    for (auto _ : state) {
        scanner.rewind();
        // kCardLines has to be a multiple of kLinesPerTransfer. Otherwise the last pass would find
        // less than a full transfer ready and end in the error below.
        for (int line = 0; line < rlx::sim::kCardLines; line += rlx::kLinesPerTransfer) {
            std::uint32_t ready = 0;
            // The two calls signal success differently: GetScanDataLength with 0, ReadScanBlock
            // with 1. The length is tested between them, so a block is requested only when it is
            // wholly there.
            if (scanner.device.GetScanDataLength(&ready) != 0 || ready < dataBytes ||
                scanner.device.ReadScanBlock(block.data(), dataBytes) != 1) {
                state.SkipWithError("receive failed");
                break;
            }
            if (!writeRows) continue;
            for (int m = 0; m < rlx::kLinesPerTransfer; ++m) {
                // Lines start after the block's header and follow one another without gaps. In
                // each, the first half belongs to the upper side and the second half to the lower.
                const std::uint8_t *data =
                    block.data() + rlx::kScanBlockHeaderBytes + m * lineBytes;
                // Rows are rowBytes apart while half of lineBytes is copied into each, so that
                // half must not exceed a row.
                const std::size_t row = static_cast<std::size_t>(line + m) * scan.format.rowBytes;
                std::memcpy(scan.up.data() + row, data, lineBytes / 2);
                std::memcpy(scan.down.data() + row, data + lineBytes / 2, lineBytes / 2);
            }
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(scan.up.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan.lines.size()));
}

// Image mode 16 is the colour scan and 7 the gray one, here and in the benchmarks below.
void BM_ReceiveOnly_ColourCard(benchmark::State &state) {
    receiveCard(state, 16, false);
}
void BM_ReceiveOnly_GrayCard(benchmark::State &state) {
    receiveCard(state, 7, false);
}
// Less the receive-only time of the same mode, this gives the cost of writing the rows; the full
// retrieval less this gives roughly that of correction and placement.
void BM_ReceiveAndWriteRows_ColourCard(benchmark::State &state) {
    receiveCard(state, 16, true);
}
void BM_ReceiveAndWriteRows_GrayCard(benchmark::State &state) {
    receiveCard(state, 7, true);
}

void BM_GetImageBlockK5_ColourCard(benchmark::State &state) {
    retrieveCard(state, 16);
}
void BM_GetImageBlockK5_GrayCard(benchmark::State &state) {
    retrieveCard(state, 7);
}

/// The whole retrieval on a chosen pair of correction and placement paths.
void BM_GetImageBlockK5Path_ColourCard(benchmark::State &state) {
    // The order follows the Args of the registration: correction path first, placement path
    // second.
    retrieveCard(state, 16,
                 {static_cast<rlx::CorrectionPath>(state.range(0)),
                  static_cast<rlx::PlacementPath>(state.range(1))});
}

/// The floor: the card's bytes copied once, as the unit's data must be received once.
void copyCard(benchmark::State &state, std::uint32_t imageMode) {
    CardScan scan(imageMode);
    // Allocated outside the loop, so that only the copy is timed.
    std::vector<std::uint8_t> copy(scan.lines.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), scan.lines.data(), scan.lines.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan.lines.size()));
}

void BM_Memcpy_ColourCard(benchmark::State &state) {
    copyCard(state, 16);
}
void BM_Memcpy_GrayCard(benchmark::State &state) {
    copyCard(state, 7);
}

/// The correction of every byte of the card, per byte in double arithmetic from the formula:
/// (raw - offset) * gain / 256, truncated, clamped to 20..240.
void BM_ReferenceCorrection_ColourCard(benchmark::State &state) {
    CardScan scan(16);
    const rlx::CalibData &calib = rlx::sim::SensorModel::instance().calibration();
    std::vector<std::uint8_t> out(scan.lines.size());
    for (auto _ : state) {
        const std::uint8_t *in = scan.lines.data();
        std::uint8_t *to = out.data();
        for (int line = 0; line < rlx::sim::kCardLines; ++line) {
            for (std::size_t plane = 0; plane < rlx::kColourPlanes; ++plane) {
                // The gain depends on both the plane and the position in it, the offset on the
                // position alone.
                const std::uint16_t *gain = calib.gain[rlx::kPlaneGainTable[plane]];
                for (std::size_t i = 0; i < rlx::kPlaneBytes; ++i) {
                    // With offset 20 and gain 300, raw 100 gives 80 * 300 / 256 = 93.75, cut to
                    // 93, while raw 10 gives -11 and is raised to 20. The clamp comes before the
                    // cast because a negative double has no defined value as an unsigned byte.
                    const double v = std::trunc((static_cast<double>(*in++) - calib.offset[i]) *
                                                gain[i] / 256.0);
                    *to++ = static_cast<std::uint8_t>(v < 20 ? 20 : v > 240 ? 240 : v);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan.lines.size()));
}

/// The correction kernel alone, in place over the card's bytes, per instruction path.
void BM_CorrectionPath_ColourCard(benchmark::State &state) {
    const auto path = static_cast<rlx::CorrectionPath>(state.range(0));
    if (!rlx::correctionPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    CardScan scan(16);
    const rlx::CalibData &calib = rlx::sim::SensorModel::instance().calibration();
    // Copied once and not restored between iterations, so later passes correct bytes that are
    // already corrected. That keeps copying out of the time, but only the speed is meaningful
    // here, not the resulting bytes.
    std::vector<std::uint8_t> work(scan.lines);
    for (auto _ : state) {
        // Runs on through planes and lines without a break, advanced by the inner loop's own step.
        std::uint8_t *at = work.data();
        for (int line = 0; line < rlx::sim::kCardLines; ++line)
            for (std::size_t plane = 0; plane < rlx::kColourPlanes; ++plane, at += rlx::kPlaneBytes)
                rlx::correctBytesWith(path, at, calib.offset,
                                      calib.gain[rlx::kPlaneGainTable[plane]], rlx::kPlaneBytes);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan.lines.size()));
    state.SetLabel(rlx::correctionPathName(path));
}

/// Side split, assembly and mirroring alone, of every line of the card, per instruction path.
void BM_PlacementPath_ColourCard(benchmark::State &state) {
    const auto path = static_cast<rlx::PlacementPath>(state.range(0));
    if (!rlx::placementPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    CardScan scan(16);
    const rlx::RowLayout layout = rlx::rowLayoutFor(true, 0);
    for (auto _ : state) {
        // Works on the raw lines, uncorrected, so that placement is timed alone. The buffers were
        // sized from the format's rowBytes, with which the stride written here must agree.
        for (std::size_t line = 0; line < rlx::sim::kCardLines; ++line)
            rlx::placeColourLineWith(path, scan.lines.data() + line * rlx::kColourLineBytes, layout,
                                     scan.up.data() + line * 3864, scan.down.data() + line * 3864);
        benchmark::DoNotOptimize(scan.up.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan.lines.size()));
    state.SetLabel(rlx::placementPathName(path));
}

BENCHMARK(BM_GetImageBlockK5_ColourCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetImageBlockK5_GrayCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_ColourCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_GrayCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOnly_ColourCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOnly_GrayCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveAndWriteRows_ColourCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveAndWriteRows_GrayCard)->Unit(benchmark::kMillisecond);
// Each pair differs from the one before in a single path, so the step between neighbouring results
// belongs to that path alone.
BENCHMARK(BM_GetImageBlockK5Path_ColourCard)
    ->Args({static_cast<int>(rlx::CorrectionPath::Avx512),
            static_cast<int>(rlx::PlacementPath::Avx512Vbmi)})
    ->Args({static_cast<int>(rlx::CorrectionPath::Avx512),
            static_cast<int>(rlx::PlacementPath::Ssse3)})
    ->Args({static_cast<int>(rlx::CorrectionPath::Avx2),
            static_cast<int>(rlx::PlacementPath::Ssse3)})
    ->Args({static_cast<int>(rlx::CorrectionPath::Sse2),
            static_cast<int>(rlx::PlacementPath::Ssse3)})
    ->Args({static_cast<int>(rlx::CorrectionPath::Sse2),
            static_cast<int>(rlx::PlacementPath::Sse2)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCorrection_ColourCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectionPath_ColourCard)
    ->Arg(static_cast<int>(rlx::CorrectionPath::Sse2))
    ->Arg(static_cast<int>(rlx::CorrectionPath::Avx2))
    ->Arg(static_cast<int>(rlx::CorrectionPath::Avx512))
    ->Unit(benchmark::kMillisecond);
// Unlike the correction list, this one begins with a scalar path, a baseline without vector
// instructions.
BENCHMARK(BM_PlacementPath_ColourCard)
    ->Arg(static_cast<int>(rlx::PlacementPath::Scalar))
    ->Arg(static_cast<int>(rlx::PlacementPath::Sse2))
    ->Arg(static_cast<int>(rlx::PlacementPath::Ssse3))
    ->Arg(static_cast<int>(rlx::PlacementPath::Avx512Vbmi))
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
/// One line through the pipeline again and again, line and rows staying in cache: the pass's
/// own arithmetic and shuffles, without the memory traffic of a whole card.
void BM_LinePipeline_InCache(benchmark::State &state) {
    const auto imageMode = static_cast<std::uint32_t>(state.range(0));
    const rlx::ImagePaths paths{static_cast<rlx::CorrectionPath>(state.range(1)),
                                static_cast<rlx::PlacementPath>(state.range(2))};
    if (!rlx::imagePathsAvailable(paths)) {
        state.SkipWithError("paths not available on this processor");
        return;
    }
    CardScan scan(imageMode);
    const rlx::LinePipeline pipeline(paths, scan.format, rlx::rowLayoutFor(scan.format.colour, 0),
                                     rlx::sim::SensorModel::instance().calibration());
    // A line from halfway down the card.
    const std::size_t line = rlx::sim::kCardLines / 2;
    std::vector<std::uint8_t> work(scan.format.lineBytes);
    for (auto _ : state) {
        // Restores the raw bytes so that every pass starts from the same input; this short copy is
        // part of the time.
        std::memcpy(work.data(), scan.lines.data() + line * scan.format.lineBytes, work.size());
        // The same two rows are overwritten each time, which keeps them in cache.
        pipeline.run(work.data(), scan.up.data(), scan.down.data());
        benchmark::DoNotOptimize(scan.up.data());
        benchmark::ClobberMemory();
    }
    // One iteration is one line here, not a card, so compare the byte rate and not the time with
    // the whole-card benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.size()));
    state.SetLabel(rlx::imagePathsName(paths));
}
// Arguments are the image mode, the correction path and the placement path, in that order.
BENCHMARK(BM_LinePipeline_InCache)
    ->Args({16, static_cast<int>(rlx::CorrectionPath::Avx512),
            static_cast<int>(rlx::PlacementPath::Avx512Vbmi)})
    ->Args({16, static_cast<int>(rlx::CorrectionPath::Sse2),
            static_cast<int>(rlx::PlacementPath::Sse2)})
    ->Args({7, static_cast<int>(rlx::CorrectionPath::Avx512),
            static_cast<int>(rlx::PlacementPath::Avx512Vbmi)})
    ->Args({7, static_cast<int>(rlx::CorrectionPath::Sse2),
            static_cast<int>(rlx::PlacementPath::Sse2)});
}  // namespace
