#include "platform/tree_copy.h"

#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "try.h"

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;
using posix::fail;
using posix::FileDescriptor;
using posix::has_nul;
using posix::open_file;

SysResult<struct stat> status_of(const FileDescriptor& fd) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fd.fail("fstat", errno);
    return status;
}

}  // namespace

SysResult<FileIdentity> file_identity(const fs::path& path) {
    if (has_nul(path.native())) return fail("stat", EINVAL, path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail("stat", errno, path);
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

SysResult<void> create_directory_exclusive(const fs::path& folder) {
    if (has_nul(folder.native())) return fail("mkdir", EINVAL, folder);
    if (::mkdir(folder.c_str(), 0777) != 0) return fail("mkdir", errno, folder);
    return {};
}

SysResult<void> copy_regular_file(const fs::path& from, const fs::path& to) {
    if (has_nul(from.native())) return fail("lstat", EINVAL, from);
    // Judged before opening: opening a named pipe would wait for a writer.
    struct stat entry {};
    if (::lstat(from.c_str(), &entry) != 0) return fail("lstat", errno, from);
    if (!S_ISREG(entry.st_mode)) return fail("open", EINVAL, from);
    // Something put in its place since then is refused, not followed or waited on.
    auto source = TRY(open_file(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    auto status = TRY(status_of(source));
    if (!S_ISREG(status.st_mode) || status.st_dev != entry.st_dev || status.st_ino != entry.st_ino) {
        return source.fail("open", EINVAL);
    }
    return posix::copy_onto(source, status, to, O_NOFOLLOW);
}

}  // namespace mirelo::platform
