#pragma once

// What the Linux forms of the platform layer share: the error of a failed
// call, the NUL check on what goes to the system, and an owned descriptor.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace mirelo::platform::posix {

std::unexpected<SystemError> fail(std::string_view operation, int code);
// The same, about a file: the context reads "{operation} {path}".
std::unexpected<SystemError> fail(std::string_view operation, int code, const std::filesystem::path& path);
// About two files: "{operation} {from} -> {to}".
std::unexpected<SystemError> fail(std::string_view operation, int code, const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// The system would silently cut such a text short at the NUL byte.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// An open descriptor and the path it was opened by, so that every failed
// call on it names its file.
class FileDescriptor {
public:
    FileDescriptor(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()), path_(std::move(other.path_)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    int release();

    // Up to `size` bytes, repeating an interrupted read; 0 at the end.
    SysResult<std::size_t> read(char* out, std::size_t size);
    // Writes every byte, repeating interrupted and partial writes.
    SysResult<void> write_all(std::string_view bytes);
    // fsync(2), repeated when interrupted.
    SysResult<void> sync();
    // fdatasync(2): the bytes and what reading them back needs, not the times.
    SysResult<void> sync_data();
    // Closing can report a failed write-back, so callers that wrote check it.
    SysResult<void> close();

    // The failed call `operation` on this file.
    std::unexpected<SystemError> fail(std::string_view operation, int code) const;

private:
    int fd_;
    std::filesystem::path path_;
};

// Copies what is left of `from` onto `to`, letting the file system share or
// copy the blocks where it can.
SysResult<void> copy_contents(FileDescriptor& from, FileDescriptor& to);

// Copies what is left of `source`, a regular file of `status`, onto `to`,
// creating it or replacing a regular file there, with the source's permission
// bits and times, and flushes the copy. `flags` are added to the target's
// open(2) flags.
SysResult<void> copy_onto(FileDescriptor& source, const struct stat& status, const std::filesystem::path& to,
                          int flags);

// open(2) with O_CLOEXEC added, repeated when interrupted.
SysResult<FileDescriptor> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// A new file at `path`: whatever stood at the name goes first (a folder
// stays, and the create then fails), and the create is exclusive and does not
// follow a link, so a link put there is never written through. `flags` are
// the access flags (O_WRONLY or O_RDWR).
SysResult<FileDescriptor> create_new_file(const std::filesystem::path& path, int flags, mode_t mode = 0666);

}  // namespace mirelo::platform::posix
