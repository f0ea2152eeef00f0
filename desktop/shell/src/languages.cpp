/*
 * Turns system locale names into web language tags, keeping their order and leaving out names that
 * do not fit.
 */
#include "languages.h"

#include <algorithm>

namespace mirelo::shell {

namespace {

bool is_tag_part(std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

std::vector<std::string> web_languages(const std::vector<std::string_view>& locale_names) {
    std::vector<std::string> tags;
    auto add = [&](std::string tag) {
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    };
    for (std::string_view name : locale_names) {
        // "de_AT.UTF-8@euro" is cut to "de_AT", then split into "de" and "AT" and joined as
        // "de-AT".
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX") {
            add("en");
            continue;
        }
        std::string_view language = name.substr(0, name.find('_'));
        if (!is_tag_part(language)) continue;
        std::string tag(language);
        if (language.size() < name.size()) {
            std::string_view region = name.substr(language.size() + 1);
            // Drops the whole name, not just the region: "de_" has an empty region, and
            // "zh_Hant_TW" leaves "Hant_TW", whose underscore fails the test.
            if (!is_tag_part(region)) continue;
            tag += '-';
            tag += region;
        }
        add(std::move(tag));
    }
    if (tags.empty()) tags.push_back("en");
    return tags;
}

}  // namespace mirelo::shell
