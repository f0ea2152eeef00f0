/*
 * Carries out file work through Linux system calls: whole-file reads and writes, streams, folders,
 * links, syncing, modes and times. Failures come back as values that name the operation, often
 * with the path. Listings and streams hold their descriptor in a State that moves with the object,
 * so a moved-from object has none. To replace a file so that it survives a crash, the steps go in
 * order: write_file_synced to a new name, rename_replace, then sync_directory on the folder.
 * remove_tree relies on link_type and DirectoryListing not following a link in the last part of a
 * path.
 */
#include "platform/fs.h"

#include "platform/linux/descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "try.h"

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;
using posix::create_new_file;
using posix::fail;
using posix::FileDescriptor;
using posix::has_nul;
using posix::open_file;

FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::directory;
    if (S_ISLNK(mode)) return FileType::symlink;
    return FileType::other;
}

// A path with a NUL inside is refused first, because c_str() would end there and the call would
// look at a different, shorter path.
SysResult<struct stat> stat_path(const fs::path& path, bool follow_links) {
    const char* operation = follow_links ? "stat" : "lstat";
    if (has_nul(path.native())) return fail(operation, EINVAL, path);
    struct stat status {};
    int result = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) return fail(operation, errno, path);
    return status;
}

// A link to a folder counts as one. A failed stat counts as no folder, so the caller's first error
// stays the one reported.
bool is_folder(const fs::path& path) {
    auto status = stat_path(path, true);
    return status && S_ISDIR(status->st_mode);
}

SysResult<void> make_directory(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0) return fail("mkdir", errno, folder);
    return {};
}

}  // namespace

// Tries the deepest folder first and goes up only on ENOENT. With only a present, a/b/c fails, the
// call for a/b makes that folder, and the second try makes a/b/c. An empty path is a success,
// which ends the climb for relative paths.
SysResult<void> create_directories(const fs::path& folder) {
    if (folder.empty()) return {};
    if (has_nul(folder.native())) return fail("mkdir", EINVAL, folder);
    auto made = make_directory(folder);
    if (made) return {};
    if (made.error().code != ENOENT) {
        // An existing folder answers EEXIST, or EACCES when its parent is read-only.
        if (is_folder(folder)) return {};
        return made;
    }
    auto parent = folder.parent_path();
    // The root is its own parent, so without this test the recursion would not end.
    if (parent == folder) return made;
    TRY(platform::create_directories(parent));
    made = make_directory(folder);
    // Another process may have made the folder between the two tries, which is as good as making
    // it here.
    if (!made && is_folder(folder)) return {};
    return made;
}

// The sync comes before the close, so success means the bytes reached the disk. The name in the
// folder is a separate matter, which sync_directory covers.
SysResult<void> write_file_synced(const fs::path& file, std::string_view bytes) {
    auto fd = TRY(create_new_file(file, O_WRONLY));
    TRY(fd.write_all(bytes));
    TRY(fd.sync());
    return fd.close();
}

// O_APPEND puts each write at the current end, even when other processes append too. There is no
// sync, so a power loss can take the last bytes.
SysResult<void> append_to_file(const fs::path& file, std::string_view bytes) {
    auto fd = TRY(open_file(file, O_WRONLY | O_APPEND | O_CREAT, 0666));
    TRY(fd.write_all(bytes));
    return fd.close();
}

SysResult<std::string> read_file(const fs::path& file) {
    auto fd = TRY(open_file(file, O_RDONLY));
    std::string bytes;
    struct stat status {};
    // The size is a hint to avoid regrowing the string. Files under /proc report 0 and a file may
    // grow meanwhile, so the loop below reads until a count of 0, and a failed fstat does no harm.
    if (::fstat(fd.get(), &status) == 0 && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    while (true) {
        auto count = TRY(fd.read(buffer, sizeof buffer));
        if (count == 0) break;
        bytes.append(buffer, count);
    }
    return bytes;
}

// An existing target is swapped in one step: others see the old file or the new one, not a gap.
// Both paths must be on one file system, or the call fails with EXDEV.
SysResult<void> rename_replace(const fs::path& from, const fs::path& to) {
    if (has_nul(from.native()) || has_nul(to.native())) return fail("rename", EINVAL, from, to);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail("rename", errno, from, to);
    return {};
}

SysResult<void> hard_link(const fs::path& from, const fs::path& to) {
    if (has_nul(from.native()) || has_nul(to.native())) return fail("link", EINVAL, from, to);
    // link(2) would give a link itself a second name. The file is opened
    // without following one, and the name is given to what was opened.
    auto source = TRY(open_file(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) return source.fail("fstat", errno);
    if (!S_ISREG(status.st_mode)) return fail("link", EINVAL, from, to);
    // Descriptor 7 becomes /proc/self/fd/7, a link to the opened file, and AT_SYMLINK_FOLLOW makes
    // linkat name that file. This needs /proc to be mounted.
    auto opened = "/proc/self/fd/" + std::to_string(source.get());
    if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return fail("link", errno, from, to);
    }
    return {};
}

// Syncing a folder makes creations, renames and removals in it last through a crash. Syncing a
// file alone need not do that.
SysResult<void> sync_directory(const fs::path& folder) {
    auto fd = TRY(open_file(folder, O_RDONLY | O_DIRECTORY));
    TRY(fd.sync());
    return fd.close();
}

// The shorter sync may skip metadata such as times, but still writes what is needed to read the
// data back, such as a changed size.
SysResult<void> sync_file(const fs::path& file, bool is_whole) {
    auto fd = TRY(open_file(file, O_RDONLY | O_NOFOLLOW));
    TRY(is_whole ? fd.sync() : fd.sync_data());
    return fd.close();
}

// A length of 0 means up to the end of the file. The call starts writing dirty pages without
// waiting for them and promises nothing after a crash; a later sync_file still has to do that,
// with less left to wait for.
SysResult<void> start_writeback(const fs::path& file) {
    auto fd = TRY(open_file(file, O_RDONLY | O_NOFOLLOW));
    if (::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return fd.fail("sync_file_range", errno);
    return fd.close();
}

SysResult<void> remove_file(const fs::path& file) {
    if (has_nul(file.native())) return fail("unlink", EINVAL, file);
    if (::unlink(file.c_str()) != 0) return fail("unlink", errno, file);
    return {};
}

SysResult<std::uint64_t> file_size(const fs::path& path) {
    auto status = TRY(stat_path(path, true));
    return static_cast<std::uint64_t>(status.st_size);
}

SysResult<FileType> file_type(const fs::path& path) {
    auto status = TRY(stat_path(path, true));
    return type_of(status.st_mode);
}

// Reports on the link itself, so symlink can be an answer here; file_type follows links and
// reports what they lead to.
SysResult<FileType> link_type(const fs::path& path) {
    auto status = TRY(stat_path(path, false));
    return type_of(status.st_mode);
}

// Owns the open directory stream, and closing the stream also closes the descriptor under it.
struct DirectoryListing::State {
    DIR* dir = nullptr;
    fs::path folder;
    bool is_done = false;

    ~State() {
        if (dir) ::closedir(dir);
    }
};

DirectoryListing::DirectoryListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryListing::DirectoryListing(DirectoryListing&&) noexcept = default;
DirectoryListing& DirectoryListing::operator=(DirectoryListing&&) noexcept = default;
DirectoryListing::~DirectoryListing() = default;

SysResult<DirectoryListing> DirectoryListing::open(const fs::path& folder) {
    auto fd = TRY(open_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    auto state = std::make_unique<State>();
    state->folder = folder;
    // On success the stream takes over the descriptor, so fd must let go of it or it would be
    // closed twice. On failure fd still owns it and closes it.
    state->dir = ::fdopendir(fd.get());
    if (!state->dir) return fail("fdopendir", errno, folder);
    // The listing owns the descriptor from here on.
    fd.release();
    return DirectoryListing(std::move(state));
}

// Gives one entry per call in no set order, then an empty optional at the end. A read error is
// handed out once; is_done makes later calls report the end.
std::optional<SysResult<fs::path>> DirectoryListing::next() {
    if (!state_ || state_->is_done) return std::nullopt;
    while (true) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it first is what tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(state_->dir);
        if (!entry) {
            state_->is_done = true;
            if (errno != 0) return SysResult<fs::path>(fail("readdir", errno, state_->folder));
            return std::nullopt;
        }
        std::string_view name = entry->d_name;
        // These two name the folder itself and its parent. Passing them on would send remove_tree
        // round in circles or up out of the tree.
        if (name == "." || name == "..") continue;
        return SysResult<fs::path>(state_->folder / name);
    }
}

}  // namespace mirelo::platform

// ---- Streams, folder removal (install engine) ----

namespace mirelo::platform {

struct FileReader::State {
    FileDescriptor fd;
};

FileReader::FileReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileReader::FileReader(FileReader&&) noexcept = default;
FileReader& FileReader::operator=(FileReader&&) noexcept = default;
FileReader::~FileReader() = default;

SysResult<FileReader> FileReader::open(const fs::path& file) {
    auto fd = TRY(open_file(file, O_RDONLY));
    return FileReader(std::make_unique<State>(std::move(fd)));
}

// A moved-from stream answers as a closed descriptor would.
SysResult<std::size_t> FileReader::read(char* out, std::size_t size) {
    if (!state_) return fail("read", EBADF);
    return state_->fd.read(out, size);
}

SysResult<void> FileReader::seek(std::uint64_t offset) {
    if (!state_) return fail("lseek", EBADF);
    // off_t is signed, so an offset above its maximum would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return state_->fd.fail("lseek", EINVAL);
    }
    if (::lseek(state_->fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return state_->fd.fail("lseek", errno);
    return {};
}

struct FileWriter::State {
    FileDescriptor fd;
};

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
FileWriter::~FileWriter() = default;

SysResult<FileWriter> FileWriter::create(const fs::path& file) {
    auto fd = TRY(create_new_file(file, O_WRONLY));
    return FileWriter(std::make_unique<State>(std::move(fd)));
}

SysResult<void> FileWriter::write(std::string_view bytes) {
    if (!state_) return fail("write", EBADF);
    return state_->fd.write_all(bytes);
}

SysResult<void> FileWriter::sync() {
    if (!state_) return fail("fsync", EBADF);
    return state_->fd.sync();
}

SysResult<void> FileWriter::sync_data() {
    if (!state_) return fail("fdatasync", EBADF);
    return state_->fd.sync_data();
}

// Errors from closing show up here, whereas a destructor has no way to return them.
SysResult<void> FileWriter::close() {
    if (!state_) return fail("close", EBADF);
    return state_->fd.close();
}

SysResult<void> make_executable(const fs::path& file) {
    auto status = TRY(stat_path(file, false));
    // The mode of what a link leads to is not this file's to change.
    if (S_ISLNK(status.st_mode)) return fail("chmod", ELOOP, file);
    // Gives the execute bit to whoever may read: 0644 has read bits 0444, shifted to 0111, which
    // makes 0755, and 0640 becomes 0750. The other bits, set-user-ID among them, stay as they are.
    mode_t readable = status.st_mode & 0444;
    mode_t mode = (status.st_mode & 07777) | (readable >> 2);
    // Refuses a link put there since the lstat, rather than following it.
    if (::fchmodat(AT_FDCWD, file.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return fail("chmod", errno, file);
    return {};
}

// Walks down from root one level at a time, opening each folder relative to the descriptor of the
// one above. A level swapped for a link meanwhile therefore cannot redirect the walk. A file or
// link standing where a folder belongs is deleted, so callers must be ready to lose it. The root
// must exist and may itself be a link.
SysResult<void> create_real_folders(const fs::path& root, const fs::path& folder) {
    auto relative = folder.lexically_relative(root);
    // For root /a, folder /a/b/c gives b/c, while /x gives ../x and is refused. Equal paths give
    // ".", which the loop skips.
    if (relative.empty() || *relative.begin() == "..") return fail("mkdir", EINVAL, folder);
    std::optional<FileDescriptor> parent;
    parent.emplace(TRY(open_file(root, O_RDONLY | O_DIRECTORY)));
    auto reached = root;
    for (const auto& level : relative) {
        if (level.empty() || level == ".") continue;
        reached /= level;
        if (has_nul(level.native())) return fail("mkdir", EINVAL, reached);
        // Workers making the same folders at once may each meet the other's
        // removal or creation: a few rounds settle it.
        std::optional<FileDescriptor> opened;
        for (int round = 0; round < 4 && !opened; ++round) {
            // EEXIST does not say what is there; the open below finds out whether it is a real
            // folder.
            if (::mkdirat(parent->get(), level.c_str(), 0777) != 0 && errno != EEXIST) {
                return fail("mkdir", errno, reached);
            }
            int fd = ::openat(parent->get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                opened.emplace(fd, reached);
            } else if (errno == ELOOP || errno == ENOTDIR) {
                // Something other than a real folder is in the way. Flag 0 removes files and links
                // but not folders, and the next round makes the folder.
                if (::unlinkat(parent->get(), level.c_str(), 0) != 0 && errno != ENOENT) {
                    return fail("unlink", errno, reached);
                }
            } else if (errno != ENOENT && errno != EINTR) {
                return fail("open", errno, reached);
            }
        }
        if (!opened) return fail("mkdir", EEXIST, reached);
        // The new level becomes the base for the next one, and the old descriptor closes.
        parent.emplace(std::move(*opened));
    }
    return {};
}

SysResult<void> remove_directory(const fs::path& folder) {
    if (has_nul(folder.native())) return fail("rmdir", EINVAL, folder);
    if (::rmdir(folder.c_str()) != 0) return fail("rmdir", errno, folder);
    return {};
}

// Deletes depth first, since rmdir accepts only empty folders. Links are unlinked, not entered. A
// path that is missing, or vanishes meanwhile, counts as removed, so a second run after a failure
// can carry on. One directory stays open per level, so very deep trees use many descriptors.
SysResult<void> remove_tree(const fs::path& path) {
    auto type = link_type(path);
    if (!type) {
        if (type.error().code == ENOENT) return {};
        return std::unexpected(std::move(type).error());
    }
    if (*type != FileType::directory) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("unlink", errno, path);
        return {};
    }
    auto listing = TRY(DirectoryListing::open(path));
    while (auto entry = listing.next()) {
        auto child = TRY(std::move(*entry));
        TRY(remove_tree(child));
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return fail("rmdir", errno, path);
    return {};
}

}  // namespace mirelo::platform

// ---- File times (install engine) ----

namespace mirelo::platform {

// Follows links. Seconds and nanoseconds stay apart, so the full precision of the file system is
// kept for comparisons.
SysResult<FileTime> last_write_time(const fs::path& path) {
    auto status = TRY(stat_path(path, true));
    return FileTime{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
}

}  // namespace mirelo::platform
