/*
 * Checks that web_languages turns locale names into language tags, keeping their order and
 * dropping encodings, modifiers and repeats.
 */
#include <gtest/gtest.h>

#include "languages.h"

namespace mirelo::shell {
namespace {

TEST(WebLanguages, LocaleNamesBecomeLanguageTags) {
    struct Case {
        const char* name;
        std::vector<std::string_view> locales;
        std::vector<std::string> tags;
    };
    // In the region row de_AT.UTF-8 and de_AT both give de-AT, listed once, and C gives en. An
    // empty list also gives en, but skipped malformed names add nothing.
    const Case cases[] = {
        {"C locale", {"C"}, {"en"}},
        {"POSIX with encoding", {"POSIX.UTF-8", "POSIX"}, {"en"}},
        {"C.UTF-8 as glib lists it", {"C.UTF-8", "C"}, {"en"}},
        {"nothing listed", {}, {"en"}},
        {"region and encoding", {"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de-AT", "de", "en"}},
        {"modifier dropped", {"ca_ES@valencia", "ca"}, {"ca-ES", "ca"}},
        {"several languages keep their order", {"fr_CA", "fr", "en_GB", "en"}, {"fr-CA", "fr", "en-GB", "en"}},
        {"malformed names skipped", {"", "_", "x y", "pt_BR"}, {"pt-BR"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(web_languages(each.locales), each.tags);
    }
}

}  // namespace
}  // namespace mirelo::shell
