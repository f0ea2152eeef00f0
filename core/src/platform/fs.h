#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform {

enum class FileType {
    regular,
    directory,
    symlink,
    other,
};

// Creates `folder` and every missing parent; a folder that exists already is fine.
SysResult<void> create_directories(const std::filesystem::path& folder);

// Makes `file` a new file (as `FileWriter::create` does), writes every byte and
// flushes them to the disk.
SysResult<void> write_file_synced(const std::filesystem::path& file, std::string_view bytes);

// Appends `bytes` at the end of `file`, creating it when it is missing.
SysResult<void> append_to_file(const std::filesystem::path& file, std::string_view bytes);

SysResult<std::string> read_file(const std::filesystem::path& file);

// Renames `from` to `to`, replacing an existing `to` in one step.
SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file `from` names a second name, `to`, which must not exist yet.
// `from` must be a regular file; a link there is refused, never followed.
SysResult<void> hard_link(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's own entries, so a rename inside it survives a crash.
SysResult<void> sync_directory(const std::filesystem::path& folder);

// Flushes a file's bytes to the disk, without its times; with `is_whole`
// its mode and times too. A link at `file` is refused, never followed.
SysResult<void> sync_file(const std::filesystem::path& file, bool is_whole = false);
// Starts writing a file's changed bytes to the disk without waiting for them,
// so that a later sync_file finds most of its work done. Links are refused.
SysResult<void> start_writeback(const std::filesystem::path& file);

SysResult<void> remove_file(const std::filesystem::path& file);
// The same, where a file already gone is as good as removed.
SysResult<void> remove_file_if_exists(const std::filesystem::path& file);

// Size and type of what `path` names, following links.
SysResult<std::uint64_t> file_size(const std::filesystem::path& path);
SysResult<FileType> file_type(const std::filesystem::path& path);
// Type of the entry itself: a link is FileType::symlink.
SysResult<FileType> link_type(const std::filesystem::path& path);

// Questions on what stands at a path; a query that fails answers false.
// The status query succeeds: a file or a folder, links followed.
bool path_exists(const std::filesystem::path& path);
// A folder that is not itself a link, so a walk may enter it.
bool is_real_folder(const std::filesystem::path& path);
// Missing, or a folder that is not a link.
bool is_real_folder_or_missing(const std::filesystem::path& path);
// The entry itself is a symbolic link.
bool is_link(const std::filesystem::path& path);

// The entries of one folder in the system's order, without "." and "..".
class DirectoryListing {
public:
    // A folder that is itself reached through a link is refused, so walks
    // never enter a linked folder.
    static SysResult<DirectoryListing> open(const std::filesystem::path& folder);

    DirectoryListing(DirectoryListing&&) noexcept;
    DirectoryListing& operator=(DirectoryListing&&) noexcept;
    ~DirectoryListing();

    // The next entry's path (the folder joined with its name), or the error
    // that ended the listing; none once the listing is over.
    std::optional<SysResult<std::filesystem::path>> next();

private:
    struct State;
    explicit DirectoryListing(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace mirelo::platform

// ---- Streams, folder removal (install engine) ----

namespace mirelo::platform {

// A file open for reading front to back.
class FileReader {
public:
    static SysResult<FileReader> open(const std::filesystem::path& file);

    FileReader(FileReader&&) noexcept;
    FileReader& operator=(FileReader&&) noexcept;
    ~FileReader();

    // Up to `size` bytes into `out`; 0 at the end of the file.
    SysResult<std::size_t> read(char* out, std::size_t size);
    // The next read starts `offset` bytes from the file's start.
    SysResult<void> seek(std::uint64_t offset);

private:
    struct State;
    explicit FileReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A new file for writing. Whatever stood at the name is removed first, and
// the file is created exclusively without following a link, so nothing is
// ever written through a link found or put there.
class FileWriter {
public:
    static SysResult<FileWriter> create(const std::filesystem::path& file);

    FileWriter(FileWriter&&) noexcept;
    FileWriter& operator=(FileWriter&&) noexcept;
    ~FileWriter();

    // Every byte, repeating interrupted writes.
    SysResult<void> write(std::string_view bytes);
    // Flushes what was written to the disk.
    SysResult<void> sync();
    // Flushes the written bytes, not the file's times: cheaper where only
    // the content has to survive.
    SysResult<void> sync_data();
    // Closing can report a failed write-back.
    SysResult<void> close();

private:
    struct State;
    explicit FileWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Adds the execute bit for each of owner, group and others who may read the
// file. A link is refused: the mode of what it leads to is left alone.
SysResult<void> make_executable(const std::filesystem::path& file);

// Creates `folder`, which lies below `root`, one level at a time from `root`
// without following a link: a link or a file standing at a level is removed
// and a folder made in its place. `root` itself is followed.
SysResult<void> create_real_folders(const std::filesystem::path& root, const std::filesystem::path& folder);

// Removes an empty folder.
SysResult<void> remove_directory(const std::filesystem::path& folder);

// Removes `path` with everything below it. Links are removed, never followed,
// so nothing outside `path` is touched. A missing `path` is not an error.
SysResult<void> remove_tree(const std::filesystem::path& path);

}  // namespace mirelo::platform

// ---- File times (install engine) ----

namespace mirelo::platform {

// A last-write time as seconds and nanoseconds since 1970-01-01 00:00:00 UTC;
// seconds are negative before 1970.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

// Following links.
SysResult<FileTime> last_write_time(const std::filesystem::path& path);

}  // namespace mirelo::platform
