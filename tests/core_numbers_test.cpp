// core_numbers_test.cpp: the one reader of numbers in text takes whole numbers and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/Numbers.h"

namespace rlx {
namespace {

TEST(Numbers, OnlyTheWholeTextAsAValueOfItsTypeIsANumber) {
    struct Case {
        std::string_view text;
        NumberForm form;
        std::optional<unsigned> value;
    };
    const Case cases[] = {
        {"0", {}, 0u},
        {"420", {}, 420u},
        {"4294967295", {}, 4294967295u},
        {"4294967296", {}, std::nullopt},  // more than the type holds
        {"", {}, std::nullopt},
        {" 1", {}, std::nullopt},
        {"1 ", {}, std::nullopt},
        {"+1", {}, std::nullopt},
        {"-1", {}, std::nullopt},
        {"12a", {}, std::nullopt},
        {"0x10", {}, std::nullopt},
        {"0x10", {.hexPrefix = true}, 16u},
        {"0X1f", {.hexPrefix = true}, 31u},
        {"0x", {.hexPrefix = true}, std::nullopt},
        {"beef", {.base = 16}, 0xbeefu},
        {"BEEF", {.base = 16, .maxDigits = 4}, 0xbeefu},
        {"12345", {.base = 16, .maxDigits = 4}, std::nullopt},
        {"0660", {.base = 8, .maxDigits = 4}, 0660u},
        {"8", {.base = 8}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parseNumber<unsigned>(c.text, c.form), c.value);
    }
    EXPECT_EQ(parseNumber<std::uint8_t>("255"), 255);
    EXPECT_EQ(parseNumber<std::uint8_t>("256"), std::nullopt);
    EXPECT_EQ(parseNumber<int>("-3"), -3);
    EXPECT_EQ(parseNumber<double>("4e7"), 4e7);
    EXPECT_EQ(parseNumber<double>("12.5"), 12.5);
    EXPECT_EQ(parseNumber<double>("12.5x"), std::nullopt);
}

}  // namespace
}  // namespace rlx
