#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/error.h"

namespace mirelo::platform {

// Two names of one folder or file (a link, a bind mount) share it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Following links.
SysResult<FileIdentity> file_identity(const std::filesystem::path& path);

// Creates the one folder `folder`, whose parent must exist; anything already
// standing there fails with ErrorKind::already_exists.
SysResult<void> create_directory_exclusive(const std::filesystem::path& folder);

// Copies the regular file `from`, with its permission bits and modification
// time to the nanosecond, to `to`, replacing a regular file there, and
// flushes the copy so the original can go. Anything else at `from` (a link,
// a named pipe, a device) is refused without being opened, and a link at
// `to` is never followed.
SysResult<void> copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mirelo::platform
