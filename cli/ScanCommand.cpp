// ScanCommand.cpp: scan one card, a pile, or until no card comes: each drawn in, scanned and
// ejected by the card session, its faces and stripe written under names that never replace
// another file unless asked.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/CardNames.h"
#include "cli/Commands.h"
#include "cli/ImageFiles.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "cli/Progress.h"
#include "frontend/CardData.h"
#include "frontend/Stripe.h"
#include "frontend/UnitWords.h"
#include "platform/Aside.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
/// A failure not yet reported, so that what became of the card can still join its one line.
struct Failure {
    int exitCode = kExitDone;
    std::string what;
    std::string tryThis;
};

struct Faces {
    std::vector<unsigned char> front, back;
    RLX420ScanResult result{};

    frontend::FaceImage face(const std::vector<unsigned char> &pixels) const {
        return {pixels.data(), result.width, result.height, result.bytesPerPixel, result.dpi};
    }
};

int onRows(int rowsDone, int rowsTotal, void *user) {
    static_cast<ProgressBar *>(user)->update(static_cast<std::uint64_t>(rowsDone),
                                             static_cast<std::uint64_t>(rowsTotal));
    return 0;
}

Failure scanFailure(const ScanJob &job, int r) {
    switch (r) {
        case RLX420_E_INVALID:
            if (job.card == RLX420_CARD_FRAME) break;
            return {kExitUsage, "this library cannot find the card in the frame (--card)",
                    "scan the whole frame with --card frame"};
        case RLX420_E_CANCELLED:
            return {kExitInterrupted, "scan interrupted: the scan was cancelled", {}};
        case RLX420_E_CALIBRATION:
            return {kExitFailed, "the unit's calibration could not be read, so no image was made",
                    later("check the cable; rlx420 calibrate shows whether it can be read")};
        case RLX420_E_STALLED:
            return {kExitFailed, "the unit stopped delivering scan lines; the scan was cancelled",
                    "check that the card is not stuck, then scan again"};
        case RLX420_E_NO_CARD_FOUND:
            return {kExitNoCard, sessionText(r), "lay the card in straight and scan again"};
        case RLX420_E_PARTIAL_CARD:
            return {kExitFailed, "the card is cut off by the frame (jammed, or too long)",
                    "check the card's path, then scan again"};
        case RLX420_E_NOT_A_CARD:
            return {kExitFailed, "something lies in the frame, but it is no card's rectangle",
                    "check that one whole, flat card goes in, then scan again"};
        case RLX420_E_UNIT:
            return {kExitFailed, "the scan failed (" + sessionText(r) + ")",
                    later("try rlx420 reset, then scan again")};
        default:
            break;
    }
    return {exitFor(r), "the scan failed (" + sessionText(r) + ")", {}};
}

/// Scans the card inside into \p faces, with a progress bar labelled \p label; once the lines
/// are in, the session reads the stripe into \p tracks and ejects the card (unless it is to
/// stay) while it cuts the card out of the frame, and ejects it too when the scan fails or is
/// interrupted.
int scanFaces(const ScanJob &job, const std::string &label, Faces &faces,
              frontend::Tracks &tracks) {
    ProgressBar bar(label, 0, "rows");
    RLX420ScanRequest request{};
    request.size = sizeof request;
    request.colour = job.gray ? 0 : 1;
    // The card's data is read from 600 dpi faces, whatever the images are written at: the
    // finest codes do not survive halving.
    request.dpi = job.read ? 600 : job.dpi;
    request.lines = job.lines;
    request.card = job.card;
    request.progress = onRows;
    request.user = &bar;
    request.then = job.keepCard ? RLX420_THEN_STAY : RLX420_THEN_EJECT;
    request.tracks = tracks.data();
    faces.result = {};
    faces.result.size = sizeof faces.result;
    unsigned long capacity = 0;
    if (const int r = IO_CardScanCapacity(&request, &capacity); r != RLX420_OK) return r;
    faces.front.resize(capacity);
    faces.back.resize(capacity);
    request.front = faces.front.data();
    request.back = faces.back.data();
    request.capacity = capacity;
    return IO_CardScan(&request, &faces.result);
}

/// What became of the card after a failed scan, as the session reports it.
std::string cardFate(const ScanJob &job, const RLX420ScanResult &result) {
    if (job.keepCard) return ", the card stays inside";
    switch (result.cardPlace) {
        case RLX420_PLACE_AT_SLOT:
            return ", the card ejected";
        case RLX420_PLACE_NONE:
            return "";
        default:
            return ", the card could not be ejected";
    }
}

/// The faces at 300 dpi by the session's rule: row r, pixel c from 600 dpi row 2r, pixel 2c.
Faces halved(const Faces &faces) {
    Faces half;
    half.result = faces.result;
    RLX420ScanResult &r = half.result;
    r.width = (faces.result.width + 1) / 2;
    r.height = (faces.result.height + 1) / 2;
    r.dpi = 300;
    for (auto &corner : r.corners)
        for (double &coordinate : corner) coordinate /= 2;
    const int bpp = faces.result.bytesPerPixel;
    const int width = faces.result.width, height = faces.result.height, dpi = faces.result.dpi;
    half.front =
        frontend::halvedFace(frontend::FaceImage{faces.front.data(), width, height, bpp, dpi});
    half.back =
        frontend::halvedFace(frontend::FaceImage{faces.back.data(), width, height, bpp, dpi});
    return half;
}

/// Reads the chip in the reader's field into \p directory (made for it). A chip that does not
/// answer, or a missing SAM or decoder, is no failure of the scan: the card's data says so.
std::shared_ptr<RLX420Chip> readChip(const std::string &directory, int card, bool json) {
    auto chip = std::make_shared<RLX420Chip>();
    chip->size = sizeof *chip;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const int r = IO_CardReadChip(directory.c_str(), chip.get());
    if (!json && r != RLX420_OK)
        std::fprintf(stderr, "rlx420: card %d: the chip %s\n", card,
                     r == RLX420_E_DECODER ? "was read, but its photo not decoded (no decoder)"
                     : r == RLX420_E_NO_CARD
                         ? "did not answer (no chip in the reader's field)"
                         : ("could not be read (" + sessionText(r) + ")").c_str());
    return chip;
}

/// Reads the card's data from its 600 dpi faces into \p record, and says what it found.
void readData(const ScanJob &job, const Faces &faces, const frontend::Tracks &tracks,
              const RLX420Chip *chip, int number, Json &record) {
    const frontend::FaceImage front = faces.face(faces.front), back = faces.face(faces.back);
    frontend::CardSources sources{
        &front, &back, &tracks, faces.result.orientation, job.unmasked, faces.result.orientationCue,
        chip};
    Json data;
    if (const int r = frontend::readCardData(sources, data); r != RLX420_OK) {
        std::fprintf(stderr, "rlx420: card %d: its data could not be read (%s)\n", number,
                     sessionText(r).c_str());
        return;
    }
    // The library merged the scan's cue for the way up with the reading's.
    for (auto &[key, value] : data.items()) record[key] = value;
    if (!job.json) std::printf("card %d: %s\n", number, frontend::cardSummary(data).c_str());
}

int writeCard(const ScanJob &job, const Faces &scanned, const CardFiles &files,
              const frontend::Tracks &tracks, const RLX420Chip *chip, Json &record) {
    if (job.read) readData(job, scanned, tracks, chip, files.number, record);
    std::optional<Faces> half;
    if (scanned.result.dpi != job.dpi) half = halved(scanned);
    const Faces &faces = half ? *half : scanned;
    record["width"] = faces.result.width;
    record["height"] = faces.result.height;
    // The two faces are encoded side by side: one face's encoder alone takes about as long as
    // the unit's motor leaves between cards.
    auto backWritten = platform::runAside(
        [&] { return writeFace(files.back, faces.face(faces.back), job.format, job.force); });
    const WriteError frontError =
        writeFace(files.front, faces.face(faces.front), job.format, job.force);
    const WriteError backError = backWritten.get();
    for (const auto &[path, error] :
         {std::pair{&files.front, &frontError}, std::pair{&files.back, &backError}}) {
        if (*error) return fail(kExitFailed, error->what, error->tryThis);
        if (!job.json)
            std::printf("wrote %s (%d x %d, %s, %d dpi, %.1f x %.1f mm)\n", path->c_str(),
                        faces.result.width, faces.result.height, job.gray ? "gray" : "colour",
                        faces.result.dpi, faces.result.widthMm, faces.result.heightMm);
    }
    if (job.card == RLX420_CARD_UPRIGHT && faces.result.orientation == RLX420_ORIENTATION_UNKNOWN)
        std::fprintf(stderr,
                     "rlx420: card %d: orientation unknown (no cue told which way is up); "
                     "written straightened as it lay\n",
                     files.number);
    if (const WriteError error = writeTextFile(
            files.stripe, frontend::stripeText(tracks, false, job.unmasked), job.force))
        return fail(kExitFailed, error.what, error.tryThis);
    if (!job.json) std::printf("wrote %s\n", files.stripe.c_str());
    return kExitDone;
}

/// \brief Writes one card's files on a thread of its own while the card is ejected and the next
/// one drawn in: the unit's pace, not the encoder's, sets the run's. The write is done before
/// the next card is scanned, so that no more than one card's faces are ever held. One card at a
/// time; what a write prints goes out as it would without the overlap.
class CardWriter {
public:
    ~CardWriter() {
        if (pending_.valid()) pending_.wait();
    }
    /// \brief Starts writing a card whose JSON record, once written, is \p record (which the
    /// write may add to).
    void start(std::function<int(Json &)> write, Json record) {
        record_ = std::move(record);
        pending_ = platform::runAside([this, write = std::move(write)] { return write(record_); });
    }
    /// \brief Waits for the card being written, if any; adds its record to \p written once
    /// its files are in place. \return its exit status (kExitDone when none was pending).
    int finish(Json &written) {
        if (!pending_.valid()) return kExitDone;
        const int status = pending_.get();
        if (status == kExitDone) written.push_back(std::move(record_));
        return status;
    }

private:
    std::future<int> pending_;
    Json record_;
};

/// Scans the card drawn in as card \p card of the run and ejects it; \p writer writes its
/// files while the next card comes.
int scanDrawnCard(const ScanJob &job, int card, CardNamer &namer, CardWriter &writer,
                  Json &written) {
    const std::string label = job.count == 1
                                  ? "scanning"
                                  : "card " + std::to_string(card) +
                                        (job.count > 1 ? " of " + std::to_string(job.count) : "");
    auto faces = std::make_shared<Faces>();
    auto tracks = std::make_shared<frontend::Tracks>();
    const int scanned = scanFaces(job, label, *faces, *tracks);
    // A failed eject after a good scan still delivered the card's faces: they are written.
    if (scanned != RLX420_OK && faces->result.width == 0) {
        Failure failure = scanFailure(job, scanned);
        // The person gets the card back whatever went wrong (the session ejects it); a kept
        // card stays as asked.
        failure.what += cardFate(job, faces->result);
        failure.what += "; nothing written for card " + std::to_string(card);
        return fail(failure.exitCode, failure.what, failure.tryThis);
    }
    const int ejected = scanned;
    const CardFiles files = namer.next();
    const RLX420ScanResult &result = faces->result;
    Json record = {{"card", card},
                   {"number", files.number},
                   {"front", files.front},
                   {"back", files.back},
                   {"stripe", files.stripe},
                   {"width", result.width},
                   {"height", result.height},
                   {"width_mm", result.widthMm},
                   {"height_mm", result.heightMm},
                   {"orientation", frontend::orientationName(result.orientation)},
                   {"orientation_cue", frontend::cueName(result.orientationCue)
                                           ? Json(frontend::cueName(result.orientationCue))
                                           : Json(nullptr)},
                   {"faces_swapped", result.facesSwapped != 0},
                   {"tracks", frontend::stripeJson(*tracks, false, job.unmasked)}};
    std::shared_ptr<RLX420Chip> chip;
    if (job.chip) {
        chip = readChip(files.chip, card, job.json);
        record["chip_files"] = files.chip;
    }
    writer.start([&job, faces, files, tracks, chip](
                     Json &out) { return writeCard(job, *faces, files, *tracks, chip.get(), out); },
                 std::move(record));
    if (ejected == RLX420_OK) return kExitDone;
    // No next card can come while this one is stuck: its files first, then why the run ends.
    if (const int r = writer.finish(written); r != kExitDone) return r;
    return fail(ejected == RLX420_E_JAMMED ? kExitFailed : exitFor(ejected),
                "card " + std::to_string(card) + " was written but could not be ejected (" +
                    sessionText(ejected) + ")",
                later("try rlx420 eject, or rlx420 reset"));
}

std::string promptFor(const ScanJob &job, int card) {
    const std::string number = std::to_string(card);
    const std::string of = job.count > 1 ? " of " + std::to_string(job.count) : "";
    std::string prompt;
    if (card > 1 && !job.keepCard)
        prompt = "take card " + std::to_string(card - 1) + " from the slot, then ";
    prompt += job.count == 1 ? "insert a card at the slot"
                             : "insert card " + number + of + " at the slot";
    if (job.count == 0 && card > 1)
        prompt += ", or none within " + std::to_string(job.wait.seconds) + " s to end";
    return prompt;
}

NameTemplate namesOf(const ScanJob &job) {
    std::string error;
    // Checked before the card moved (checkScanJob), so this parse holds.
    const std::string text = !job.name.empty() ? job.name : job.count == 1 ? "%f" : "%f-%d";
    return NameTemplate::parse(text, error).value_or(NameTemplate{});
}
}  // namespace

int checkScanJob(const ScanJob &job) {
    if (job.count != 1 && job.keepCard)
        return fail(kExitUsage, "--keep leaves the card inside, so no next card can come",
                    "scan one card with --keep, or drop it");
    if (job.dpi == 300 && job.lines == 1)
        return fail(kExitUsage, "--lines 1 makes no row at 300 dpi, where each row takes two lines",
                    "ask for at least --lines 2");
    if (job.card != RLX420_CARD_FRAME && job.lines != 0)
        return fail(kExitUsage, "--card finds the card in the whole frame, and --lines scans part",
                    "drop one of them");
    std::string error;
    if (!job.name.empty() && !NameTemplate::parse(job.name, error))
        return fail(kExitUsage, error, "see rlx420 scan --help");
    return kExitDone;
}

int scanCards(const ScanJob &job) {
    InterruptGuard guard;
    CardNamer namer(namesOf(job), job.outputDir, extensionOf(job.format), job.force);
    Json written = Json::array();
    int status = kExitDone;
    const bool batch = job.count == 0;
    int card = 1;
    CardWriter writer;
    for (; batch || card <= job.count; ++card) {
        if (card > 1 && interrupted()) {
            status = fail(kExitInterrupted, "stopped after card " + std::to_string(card - 1));
            break;
        }
        const bool ejectedBefore = card > 1 && !job.keepCard;
        status = drawCard(promptFor(job, card), job.wait, ejectedBefore, batch && card > 1);
        // The last card was written while this one came in; a write that failed ends the run,
        // and the card just drawn in goes back to the person.
        if (const int wrote = writer.finish(written); wrote != kExitDone) {
            if (status == kExitDone && IO_CardEject() != RLX420_OK)
                std::fprintf(stderr, "rlx420: card %d could not be ejected\n", card);
            status = wrote;
            break;
        }
        // A batch ends when no further card comes, which is how it is meant to end.
        if (status == kExitNoCard && batch && card > 1) {
            status = kExitDone;
            break;
        }
        if (status == kExitDone) status = scanDrawnCard(job, card, namer, writer, written);
        if (status != kExitDone) break;
    }
    // The last card's files, whatever ended the run: what was scanned is not lost.
    if (const int wrote = writer.finish(written); status == kExitDone) status = wrote;
    if (job.json) {
        printJson({{"format", extensionOf(job.format)},
                   {"dpi", job.dpi},
                   {"gray", job.gray},
                   {"requested", job.count},
                   {"cards", written}});
    } else if (batch && status == kExitDone) {
        std::printf("%zu card%s scanned; no further card came within %d s\n", written.size(),
                    written.size() == 1 ? "" : "s", job.wait.seconds);
    }
    return status;
}

void addScanCommand(CLI::App &app, Options &options) {
    static ScanJob scan;
    static std::string format = "png";
    static std::string card;  // empty: upright for whole cards, the frame for --lines
    static bool batch = false;
    static const std::map<std::string, ImageFormat> kFormats{{"png", ImageFormat::Png},
                                                             {"jpeg", ImageFormat::Jpeg},
                                                             {"jpg", ImageFormat::Jpeg},
                                                             {"bmp", ImageFormat::Bmp}};
    auto *cmd = app.add_subcommand("scan",
                                   "scan both faces of the card into front and back images and "
                                   "write its stripe beside them");
    cmd->add_option("-o,--output", scan.outputDir,
                    "directory for the files, made when missing (default: the current directory)")
        ->option_text("DIR");
    cmd->add_option("--name", scan.name,
                    "file names: %f the face (front, back; stripe for the stripe), %d the card "
                    "number, %03d the number in 3 digits (default: %f for one card, %f-%d for "
                    "more); a taken name moves on to the next free number")
        ->option_text("TEMPLATE");
    cmd->add_flag("--force", scan.force, "replace files that are already there");
    cmd->add_flag("--gray", scan.gray, "gray instead of colour");
    cmd->add_option("--format", format, "png (the default), jpeg or bmp")
        ->option_text("FORMAT")
        ->check(CLI::IsMember({"png", "jpeg", "jpg", "bmp"}, CLI::ignore_case));
    cmd->add_option("--dpi", scan.dpi, "600 (the default), or 300 for half the resolution")
        ->option_text("DPI")
        ->check(CLI::IsMember({600, 300}));
    auto *count = cmd->add_option("--count", scan.count,
                                  "scan this many cards one after another (default 1); 0 scans "
                                  "until no further card comes")
                      ->option_text("N")
                      ->check(CLI::Range(0, 100000));
    cmd->add_flag("--batch", batch, "scan until no further card comes (as --count 0)")
        ->excludes(count);
    cmd->add_option("--wait", scan.wait.seconds,
                    "seconds to wait for each card at the slot (default 60; 0: the card must be "
                    "there)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0, 3600));
    cmd->add_option("--lines", scan.lines,
                    "scan only the first N lines of the card (600 dpi lines, up to 2344; at least "
                    "2 at 300 dpi)")
        ->option_text("N")
        ->check(CLI::Range(1, RLX420_CARD_LINES));
    cmd->add_option("--card", card,
                    "upright (the default: the card found in the frame, cut out, straightened "
                    "and turned to read, at its true size), deskew (cut out and straightened), "
                    "crop (cut out) or frame (every line and pixel the sensors saw; the "
                    "default with --lines)")
        ->option_text("MODE")
        ->check(CLI::IsMember({"frame", "crop", "deskew", "upright"}));
    static bool crop = false, deskew = false, upright = false;
    auto *cropFlag =
        cmd->add_flag("--crop", crop, "the card cut out of the frame (as --card crop)");
    auto *deskewFlag =
        cmd->add_flag("--deskew", deskew, "cut out and straightened (as --card deskew)");
    auto *uprightFlag =
        cmd->add_flag("--upright", upright, "straightened and turned to read (as --card upright)");
    for (auto *flag : {cropFlag, deskewFlag, uprightFlag}) flag->excludes("--card");
    cmd->add_flag("--keep", scan.keepCard, "leave the card in the unit");
    cmd->add_flag("--json", scan.json, "print one JSON object saying what was written where");
    cmd->add_flag("--read", scan.read,
                  "read the card's data too: its machine-readable zone, bar codes and stripe "
                  "fields (from the 600 dpi faces, whatever --dpi), while the next card comes");
    cmd->add_flag("--chip", scan.chip,
                  "read the identity card's chip in the reader's field too, after each scan, "
                  "into the card's chip directory (with --read: its record beside the printed "
                  "card's data, and checked against it)");
    cmd->add_flag("--unmasked", scan.unmasked,
                  "card numbers in full in stripe.txt, the JSON and the terminal (their first six "
                  "and last four digits otherwise)");
    cmd->callback([&options] {
        std::string lower = format;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        scan.format = kFormats.at(lower);
        // People scan cards to get the card; part of a frame can only be the frame.
        const char *named = !card.empty()               ? card.c_str()
                            : crop || deskew || upright ? nullptr
                            : scan.lines != 0           ? "frame"
                                                        : "upright";
        scan.card = IO_CardForm(named, crop, deskew, upright);
        // The chip's record is read to go beside the printed card's data.
        if (scan.chip) scan.read = true;
        if (batch) scan.count = 0;
        options.exitCode = checkScanJob(scan);
        if (options.exitCode == kExitDone) options.exitCode = makeOutputDirectory(scan.outputDir);
        if (options.exitCode == kExitDone) onUnit(options, [] { return scanCards(scan); });
    });
}

}  // namespace rlx::cli
