// RfidReader.cpp: the virtual unit's contactless reader and its secure access module.
#include <algorithm>
#include <span>

#include "sim/CommandRegistry.h"

namespace rlx::sim {

namespace {
constexpr std::size_t kReadParamBytes = 36;  // the card record, then the length asked for
constexpr std::size_t kLengthParamWord = 8;
// A host may ask for any length; the unit's reply buffer has its limits.
constexpr std::uint32_t kMaxReplyData = 1u << 20;

/// A data reply: status, length word, then exactly the \p asked data bytes the header promised
/// (zero bytes past what the unit has).
Reply dataReply(std::uint32_t status, std::uint32_t lengthWord, std::span<const std::uint8_t> data,
                std::uint32_t asked) {
    Reply reply(8 + static_cast<std::size_t>(asked), 0);
    putWord(reply.data(), status);
    putWord(reply.data() + 4, lengthWord);
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), asked), reply.begin() + 8);
    return reply;
}

std::uint32_t askedLength(const Request &r) {
    return std::min(r.word(kLengthParamWord), kMaxReplyData);
}

std::uint32_t lengthWord(const RfidState &rfid, std::size_t trueLength) {
    return rfid.lengthWordOverride.value_or(static_cast<std::uint32_t>(trueLength));
}

Reply startRfid(UnitState &s, const Request &) {
    s.rfid.readerOn = true;
    s.rfid.cardActive = false;
    return statusReply(kStatusOk);
}

Reply stopRfid(UnitState &s, const Request &) {
    s.rfid.readerOn = false;
    s.rfid.cardActive = false;
    return statusReply(kStatusOk);
}

Reply requestCard(UnitState &s, const Request &) {
    RfidState &rfid = s.rfid;
    rfid.cardActive = false;
    if (!rfid.readerOn) return statusValueReply(kStatusSequence, 0);
    if (!rfid.card) return statusValueReply(kStatusNoCard, 0);
    if (rfid.missesBeforeFound > 0) {
        --rfid.missesBeforeFound;
        return statusValueReply(kStatusNoCard, 0);
    }
    rfid.cardActive = true;
    return statusValueReply(kStatusOk, rfid.card->type);
}

Reply haltCard(UnitState &s, const Request &r) {
    if (!s.rfid.readerOn || r.params.size() != 32) return statusReply(kStatusSequence);
    s.rfid.cardActive = false;
    return statusReply(kStatusOk);
}

Reply readCard(UnitState &s, const Request &r) {
    const RfidState &rfid = s.rfid;
    const std::uint32_t asked = askedLength(r);
    if (r.params.size() != kReadParamBytes) return dataReply(kStatusBadParam, 0, {}, asked);
    if (!rfid.readerOn || !rfid.cardActive) return dataReply(kStatusSequence, 0, {}, asked);
    if (!rfid.card) return dataReply(kStatusNoCard, 0, {}, asked);
    const RfidCard &card = *rfid.card;
    const bool identityRead = card.type == kIdentityCardType && r.word(1) == kIdentityReadOperation;
    const bool blockRead = card.type != kIdentityCardType;
    if (r.word(0) != card.type || !(identityRead || blockRead))
        return dataReply(kStatusBadParam, 0, {}, asked);
    return dataReply(kStatusOk, lengthWord(rfid, card.data.size()), card.data, asked);
}

Reply readSnr(UnitState &s, const Request &r) {
    const std::uint32_t asked = askedLength(r);
    // The module answers its identity whether or not the reader is started.
    if (r.params.size() != kReadParamBytes || r.word(0) != kIdentityCardType ||
        r.word(1) != kSamIdentityOperation)
        return dataReply(kStatusBadParam, 0, {}, asked);
    if (!s.rfid.samFitted) return dataReply(kStatusNoCard, 0, {}, asked);
    const auto identity = samIdentityBytes(s.rfid.sam);
    return dataReply(kStatusOk, lengthWord(s.rfid, identity.size()), identity, asked);
}
}  // namespace

void registerRfidReader(CommandRegistry &registry) {
    registry.add(0x0C01, startRfid);
    registry.add(0x0C02, stopRfid);
    registry.add(0x0C03, requestCard);
    registry.add(0x0C04, haltCard);
    registry.add(0x0C05, readCard);
    registry.add(0x0C06, readSnr);
}

}  // namespace rlx::sim
