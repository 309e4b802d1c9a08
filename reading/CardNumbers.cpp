// CardNumbers.cpp: card numbers found in a card's texts and masked.
#include "reading/CardNumbers.h"

#include <algorithm>
#include <cstddef>

#include "reading/StripeFields.h"

namespace rlx::reading {

namespace {

constexpr std::size_t kShortest = 12;
constexpr std::size_t kLongest = 19;
constexpr std::size_t kFormatCodeDigits = 2;
/// A card carries a number or two; a text with more is no card's, and each of its numbers is
/// still masked where it stands.
constexpr std::size_t kMostKnown = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Digits that belong together: groups of digits with one space or dash between them.
struct Chain {
    std::size_t begin = 0, end = 0;     ///< in the text, the first digit and one past the last
    std::vector<std::size_t> at;        ///< the text position of each digit
    std::vector<std::size_t> groupEnd;  ///< digits up to the end of each group
    std::string digits;
};

std::vector<Chain> chainsOf(std::string_view text) {
    std::vector<Chain> chains;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        Chain chain;
        chain.begin = i;
        while (true) {
            while (i < text.size() && isDigit(text[i])) {
                chain.at.push_back(i);
                chain.digits += text[i++];
            }
            chain.groupEnd.push_back(chain.digits.size());
            chain.end = i;
            if (i + 1 < text.size() && (text[i] == ' ' || text[i] == '-') && isDigit(text[i + 1]))
                ++i;
            else
                break;
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

/// Whether the digits at text positions [begin, end) stand where a payment track puts its
/// account number.
enum class Layout { None, Track1, Track2 };

Layout layoutAround(std::string_view text, std::size_t begin, std::size_t end) {
    const char after = end < text.size() ? text[end] : '\0';
    const std::string_view before = text.substr(0, begin);
    if (after == '^' && before.ends_with('B')) return Layout::Track1;
    if (after == '=' && before.ends_with(';')) return Layout::Track2;
    return Layout::None;
}

/// A licence's track 2: the number of its issuer (636...), then a tail with its dates.
bool licenceTrack(std::string_view text, std::size_t begin) {
    if (begin == 0 || text[begin - 1] != ';') return false;
    const std::optional<TrackFields> fields = parseTrack2(text.substr(begin - 1));
    return fields && fields->format == "aamva";
}

void maskDigits(std::string &shown, const Chain &chain, std::size_t from, std::size_t count) {
    const std::size_t keepFront = count > 10 ? 6 : 0;
    const std::size_t keepBack = count > 4 ? 4 : 0;
    for (std::size_t d = keepFront; d + keepBack < count; ++d) shown[chain.at[from + d]] = '*';
}

/// The numbers of \p text: each as the first digit of its chain and its count of digits.
struct Found {
    const Chain *chain;
    std::size_t from, count;
};

std::vector<Found> numbersIn(std::string_view text, const std::vector<Chain> &chains) {
    std::vector<Found> found;
    for (const Chain &chain : chains) {
        const std::size_t n = chain.digits.size();
        // Track 3: a format code, then the account number, before '='.
        if (chain.groupEnd.size() == 1 && n > kLongest && n <= kLongest + kFormatCodeDigits &&
            chain.begin > 0 && text[chain.begin - 1] == ';' && chain.end < text.size() &&
            text[chain.end] == '=') {
            found.push_back({&chain, kFormatCodeDigits, n - kFormatCodeDigits});
            continue;
        }
        // The longest runs of whole groups first, each digit in one number at most.
        std::vector<bool> taken(n, false);
        const std::size_t groups = chain.groupEnd.size();
        // A group holds a digit at least: no number spans more groups than it has digits.
        for (std::size_t span = std::min(groups, kLongest); span >= 1; --span)
            for (std::size_t g = 0; g + span <= groups; ++g) {
                const std::size_t from = g == 0 ? 0 : chain.groupEnd[g - 1];
                const std::size_t to = chain.groupEnd[g + span - 1];
                const std::size_t count = to - from;
                if (count < kShortest || count > kLongest) continue;
                if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(from),
                                taken.begin() + static_cast<std::ptrdiff_t>(to),
                                [](bool t) { return t; }))
                    continue;
                const std::size_t begin = chain.at[from], end = chain.at[to - 1] + 1;
                const Layout layout = layoutAround(text, begin, end);
                if (layout == Layout::Track2 && licenceTrack(text, begin)) continue;
                if (layout == Layout::None && !luhnHolds(chain.digits.substr(from, count)))
                    continue;
                found.push_back({&chain, from, count});
                std::fill(taken.begin() + static_cast<std::ptrdiff_t>(from),
                          taken.begin() + static_cast<std::ptrdiff_t>(to), true);
            }
    }
    return found;
}

}  // namespace

std::string maskCardNumber(std::string_view number) {
    std::string shown(number);
    const std::size_t n = shown.size();
    const std::size_t keepFront = n > 10 ? 6 : 0;
    const std::size_t keepBack = n > 4 ? 4 : 0;
    for (std::size_t i = keepFront; i + keepBack < n; ++i) shown[i] = '*';
    return shown;
}

void CardNumberMask::learn(std::string_view text) {
    const std::vector<Chain> chains = chainsOf(text);
    for (const Found &f : numbersIn(text, chains))
        know(std::string_view(f.chain->digits).substr(f.from, f.count));
}

void CardNumberMask::know(std::string_view number) {
    if (number.size() < kShortest || number.size() > kLongest ||
        !std::all_of(number.begin(), number.end(), isDigit) || numbers_.size() >= kMostKnown)
        return;
    if (std::find(numbers_.begin(), numbers_.end(), number) == numbers_.end())
        numbers_.emplace_back(number);
}

std::string CardNumberMask::apply(std::string_view text) const {
    std::string shown(text);
    const std::vector<Chain> chains = chainsOf(text);
    for (const Found &f : numbersIn(text, chains)) maskDigits(shown, *f.chain, f.from, f.count);
    // A number seen anywhere on the card, wherever its digits come again.
    for (const Chain &chain : chains)
        for (const std::string &number : numbers_)
            for (std::size_t at = chain.digits.find(number); at != std::string::npos;
                 at = chain.digits.find(number, at + number.size()))
                maskDigits(shown, chain, at, number.size());
    return shown;
}

std::string maskCardNumbers(std::string_view text) {
    CardNumberMask mask;
    mask.learn(text);
    return mask.apply(text);
}

}  // namespace rlx::reading
