#pragma once

#include <string>
#include <string_view>

namespace mirelo::testing {

// The bytes that published test vectors write as hexadecimal digits.
inline std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace mirelo::testing
