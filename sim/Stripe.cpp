// Stripe.cpp: the virtual unit's magnetic-stripe reader (three ISO-style tracks, and raw codes).
#include <algorithm>

#include "sim/CommandRegistry.h"

namespace rlx::sim {

namespace {
// Answers the host's questions about the magnetic stripe of the card inside: how long the data is
// and what it holds, as plain characters or as raw codes with parity. The handlers at the end only
// choose plain or raw. Both length() and content() build the data through stripeData(), so they
// agree on its size. The unit's state is read here and not changed.
constexpr std::uint32_t kMaxReplyData = 1u << 20;

// Gives the bit that makes the count of ones odd: 5 (0101) has two ones and gets 1, 7 (0111) has
// three and gets 0.
int parityBit(std::uint8_t value) {
    int ones = 0;
    for (; value != 0; value >>= 1) ones += value & 1;
    return (ones % 2 == 0) ? 1 : 0;  // odd parity
}

/// Track 1 carries 6-bit characters, tracks 2 and 3 carry 4-bit ones, each with odd parity.
std::vector<std::uint8_t> rawTrack(const std::string &track, int number) {
    std::vector<std::uint8_t> raw;
    const bool alpha = number == 1;
    for (char c : track) {
        const auto code = static_cast<std::uint8_t>(alpha ? (c - 0x20) & 0x3F : (c - 0x30) & 0x0F);
        // The parity bit sits just above the character: '5' on track 2 becomes 0x15, and 'A' on
        // track 1 is 0x21 and becomes 0x61.
        raw.push_back(static_cast<std::uint8_t>(code | parityBit(code) << (alpha ? 6 : 4)));
    }
    return raw;
}

/// Selector 1 to 3 picks a track; 0 joins all three, each ended by a 0 byte.
bool stripeData(const UnitState &s, std::uint32_t selector, bool raw,
                std::vector<std::uint8_t> &out) {
    if (selector > 3) return false;
    for (int t = 1; t <= 3; ++t) {
        if (selector != 0 && selector != static_cast<std::uint32_t>(t)) continue;
        const std::string &track = s.stripe.read()[t - 1];
        if (raw) {
            const auto codes = rawTrack(track, t);
            out.insert(out.end(), codes.begin(), codes.end());
        } else {
            out.insert(out.end(), track.begin(), track.end());
        }
        // An empty track still adds its 0, so tracks of 10, 0 and 5 characters give 18 bytes.
        if (selector == 0) out.push_back(0);
    }
    return true;
}

Reply length(const UnitState &s, const Request &r, bool raw) {
    if (s.card != CardPosition::Inside) return statusValueReply(kStatusNoCard, 0);
    std::vector<std::uint8_t> data;
    if (!stripeData(s, r.word(0), raw, data)) return statusValueReply(kStatusBadParam, 0);
    return statusValueReply(kStatusOk, static_cast<std::uint32_t>(data.size()));
}

Reply content(const UnitState &s, const Request &r, bool raw) {
    // The host chooses this number, so it is capped before it sizes the reply.
    const std::uint32_t asked = std::min(r.word(1), kMaxReplyData);
    Reply reply(8 + asked, 0);
    std::vector<std::uint8_t> data;
    std::uint32_t status = kStatusOk;
    if (s.card != CardPosition::Inside)
        status = kStatusNoCard;
    else if (!stripeData(s, r.word(0), raw, data))
        status = kStatusBadParam;
    putWord(reply.data(), status);
    // This is the full length even when fewer bytes were asked for; without a card or with a bad
    // selector it is 0 and the data area stays zeros.
    putWord(reply.data() + 4, static_cast<std::uint32_t>(data.size()));
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), asked), reply.begin() + 8);
    return reply;
}

Reply dataLength(UnitState &s, const Request &r) {
    return length(s, r, false);
}
Reply rawLength(UnitState &s, const Request &r) {
    return length(s, r, true);
}
Reply dataContent(UnitState &s, const Request &r) {
    return content(s, r, false);
}
Reply rawContent(UnitState &s, const Request &r) {
    return content(s, r, true);
}
}  // namespace

void registerStripe(CommandRegistry &registry) {
    registry.add(0x0507, dataLength);
    registry.add(0x0508, dataContent);
    registry.add(0x0509, rawLength);
    registry.add(0x050A, rawContent);
}

}  // namespace rlx::sim
