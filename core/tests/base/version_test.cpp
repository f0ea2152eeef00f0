/*
 * Checks how version texts are read and ordered. Digit runs are taken out as numbers, and whatever
 * lies between them only separates. Two versions are then compared number by number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"

namespace mirelo {
namespace {

// A number above the largest 64-bit value counts as 0 instead of failing, and reading goes on
// after it: 18446744073709551616.5 gives 0 and 5.
TEST(VersionNumbers, AreTheRunsOfDigits) {
    const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
        {"1.2.3", {1, 2, 3}},
        {"1.3-beta2", {1, 3, 2}},
        {"v10..07", {10, 7}},
        {"", {}},
        {"beta", {}},
        {"18446744073709551615", {18446744073709551615u}},
        {"18446744073709551616.5", {0, 5}},
        {"99999999999999999999", {0}},
        {"1\xEF\xBC\x92", {1}},  // a full-width digit is no ASCII digit
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(version_numbers(text), expected) << text;
}

// The view is advanced past the run just read, so repeated calls walk the text until nullopt.
TEST(VersionNumbers, NextConsumesOneRunAtATime) {
    std::string_view rest = "a12.b3";
    EXPECT_EQ(next_version_number(rest), 12u);
    EXPECT_EQ(rest, ".b3");
    EXPECT_EQ(next_version_number(rest), 3u);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(next_version_number(rest), std::nullopt);
}

// Missing numbers count as zero, so neither of "1.2" and "1.2.0" is older. Letters carry no
// weight: "1.3-beta2" reads as 1, 3, 2 and is newer than "1.3.1".
TEST(VersionOlder, ComparesNumberByNumber) {
    struct Case {
        std::string a;
        std::string b;
        bool is_older;
    };
    const std::vector<Case> cases = {
        {"1.2", "1.10", true},        {"1.10", "1.2", false},
        {"1.2.0", "1.2", false},      {"1.2", "1.2.0", false},
        {"1.2", "1.2.1", true},       {"1.3-beta2", "1.3.1", false},
        {"1.3.1", "1.3-beta2", true}, {"99999999999999999999", "1", true},
        {"", "0.0.1", true},          {"", "", false},
        {"1.2.0", "1.2.0", false},    {"2", "10", true},
        {"1.2.0", "1.3.0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(version_older(c.a, c.b), c.is_older) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace mirelo
