// An entry as the forge makes it, for tests that look at the data itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> Made(bool (*make)(std::vector<uint8_t>&, std::string&)) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(make(bytes, error)) << error;
    return bytes;
}
