#include "platform/memory.h"

#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "try.h"

namespace mirelo::platform {

PageBuffer::PageBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    // An anonymous mapping always starts on a page.
    void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) throw std::bad_alloc();
    bytes_ = std::unique_ptr<char, Unmap>(static_cast<char*>(bytes), Unmap{size});
}

void PageBuffer::Unmap::operator()(char* bytes) const { ::munmap(bytes, size); }

SysResult<MappedFile> MappedFile::open(const std::filesystem::path& file) {
    auto fd = TRY(posix::open_file(file, O_RDONLY));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fd.fail("fstat", errno);
    if (!S_ISREG(status.st_mode)) return fd.fail("mmap", EINVAL);
    auto size = static_cast<std::size_t>(status.st_size);
    // A mapping cannot be empty; an empty file needs none.
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return fd.fail("mmap", errno);
    // The mapping keeps the file's pages; the descriptor may go.
    return MappedFile(static_cast<const char*>(data), size);
}

namespace {

// An unnamed file where the system has them; otherwise one that is named
// only until it is open.
SysResult<posix::FileDescriptor> open_scratch(const std::filesystem::path& folder) {
    auto unnamed = posix::open_file(folder, O_RDWR | O_TMPFILE | O_EXCL, 0600);
    if (unnamed) return unnamed;
    int code = unnamed.error().code.value_or(0);
    if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL) return std::unexpected(std::move(unnamed).error());
    auto name = (folder / ".scratch-XXXXXX").string();
    if (posix::has_nul(name)) return posix::fail("mkostemp", EINVAL, folder);
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return posix::fail("mkostemp", errno, folder);
    posix::FileDescriptor named(fd, name);
    if (::unlink(name.c_str()) != 0) return named.fail("unlink", errno);
    return named;
}

}  // namespace

SysResult<MappedFile> MappedFile::open_copy(const std::filesystem::path& file,
                                            const std::filesystem::path& scratch_folder) {
    auto source = TRY(posix::open_file(file, O_RDONLY | O_NONBLOCK));
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) return source.fail("fstat", errno);
    if (!S_ISREG(status.st_mode)) return source.fail("open", EINVAL);
    auto copy = TRY(open_scratch(scratch_folder));
    TRY(posix::copy_contents(source, copy));
    // The copy's own size: the original may have changed meanwhile.
    struct stat copied {};
    if (::fstat(copy.get(), &copied) != 0) return copy.fail("fstat", errno);
    auto size = static_cast<std::size_t>(copied.st_size);
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, copy.get(), 0);
    if (data == MAP_FAILED) return copy.fail("mmap", errno);
    // The mapping keeps the unnamed file alive; it goes with the mapping.
    return MappedFile(static_cast<const char*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

void release_pages(std::span<const char> bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
    auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
    // Only ever a hint: a failure leaves the pages mapped, which is harmless.
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

SysResult<MappedOutput> MappedOutput::create(const std::filesystem::path& file, std::size_t size) {
    auto fd = TRY(posix::create_new_file(file, O_RDWR));
    char* data = nullptr;
    if (size > 0) {
        int code = EINTR;
        while (code == EINTR) code = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(size));
        if (code != 0) return fd.fail("posix_fallocate", code);
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (mapped == MAP_FAILED) return fd.fail("mmap", errno);
        data = static_cast<char*>(mapped);
    }
    auto path = fd.path();
    return MappedOutput(fd.release(), std::move(path), data, size);
}

MappedOutput::MappedOutput(MappedOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      file_(std::move(other.file_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedOutput::~MappedOutput() {
    if (data_) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
}

SysResult<void> MappedOutput::sync() {
    if (fd_ < 0) return posix::fail("msync", EBADF, file_);
    // An empty file has no mapping to flush, only its descriptor.
    if (!data_) {
        while (::fdatasync(fd_) != 0) {
            if (errno != EINTR) return posix::fail("fdatasync", errno, file_);
        }
        return {};
    }
    if (::msync(data_, size_, MS_SYNC) != 0) return posix::fail("msync", errno, file_);
    return {};
}

SysResult<void> MappedOutput::close() {
    if (fd_ < 0) return posix::fail("close", EBADF, file_);
    if (data_) ::munmap(std::exchange(data_, nullptr), size_);
    posix::FileDescriptor fd(std::exchange(fd_, -1), file_);
    return fd.close();
}

}  // namespace mirelo::platform
