#include "platform/memory.h"

#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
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

}  // namespace mirelo::platform
