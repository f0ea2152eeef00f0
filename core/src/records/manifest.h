/*
 * Describes a build's manifest as nested structs: a Manifest holds files, and each file holds its
 * chunks and patches. The RecordTraits tables below tie the JSON keys to the members, and the read
 * functions take a json::Reader rather than text, so a manifest can be read from inside a larger
 * document.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"

namespace mirelo {

struct Patch {
    std::string from;
    std::string key;
    std::uint64_t size = 0;
    std::string sha256;

    friend bool operator==(const Patch&, const Patch&) = default;
};

// One chunk of a file: its key (the SHA-256 of its decoded bytes) and size.
using ChunkRef = std::pair<std::string, std::uint64_t>;

// The largest chunk the chunker cuts; a manifest naming a larger one is refused.
inline constexpr std::uint64_t max_chunk_size = 4'194'304;

struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    std::vector<ChunkRef> chunks;
    // Empty when the key is missing.
    std::vector<Patch> patches;
    bool exec = false;

    friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

struct Manifest {
    std::string format;
    std::uint32_t v = 0;
    std::string build;
    std::string commit;
    std::string flavour;
    std::int64_t created = 0;
    std::vector<ManifestFile> files;

    // Compares member by member and lists in order, so two manifests with the same files in a
    // different order are unequal.
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// One manifest value from where the reader stands.
json::Parsed<Manifest> read_manifest_json(json::Reader& reader);
// Null as none, anything else as a manifest.
json::Parsed<std::optional<Manifest>> read_optional_manifest(json::Reader& reader);
// Reads one entry alone, which lets a caller take files one at a time without building a whole
// Manifest.
json::Parsed<ManifestFile> read_manifest_file(json::Reader& reader);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Patch> {
    static constexpr std::string_view name = "Patch";
    static constexpr auto fields = std::tuple{
        field("from", &Patch::from),
        field("key", &Patch::key),
        field("size", &Patch::size),
        field("sha256", &Patch::sha256),
    };
};

template <>
struct RecordTraits<ManifestFile> {
    static constexpr std::string_view name = "ManifestFile";
    // `exec` is written only when true and reads as false when missing, so a false value survives
    // writing and reading back although its key is left out. `patches` has the default for reading
    // but no such write rule.
    static constexpr auto fields = std::tuple{
        field("path", &ManifestFile::path),
        field("size", &ManifestFile::size),
        field("sha256", &ManifestFile::sha256),
        field("chunks", &ManifestFile::chunks),
        field("patches", &ManifestFile::patches, Presence::defaulted),
        field("exec", &ManifestFile::exec, Presence::defaulted, WriteRule::unless_false),
    };
};

template <>
struct RecordTraits<Manifest> {
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::tuple{
        field("format", &Manifest::format),   field("v", &Manifest::v),
        field("build", &Manifest::build),     field("commit", &Manifest::commit),
        field("flavour", &Manifest::flavour), field("created", &Manifest::created),
        field("files", &Manifest::files),
    };
};

}  // namespace mirelo::json
