// Feeds every input to the rules for the relative paths a manifest and the
// catalogue give: a path the rules accept, joined to a folder, must stay
// inside that folder by its text, and a manifest's file must name something
// below it other than the engine's own folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "json/writer.h"
#include "platform/path_inside.h"
#include "records/relative_path.h"

namespace {

using namespace mirelo;
namespace fs = std::filesystem;

[[noreturn]] void fail(std::string_view what, const fs::path& folder, std::string_view path) {
    std::fprintf(stderr, "manifest_path_fuzz: %.*s\n  folder: %s\n  path: %s\n", static_cast<int>(what.size()),
                 what.data(), json::to_compact_string(replace_invalid_utf8(folder.native())).c_str(),
                 json::to_compact_string(replace_invalid_utf8(path)).c_str());
    std::abort();
}

// The folder without separators at its end, so that its normal form has no
// empty last component to compare.
fs::path without_trailing_separators(const fs::path& folder) {
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void check_joined(const fs::path& folder, std::string_view path, bool is_manifest_file) {
    fs::path joined = join_manifest_path(folder, path);
    if (!platform::path_text_within(joined, folder)) fail("a joined path left the folder by its text", folder, path);
    // Dots resolved, it must still lie below the folder, and a manifest's
    // file below it and outside the engine's folder.
    fs::path base = without_trailing_separators(folder).lexically_normal();
    fs::path relative = joined.lexically_normal().lexically_relative(base);
    auto first = relative.begin();
    if (relative.empty() || *first == "..") fail("a joined path climbs out of the folder", folder, path);
    if (!is_manifest_file) return;
    if (relative == ".") fail("a manifest file that is the folder itself", folder, path);
    if (*first == ".launcher") fail("a manifest file inside the engine's folder", folder, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line, when there are two, is a folder of the input's own.
    std::string_view path = input;
    std::array<fs::path, 5> folders = {"/games/salt", "/games/salt/", "games/salt", "/", ""};
    if (auto end = input.find('\n'); end != std::string_view::npos) {
        folders.back() = std::string(input.substr(0, end));
        path = input.substr(end + 1);
    }
    bool is_manifest_file = is_safe_manifest_path(path);
    if (is_manifest_file && !is_safe_relative_path(path)) fail("a manifest file the looser rule refuses", "", path);
    if (!is_safe_relative_path(path)) return 0;
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        check_joined(folder, path, is_manifest_file);
    }
    return 0;
}
