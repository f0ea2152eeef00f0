#pragma once

// What the Linux forms of the platform layer share: the error of a failed
// call, the NUL check on what goes to the system, and an owned descriptor.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform::posix {

std::unexpected<SystemError> fail(std::string_view operation, int code);

// The system would silently cut such a text short at the NUL byte.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    int release();

    // Closing can report a failed write-back, so callers that wrote check it.
    SysResult<void> close();

private:
    int fd_;
};

// open(2) with O_CLOEXEC added, repeated when interrupted.
SysResult<FileDescriptor> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Writes every byte, repeating interrupted and partial writes.
SysResult<void> write_all(int fd, std::string_view bytes);

}  // namespace mirelo::platform::posix
