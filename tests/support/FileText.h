#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zel::test {

// Writes the bytes as the whole file, making its folders.
inline void Put(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The whole file's bytes; empty when it cannot be read.
inline std::string Get(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zel::test
