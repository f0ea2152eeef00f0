#pragma once

// A studio double serving published builds for install tests: a storage
// folder behind a download token, the channel record for token renewals, and
// builds made by the publisher from trees of files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "install/source.h"
#include "studio/publisher.h"
#include "studio/server.h"
#include "studio/signing.h"
#include "studio/storage.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo::testing {

struct Build {
    std::string id;
    studio::TreeFiles files;
    std::set<std::string> executable;
};

// Writes `build`'s files into `source` and publishes them into `storage` as
// the release channel's build of "alpha", with patches from `earlier`.
inline Result<studio::PublishedBuild> publish_release(const Build& build, const std::filesystem::path& source,
                                                      const std::filesystem::path& storage, std::string storage_url,
                                                      std::vector<studio::EarlierBuild> earlier,
                                                      std::optional<std::string> notes, const studio::SigningKey& key) {
    studio::write_tree(source, build.files);
    for (const auto& path : build.executable) {
        std::filesystem::permissions(source / path, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }
    studio::PublishRequest request{
        .source = source,
        .storage = storage,
        .storage_url = std::move(storage_url),
        .format_prefix = "alpha",
        .build = build.id,
        .commit = "c" + build.id,
        .flavour = "release",
        .created = 1,
        .channel = "release",
        .notes = std::move(notes),
        .min_launcher = std::nullopt,
        .earlier = std::move(earlier),
        .chunk_level = 3,
        .patch_level = 3,
    };
    return studio::publish_build(request, key);
}

class InstallStudio {
public:
    explicit InstallStudio(HttpLimits limits = {}) {
        storage_.attach(server_, "/storage/alpha");
        storage_.accept_token("fresh");
        server_.serve_channel("alpha", "release",
                              R"({"channel": "release", "build": "1", "manifest": ")" + storage_.url(server_) +
                                  R"(/manifests/1.json", "manifestSha256": "00", "totalBytes": 1,)"
                                  R"( "dlToken": "fresh", "dlTokenExpires": 1})");
        auto client = make_api_client(Environment::production, "sign-in", server_.origin(), limits);
        EXPECT_TRUE(client);
        // Retries do not wait, so fault tests stay fast; they are counted.
        source_ = std::make_shared<ChannelSource>(std::move(*client), "alpha", "release", storage_.url(server_),
                                                  "dl-token", [this](std::chrono::milliseconds) { ++retries_; });
        storage_.accept_token("dl-token");
    }

    // Publishes `build`, with patches from every build published before it
    // unless told otherwise.
    Manifest publish(const Build& build, bool with_patches = true) {
        auto source = sources_.path() / build.id;
        auto published =
            publish_release(build, source, storage_folder_.path(), storage_.url(server_),
                            with_patches ? earlier_ : std::vector<studio::EarlierBuild>{}, std::nullopt, key_);
        EXPECT_TRUE(published) << (published ? "" : published.error().display());
        earlier_.push_back({build.id, source});
        return published ? published->manifest : Manifest{};
    }

    std::shared_ptr<const DownloadSource> source() const { return source_; }
    studio::DownloadStorage& storage() { return storage_; }
    const std::filesystem::path& storage_folder() const { return storage_folder_.path(); }
    std::string storage_url() const { return storage_.url(server_); }
    // Fetch attempts that failed and were tried again.
    int retries() const { return retries_; }
    // The studio goes down: every later request fails to connect.
    void stop_answering() { server_.stop(); }

private:
    TempDir storage_folder_;
    TempDir sources_;
    studio::StudioServer server_;
    studio::DownloadStorage storage_{storage_folder_.path(), "old"};
    studio::SigningKey key_ = studio::SigningKey::from_seed(studio::test_release_seed());
    std::vector<studio::EarlierBuild> earlier_;
    std::atomic<int> retries_{0};
    std::shared_ptr<ChannelSource> source_;
};

// Every file of a game folder outside ".launcher", by manifest path.
inline studio::TreeFiles game_files(const std::filesystem::path& folder) {
    studio::TreeFiles files;
    if (!std::filesystem::exists(folder)) return files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        auto relative = std::filesystem::relative(it->path(), folder).generic_string();
        if (relative == ".launcher") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            files[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            files[relative] = read_test_file(it->path());
        }
    }
    return files;
}

// Sizes of the chunks of `target` that `installed` does not have, each once.
inline std::uint64_t new_chunk_bytes(const Manifest& installed, const Manifest& target, std::size_t* count = nullptr) {
    std::set<std::string> known;
    for (const auto& file : installed.files) {
        for (const auto& chunk : file.chunks) known.insert(chunk.first);
    }
    std::uint64_t bytes = 0;
    std::size_t chunks = 0;
    for (const auto& file : target.files) {
        for (const auto& [key, size] : file.chunks) {
            if (known.insert(key).second) {
                bytes += size;
                ++chunks;
            }
        }
    }
    if (count) *count = chunks;
    return bytes;
}

}  // namespace mirelo::testing
