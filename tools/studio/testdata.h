#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace mirelo::studio {

// The xorshift64* byte stream of the chunker's reference data: each step
// shifts the state (12 right, 25 left, 27 right) and emits the state times
// 0x2545F4914F6CDD1D as 8 little-endian bytes.
class XorshiftStream {
public:
    explicit XorshiftStream(std::uint64_t seed) : state_(seed) {}

    // The next bytes of the stream, whatever the sizes asked for.
    void fill(std::span<char> out);

private:
    std::uint64_t next_word();

    std::uint64_t state_;
    std::uint64_t pending_ = 0;
    std::size_t pending_count_ = 0;
};

std::string xorshift_bytes(std::uint64_t seed, std::size_t size);

// Edits of one file's bytes.
std::string with_byte_changed(std::string bytes, std::size_t offset);
std::string with_bytes_inserted(std::string bytes, std::size_t offset, std::string_view inserted);

// A build's files by manifest path, and edits of them.
using TreeFiles = std::map<std::string, std::string>;

TreeFiles with_file_removed(TreeFiles files, const std::string& path);
TreeFiles with_file_added(TreeFiles files, const std::string& path, std::string bytes);
TreeFiles with_file_renamed(TreeFiles files, const std::string& from, const std::string& to);

// Writes every file below `folder`, creating the folders between.
void write_tree(const std::filesystem::path& folder, const TreeFiles& files);

}  // namespace mirelo::studio
