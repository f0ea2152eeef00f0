#include "platform/file_copy.h"

#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "try.h"

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;
using posix::fail;
using posix::FileDescriptor;
using posix::open_file;

SysResult<void> copy_by_reading(FileDescriptor& from, FileDescriptor& to) {
    static constexpr std::size_t buffer_size = 1 << 20;
    auto buffer = std::make_unique<char[]>(buffer_size);
    while (true) {
        auto count = TRY(from.read(buffer.get(), buffer_size));
        if (count == 0) return {};
        TRY(to.write_all(std::string_view(buffer.get(), count)));
    }
}

}  // namespace

namespace posix {

// Lets the file system share or copy the blocks itself; falls back to plain
// reads and writes where it cannot, before anything has been copied.
SysResult<void> copy_contents(FileDescriptor& from, FileDescriptor& to) {
    bool has_copied = false;
    while (true) {
        ssize_t count = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, 1 << 30, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            bool is_unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
            if (is_unsupported && !has_copied) return copy_by_reading(from, to);
            return fail("copy_file_range", errno, from.path(), to.path());
        }
        if (count == 0) return {};
        has_copied = true;
    }
}

SysResult<void> copy_onto(FileDescriptor& source, const struct stat& status, const fs::path& to, int flags) {
    // Truncated only once it is known not to be the source itself (the same
    // path, a link or another name for it), which would empty the original.
    auto target = TRY(open_file(to, O_WRONLY | O_CREAT | O_NONBLOCK | flags, status.st_mode & 0777));
    struct stat target_status {};
    if (::fstat(target.get(), &target_status) != 0) return target.fail("fstat", errno);
    if (!S_ISREG(target_status.st_mode)) return target.fail("open", EINVAL);
    // Windows refuses such a copy as a sharing violation; EBUSY means the same.
    if (target_status.st_dev == status.st_dev && target_status.st_ino == status.st_ino) {
        return target.fail("open", EBUSY);
    }
    if (::ftruncate(target.get(), 0) != 0) return target.fail("ftruncate", errno);
    TRY(copy_contents(source, target));
    // An existing target keeps its old bits unless they are set again.
    if (::fchmod(target.get(), status.st_mode & 0777) != 0) return target.fail("fchmod", errno);
    // The install record's quick check compares this time to the nanosecond.
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(target.get(), times) != 0) return target.fail("futimens", errno);
    TRY(target.sync());
    return target.close();
}

}  // namespace posix

SysResult<void> copy_file(const fs::path& from, const fs::path& to) {
    // Both ends are opened without waiting: opening a named pipe would
    // otherwise block until something opens its other end, before the type
    // check below could refuse it. Regular files ignore the flag.
    auto source = TRY(open_file(from, O_RDONLY | O_NONBLOCK));
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) return source.fail("fstat", errno);
    if (!S_ISREG(status.st_mode)) return source.fail("open", EINVAL);
    return posix::copy_onto(source, status, to, 0);
}

}  // namespace mirelo::platform
