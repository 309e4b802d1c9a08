// UnitHost.h: the one thread that talks to the unit. Every library call of the service is made
// here, one at a time as the session asks; the network side only queues jobs and reads a
// snapshot, so that no client, slow or gone, can hold up a card.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/Stripe.h"
#include "rlx420.h"
#include "web/Config.h"

namespace rlx::web {

using Json = nlohmann::json;

/// \brief A scan as the tool offers it.
struct ScanOptions {
    bool colour = true;
    int dpi = 600;
    int card = RLX420_CARD_UPRIGHT;
    int then = RLX420_THEN_EJECT;
    int waitMs = 30000;
    bool read = false;
    bool chip = false;  ///< the identity card in the reader's field too (implies read)
};

/// \brief Reads a scan request's JSON object; unknown members are refused, so that a misspelt
/// choice never scans otherwise than asked. Members left out keep their values in \p start.
/// \return the options, or nothing with \p error set.
std::optional<ScanOptions> parseScanOptions(const Json &body, std::string &error,
                                            const ScanOptions &start = {});
Json optionsJson(const ScanOptions &options);

/// \brief A scanned card held in memory: its faces, its result and, once asked for, its faces
/// encoded.
struct Card {
    int number = 0;
    /// What names the card in its URLs: random, so that no page can guess another's card.
    std::string id;
    std::chrono::steady_clock::time_point scanned = std::chrono::steady_clock::now();
    RLX420ScanResult result{};
    std::vector<unsigned char> front, back;
    Json json;
    /// What the contactless reader gave, when asked; its decoded photo (a bitmap), if any.
    std::shared_ptr<RLX420Chip> chip;
    std::shared_ptr<const std::string> chipPhoto;

    /// \brief The face (0 front, 1 back) as PNG or JPEG, encoded on first use (or beforehand, see
    /// UnitHost::Prepare) and kept. \return null when the encoder failed.
    std::shared_ptr<const std::string> encoded(int face, bool png);

private:
    // One lock a face and format: the two faces are encoded side by side.
    std::mutex mutex_[2][2];
    std::shared_ptr<const std::string> cache_[2][2];
};

/// \brief What a job gave: an HTTP status and its JSON body.
struct Outcome {
    int status = 200;
    Json body;
};

/// \brief A JSON error: the library's result name (or the service's own word) and a sentence.
Outcome errorOutcome(int status, const std::string &name, const std::string &text,
                     std::optional<int> result = std::nullopt);
/// \brief The error for a library result, with the HTTP status that fits it.
Outcome resultOutcome(int result, const std::string &doing);

class UnitHost {
public:
    using Publish = std::function<void(Json event)>;
    using Done = std::function<void(Outcome)>;
    /// Called with each scanned card as soon as its faces are final (before its data is read,
    /// when they stay as scanned), so that they can be encoded while the card is read.
    using Prepare = std::function<void(std::shared_ptr<Card>)>;

    /// \param publish called with each event, in order, one at a time (on the unit's thread, or
    /// on the reader's for a card read).
    UnitHost(const Config &config, Publish publish, Prepare prepare = {});
    ~UnitHost();
    UnitHost(const UnitHost &) = delete;
    UnitHost &operator=(const UnitHost &) = delete;

    /// \brief The unit's status and version as last read (never waits for the unit).
    Outcome unit() const;
    /// \brief Queues a scan; \p done is called on the unit's thread (the reader's when the card
    /// is read) once the card is scanned, moved as asked and read if asked, whether or not
    /// anyone still waits for it. \return the refusal
    /// (409 while a scan or move is queued or running, 503 with no unit), or nothing.
    std::optional<Outcome> scan(const ScanOptions &options, Done done);
    /// \brief Queues an eject (\p then RLX420_THEN_EJECT) or keep (RLX420_THEN_KEEP).
    std::optional<Outcome> move(int then, Done done);
    /// \brief Queues a read of the identity card in the contactless reader's field; \p done
    /// gets its record as the card's data gives it (refused as scan() refuses).
    std::optional<Outcome> idcard(Done done);
    /// \brief Stops the scan or wait under way.
    Outcome cancel();
    /// \brief Turns scanning every card laid at the slot on or off.
    Outcome setAuto(bool enabled, const std::optional<ScanOptions> &options);
    /// \brief A card still held, or null; \p issued says whether the id was ever handed out
    /// (by this run of the service, among its last few thousand cards).
    std::shared_ptr<Card> card(const std::string &id, bool &issued);

private:
    struct Job {
        enum class Kind { Scan, Move, IdCard } kind;
        ScanOptions options;
        int then = RLX420_THEN_EJECT;
        Done done;
    };

    /// A scanned card whose data is read on the reader's thread, once the unit has let it go.
    struct Reading {
        std::shared_ptr<Card> card;
        frontend::Tracks tracks;
        ScanOptions options;
        Done done;
    };

    void run();
    void readCards();
    void open();
    void look();
    /// \return the outcome, or nothing when the card went to the reader, which calls \p done.
    std::optional<Outcome> runScan(const ScanOptions &options, Done &done);
    Outcome finish(const std::shared_ptr<Card> &card);
    /// Keeps \p card for fetching, under the service's limits of count and lifetime.
    void hold(const std::shared_ptr<Card> &card);
    Outcome runMove(int then);
    Outcome runIdCard();
    void lost();
    void emit(Json event);
    /// The scan's progress, as the library calls it back (its calling convention, __stdcall in
    /// the 32-bit Windows build): a few events a card.
    static int RLX420_CALL scanProgress(int rowsDone, int rowsTotal, void *user);
    std::optional<Outcome> refusal() const;
    /// Forgets the cards held longer than their lifetime. Called with mutex_ held.
    void forgetOldCards();

    Config config_;
    Publish publish_;
    Prepare prepare_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    bool working_ = false;  // a job queued or running
    bool present_ = false;
    bool autoScan_ = false;
    ScanOptions autoOptions_;
    RLX420UnitState state_{};
    std::string firmware_;
    unsigned chip_ = 0;
    std::deque<std::shared_ptr<Card>> cards_;  // oldest first
    std::deque<std::string> issued_;           // ids handed out, oldest first (bounded)
    std::condition_variable readWake_;
    std::deque<Reading> readings_;
    bool readerStop_ = false;
    int unread_ = 0;  // cards queued for the reader or being read
    int nextCard_ = 1;
    // Unit thread only.
    bool everOpen_ = false;
    bool awaitingTake_ = false;
    bool takenUnannounced_ = false;  // taken while its data was still being read
    int lastPlace_ = RLX420_PLACE_UNKNOWN;
    std::thread thread_;
    // Reads cards' data in the order they were scanned, so that their events keep that order.
    std::thread reader_;
};

}  // namespace rlx::web
