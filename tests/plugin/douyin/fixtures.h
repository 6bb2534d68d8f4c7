#pragma once
// The files the fixture script made at build time (deflate streams, zip archives).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace douyin_test {

inline std::filesystem::path fixturePath(const std::string& relative) {
    return std::filesystem::path(ORVANE_DOUYIN_FIXTURES) / relative;
}

inline std::vector<uint8_t> fixture(const std::string& relative) {
    std::ifstream file(fixturePath(relative), std::ios::binary);
    if (!file)
        throw std::runtime_error("missing fixture " + relative);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace douyin_test
