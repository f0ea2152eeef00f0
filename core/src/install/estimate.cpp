/*
 * Sizes an install from manifests and the install record, without reading the content of any game
 * file. A target file counts as changed when the installed manifest has no equal digest at its
 * path. The download estimate also gathers the keys already present, from the installed manifest
 * and, given a folder, from the names in the chunk store. Sums saturate instead of wrapping round.
 */
#include "install/estimate.h"

#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/saturating.h"
#include "install/patch.h"
#include "json/utf8.h"
#include "platform/fs.h"

namespace mirelo {

namespace {

// Path to digest of the installed files; a path listed twice keeps its last entry.
std::unordered_map<std::string_view, std::string_view> installed_digests(const std::optional<Manifest>& installed) {
    // The views point into the manifest passed in, so the map must not outlive it. With no
    // manifest it stays empty, and is_changed then holds for every file.
    std::unordered_map<std::string_view, std::string_view> digests;
    if (installed) {
        for (const auto& file : installed->files) digests[file.path] = file.sha256;
    }
    return digests;
}

bool is_changed(const std::unordered_map<std::string_view, std::string_view>& installed, const ManifestFile& file) {
    auto found = installed.find(file.path);
    return found == installed.end() || found->second != file.sha256;
}

// Names of the store's entries that can be chunk keys; the content is not looked at.
void add_stored_keys(const std::filesystem::path& folder, std::unordered_set<std::string>& present) {
    auto listing = platform::DirectoryListing::open(chunk_store_dir(folder));
    // A store that cannot be listed is no error: keys read before a failure still count, and the
    // rest are estimated as downloads.
    if (!listing) return;
    while (auto entry = listing->next()) {
        if (!*entry) break;
        auto name = (*entry)->filename().string();
        if (name.size() == 64 && json::is_valid_utf8(name)) present.insert(std::move(name));
    }
}

}  // namespace

std::uint64_t build_size(const Manifest& manifest) {
    std::uint64_t size = 0;
    for (const auto& file : manifest.files) size = saturating_add(size, file.size);
    return size;
}

std::uint64_t changed_bytes(const std::optional<Manifest>& installed, const Manifest& target) {
    auto digests = installed_digests(installed);
    std::uint64_t total = 0;
    for (const auto& file : target.files) {
        if (!installed || is_changed(digests, file)) total = saturating_add(total, file.size);
    }
    return total;
}

std::uint64_t estimate_download_bytes(const InstallIndex& record, const Manifest& target,
                                      const std::optional<std::filesystem::path>& folder) {
    auto digests = installed_digests(record.manifest);
    std::unordered_set<std::string> present;
    if (record.manifest) {
        for (const auto& file : record.manifest->files) {
            for (const auto& [key, size] : file.chunks) present.insert(key);
        }
    }
    if (folder) add_stored_keys(*folder, present);

    std::unordered_set<std::string_view> counted;
    std::uint64_t total = 0;
    for (const auto& file : target.files) {
        if (!is_changed(digests, file)) continue;
        // Only compared with patch sizes, never added to the total. Missing chunks of 300 and 200
        // bytes give 500: a patch of 400 from the recorded build is chosen, one of 500 is not.
        std::uint64_t missing = 0;
        for (const auto& [key, size] : file.chunks) {
            if (!present.contains(key)) missing = saturating_add(missing, size);
        }
        const Patch* patch = nullptr;
        if (record.build) {
            for (const auto& each : file.patches) {
                if (each.from == *record.build && each.size < missing) {
                    patch = &each;
                    break;
                }
            }
        }
        // A patched file's chunks stay out of `counted`, so a later file that needs one of them
        // still adds its size.
        if (patch) {
            total = saturating_add(total, patch->size);
            continue;
        }
        for (const auto& [key, size] : file.chunks) {
            if (!present.contains(key) && counted.insert(key).second) total = saturating_add(total, size);
        }
    }
    return total;
}

}  // namespace mirelo
