// Aamva.cpp: the AAMVA driving-licence and identity-card payload of a PDF417 symbol.
#include "reading/Aamva.h"

#include <map>

#include "reading/Dates.h"

namespace rlx::reading {

namespace {

/// The header of every version: compliance marks, "ANSI " (some issuers leave out the space,
/// the first edition wrote "AAMVA"), issuer number, version, jurisdiction version (from 2),
/// number of subfiles, then ten characters per subfile: type, offset, length.
struct Header {
    std::size_t start = 0;  // where "ANSI" or "AAMVA" begins
    std::size_t designators = 0;
    int version = 0;
    int entries = 0;
    std::string iin;
};

int digitsValue(std::string_view text) {
    if (!allDigits(text)) return -1;
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

std::optional<Header> readHeader(std::string_view payload) {
    const std::string_view head = payload.substr(0, 32);
    Header header;
    std::size_t at = head.find("ANSI");
    std::size_t after = at + 4;
    if (at == std::string_view::npos) {
        at = head.find("AAMVA");
        if (at == std::string_view::npos) return std::nullopt;
        after = at + 5;
    }
    header.start = at;
    if (after < payload.size() && payload[after] == ' ') ++after;
    if (payload.size() < after + 10) return std::nullopt;
    header.iin = std::string(payload.substr(after, 6));
    header.version = digitsValue(payload.substr(after + 6, 2));
    if (!allDigits(header.iin) || header.version < 0 || header.version > 99) return std::nullopt;
    std::size_t next = after + 8;
    if (header.version >= 2) next += 2;  // the jurisdiction's version
    header.entries = digitsValue(payload.substr(next, 2));
    if (header.entries < 0) return std::nullopt;
    header.designators = next + 2;
    return header;
}

/// The subfiles the designators name; where an offset misses its subfile (issuers count it
/// from different places), the type is looked for after the designators instead. A subfile
/// ends at its length or where another begins, whichever comes first: its carriage return
/// says nothing, as some issuers end every element with one.
std::vector<AamvaSubfile> subfiles(std::string_view payload, const Header &header) {
    struct Located {
        std::string type;
        std::size_t begin, length;
    };
    std::vector<Located> located;
    const std::size_t dataStart =
        header.designators + 10 * static_cast<std::size_t>(header.entries);
    for (int i = 0; i < header.entries; ++i) {
        const std::size_t at = header.designators + 10 * static_cast<std::size_t>(i);
        if (payload.size() < at + 10) break;
        const std::string type(payload.substr(at, 2));
        const int offset = digitsValue(payload.substr(at + 2, 4));
        const int length = digitsValue(payload.substr(at + 6, 4));
        if (offset < 0 || length < 0) continue;
        std::size_t begin = static_cast<std::size_t>(offset);
        for (std::size_t shift : {std::size_t{0}, header.start}) {
            const std::size_t candidate = static_cast<std::size_t>(offset) + shift;
            if (candidate + 2 <= payload.size() && payload.substr(candidate, 2) == type) {
                begin = candidate;
                break;
            }
            begin = std::string_view::npos;
        }
        if (begin == std::string_view::npos) {
            begin = payload.find(type, dataStart);
            if (begin == std::string_view::npos) continue;
        }
        located.push_back({type, begin, static_cast<std::size_t>(length)});
    }
    std::vector<AamvaSubfile> found;
    for (const Located &subfile : located) {
        std::size_t end = std::min(payload.size(), subfile.begin + 2 + subfile.length);
        for (const Located &other : located)
            if (other.begin > subfile.begin) end = std::min(end, other.begin);
        const std::size_t from = std::min(end, subfile.begin + 2);
        std::string_view body = payload.substr(from, end - from);
        while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
        found.push_back({subfile.type, std::string(body)});
    }
    return found;
}

std::map<std::string, std::string> elements(std::string_view body) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < body.size()) {
        // Elements end with LF, CR or CRLF as issuers write them; a record separator ends
        // one too.
        std::size_t end = body.find_first_of("\n\r\x1e", at);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view element = body.substr(at, end - at);
        if (element.size() >= 3) {
            std::string value(element.substr(3));
            while (!value.empty() && value.back() == ' ') value.pop_back();
            out.emplace(std::string(element.substr(0, 3)), std::move(value));
        }
        at = end + 1;
    }
    return out;
}

std::optional<std::string> element(const std::map<std::string, std::string> &e, const char *id) {
    const auto found = e.find(id);
    if (found == e.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

/// A name element: issuers write NONE in a mandatory field they have nothing for (a holder with
/// one name, or no middle name); it is no name.
std::optional<std::string> nameElement(const std::map<std::string, std::string> &e,
                                       const char *id) {
    auto value = element(e, id);
    if (value && *value == "NONE") return std::nullopt;
    return value;
}

/// US issuers write MMDDCCYY, Canadian ones CCYYMMDD (as did the first edition).
std::optional<std::string> date(const std::optional<std::string> &text, int yearFirst) {
    if (!text) return std::nullopt;
    if (yearFirst >= 0) {
        const auto day = fullDay(*text, yearFirst != 0);
        return day ? std::optional(isoDay(*day)) : std::nullopt;
    }
    const auto us = fullDay(*text, false);
    const auto canadian = fullDay(*text, true);
    if (us && !canadian) return isoDay(*us);
    if (canadian && !us) return isoDay(*canadian);
    return us ? std::optional(isoDay(*us)) : std::nullopt;
}

std::string namePart(std::string text) {
    for (char &c : text)
        if (c == ',') c = ' ';
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

AamvaFields fieldsOf(const std::map<std::string, std::string> &e, int version,
                     const std::string &iin) {
    AamvaFields f;
    f.documentNumber = element(e, "DAQ");
    f.familyName = nameElement(e, "DCS");
    if (!f.familyName) f.familyName = nameElement(e, "DAB");
    std::string given;
    if (auto first = nameElement(e, "DAC"))
        given = *first;
    else if (auto all = nameElement(e, "DCT"))
        given = *all;
    if (auto middle = nameElement(e, "DAD"); middle && !given.empty()) given += ' ' + *middle;
    // The first edition's full name: family, given, middle, separated by commas.
    if (auto full = element(e, "DAA"); full && (!f.familyName || given.empty())) {
        const std::size_t comma = full->find(',');
        if (!f.familyName) f.familyName = full->substr(0, comma);
        if (given.empty() && comma != std::string::npos) given = full->substr(comma + 1);
    }
    if (f.familyName) f.familyName = namePart(*f.familyName);
    if (!given.empty()) f.givenNames = namePart(given);

    int yearFirst = -1;
    if (auto country = element(e, "DCG"))
        yearFirst = *country == "CAN" ? 1 : *country == "USA" ? 0 : -1;
    if (yearFirst < 0 && version <= 1) yearFirst = 1;
    // Canadian issuers' numbers begin 6360 and then one of these.
    if (yearFirst < 0 && iin.size() == 6) {
        static const char *const kCanadian[] = {"636028", "636010", "636012", "636017", "636016",
                                                "636013", "636014", "636015", "636011", "636018",
                                                "636042", "636048", "636044"};
        for (const char *number : kCanadian)
            if (iin == number) yearFirst = 1;
    }
    f.birthDate = date(element(e, "DBB"), yearFirst);
    f.issueDate = date(element(e, "DBD"), yearFirst);
    f.expiryDate = date(element(e, "DBA"), yearFirst);
    if (auto sex = element(e, "DBC")) {
        if (*sex == "1" || *sex == "M")
            f.sex = "M";
        else if (*sex == "2" || *sex == "F")
            f.sex = "F";
        else if (*sex == "9" || *sex == "X")
            f.sex = "X";
    }
    std::string address;
    auto add = [&](const std::optional<std::string> &part, const char *separator) {
        if (!part) return;
        if (!address.empty()) address += separator;
        address += *part;
    };
    add(element(e, "DAG"), ", ");
    add(element(e, "DAH"), ", ");
    add(element(e, "DAI"), ", ");
    add(element(e, "DAJ"), ", ");
    if (auto postal = element(e, "DAK")) {
        std::string code = *postal;
        // Nine-digit US codes are ZIP+4; trailing zeros of a five-digit code are filler.
        if (code.size() == 9 && allDigits(code))
            code = code.substr(5) == "0000" ? code.substr(0, 5)
                                            : code.substr(0, 5) + "-" + code.substr(5);
        add(code, " ");
    }
    if (!address.empty()) f.address = address;
    return f;
}

}  // namespace

std::optional<Aamva> parseAamva(std::string_view payload) {
    const auto header = readHeader(payload);
    if (!header) return std::nullopt;
    Aamva aamva;
    aamva.version = header->version;
    aamva.iin = header->iin;
    bool holder = false;
    for (AamvaSubfile &subfile : subfiles(payload, *header)) {
        if (!holder && (subfile.type == "DL" || subfile.type == "ID")) {
            aamva.subfile = subfile.type;
            aamva.fields = fieldsOf(elements(subfile.text), header->version, header->iin);
            holder = true;
        } else if (!subfile.type.empty() && subfile.type[0] == 'Z') {
            aamva.jurisdiction.push_back(std::move(subfile));
        }
    }
    if (!holder) return std::nullopt;
    return aamva;
}

}  // namespace rlx::reading
