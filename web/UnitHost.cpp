// UnitHost.cpp: the unit's thread: queued scans and moves, and between them a look at the unit
// every few milliseconds, which is how a card laid at the slot, a card taken, or the unit gone
// and back become events.
#include "web/UnitHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "frontend/CardData.h"
#include "frontend/FaceImage.h"
#include "frontend/JpegWriter.h"
#include "frontend/PngWriter.h"
#include "frontend/Stripe.h"
#include "frontend/UnitWords.h"
#include "web/Daemon.h"

namespace rlx::web {

namespace {
using namespace std::chrono_literals;

/// What a scan's progress calls have seen.
struct ScanProgress {
    UnitHost *host;
    int lastPercent = -100;
};

// Between jobs the unit is looked at this often: the library's own poll, twice over, so that a
// card laid at the slot costs a paced pile little while an idle unit is not kept talking.
constexpr auto kLookInterval = std::chrono::milliseconds(2 * RLX420_POLL_INTERVAL_MS);
constexpr auto kReopenInterval = 500ms;
// Ids remembered after their cards are forgotten, so that an old id answers "gone" rather than
// "no such card"; a few thousand, so that memory stays bounded over a long day.
constexpr std::size_t kIssuedIdsKept = 4096;

/// 128 random bits in hex: a card's id.
std::string randomId() {
    static std::mutex mutex;
    static std::random_device device;
    std::lock_guard lock(mutex);
    static const char *const kHex = "0123456789abcdef";
    std::string id;
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = device();
        for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) id += kHex[bits & 15U];
    }
    return id;
}

// The request's words for the session's values, both ways.
using Words = std::vector<std::pair<std::string, int>>;
const Words kCardForms = {{"frame", RLX420_CARD_FRAME},
                          {"crop", RLX420_CARD_CROP},
                          {"deskew", RLX420_CARD_DESKEW},
                          {"upright", RLX420_CARD_UPRIGHT}};
const Words kThen = {
    {"eject", RLX420_THEN_EJECT}, {"keep", RLX420_THEN_KEEP}, {"stay", RLX420_THEN_STAY}};

const std::string &wordOf(const Words &words, int value) {
    for (const auto &[word, v] : words)
        if (v == value) return word;
    return words.front().first;
}

/// Reads \p value as one of \p words into \p into. \return false when it is none of them.
bool readWord(const Json &value, const Words &words, int &into) {
    if (!value.is_string()) return false;
    for (const auto &[word, v] : words)
        if (value.get<std::string>() == word) return into = v, true;
    return false;
}

/// Where a scan's `then` left the card, as a result names it.
std::string placeAfter(int cardPlace) {
    switch (cardPlace) {
        case RLX420_PLACE_AT_SLOT:
            return "ejected";
        case RLX420_PLACE_KEPT:
            return "kept";
        case RLX420_PLACE_INSIDE:
            return "inside";
        default:
            return "unknown";  // the move failed: move_error says why
    }
}

/// The unit's state in the words and members of the tool's `status --json`.
Json unitStateJson(const RLX420UnitState &state) {
    return {{"card", frontend::placeName(state.place)},
            {"busy", frontend::busyNames(state.busy)},
            {"card_at_slot", state.cardAtSlot != 0},
            {"card_in_path", state.cardInPath != 0},
            {"bin_full", state.binFull != 0},
            {"device_status", state.device},
            {"sensor_status", state.sensor},
            {"card_status", state.card}};
}

// A decoded photo is a small bitmap; anything much larger is not the decoder's photo.
constexpr std::uintmax_t kMaxPhotoBytes = 4u << 20;

/// \brief Reads the chip in the reader's field into \p card: its record, and its decoded photo
/// into memory. The files the read needs (the decoder reads the photo from a file) live in a
/// directory of their own only while it runs.
int readChip(Card &card) {
    card.chip = std::make_shared<RLX420Chip>();
    card.chip->size = sizeof(RLX420Chip);
    std::error_code ec;
    const std::filesystem::path directory = makePrivateDirectory(ec);
    if (ec) {
        card.chip->result = RLX420_E_FILE;
        card.chip->samResult = RLX420_E_UNIT;
        return RLX420_E_FILE;
    }
    const int r = IO_CardReadChip(directory.string().c_str(), card.chip.get());
    if (card.chip->photo[0] != '\0') {
        const std::filesystem::path photo = card.chip->photo;
        if (std::filesystem::file_size(photo, ec) <= kMaxPhotoBytes && !ec) {
            std::ifstream in(photo, std::ios::binary);
            auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>());
            if (in || in.eof()) card.chipPhoto = std::move(bytes);
        }
    }
    std::filesystem::remove_all(directory, ec);
    return r;
}

/// \brief The card's chip in its JSON: the photo as the service's URL, never a file of its own.
void placeChipPhoto(Card &card) {
    Json &chip = card.json["chip"];
    if (!chip.is_object()) return;
    chip["photo"] = card.chipPhoto ? Json("/api/v1/cards/" + card.id + "/chip.bmp") : Json(nullptr);
}

/// \brief Reads the card's data from its 600 dpi faces into its result, then brings the faces
/// to the dpi the scan asked for.
void readCard(Card &card, const frontend::Tracks &tracks, const ScanOptions &options) {
    RLX420ScanResult &result = card.result;
    const frontend::FaceImage front{card.front.data(), result.width, result.height,
                                    result.bytesPerPixel, result.dpi};
    const frontend::FaceImage back{card.back.data(), result.width, result.height,
                                   result.bytesPerPixel, result.dpi};
    // Card numbers stay masked: the service hands its results to any page it serves.
    const frontend::CardSources sources{
        &front, &back, &tracks, result.orientation, false, result.orientationCue, card.chip.get()};
    Json data;
    if (const int r = frontend::readCardData(sources, data); r != RLX420_OK) {
        std::fprintf(stderr, "rlx420d: card %d: its data could not be read (%s)\n", card.number,
                     IO_ResultName(r));
    } else {
        // The library merged the scan's cue for the way up with the reading's.
        for (auto &[key, value] : data.items()) card.json[key] = value;
        placeChipPhoto(card);
    }
    if (options.dpi == result.dpi) return;
    card.front = frontend::halvedFace(front);
    card.back = frontend::halvedFace(back);
    result.width = (result.width + 1) / 2;
    result.height = (result.height + 1) / 2;
    result.dpi = options.dpi;
    card.json["width"] = result.width;
    card.json["height"] = result.height;
    card.json["dpi"] = result.dpi;
}

}  // namespace

std::optional<ScanOptions> parseScanOptions(const Json &body, std::string &error,
                                            const ScanOptions &start) {
    ScanOptions options = start;
    if (!body.is_object()) {
        error = "the request's body is not a JSON object";
        return std::nullopt;
    }
    for (const auto &[key, value] : body.items()) {
        if (key == "colour" || key == "color") {
            if (!value.is_boolean()) return error = key + " is true or false", std::nullopt;
            options.colour = value.get<bool>();
        } else if (key == "dpi") {
            // Compared as the JSON number it is: a value past 32 bits is not taken as its low
            // bits.
            if (!value.is_number_integer() || !(value == 600 || value == 300))
                return error = "dpi is 600 or 300", std::nullopt;
            options.dpi = value.get<int>();
        } else if (key == "card") {
            if (!readWord(value, kCardForms, options.card))
                return error = "card is \"frame\", \"crop\", \"deskew\" or \"upright\"",
                       std::nullopt;
        } else if (key == "then") {
            if (!readWord(value, kThen, options.then))
                return error = "then is \"eject\", \"keep\" or \"stay\"", std::nullopt;
        } else if (key == "wait") {
            if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > 600)
                return error = "wait is a number of seconds from 0 to 600", std::nullopt;
            options.waitMs = static_cast<int>(value.get<double>() * 1000);
        } else if (key == "read") {
            if (!value.is_boolean()) return error = "read is true or false", std::nullopt;
            options.read = value.get<bool>();
        } else if (key == "chip") {
            if (!value.is_boolean()) return error = "chip is true or false", std::nullopt;
            options.chip = value.get<bool>();
        } else {
            error = "unknown member \"" + key + "\" (colour, dpi, card, then, wait, read, chip)";
            return std::nullopt;
        }
    }
    // The chip's record is given beside the printed card's data, and checked against it.
    if (options.chip) options.read = true;
    return options;
}

Json optionsJson(const ScanOptions &options) {
    return {{"colour", options.colour},
            {"dpi", options.dpi},
            {"card", wordOf(kCardForms, options.card)},
            {"then", wordOf(kThen, options.then)},
            {"wait", options.waitMs / 1000.0},
            {"read", options.read},
            {"chip", options.chip}};
}

std::shared_ptr<const std::string> Card::encoded(int face, bool png) {
    std::lock_guard lock(mutex_[face][png ? 1 : 0]);
    auto &cached = cache_[face][png ? 1 : 0];
    if (cached) return cached;
    const std::vector<unsigned char> &pixels = face == 0 ? front : back;
    const frontend::FaceImage image{pixels.data(), result.width, result.height,
                                    result.bytesPerPixel, result.dpi};
    // Encoded into memory: a card's faces never reach the disk.
    MemoryOutput memory;
    std::FILE *out = memory.stream();
    if (out == nullptr) return nullptr;
    const bool ok = png ? frontend::encodePng(out, image) : frontend::encodeJpeg(out, image);
    std::string bytes;
    if (memory.finish(bytes) && ok) cached = std::make_shared<const std::string>(std::move(bytes));
    return cached;
}

Outcome errorOutcome(int status, const std::string &name, const std::string &text,
                     std::optional<int> result) {
    Json error = {{"error", name}, {"message", text}};
    if (result) error["result"] = *result;
    return {status, error};
}

Outcome resultOutcome(int result, const std::string &doing) {
    int status = 502;
    switch (result) {
        case RLX420_E_INVALID:
            status = 400;
            break;
        case RLX420_E_NO_UNIT:
        case RLX420_E_NOT_OPEN:
            status = 503;
            break;
        case RLX420_E_NO_CARD:
        case RLX420_E_NOT_TAKEN:
        case RLX420_E_SEQUENCE:
        case RLX420_E_CANCELLED:
            status = 409;
            break;
        case RLX420_E_NO_CARD_FOUND:
        case RLX420_E_PARTIAL_CARD:
            status = 422;
            break;
        default:
            break;
    }
    return errorOutcome(status, IO_ResultName(result), doing + ": " + IO_ResultText(result),
                        result);
}

UnitHost::UnitHost(const Config &config, Publish publish, Prepare prepare)
    : config_(config),
      publish_(std::move(publish)),
      prepare_(std::move(prepare)),
      autoScan_(config.autoScan) {
    autoOptions_.read = config.autoRead;
    // The chip goes with the card's data: a mode that does not read reads no chip.
    autoOptions_.chip = config.autoChip && config.autoRead;
    reader_ = std::thread([this] { readCards(); });
    thread_ = std::thread([this] { run(); });
}

UnitHost::~UnitHost() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    IO_CardCancel();
    wake_.notify_all();
    // A scan under way is cancelled by the flag above only while it blocks; keep cancelling
    // until the thread is out, since a cancel between two calls is dropped.
    while (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        if (!working_) break;
        lock.unlock();
        IO_CardCancel();
        std::this_thread::sleep_for(5ms);
    }
    if (thread_.joinable()) thread_.join();
    // The cards scanned are read to their end: whoever asked gets the result.
    {
        std::lock_guard lock(mutex_);
        readerStop_ = true;
    }
    readWake_.notify_all();
    reader_.join();
}

void UnitHost::readCards() {
    for (;;) {
        std::unique_lock lock(mutex_);
        readWake_.wait(lock, [this] { return readerStop_ || !readings_.empty(); });
        if (readings_.empty()) return;
        Reading reading = std::move(readings_.front());
        readings_.pop_front();
        lock.unlock();
        readCard(*reading.card, reading.tracks, reading.options);
        // Halved once read (a card to be read is scanned at 600 dpi): its faces are final now.
        if (prepare_ && reading.options.dpi != 600) prepare_(reading.card);
        Outcome outcome = finish(reading.card);
        {
            std::lock_guard done(mutex_);
            --unread_;
        }
        if (reading.done) reading.done(std::move(outcome));
    }
}

void UnitHost::emit(Json event) {
    static std::mutex order;
    static std::uint64_t sequence = 0;
    std::lock_guard lock(order);
    event["seq"] = ++sequence;
    publish_(std::move(event));
}

std::optional<Outcome> UnitHost::refusal() const {
    if (!present_)
        return errorOutcome(503, IO_ResultName(RLX420_E_NO_UNIT),
                            "no unit: " + std::string(IO_ResultText(RLX420_E_NO_UNIT)),
                            RLX420_E_NO_UNIT);
    if (working_)
        return errorOutcome(409, IO_ResultName(RLX420_E_SEQUENCE),
                            "another scan or move is under way; try again when it is done",
                            RLX420_E_SEQUENCE);
    return std::nullopt;
}

Outcome UnitHost::unit() const {
    std::lock_guard lock(mutex_);
    if (!present_) return *refusal();
    Json body = unitStateJson(state_);
    body["unit"] = config_.unit.empty() ? "default" : config_.unit;
    body["library"] = IO_GetLibraryVersion();
    body["version"] = firmware_;
    body["chip_id"] = chip_;
    body["scanning"] = working_;
    body["auto"] = autoScan_;
    body["auto_scan"] = optionsJson(autoOptions_);
    body["api"] = 1;
    return {200, body};
}

std::optional<Outcome> UnitHost::scan(const ScanOptions &options, Done done) {
    std::lock_guard lock(mutex_);
    if (auto refused = refusal()) return refused;
    working_ = true;
    jobs_.push_back({Job::Kind::Scan, options, options.then, std::move(done)});
    wake_.notify_all();
    return std::nullopt;
}

std::optional<Outcome> UnitHost::idcard(Done done) {
    std::lock_guard lock(mutex_);
    if (auto refused = refusal()) return refused;
    working_ = true;
    jobs_.push_back({Job::Kind::IdCard, {}, RLX420_THEN_STAY, std::move(done)});
    wake_.notify_all();
    return std::nullopt;
}

std::optional<Outcome> UnitHost::move(int then, Done done) {
    std::lock_guard lock(mutex_);
    if (auto refused = refusal()) return refused;
    working_ = true;
    jobs_.push_back({Job::Kind::Move, {}, then, std::move(done)});
    wake_.notify_all();
    return std::nullopt;
}

Outcome UnitHost::cancel() {
    {
        std::lock_guard lock(mutex_);
        // A cancel holds until a blocking call sees it: with nothing under way it would stop
        // the next scan instead.
        if (!working_) return {200, {{"cancelled", false}}};
    }
    IO_CardCancel();
    return {200, {{"cancelled", true}}};
}

Outcome UnitHost::setAuto(bool enabled, const std::optional<ScanOptions> &options) {
    Json event;
    {
        std::lock_guard lock(mutex_);
        autoScan_ = enabled;
        if (options) autoOptions_ = *options;
        event = {{"event", "auto"}, {"enabled", enabled}, {"scan", optionsJson(autoOptions_)}};
    }
    wake_.notify_all();
    emit(event);
    return {200, {{"auto", event["enabled"]}, {"scan", event["scan"]}}};
}

std::shared_ptr<Card> UnitHost::card(const std::string &id, bool &issued) {
    std::lock_guard lock(mutex_);
    forgetOldCards();
    issued = std::find(issued_.begin(), issued_.end(), id) != issued_.end();
    for (const auto &held : cards_)
        if (held->id == id) return held;
    return nullptr;
}

void UnitHost::forgetOldCards() {
    const auto now = std::chrono::steady_clock::now();
    const auto lifetime = std::chrono::seconds(config_.cardLifetimeSeconds);
    while (!cards_.empty() && now - cards_.front()->scanned >= lifetime) cards_.pop_front();
}

void UnitHost::run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        if (stop_) return;
        forgetOldCards();
        if (!present_) {
            lock.unlock();
            open();
            lock.lock();
            if (!present_) wake_.wait_for(lock, kReopenInterval, [this] { return stop_; });
            continue;
        }
        if (jobs_.empty()) {
            lock.unlock();
            look();
            lock.lock();
            wake_.wait_for(lock, kLookInterval, [this] { return stop_ || !jobs_.empty(); });
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        std::optional<Outcome> outcome = job.kind == Job::Kind::Scan
                                             ? runScan(job.options, job.done)
                                         : job.kind == Job::Kind::IdCard ? runIdCard()
                                                                         : runMove(job.then);
        // A cancel that came as the job ended is for that job, not for the next look.
        IO_CardCancelClear();
        // The card has moved: the next look compares with nothing seen before the job.
        lastPlace_ = RLX420_PLACE_UNKNOWN;
        lock.lock();
        working_ = !jobs_.empty();
        lock.unlock();
        if (outcome && job.done) job.done(std::move(*outcome));
    }
}

void UnitHost::open() {
    if (IO_OpenUnit(config_.unit.empty() ? nullptr : config_.unit.c_str()) != RLX420_OK) return;
    RLX420UnitState state{};
    if (IO_GetUnitState(&state) != RLX420_OK) return;
    int versionResult = RLX420_OK;
    std::string firmware = frontend::unitVersion(versionResult);
    unsigned chip = 0;
    IO_GetChipID(&chip);
    {
        std::lock_guard lock(mutex_);
        present_ = true;
        state_ = state;
        firmware_ = std::move(firmware);
        chip_ = chip;
    }
    // A fresh connection forgets any card it ejected; the place as found is where we start.
    awaitingTake_ = false;
    takenUnannounced_ = false;
    lastPlace_ = state.place;
    if (everOpen_) emit({{"event", "unit-back"}, {"state", unitStateJson(state)}});
    everOpen_ = true;
    std::fprintf(stderr, "rlx420d: the unit is open\n");
}

void UnitHost::lost() {
    {
        std::lock_guard lock(mutex_);
        if (!present_) return;
        present_ = false;
    }
    std::fprintf(stderr, "rlx420d: the unit went away; trying to open it again\n");
    emit({{"event", "unit-gone"}});
}

void UnitHost::look() {
    if (awaitingTake_) {
        // One look at the card's place: the session's own test for a card taken.
        const int r = IO_CardWaitTaken(0);
        if (r == RLX420_OK) {
            awaitingTake_ = false;
            // Whatever is at the slot from now on was laid there after the card was taken.
            lastPlace_ = RLX420_PLACE_NONE;
            takenUnannounced_ = true;
        } else if (r != RLX420_E_NOT_TAKEN && r != RLX420_E_CANCELLED) {
            lost();
            return;
        }
    }
    RLX420UnitState state{};
    if (IO_GetUnitState(&state) != RLX420_OK) {
        lost();
        return;
    }
    if (takenUnannounced_) {
        // A card is announced taken only after its result, and the next card after that: a
        // page shows each card, then clears it.
        std::unique_lock lock(mutex_);
        state_ = state;
        if (unread_ > 0) return;
        lock.unlock();
        takenUnannounced_ = false;
        emit({{"event", "card-taken"}});
    }
    bool autoScan = false;
    ScanOptions options;
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        autoScan = autoScan_ && jobs_.empty() && !working_;
        options = autoOptions_;
        if (autoScan && !awaitingTake_ && state.place == RLX420_PLACE_AT_SLOT) working_ = true;
    }
    const bool newCard =
        !awaitingTake_ && state.place == RLX420_PLACE_AT_SLOT && lastPlace_ != RLX420_PLACE_AT_SLOT;
    lastPlace_ = state.place;
    if (newCard) emit({{"event", "card-at-slot"}});
    if (autoScan && !awaitingTake_ && state.place == RLX420_PLACE_AT_SLOT) {
        // A card that will not scan is not retried until it is taken and laid again.
        Done none;
        runScan(options, none);
        lastPlace_ = RLX420_PLACE_UNKNOWN;
        std::lock_guard lock(mutex_);
        working_ = !jobs_.empty();
    }
}

int RLX420_CALL UnitHost::scanProgress(int rowsDone, int rowsTotal, void *user) {
    auto &p = *static_cast<ScanProgress *>(user);
    const int percent = rowsTotal > 0 ? static_cast<int>(100LL * rowsDone / rowsTotal) : 100;
    // A few events a card, and always the last line's.
    if (percent >= p.lastPercent + 5 || rowsDone == rowsTotal) {
        p.lastPercent = percent;
        p.host->emit({{"event", "scan-progress"}, {"rows", rowsDone}, {"total", rowsTotal}});
    }
    return 0;
}

std::optional<Outcome> UnitHost::runScan(const ScanOptions &options, Done &done) {
    const int drawn = IO_CardDraw(options.waitMs);
    if (drawn != RLX420_OK) {
        Outcome failure = resultOutcome(drawn, "no card was drawn in");
        emit({{"event", "scan-failed"}, {"error", failure.body}});
        return failure;
    }
    emit({{"event", "card-drawn"}});
    auto card = std::make_shared<Card>();
    card->front.resize(RLX420_FACE_BYTES_MAX);
    card->back.resize(RLX420_FACE_BYTES_MAX);
    frontend::Tracks tracks{};
    ScanProgress progress{this};
    RLX420ScanRequest request{};
    request.size = sizeof request;
    request.colour = options.colour ? 1 : 0;
    // The finest codes are lost at 300 dpi: a card to be read is scanned at 600 and halved once
    // read.
    request.dpi = options.read ? 600 : options.dpi;
    request.card = options.card;
    request.front = card->front.data();
    request.back = card->back.data();
    request.capacity = RLX420_FACE_BYTES_MAX;
    request.then = options.then;
    request.tracks = tracks.data();
    request.user = &progress;
    request.progress = &UnitHost::scanProgress;
    RLX420ScanResult &result = card->result;
    result.size = sizeof result;
    const int scanned = IO_CardScan(&request, &result);
    if (scanned != RLX420_OK && result.width == 0) {
        // The session moved the card as asked all the same, and says where it left it.
        Outcome failure = resultOutcome(scanned, "the card was not scanned");
        failure.body["card_place"] = placeAfter(result.cardPlace);
        if (result.cardPlace == RLX420_PLACE_AT_SLOT) awaitingTake_ = true;
        emit({{"event", "scan-failed"}, {"error", failure.body}});
        return failure;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(result.width) * result.height * result.bytesPerPixel;
    card->front.resize(bytes);
    card->front.shrink_to_fit();
    card->back.resize(bytes);
    card->back.shrink_to_fit();
    const std::string moved = placeAfter(result.cardPlace);
    if (result.cardPlace == RLX420_PLACE_AT_SLOT) awaitingTake_ = true;
    card->id = randomId();
    {
        std::lock_guard lock(mutex_);
        card->number = nextCard_++;
    }
    const std::string base = "/api/v1/cards/" + card->id;
    card->json = {{"card", card->number},
                  {"id", card->id},
                  {"scan", optionsJson(options)},
                  {"width", result.width},
                  {"height", result.height},
                  {"dpi", result.dpi},
                  {"colour", result.bytesPerPixel == 3},
                  {"width_mm", result.widthMm},
                  {"height_mm", result.heightMm},
                  {"angle_deg", result.angleDegrees},
                  {"orientation", frontend::orientationName(result.orientation)},
                  {"orientation_cue", frontend::cueName(result.orientationCue)
                                          ? Json(frontend::cueName(result.orientationCue))
                                          : Json(nullptr)},
                  {"faces_swapped", result.facesSwapped != 0},
                  {"card_place", moved},
                  {"tracks", frontend::stripeJson(tracks, false)},
                  {"faces",
                   {{"front", {{"png", base + "/front.png"}, {"jpeg", base + "/front.jpg"}}},
                    {"back", {{"png", base + "/back.png"}, {"jpeg", base + "/back.jpg"}}}}},
                  // The card's data: filled when the scan asked to read it.
                  {"mrz", nullptr},
                  {"barcodes", nullptr},
                  {"stripe_fields", nullptr}};
    if (options.chip) {
        // Read here, on the unit's thread, while the reader thread reads the faces after.
        const int r = readChip(*card);
        emit({{"event", "chip-read"},
              {"card", card->number},
              {"id", card->id},
              {"result", IO_ResultName(r)}});
        card->json["chip"] = nullptr;
        card->json["chip_read"] = nullptr;
    }
    if (result.moveResult != RLX420_OK)
        card->json["move_error"] = resultOutcome(result.moveResult, "the card did not move").body;
    // Faces that reading leaves as they are (it halves them only when 300 dpi was asked) are
    // final now: encoded beside the reading, they are ready when the page asks for them.
    if (prepare_ && (!options.read || options.dpi == result.dpi)) prepare_(card);
    if (options.read) {
        // The card has been moved as asked: the unit takes the next card while this one is read.
        {
            std::lock_guard lock(mutex_);
            readings_.push_back({card, tracks, options, std::move(done)});
            ++unread_;
        }
        readWake_.notify_all();
        return std::nullopt;
    }
    return finish(card);
}

void UnitHost::hold(const std::shared_ptr<Card> &card) {
    std::lock_guard lock(mutex_);
    // Its lifetime counts from when it is there to be fetched.
    card->scanned = std::chrono::steady_clock::now();
    cards_.push_back(card);
    while (cards_.size() > config_.keepCards) cards_.pop_front();
    issued_.push_back(card->id);
    while (issued_.size() > kIssuedIdsKept) issued_.pop_front();
    forgetOldCards();
}

Outcome UnitHost::finish(const std::shared_ptr<Card> &card) {
    hold(card);
    emit({{"event", "card-done"}, {"card", card->json}});
    if (card->json["card_place"] == "kept") emit({{"event", "card-kept"}});
    return {200, card->json};
}

Outcome UnitHost::runIdCard() {
    auto card = std::make_shared<Card>();
    const int r = readChip(*card);
    card->id = randomId();
    {
        std::lock_guard lock(mutex_);
        card->number = nextCard_++;
    }
    emit({{"event", "chip-read"},
          {"card", card->number},
          {"id", card->id},
          {"result", IO_ResultName(r)}});
    if (r == RLX420_E_INVALID || r == RLX420_E_NOT_OPEN)
        return resultOutcome(r, "the chip was not read");
    frontend::CardSources sources;
    sources.chip = card->chip.get();
    Json data;
    if (const int read = frontend::readCardData(sources, data); read != RLX420_OK)
        return resultOutcome(read, "the chip's record could not be read");
    card->json = {{"card", card->number},
                  {"id", card->id},
                  {"idcard", true},
                  {"chip", data["chip"]},
                  {"chip_read", data["chip_read"]}};
    placeChipPhoto(*card);
    hold(card);
    emit({{"event", "idcard-done"}, {"card", card->json}});
    return {200, card->json};
}

Outcome UnitHost::runMove(int then) {
    const bool keep = then == RLX420_THEN_KEEP;
    const int r = keep ? IO_CardKeep() : IO_CardEject();
    if (r != RLX420_OK)
        return resultOutcome(r, keep ? "the card was not kept" : "the card was not ejected");
    if (!keep) awaitingTake_ = true;
    // The unit's state as it is now, before anyone is told: a page that asks for it on the event
    // or the answer must not be shown the card still inside until the next look.
    RLX420UnitState state{};
    if (IO_GetUnitState(&state) == RLX420_OK) {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    emit({{"event", keep ? "card-kept" : "card-ejected"}});
    return {200, {{"card_place", keep ? "kept" : "ejected"}}};
}

}  // namespace rlx::web
