/*
 * Wraps the raw Linux file calls so that a failure comes back as a SystemError naming the call
 * and, where one is known, the path. A descriptor starts in open_file, which create_new_file also
 * ends in, and the FileDescriptor returned owns the number until release or close takes it out.
 * The reading, writing and flushing methods repeat a call that a signal interrupted.
 */
#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>
#include <utility>

namespace mirelo::platform::posix {

namespace {

// A NUL byte is shown, not kept: a context holding one would be cut short
// wherever it ends up as a C string.
std::string shown(const std::filesystem::path& path) {
    std::string text = path.string();
    // The search resumes two characters on, past the inserted backslash and zero: the three bytes
    // a, NUL, b become the four characters a\0b, and the next search starts at b.
    for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2)) text.replace(at, 1, "\\0");
    return text;
}

}  // namespace

std::unexpected<SystemError> fail(std::string_view operation, int code) {
    return std::unexpected(SystemError::from_code(operation, code));
}

std::unexpected<SystemError> fail(std::string_view operation, int code, const std::filesystem::path& path) {
    return std::unexpected(
        SystemError::from_code(operation, code).with_context(fmt::format("{} {}", operation, shown(path))));
}

std::unexpected<SystemError> fail(std::string_view operation, int code, const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    return std::unexpected(SystemError::from_code(operation, code)
                               .with_context(fmt::format("{} {} -> {}", operation, shown(from), shown(to))));
}

FileDescriptor::~FileDescriptor() {
    // Negative after release, close or a move, so a number given away is not closed here.
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

std::unexpected<SystemError> FileDescriptor::fail(std::string_view operation, int code) const {
    return posix::fail(operation, code, path_);
}

SysResult<std::size_t> FileDescriptor::read(char* out, std::size_t size) {
    while (true) {
        ssize_t count = ::read(fd_, out, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return fail("read", errno);
    }
}

SysResult<void> FileDescriptor::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail("write", errno);
        }
        // A write that makes no progress would loop forever.
        if (written == 0) return fail("write", EIO);
        // After a partial write only the rest is offered again: of 10 bytes with 4 taken, the next
        // call gets the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

SysResult<void> FileDescriptor::sync() {
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return fail("fsync", errno);
    }
    return {};
}

SysResult<void> FileDescriptor::sync_data() {
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) return fail("fdatasync", errno);
    }
    return {};
}

SysResult<void> FileDescriptor::close() {
    // Cleared before the call, so the destructor cannot close the number again after the system
    // has handed it to another file.
    int fd = std::exchange(fd_, -1);
    // Linux frees the descriptor even when close is interrupted.
    if (::close(fd) != 0 && errno != EINTR) return fail("close", errno);
    return {};
}

SysResult<FileDescriptor> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    if (has_nul(path.native())) return fail("open", EINVAL, path);
    while (true) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return FileDescriptor(fd, path);
        if (errno != EINTR) return fail("open", errno, path);
    }
}

SysResult<FileDescriptor> create_new_file(const std::filesystem::path& path, int flags, mode_t mode) {
    if (has_nul(path.native())) return fail("open", EINVAL, path);
    // Nothing at the name is fine. EISDIR or EPERM, as for a folder, is passed over too: the
    // exclusive open below then fails on the entry still there and reports that.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
        return fail("unlink", errno, path);
    }
    return open_file(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

}  // namespace mirelo::platform::posix
