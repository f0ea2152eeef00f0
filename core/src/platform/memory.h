#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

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

    MappedFile(MappedFile&&) noexcept;
    MappedFile& operator=(MappedFile&&) noexcept;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }

private:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mirelo::platform
