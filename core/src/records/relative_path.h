#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirelo {

// `relative` split at every '/', each component appended below `folder`. An
// empty component adds only a separator, so "a//b" joins as "a/b". Nothing is
// checked: callers pass only paths that passed the rules below.
std::filesystem::path join_manifest_path(const std::filesystem::path& folder, std::string_view relative);

// A file path of a build manifest that stays inside the game folder and out
// of the engine's own ".launcher" folder.
bool is_safe_manifest_path(std::string_view path);

// The file a manifest path names, as joining reaches it: its named
// components joined by '/', empty and "." ones left out, so "./a//b" and
// "a/b" are one file.
std::string named_manifest_path(std::string_view path);

// An executable or prerequisite path of the catalogue.
bool is_safe_relative_path(std::string_view path);

}  // namespace mirelo
