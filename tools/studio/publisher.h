#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/endpoints.h"
#include "base/result.h"
#include "json/record.h"
#include "records/catalogue.h"
#include "records/envelope.h"
#include "records/manifest.h"
#include "studio/signing.h"

namespace mirelo::studio {

// An earlier build's folder, for patches from it.
struct EarlierBuild {
    std::string build;
    std::filesystem::path folder;
};

struct PublishRequest {
    std::filesystem::path source;   // the build's files
    std::filesystem::path storage;  // the channel's storage: chunks/, patches/, manifests/
    std::string storage_url;        // where the storage folder is served
    std::string format_prefix;      // the game's contract word
    std::string build;
    std::string commit;
    std::string flavour;
    std::int64_t created = 0;
    std::string channel;
    std::optional<std::string> notes;
    std::optional<std::string> min_launcher;
    std::vector<EarlierBuild> earlier;
    std::string kid = "release";
    int chunk_level = 19;
    // Patches use long-distance matching; levels above 6 are taken as 6.
    int patch_level = 3;
};

struct PublishedBuild {
    Manifest manifest;
    Envelope envelope;
    std::filesystem::path manifest_file;
    // The channel's answer for this build; the service adds the download token.
    Channel channel;
    std::uint64_t chunks_written = 0;  // chunks new to the storage
    std::uint64_t patches_written = 0;
};

// Turns a folder into a signed build in the storage folder, streaming each
// file so that memory stays bounded whatever its size: every file cut
// with the launcher's chunker, each distinct chunk stored zstd-compressed
// under chunks/, patches from earlier builds' versions of the same path under
// patches/, and the signed manifest under manifests/. A file marked
// executable for its owner is an `exec` file. Links and anything that is not
// a file or folder are refused.
Result<PublishedBuild> publish_build(const PublishRequest& request, const SigningKey& key);

// The catalogue's entry for the game, with its contract word and its release key.
Game catalogue_game(Game game, std::string format_prefix, const SigningKey& key);

// The remote key of a chunk: chunks/{first two digits}/{key}.zst.
std::string chunk_remote_key(std::string_view key);

// A zstd frame that rebuilds `new_bytes` when decoded with `old_bytes` as a
// raw-content prefix. Its window covers both, up to 2^31 bytes, so the
// decoder needs a window-log maximum of 31. Levels above 6 are taken as 6.
Result<std::string> make_patch(std::string_view old_bytes, std::string_view new_bytes, int level = 3);

}  // namespace mirelo::studio
