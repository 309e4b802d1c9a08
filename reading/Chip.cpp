// Chip.cpp: the identity card's chip record as a person reads it, and what it shares with the
// printed card for the cross-checks.
#include "reading/Chip.h"

#include <algorithm>
#include <array>

#include "reading/ChipJson.h"
#include "reading/Dates.h"
#include "rlx420.h"
#include "session/IdentityText.h"

namespace rlx::reading {

namespace {

using Json = nlohmann::ordered_json;

struct Code {
    std::string_view code, name, latin;
};

// GB/T 2261.1, the codes identity cards use.
constexpr std::array<Code, 4> kSexes{{
    {"0", "未知的性别", "unknown"},
    {"1", "男性", "male"},
    {"2", "女性", "female"},
    {"9", "未说明的性别", "unstated"},
}};

// GB/T 3304, with the romanised names it gives.
constexpr std::array<Code, 58> kNations{{
    {"01", "汉族", "Han"},          {"02", "蒙古族", "Mongol"},
    {"03", "回族", "Hui"},          {"04", "藏族", "Zang"},
    {"05", "维吾尔族", "Uygur"},    {"06", "苗族", "Miao"},
    {"07", "彝族", "Yi"},           {"08", "壮族", "Zhuang"},
    {"09", "布依族", "Buyei"},      {"10", "朝鲜族", "Chosen"},
    {"11", "满族", "Man"},          {"12", "侗族", "Dong"},
    {"13", "瑶族", "Yao"},          {"14", "白族", "Bai"},
    {"15", "土家族", "Tujia"},      {"16", "哈尼族", "Hani"},
    {"17", "哈萨克族", "Kazak"},    {"18", "傣族", "Dai"},
    {"19", "黎族", "Li"},           {"20", "傈僳族", "Lisu"},
    {"21", "佤族", "Va"},           {"22", "畲族", "She"},
    {"23", "高山族", "Gaoshan"},    {"24", "拉祜族", "Lahu"},
    {"25", "水族", "Sui"},          {"26", "东乡族", "Dongxiang"},
    {"27", "纳西族", "Naxi"},       {"28", "景颇族", "Jingpo"},
    {"29", "柯尔克孜族", "Kirgiz"}, {"30", "土族", "Tu"},
    {"31", "达斡尔族", "Daur"},     {"32", "仫佬族", "Mulao"},
    {"33", "羌族", "Qiang"},        {"34", "布朗族", "Blang"},
    {"35", "撒拉族", "Salar"},      {"36", "毛南族", "Maonan"},
    {"37", "仡佬族", "Gelao"},      {"38", "锡伯族", "Xibe"},
    {"39", "阿昌族", "Achang"},     {"40", "普米族", "Pumi"},
    {"41", "塔吉克族", "Tajik"},    {"42", "怒族", "Nu"},
    {"43", "乌孜别克族", "Uzbek"},  {"44", "俄罗斯族", "Russ"},
    {"45", "鄂温克族", "Ewenki"},   {"46", "德昂族", "Deang"},
    {"47", "保安族", "Bonan"},      {"48", "裕固族", "Yugur"},
    {"49", "京族", "Gin"},          {"50", "塔塔尔族", "Tatar"},
    {"51", "独龙族", "Derung"},     {"52", "鄂伦春族", "Oroqen"},
    {"53", "赫哲族", "Hezhen"},     {"54", "门巴族", "Monba"},
    {"55", "珞巴族", "Lhoba"},      {"56", "基诺族", "Jino"},
    {"97", "其他", "Other"},        {"98", "外国血统中国籍人士", "Naturalised"},
}};

template <std::size_t N>
const Code *find(const std::array<Code, N> &table, std::string_view code) {
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const Code &row) { return row.code == code; });
    return it == table.end() ? nullptr : &*it;
}

std::string text(const std::vector<std::uint8_t> &record, int field) {
    return session::identityText(record.data(), field).value_or("");
}

/// A chip date (CCYYMMDD) as a person reads it; anything else ("长期", long-term validity, say)
/// as the chip holds it.
std::string readableDay(const std::string &digits) {
    if (const auto day = fullDay(digits, true)) return isoDay(*day);
    return digits;
}

Json named(const Code *row, const std::string &raw, bool latin) {
    if (row == nullptr) return latin ? Json(nullptr) : Json(raw);
    return std::string(latin ? row->latin : row->name);
}

constexpr std::array<std::pair<int, const char *>, RLX420_ID_FIELDS> kKeys{{
    {RLX420_ID_NAME, "name"},
    {RLX420_ID_SEX, "sex"},
    {RLX420_ID_NATION, "nation"},
    {RLX420_ID_BIRTH_DATE, "birth_date"},
    {RLX420_ID_ADDRESS, "address"},
    {RLX420_ID_NUMBER, "number"},
    {RLX420_ID_AUTHORITY, "authority"},
    {RLX420_ID_VALID_FROM, "valid_from"},
    {RLX420_ID_VALID_UNTIL, "valid_until"},
}};

bool hasRecord(const ChipRead &chip) {
    return chip.identity && chip.record.size() >= RLX420_ID_RECORD_BYTES;
}

}  // namespace

std::optional<std::string_view> sexName(std::string_view code) {
    const Code *row = find(kSexes, code);
    return row ? std::optional(row->name) : std::nullopt;
}

std::optional<std::string_view> sexLetter(std::string_view code) {
    if (code == "1") return "M";
    if (code == "2") return "F";
    return std::nullopt;
}

std::optional<std::string_view> nationName(std::string_view code) {
    const Code *row = find(kNations, code);
    return row ? std::optional(row->name) : std::nullopt;
}

std::optional<std::string_view> nationLatinName(std::string_view code) {
    const Code *row = find(kNations, code);
    return row ? std::optional(row->latin) : std::nullopt;
}

std::map<std::string, std::string> chipFacts(const std::vector<std::uint8_t> &record) {
    std::map<std::string, std::string> facts;
    if (record.size() < RLX420_ID_RECORD_BYTES) return facts;
    if (const auto day = fullDay(text(record, RLX420_ID_BIRTH_DATE), true))
        facts["birth_date"] = isoDay(*day);
    if (const auto day = fullDay(text(record, RLX420_ID_VALID_UNTIL), true))
        facts["expiry_date"] = isoDay(*day);
    if (const auto letter = sexLetter(text(record, RLX420_ID_SEX)))
        facts["sex"] = std::string(*letter);
    return facts;
}

Json chipJson(const ChipRead &chip) {
    if (!hasRecord(chip)) return nullptr;
    Json fields = Json::object();
    for (const auto &[field, key] : kKeys) fields[key] = text(chip.record, field);
    Json readable = fields;
    const std::string sex = fields["sex"], nation = fields["nation"];
    readable["sex"] = named(find(kSexes, sex), sex, false);
    readable["nation"] = named(find(kNations, nation), nation, false);
    for (const char *date : {"birth_date", "valid_from", "valid_until"})
        readable[date] = readableDay(fields[date]);
    return {{"fields", fields},
            {"readable", readable},
            {"latin",
             {{"sex", named(find(kSexes, sex), sex, true)},
              {"nation", named(find(kNations, nation), nation, true)}}},
            {"sam", chip.sam ? Json(*chip.sam) : Json(nullptr)},
            {"photo", chip.photo ? Json(*chip.photo) : Json(nullptr)},
            {"photo_decoded", chip.result == RLX420_OK}};
}

Json chipReadJson(const ChipRead &chip) {
    const char *status = "failed";
    switch (chip.result) {
        case RLX420_OK:
            status = hasRecord(chip) ? "read" : "not_an_identity_card";
            break;
        case RLX420_E_DECODER:
            status = "photo_not_decoded";
            break;
        case RLX420_E_FILE:
            status = "photo_not_stored";
            break;
        case RLX420_E_NO_CARD:
            status = "no_chip";
            break;
        default:
            break;
    }
    if (!hasRecord(chip) && chip.result != RLX420_OK && chip.result != RLX420_E_NO_CARD)
        status = "failed";
    return {{"status", status}, {"sam", chip.sam ? Json(*chip.sam) : Json(nullptr)}};
}

}  // namespace rlx::reading
