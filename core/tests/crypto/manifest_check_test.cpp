/*
 * Builds small manifests, signs them into envelopes with a key made from a fixed test seed, and
 * checks what verify_signed_manifest accepts and how it words a refusal. A file entry goes into a
 * manifest, the manifest becomes compact JSON, and that text is signed, so a fault can be planted
 * at whichever stage a case needs. One test covers shapes that must pass. The other is a table of
 * faults, each paired with the exact message expected, and its last part also fixes which fault is
 * reported when a manifest has two.
 */
#include "crypto/manifest_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "studio/signing.h"

namespace mirelo {
namespace {

using studio::SigningKey;

// Both tests hand this key's public half to the verifier, so an envelope signed by another key
// must be refused.
const SigningKey release_key = SigningKey::from_seed(studio::test_release_seed());
// One digest serves files and chunks alike, as no file content is hashed here. The good manifest
// passes with it throughout, so the refusals below don't stem from digests.
const std::string digest(64, 'a');

// Only the format word, the version and the files vary. The fixed values are the ones the good
// manifest passes with, so they can't cause a refusal.
std::string manifest_json(std::string format, std::uint32_t v, std::vector<ManifestFile> files) {
    return json::write_document(Manifest{std::move(format), v, "b1", "c", "release", -1, std::move(files)},
                                json::Style::compact);
}

// The size is passed apart from the chunk sizes and not summed from them, so a case can make the
// two disagree: {4, 5} with size 10 leaves one byte unaccounted for.
ManifestFile file_of(std::string path, std::vector<std::uint64_t> chunk_sizes, std::uint64_t size) {
    ManifestFile file{std::move(path), size, digest, {}, {}, false};
    for (auto chunk_size : chunk_sizes) file.chunks.emplace_back(digest, chunk_size);
    return file;
}

// The payload is signed as plain text without being parsed. A case can therefore sign broken JSON
// and still get a valid signature, which puts the refusal in the parsing step and not in the
// signature check.
Envelope signed_payload(std::string_view payload_json, const SigningKey& key = release_key,
                        std::string format = "alpha-signed-manifest") {
    return studio::sign_envelope(key, std::move(format), "release", payload_json);
}

TEST(VerifySignedManifest, AcceptsAGoodManifest) {
    // The entries sit on the edges of the rules: an empty file has no chunks and size 0, one chunk
    // is exactly 4194304 bytes, the largest allowed, and single dots in folder names are fine. The
    // text data/a.b begins data/a.bc too, yet these are different paths and must not count as
    // duplicates.
    auto json = manifest_json("alpha-manifest", 1,
                              {file_of("bin/game.exe", {4, 6}, 10), file_of("data/a.b/c", {}, 0),
                               file_of("data/a.b/d", {4'194'304}, 4'194'304), file_of("data/a.bc", {}, 0)});
    // White space after the JSON document is accepted, while the table below shows that a second
    // value or a stray character there is not.
    auto manifest = verify_signed_manifest(signed_payload(json + "\n\n"), "alpha", release_key.public_key_base64());
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(manifest->build, "b1");
    EXPECT_EQ(manifest->files.size(), 4u);
}

TEST(VerifySignedManifest, RefusesWithTheFirstFault) {
    // Makes a chunk sum that wraps around: max + 11 is 10 in 64 bits, just the size that case
    // declares. A check that merely added the sizes up would accept it.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    auto good = manifest_json("alpha-manifest", 1, {file_of("a", {1}, 1)});
    // Wraps a single file in an otherwise good manifest, leaving that file as the only thing that
    // can be refused.
    auto with_file = [](ManifestFile file) { return manifest_json("alpha-manifest", 1, {std::move(file)}); };
    auto other_key = SigningKey::from_seed(studio::test_catalogue_seed());
    struct Case {
        const char* name;
        Envelope envelope;
        // The whole display text, compared exactly, so rewording a message in the checker means
        // changing it here too.
        std::string error;
    };
    // The oversized chunks add up to their file's size (1 + 4194305 = 4194306), so that only the
    // chunk limit can refuse them. Duplicates are found after dropping empty and single-dot
    // components, yet the message quotes the second path as it was written. The NUL case gives its
    // lengths explicitly, since a plain literal would end at the NUL: 25 characters of message and
    // 3 of path make 28.
    const std::vector<Case> cases = {
        {"capital envelope word", signed_payload(good, release_key, "Alpha-signed-manifest"),
         "expected a alpha-signed-manifest, got Alpha-signed-manifest"},
        {"manifest word on the envelope", signed_payload(good, release_key, "alpha-manifest"),
         "expected a alpha-signed-manifest, got alpha-manifest"},
        {"another game's key", signed_payload(good, other_key), "signature does not match"},
        {"version 2", signed_payload(manifest_json("alpha-manifest", 2, {})), "unsupported manifest alpha-manifest v2"},
        {"envelope word inside", signed_payload(manifest_json("alpha-signed-manifest", 1, {})),
         "unsupported manifest alpha-signed-manifest v1"},
        {"parent path", signed_payload(with_file(file_of("../x", {}, 0))), "unsafe path in manifest: ../x"},
        {"inner parent", signed_payload(with_file(file_of("a/../b", {}, 0))), "unsafe path in manifest: a/../b"},
        {"dots in a name", signed_payload(with_file(file_of("a..b", {}, 0))), "unsafe path in manifest: a..b"},
        {"absolute", signed_payload(with_file(file_of("/abs", {}, 0))), "unsafe path in manifest: /abs"},
        {"drive", signed_payload(with_file(file_of("C:x", {}, 0))), "unsafe path in manifest: C:x"},
        {"backslash", signed_payload(with_file(file_of("dir\\file", {}, 0))), "unsafe path in manifest: dir\\file"},
        {"engine folder", signed_payload(with_file(file_of(".launcher/install.json", {}, 0))),
         "unsafe path in manifest: .launcher/install.json"},
        {"NUL byte", signed_payload(with_file(file_of(std::string("a\0b", 3), {}, 0))),
         std::string("unsafe path in manifest: a\0b", 28)},
        {"chunks short", signed_payload(with_file(file_of("f", {4, 5}, 10))), "chunks of f do not add up to its size"},
        {"no chunks but a size", signed_payload(with_file(file_of("f", {}, 1))),
         "chunks of f do not add up to its size"},
        {"chunks wrap around", signed_payload(with_file(file_of("f", {max, 11}, 10))),
         "chunks of f do not add up to its size"},
        {"chunk past the chunker's largest", signed_payload(with_file(file_of("f", {30'000'000'000}, 30'000'000'000))),
         "a chunk of f is larger than 4194304 bytes"},
        {"chunk one byte past it", signed_payload(with_file(file_of("f", {1, 4'194'305}, 4'194'306))),
         "a chunk of f is larger than 4194304 bytes"},
        {"one path twice",
         signed_payload(manifest_json("alpha-manifest", 1, {file_of("dup", {}, 0), file_of("dup", {}, 0)})),
         "path named twice in manifest: dup"},
        {"one path twice, once through a dot",
         signed_payload(manifest_json("alpha-manifest", 1, {file_of("dup", {}, 0), file_of("./dup", {}, 0)})),
         "path named twice in manifest: ./dup"},
        {"one path twice, once with empty components",
         signed_payload(manifest_json("alpha-manifest", 1, {file_of("a//./b", {}, 0), file_of("a/b", {}, 0)})),
         "path named twice in manifest: a/b"},
        {"first file's fault wins",
         signed_payload(manifest_json("alpha-manifest", 1, {file_of("f", {1}, 2), file_of("../g", {}, 0)})),
         "chunks of f do not add up to its size"},
        {"trailing value", signed_payload(good + " {}"), "payload JSON"},
        {"trailing character", signed_payload(good + "x"), "payload JSON"},
    };
    for (const auto& each : cases) {
        auto manifest = verify_signed_manifest(each.envelope, "alpha", release_key.public_key_base64());
        // Stops at the first manifest that is wrongly accepted, because the next line reads an
        // error that exists only after a refusal.
        ASSERT_FALSE(manifest) << each.name;
        EXPECT_EQ(manifest.error().display(), each.error) << each.name;
    }
}

}  // namespace
}  // namespace mirelo
