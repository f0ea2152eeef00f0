/*
 * Publishes small builds into temporary folders and checks the result with the launcher's own code
 * for manifests, downloads and patches. Tests write a TreeFiles to disk, fill a request with
 * request_for, publish it with the shared key, then read manifest, chunks and patches back from
 * the storage. Builds that belong together share one storage folder, and the earlier one must be
 * published or listed first, since reuse of its chunks and patches from it are what is checked.
 */
#include "studio/publisher.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/endpoints.h"
#include "crypto/manifest_check.h"
#include "crypto/sha256.h"
#include "install/patch.h"
#include "studio/server.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo::studio {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::TempDir;

const SigningKey key = SigningKey::from_seed(test_release_seed());

// Sizes the buffer from the frame's header, so a frame that does not record its content size fails
// here even if its data is sound.
std::string decompress(const std::string& bytes) {
    auto size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    EXPECT_NE(size, ZSTD_CONTENTSIZE_ERROR);
    EXPECT_NE(size, ZSTD_CONTENTSIZE_UNKNOWN);
    std::string out(size, '\0');
    auto written = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
    EXPECT_FALSE(ZSTD_isError(written));
    out.resize(written);
    return out;
}

// The sizes cover a file of several chunks, one whose length is no round number, two tiny ones and
// an empty one. Different seeds keep the two large files from sharing content.
const TreeFiles first_build = {
    {"bin/game", xorshift_bytes(11, 6 * 1024 * 1024)},
    {"data/levels.pak", xorshift_bytes(12, 3 * 1024 * 1024 + 17)},
    {"data/readme.txt", "read me"},
    {"data/empty", ""},
    {"data/notes.txt", "some notes"},
};

// Everything but the folders and the build id is fixed, including the creation time, so two
// requests differ only in what a test sets. Earlier builds are left for the test to add.
PublishRequest request_for(const fs::path& source, const fs::path& storage, std::string build) {
    PublishRequest request;
    request.source = source;
    request.storage = storage;
    request.storage_url = "http://127.0.0.1:47600/storage/alpha/release";
    request.format_prefix = "alpha";
    request.build = std::move(build);
    request.commit = "c0ffee";
    request.flavour = "release";
    request.created = 1'700'000'000;
    request.channel = "release";
    request.chunk_level = 1;
    request.patch_level = 3;
    return request;
}

// Every file of `files` has the manifest's size and digest, and its chunks,
// read back from the storage, rebuild it.
void expect_build_rebuilds(const Manifest& manifest, const fs::path& storage, const TreeFiles& files) {
    // Equal counts, together with at() throwing on an unknown path, catch both a missing file and
    // an extra one. ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(manifest.files.size(), files.size());
    for (const auto& file : manifest.files) {
        const std::string& bytes = files.at(file.path);
        EXPECT_EQ(file.size, bytes.size()) << file.path;
        EXPECT_EQ(file.sha256, sha256_hex(bytes)) << file.path;
        std::string rebuilt;
        for (const auto& [chunk_key, size] : file.chunks) {
            std::string chunk = decompress(read_test_file(storage / chunk_remote_key(chunk_key)));
            EXPECT_EQ(chunk.size(), size) << file.path;
            // The key is the digest of the chunk's plain bytes, not of the stored frame, so the
            // same content has the same key at any compression level.
            EXPECT_EQ(sha256_hex(chunk), chunk_key) << file.path;
            rebuilt += chunk;
        }
        // The order of the chunks matters: joined as listed, they must give the file byte for
        // byte. For the empty file, an empty list is enough.
        EXPECT_TRUE(rebuilt == bytes) << file.path;
    }
}

TEST(Publisher, BuildPassesTheManifestCheckAndRebuildsFromItsChunks) {
    TempDir dir;
    write_tree(dir / "b1", first_build);
    // write_tree creates plain files, so the exec flag expected below can only come from this
    // permission in the source folder.
    fs::permissions(dir / "b1/bin/game", fs::perms::owner_exec, fs::perm_options::add);
    auto published = publish_build(request_for(dir / "b1", dir / "storage", "b1"), key);
    ASSERT_TRUE(published) << published.error().display();

    Game game = catalogue_game(Game{}, "alpha", key);
    // The manifest is read back from the storage and verified there, then compared with the
    // returned one, so the two cannot drift apart.
    auto envelope = read_envelope(read_test_file(published->manifest_file));
    ASSERT_TRUE(envelope);
    auto manifest = verify_signed_manifest(*envelope, game.contract.format_prefix, game.release_public_key);
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(*manifest, published->manifest);
    EXPECT_EQ(manifest->build, "b1");
    EXPECT_EQ(manifest->files.at(0).path, "bin/game");
    EXPECT_TRUE(manifest->files.at(0).exec);
    EXPECT_FALSE(manifest->files.at(1).exec);
    // More than one chunk is needed for the rebuild check to say anything about their order.
    EXPECT_GT(manifest->files.at(0).chunks.size(), 1u);
    expect_build_rebuilds(*manifest, dir / "storage", first_build);

    const Channel& channel = published->channel;
    EXPECT_EQ(channel.channel, "release");
    EXPECT_EQ(channel.build, "b1");
    EXPECT_EQ(channel.manifest, "http://127.0.0.1:47600/storage/alpha/release/manifests/b1.json");
    // The digest covers the manifest file as stored, with its envelope, and so is what a client
    // can check before parsing.
    EXPECT_EQ(channel.manifest_sha256, sha256_hex(read_test_file(published->manifest_file)));
    std::uint64_t total = 0;
    for (const auto& [path, bytes] : first_build) total += bytes.size();
    // The total counts plain bytes, not compressed ones: 6291456 + 3145745 + 7 + 0 + 10 = 9437218.
    EXPECT_EQ(channel.total_bytes, total);
}

// The launcher's own download road takes a published build as the service
// hands it out, and refuses the same manifest once another key signed it.
TEST(Publisher, ServedBuildPassesTheLaunchersManifestDownload) {
    TempDir dir;
    write_tree(dir / "b1", first_build);
    auto published = publish_build(request_for(dir / "b1", dir / "storage", "b1"), key);
    ASSERT_TRUE(published) << published.error().display();
    const std::string manifest_bytes = read_test_file(published->manifest_file);

    StudioServer server;
    // The stored bytes are served unchanged; writing the JSON anew could alter them and break the
    // match with manifest_sha256.
    server.serve("/manifests/b1.json", json_reply(200, manifest_bytes));
    auto client = make_api_client(Environment::production, std::nullopt, server.origin(), HttpLimits{});
    ASSERT_TRUE(client);
    const std::string url = server.origin() + "/manifests/b1.json";

    Game game = catalogue_game(Game{}, "alpha", key);
    auto manifest = download_build_manifest(*client, game, url, "dl", published->channel.manifest_sha256);
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(*manifest, published->manifest);

    // Only the key differs from the accepted game. URL, prefix and digest stay the same, so the
    // refusal must come from the signature.
    Game other = catalogue_game(Game{}, "alpha", SigningKey::from_seed(test_catalogue_seed()));
    auto refused = download_build_manifest(*client, other, url, "dl", published->channel.manifest_sha256);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("signature"), std::string::npos) << refused.error().display();
}

TEST(Publisher, PatchesFromAnEarlierBuildRebuildTheNewFiles) {
    TempDir dir;
    write_tree(dir / "b1", first_build);
    // Publishing b1 into the same storage first gives b2 chunks to reuse; the chunks_written bound
    // at the end depends on it.
    ASSERT_TRUE(publish_build(request_for(dir / "b1", dir / "storage", "b1"), key));

    TreeFiles second_build = first_build;
    second_build["bin/game"] = with_byte_changed(second_build["bin/game"], 3'000'000);
    // Nine bytes near the start shift everything after them, so chunks cut at fixed offsets would
    // no longer match; reuse needs cuts that follow the content.
    second_build["data/levels.pak"] = with_bytes_inserted(second_build["data/levels.pak"], 1000, "new bytes");
    second_build = with_file_removed(second_build, "data/readme.txt");
    second_build = with_file_added(second_build, "data/extra.bin", xorshift_bytes(13, 100'000));
    // The renamed file keeps its bytes and so its chunk keys: nothing new is stored for it. It
    // gets no patch either, as b1 has no file at the new path.
    second_build = with_file_renamed(second_build, "data/notes.txt", "docs/notes.txt");
    write_tree(dir / "b2", second_build);

    auto request = request_for(dir / "b2", dir / "storage", "b2");
    // Pairs the earlier build's id with its source folder; the id returns as `from` in the
    // patches.
    request.earlier.push_back({"b1", dir / "b1"});
    auto published = publish_build(request, key);
    ASSERT_TRUE(published) << published.error().display();
    expect_build_rebuilds(published->manifest, dir / "storage", second_build);

    std::vector<std::string> patched;
    for (const auto& file : published->manifest.files) {
        for (const auto& patch : file.patches) {
            patched.push_back(file.path);
            EXPECT_EQ(patch.from, "b1");
            std::string bytes = read_test_file(dir / "storage" / patch.key);
            EXPECT_EQ(bytes.size(), patch.size);
            EXPECT_EQ(sha256_hex(bytes), patch.sha256);
            // The patch is applied to b1's file by the launcher's own function, and the result
            // must have the digest that the new manifest states.
            auto applied = apply_patch(dir / "b1" / file.path, bytes, dir / "out" / file.path);
            ASSERT_TRUE(applied) << file.path << ": " << applied.error().display();
            EXPECT_EQ(file_sha256(dir / "out" / file.path).value(), file.sha256) << file.path;
        }
    }
    // Exactly the two files that changed in place have a patch. The unchanged, added and renamed
    // ones have none, and a second patch for one file would show as a repeated name.
    EXPECT_EQ(patched, (std::vector<std::string>{"bin/game", "data/levels.pak"}));
    // Only the chunks around the edits, and the new file's, are new.
    EXPECT_LE(published->chunks_written, 4u);
}

// A frame for the same pair made another way (as an earlier publisher might):
// no checksum, a high level, no long-distance matching.
std::string other_patch(std::string_view old_bytes, std::string_view new_bytes) {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> encoder(ZSTD_createCCtx(), ZSTD_freeCCtx);
    EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, 19)));
    // zstd keeps a reference to the prefix and uses it for the next frame only, so the old bytes
    // must stay alive until ZSTD_compress2 returns.
    EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_refPrefix(encoder.get(), old_bytes.data(), old_bytes.size())));
    // ZSTD_compressBound gives the worst-case size, so the output always fits; the string is cut
    // to the real length afterwards.
    std::string patch(ZSTD_compressBound(new_bytes.size()), '\0');
    auto size = ZSTD_compress2(encoder.get(), patch.data(), patch.size(), new_bytes.data(), new_bytes.size());
    EXPECT_FALSE(ZSTD_isError(size));
    patch.resize(size);
    return patch;
}

// A patch object of that name is already stored (from an earlier publish at
// another level, say); the manifest must describe the bytes the storage
// serves, or every launcher drops the patch.
TEST(Publisher, PatchAlreadyStoredIsDescribedAsStored) {
    TempDir dir;
    const std::string old_bytes = xorshift_bytes(21, 300'000);
    const std::string new_bytes = with_byte_changed(old_bytes, 150'000);
    write_tree(dir / "b1", {{"data/pack", old_bytes}});
    write_tree(dir / "b2", {{"data/pack", new_bytes}});
    const std::string earlier = other_patch(old_bytes, new_bytes);
    // If both frames were equal, the test could not tell a stored patch from a newly made one.
    ASSERT_NE(earlier, make_patch(old_bytes, new_bytes).value());
    // The key names the pair of files by their digests, not the patch's own bytes, which is why
    // two different frames can claim the same key. This local `key` hides the signing key, hence
    // studio::key in the publish call.
    const auto key = fmt::format("patches/{}/{}.zst", sha256_hex(old_bytes), sha256_hex(new_bytes));
    testing::write_test_file(dir / "storage" / key, earlier);

    auto request = request_for(dir / "b2", dir / "storage", "b2");
    request.earlier.push_back({"b1", dir / "b1"});
    auto published = publish_build(request, studio::key);
    ASSERT_TRUE(published) << published.error().display();
    EXPECT_EQ(published->patches_written, 0u);
    const auto& patches = published->manifest.files.at(0).patches;
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].key, key);
    // The stored object must be left as it was, not replaced by a new frame under the same key.
    EXPECT_TRUE(read_test_file(dir / "storage" / key) == earlier);
    EXPECT_EQ(patches[0].size, earlier.size());
    EXPECT_EQ(patches[0].sha256, sha256_hex(earlier));
}

// Past about 128 MiB the high levels stop finding the old file's bytes; a
// patch must stay about the size of what changed, and the launcher must
// decode it.
TEST(Publisher, PatchOfALargeFileHoldsOnlyTheChange) {
    TempDir dir;
    const std::string old_bytes = xorshift_bytes(31, 130 * 1024 * 1024);
    // Random bytes hardly compress, so the patch cannot be much smaller than this 1 MiB, and a
    // patch that missed the old content would be near the full 131 MiB.
    const std::string insertion = xorshift_bytes(32, 1024 * 1024);
    const std::string new_bytes = with_bytes_inserted(old_bytes, old_bytes.size() / 2, insertion);
    testing::write_test_file(dir / "old.bin", old_bytes);
    // Runs both the default level of a request and a high one, as the level affects how far back
    // zstd looks for matches.
    for (int level : {PublishRequest{}.patch_level, 19}) {
        auto patch = make_patch(old_bytes, new_bytes, level);
        ASSERT_TRUE(patch) << level << ": " << patch.error().display();
        // The limit is 1048576 + 65536 = 1114112 bytes: the insertion plus 64 KiB for references
        // into the old file and frame data.
        EXPECT_LT(patch->size(), insertion.size() + 64 * 1024) << level;
        // Decoding is checked as well as size: matches this far back can need a window above 128
        // MiB, which zstd's streaming decoder refuses by default.
        auto applied = apply_patch(dir / "old.bin", *patch, dir / "new.bin");
        ASSERT_TRUE(applied) << level << ": " << applied.error().display();
        EXPECT_TRUE(read_test_file(dir / "new.bin") == new_bytes) << level;
    }
}

TEST(Publisher, RefusesWhatABuildCannotHold) {
    struct Case {
        const char* name;
        std::string build;
        bool with_link;
        std::string error;
        std::string other_file = {};  // besides data/file
        // Comes last with a default so that a case can leave it out; the commit case passes {} for
        // other_file to reach it.
        std::string commit = "c0ffee";
    };
    // JSON texts must be UTF-8; the launcher refuses a manifest holding anything else.
    const std::vector<Case> cases = {
        {"link in the folder", "b1", true, "links are not published: data/link"},
        {"build id with a folder", "a/b", false, "unsafe build id: a/b"},
        {"build id going up", "..", false, "unsafe build id: .."},
        {"empty build id", "", false, "unsafe build id: "},
        {"file name that is not UTF-8", "b1", false, "not UTF-8: data/caf\xe9", "data/caf\xe9"},
        {"build id that is not UTF-8", "b\xff", false, "not UTF-8: b\xff"},
        {"commit that is not UTF-8", "b1", false, "not UTF-8: \xc3(", {}, "\xc3("},
    };
    for (const auto& each : cases) {
        TempDir dir;
        // A valid file is present in each case, so the folder is never empty and the refusal comes
        // from the one thing the case adds.
        write_tree(dir / "src", {{"data/file", "x"}});
        // The link points to a file inside the same folder, so even a link that stays within the
        // build is refused.
        if (each.with_link) fs::create_symlink(dir / "src/data/file", dir / "src/data/link");
        if (!each.other_file.empty()) write_tree(dir / "src", {{each.other_file, "y"}});
        auto request = request_for(dir / "src", dir / "storage", each.build);
        request.commit = each.commit;
        auto published = publish_build(request, key);
        ASSERT_FALSE(published) << each.name;
        // The full text is compared, so a build refused for a reason other than the intended one
        // fails the test.
        EXPECT_EQ(published.error().display(), each.error) << each.name;
    }
}

}  // namespace
}  // namespace mirelo::studio
