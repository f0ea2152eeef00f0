#pragma once

#include <string>

#include "temp_dir.h"

#ifndef MIRELO_FIXTURES
#error "MIRELO_FIXTURES names the fixtures folder"
#endif

namespace mirelo::testing {

// The exact bytes of a file in tests/fixtures.
inline std::string fixture(const std::string& name) {
    return read_test_file(std::filesystem::path(MIRELO_FIXTURES) / name);
}

}  // namespace mirelo::testing
