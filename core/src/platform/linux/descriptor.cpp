#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mirelo::platform::posix {

std::unexpected<SystemError> fail(std::string_view operation, int code) {
    return std::unexpected(SystemError::from_code(operation, code));
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

SysResult<void> FileDescriptor::close() {
    int fd = std::exchange(fd_, -1);
    // Linux frees the descriptor even when close is interrupted.
    if (::close(fd) != 0 && errno != EINTR) return fail("close", errno);
    return {};
}

SysResult<FileDescriptor> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    if (has_nul(path.native())) return fail("open", EINVAL);
    while (true) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return FileDescriptor(fd);
        if (errno != EINTR) return fail("open", errno);
    }
}

SysResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail("write", errno);
        }
        // A write that makes no progress would loop forever.
        if (written == 0) return fail("write", EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace mirelo::platform::posix
