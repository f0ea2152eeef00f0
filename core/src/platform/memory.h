#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace mirelo::platform {

// A block of memory that starts on a page boundary. The kernel copies file
// reads into such a buffer several times faster than into one that starts
// just past a boundary, as a large allocation from the heap does.
class PageBuffer {
public:
    PageBuffer() = default;
    // Running out of address space throws std::bad_alloc, as a vector would.
    explicit PageBuffer(std::size_t size);

    char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<char> span() const { return {bytes_.get(), size_}; }

private:
    struct Unmap {
        std::size_t size;
        void operator()(char* bytes) const;
    };
    std::unique_ptr<char, Unmap> bytes_;
    std::size_t size_ = 0;
};

// A file's bytes mapped read-only, for as long as the object lives. The file
// must not shrink meanwhile: reading a page past its new end stops the process.
class MappedFile {
public:
    static SysResult<MappedFile> open(const std::filesystem::path& file);
    // A copy of the file's bytes as they are now, made as an unnamed file in
    // `scratch_folder` and mapped: nothing else can reach the copy to shrink
    // it, whatever happens to the original. On the same file system the copy
    // may share the original's blocks. A file that shrinks while it is copied
    // gives a shorter copy.
    static SysResult<MappedFile> open_copy(const std::filesystem::path& file,
                                           const std::filesystem::path& scratch_folder);

    MappedFile(MappedFile&&) noexcept;
    MappedFile& operator=(MappedFile&&) noexcept;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }

private:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Lets go of the process's hold on the whole pages within `bytes`, a part of
// a file mapping: they leave its resident memory, the file keeps what was
// written to them, and the next access maps them again from the page cache.
void release_pages(std::span<const char> bytes);

// A new file of a known size mapped for writing, its blocks allocated before
// the mapping so that a full disk fails here rather than in a write to a page.
// Whatever stands at the name is replaced, never written through.
class MappedOutput {
public:
    static SysResult<MappedOutput> create(const std::filesystem::path& file, std::size_t size);

    MappedOutput(MappedOutput&&) noexcept;
    MappedOutput& operator=(MappedOutput&&) = delete;
    ~MappedOutput();

    std::span<char> bytes() const { return {data_, size_}; }
    // Flushes what was written through the mapping to the disk.
    SysResult<void> sync();
    // Unmaps and closes, reporting a failed close.
    SysResult<void> close();

private:
    MappedOutput(int fd, std::filesystem::path file, char* data, std::size_t size)
        : fd_(fd), file_(std::move(file)), data_(data), size_(size) {}
    int fd_ = -1;
    std::filesystem::path file_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mirelo::platform
