/*
 * Feeds raw UTF-8 bytes to the two text helpers and compares the exact bytes that come back.
 * Trimming works on whole Unicode characters at both ends and leaves bytes that are not valid
 * UTF-8 in place. Replacing gives valid text even for broken input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode_text.h"

namespace mirelo {
namespace {

TEST(TrimWhiteSpace, DropsUnicodeWhiteSpaceAtBothEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b  ", "a b"},
        {"\t\r\n\v\fa", "a"},
        {"\xC2\xA0\xE3\x80\x80"
         "a\xE2\x80\xA8\xC2\x85",
         "a"},
        {"   ", ""},
        {"", ""},
        {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},  // a zero-width space is not white space
        {"\xFF a \xFF", "\xFF a \xFF"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(trim_white_space(text), expected) << text;
}

TEST(ReplaceInvalidUtf8, ReplacesEachIllFormedSequenceOnce) {
    // The UTF-8 form of U+FFFD. A sequence cut short, such as E2 82, becomes one of these, but
    // bytes that can never begin or continue a valid sequence there are replaced singly: C0 AF
    // gives two.
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xF0\x9F\x8E\xAE"},
        {"/games/\xFF", "/games/" + r},
        {"\xC3", r},
        {"\xE2\x82", r},
        {"\xE2\x82x", r + "x"},
        {"\xC0\xAF", r + r},          // overlong
        {"\xED\xA0\x80", r + r + r},  // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\x80\x80", r + r},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(replace_invalid_utf8(text), expected) << text;
}

}  // namespace
}  // namespace mirelo
