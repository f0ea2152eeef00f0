#pragma once

#include <fstream>
#include <sstream>
#include <string>

#ifndef MIRELO_FIXTURES
#error "MIRELO_FIXTURES names the fixtures folder"
#endif

namespace mirelo::testing {

// The exact bytes of a file in tests/fixtures.
inline std::string fixture(const std::string& name) {
    std::ifstream file(std::string(MIRELO_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace mirelo::testing
