// fuzz_aamva.cpp: a bar code's or a stripe's text as a card (or a forger) may carry it, taken
// apart by the AAMVA payload parser and the track parsers: no crash, no overrun, and what they
// give is drawn from the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/Aamva.h"
#include "reading/StripeFields.h"

namespace {
void check(bool holds) {
    if (!holds) std::abort();
}

bool inText(std::string_view text, const std::optional<std::string> &part) {
    return !part || text.find(*part) != std::string_view::npos || part->empty();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto aamva = rlx::reading::parseAamva(text)) {
        check(aamva->subfile == "DL" || aamva->subfile == "ID");
        check(aamva->iin.size() == 6 && text.find(aamva->iin) != std::string_view::npos);
        check(inText(text, aamva->fields.documentNumber));
        for (const auto &subfile : aamva->jurisdiction)
            check(subfile.type.size() == 2 && text.find(subfile.text) != std::string_view::npos);
    }
    for (const auto &fields : {rlx::reading::parseTrack1(text), rlx::reading::parseTrack2(text)})
        if (fields) {
            check(fields->format == "iso7813" || fields->format == "aamva");
            check(inText(text, fields->cardNumber));
            if (fields->cardNumber) check(fields->cardNumber->size() <= 19);
        }
    return 0;
}
