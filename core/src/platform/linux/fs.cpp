#include "platform/fs.h"

#include "platform/linux/descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;
using posix::fail;
using posix::FileDescriptor;
using posix::has_nul;
using posix::open_file;
using posix::write_all;

SysResult<void> sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail("fsync", errno);
    }
    return {};
}

FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::directory;
    if (S_ISLNK(mode)) return FileType::symlink;
    return FileType::other;
}

SysResult<struct stat> stat_path(const fs::path& path, bool follow_links) {
    const char* operation = follow_links ? "stat" : "lstat";
    if (has_nul(path.native())) return fail(operation, EINVAL);
    struct stat status {};
    int result = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) return fail(operation, errno);
    return status;
}

bool is_folder(const fs::path& path) {
    auto status = stat_path(path, true);
    return status && S_ISDIR(status->st_mode);
}

SysResult<void> make_directory(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0) return fail("mkdir", errno);
    return {};
}

}  // namespace

SysResult<void> create_directories(const fs::path& folder) {
    if (folder.empty()) return {};
    if (has_nul(folder.native())) return fail("mkdir", EINVAL);
    auto made = make_directory(folder);
    if (made) return {};
    if (made.error().code != ENOENT) {
        // An existing folder answers EEXIST, or EACCES when its parent is read-only.
        if (is_folder(folder)) return {};
        return made;
    }
    auto parent = folder.parent_path();
    if (parent == folder) return made;
    auto parents = platform::create_directories(parent);
    if (!parents) return parents;
    made = make_directory(folder);
    if (!made && is_folder(folder)) return {};
    return made;
}

SysResult<void> write_file_synced(const fs::path& file, std::string_view bytes) {
    auto fd = open_file(file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) return std::unexpected(std::move(fd).error());
    auto written = write_all(fd->get(), bytes);
    if (!written) return written;
    auto synced = sync(fd->get());
    if (!synced) return synced;
    return fd->close();
}

SysResult<void> append_to_file(const fs::path& file, std::string_view bytes) {
    auto fd = open_file(file, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (!fd) return std::unexpected(std::move(fd).error());
    auto written = write_all(fd->get(), bytes);
    if (!written) return written;
    return fd->close();
}

SysResult<std::string> read_file(const fs::path& file) {
    auto fd = open_file(file, O_RDONLY);
    if (!fd) return std::unexpected(std::move(fd).error());
    std::string bytes;
    struct stat status {};
    if (::fstat(fd->get(), &status) == 0 && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(fd->get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail("read", errno);
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

SysResult<void> rename_replace(const fs::path& from, const fs::path& to) {
    if (has_nul(from.native()) || has_nul(to.native())) return fail("rename", EINVAL);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail("rename", errno);
    return {};
}

SysResult<void> sync_directory(const fs::path& folder) {
    auto fd = open_file(folder, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(std::move(fd).error());
    auto synced = sync(fd->get());
    if (!synced) return synced;
    return fd->close();
}

SysResult<void> remove_file(const fs::path& file) {
    if (has_nul(file.native())) return fail("unlink", EINVAL);
    if (::unlink(file.c_str()) != 0) return fail("unlink", errno);
    return {};
}

SysResult<std::uint64_t> file_size(const fs::path& path) {
    auto status = stat_path(path, true);
    if (!status) return std::unexpected(std::move(status).error());
    return static_cast<std::uint64_t>(status->st_size);
}

SysResult<FileType> file_type(const fs::path& path) {
    auto status = stat_path(path, true);
    if (!status) return std::unexpected(std::move(status).error());
    return type_of(status->st_mode);
}

SysResult<FileType> link_type(const fs::path& path) {
    auto status = stat_path(path, false);
    if (!status) return std::unexpected(std::move(status).error());
    return type_of(status->st_mode);
}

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
    auto fd = open_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) return std::unexpected(std::move(fd).error());
    auto state = std::make_unique<State>();
    state->folder = folder;
    state->dir = ::fdopendir(fd->get());
    if (!state->dir) return fail("fdopendir", errno);
    // The listing owns the descriptor from here on.
    fd->release();
    return DirectoryListing(std::move(state));
}

std::optional<SysResult<fs::path>> DirectoryListing::next() {
    if (!state_ || state_->is_done) return std::nullopt;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(state_->dir);
        if (!entry) {
            state_->is_done = true;
            if (errno != 0) return SysResult<fs::path>(fail("readdir", errno));
            return std::nullopt;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        return SysResult<fs::path>(state_->folder / name);
    }
}

}  // namespace mirelo::platform

// ---- Streams, folder removal (install engine) ----

namespace mirelo::platform {

SysResult<FileReader> FileReader::open(const std::filesystem::path& file) {
    auto fd = open_file(file, O_RDONLY);
    if (!fd) return std::unexpected(std::move(fd).error());
    return FileReader(fd->release());
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}
FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

SysResult<std::size_t> FileReader::read(char* out, std::size_t size) {
    while (true) {
        ssize_t count = ::read(fd_, out, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return fail("read", errno);
    }
}

SysResult<FileWriter> FileWriter::create(const std::filesystem::path& file) {
    auto fd = open_file(file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) return std::unexpected(std::move(fd).error());
    return FileWriter(fd->release());
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}
FileWriter::~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

SysResult<void> FileWriter::write(std::string_view bytes) { return write_all(fd_, bytes); }

SysResult<void> FileWriter::close() {
    FileDescriptor fd(std::exchange(fd_, -1));
    return fd.close();
}

SysResult<void> remove_directory(const std::filesystem::path& folder) {
    if (has_nul(folder.native())) return fail("rmdir", EINVAL);
    if (::rmdir(folder.c_str()) != 0) return fail("rmdir", errno);
    return {};
}

SysResult<void> remove_tree(const std::filesystem::path& path) {
    auto type = link_type(path);
    if (!type) {
        if (type.error().code == ENOENT) return {};
        return std::unexpected(std::move(type).error());
    }
    if (*type != FileType::directory) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("unlink", errno);
        return {};
    }
    auto listing = DirectoryListing::open(path);
    if (!listing) return std::unexpected(std::move(listing).error());
    while (auto entry = listing->next()) {
        if (!*entry) return std::unexpected(std::move(*entry).error());
        auto removed = remove_tree(**entry);
        if (!removed) return removed;
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return fail("rmdir", errno);
    return {};
}

}  // namespace mirelo::platform

// ---- File times (install engine) ----

namespace mirelo::platform {

SysResult<FileTime> last_write_time(const std::filesystem::path& path) {
    auto status = stat_path(path, true);
    if (!status) return std::unexpected(std::move(status).error());
    return FileTime{static_cast<std::int64_t>(status->st_mtim.tv_sec),
                    static_cast<std::uint32_t>(status->st_mtim.tv_nsec)};
}

}  // namespace mirelo::platform
