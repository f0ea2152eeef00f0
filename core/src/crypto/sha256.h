#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mirelo {

// SHA-256 fed a little at a time, through OpenSSL (which uses the CPU's SHA
// instructions where it has them).
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the hash starts afresh.
    std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

// Two lower-case hexadecimal digits per byte, high digit first.
std::string to_hex(std::string_view bytes);

}  // namespace mirelo
