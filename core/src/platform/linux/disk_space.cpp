#include "platform/disk_space.h"

#include "platform/linux/descriptor.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace mirelo::platform {

SysResult<std::uint64_t> volume_free_bytes(const std::filesystem::path& path) {
    if (posix::has_nul(path.native())) return posix::fail("statvfs", EINVAL, path);
    struct statvfs volume {};
    while (::statvfs(path.c_str(), &volume) != 0) {
        if (errno != EINTR) return posix::fail("statvfs", errno, path);
    }
    // f_bavail leaves out the blocks kept back for the superuser.
    return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

}  // namespace mirelo::platform
