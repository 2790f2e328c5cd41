#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zel::test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TTempDir {
 public:
  explicit TTempDir(const std::string& prefix = "zeltest.") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zel::test
