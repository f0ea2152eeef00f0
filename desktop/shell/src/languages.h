#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirelo::shell {

// The web view's preferred languages from the locale names the system lists
// (most preferred first, as "de_AT.UTF-8@euro"): language tags "de-AT", each
// once; "C" and "POSIX" mean English, so the list is never empty.
std::vector<std::string> web_languages(const std::vector<std::string_view>& locale_names);

}  // namespace mirelo::shell
