/*
 * Pins the link grammar as a table of texts and the link each one gives, with nullopt for a text
 * that must be refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deep_link.h"

namespace mirelo {
namespace {

TEST(ParseDeepLink, FollowsTheGrammar) {
    const auto library = DeepLink::library();
    // Surrounding space is trimmed, including the UTF-8 ideographic and no-break spaces, and
    // queries and fragments are dropped. Extra slashes are skipped before the first part but not
    // before the id, so "game//abc" has an empty id and fails. Parts after a game's id are
    // ignored, while library accepts none. Percent signs aren't decoded, so "a%20b" fails on its
    // characters.
    const std::vector<std::pair<std::string, std::optional<DeepLink>>> cases = {
        {"mirelo://library", library},
        {"mirelo://", library},
        {"mirelo:///library/", library},
        {"  mirelo://library#top \t\n", library},
        {"\xE3\x80\x80mirelo://library\xC2\xA0", library},
        {"mirelo://library?x=1", library},
        {"mirelo://?x=1", library},
        {"mirelo://game/abc-1_X", DeepLink::game("abc-1_X")},
        {"mirelo://game/abc/def", DeepLink::game("abc")},
        {"mirelo://game/abc?ref=x", DeepLink::game("abc")},
        {"mirelo://game/abc#news", DeepLink::game("abc")},
        {"mirelo:////game/abc//", DeepLink::game("abc")},
        {"mirelo://game/", std::nullopt},
        {"mirelo://game", std::nullopt},
        {"mirelo://game//abc", std::nullopt},
        {"mirelo://game/a.b", std::nullopt},
        {"mirelo://game/\xC3\xA9", std::nullopt},
        {"mirelo://game/a%20b", std::nullopt},
        {"mirelo://game/../settings", std::nullopt},
        {"mirelo://Library", std::nullopt},
        {"mirelo://library/extra", std::nullopt},
        {"mirelo://games/abc", std::nullopt},
        {"MIRELO://library", std::nullopt},
        {"mirelo:library", std::nullopt},
        {"other://library", std::nullopt},
        {"library", std::nullopt},
        {"", std::nullopt},
        {"--staging", std::nullopt},
    };
    // Prints the text on failure, since the loop gives no other clue to the row.
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_deep_link(text), expected) << text;
}

}  // namespace
}  // namespace mirelo
