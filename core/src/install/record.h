#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/record.h"
#include "records/manifest.h"

namespace mirelo {

// What the engine saw of one file when it last checked or wrote it.
struct IndexedFile {
    std::uint64_t size = 0;
    json::int128 mtime = 0;  // nanoseconds since 1970, 0 before it
    std::string sha256;

    friend bool operator==(const IndexedFile&, const IndexedFile&) = default;
};

// A game folder's install record, .launcher/install.json.
struct InstallIndex {
    std::optional<std::string> build;
    std::optional<Manifest> manifest;
    std::map<std::string, IndexedFile, std::less<>> files;  // by manifest path

    friend bool operator==(const InstallIndex&, const InstallIndex&) = default;
};

std::filesystem::path install_index_path(const std::filesystem::path& folder);

// Never fails: a missing, unreadable or invalid record reads as the empty one.
InstallIndex read_install_index(const std::filesystem::path& folder);

// Compact JSON through the atomic writer, creating .launcher when missing.
[[nodiscard]] Result<void> write_install_index(const std::filesystem::path& folder, const InstallIndex& index);

std::string write_install_index_text(const InstallIndex& index);
// The record's text as a document: the value, then only blanks.
json::Parsed<InstallIndex> read_install_index_text(std::string_view text);

// A last-write time as the record keeps it: nanoseconds since 1970, 0 before.
json::int128 record_mtime(std::int64_t seconds, std::uint32_t nanoseconds);

// The record entry for a file as it stands now, with a digest already known.
Result<IndexedFile> indexed_file(const std::filesystem::path& file, std::string sha256);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<IndexedFile> {
    static constexpr std::string_view name = "IndexedFile";
    static constexpr auto fields = std::tuple{
        field("size", &IndexedFile::size),
        field("mtime", &IndexedFile::mtime),
        field("sha256", &IndexedFile::sha256),
    };
};

template <>
struct RecordTraits<InstallIndex> {
    static constexpr std::string_view name = "InstallIndex";
    static constexpr auto fields = std::tuple{
        field("build", &InstallIndex::build, Presence::optional),
        field("manifest", &InstallIndex::manifest, Presence::optional),
        field("files", &InstallIndex::files),
    };
};

}  // namespace mirelo::json
