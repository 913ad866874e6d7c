// An entry as the forge makes it, for tests that look at the data itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "forge/forge.h"

// The entry the show reads under this name, made and checked against its
// manifest row once per test program: a test forges only the entries it
// looks at (the makers are pure functions).
inline const std::vector<uint8_t>& Entry(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> made;
    if (const auto found = made.find(name); found != made.end()) return found->second;
    const ForgeEntry* entry = ForgeFind(name);
    if (!entry) throw std::out_of_range("the forge makes no entry '" + name + "'");
    std::vector<uint8_t>& bytes = made[name];
    std::string error;
    if (!ForgeMake(*entry, bytes, error)) ADD_FAILURE() << error;
    return bytes;
}
