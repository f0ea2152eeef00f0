#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "records/catalogue.h"

namespace mirelo {

// The first of the build's executables, in catalogue order, that exists below
// `folder` as a regular file or as an application bundle holding one. None
// means the game is not installed there.
std::optional<std::filesystem::path> find_executable(const Game& game, const std::filesystem::path& folder);

// The executable of a ".app" folder: the one its Info.plist names in
// Contents/MacOS, else the only regular file there.
std::optional<std::filesystem::path> app_bundle_executable(const std::filesystem::path& bundle);

// The string value of `key` in a property-list text, found by a plain text
// search, with the five XML entities decoded.
std::optional<std::string> plist_string(std::string_view text, std::string_view key);

// The listing's next entry that is a regular file (links followed); entries
// that cannot be read are skipped. Later calls continue from there.
std::optional<std::filesystem::path> first_regular_file(platform::DirectoryListing& listing);

}  // namespace mirelo
