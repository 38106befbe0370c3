// The sample files the tests read: the real 3ds models and the published
// tea-set tables, kept in tests/data so that a plain clone runs every test.
#pragma once

#include <filesystem>
#include <string_view>

namespace quelmar::test {

// `relative` below tests/data, e.g. test_data("models/3ds/fels.3ds").
inline std::filesystem::path test_data(std::string_view relative) {
    return std::filesystem::path(QUELMAR_TEST_DATA_DIR) / relative;
}

}  // namespace quelmar::test
