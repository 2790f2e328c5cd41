/*
 * Loads shared libraries by absolute path or by soname and looks up their symbols. Engine names
 * ending in ".dll" become ".so" files resolved inside the engine folder. Before an absolute path
 * reaches dlopen, CheckSharedObject reads the ELF header and program headers, refusing wrong
 * class, byte order, type or machine, and segments running past the file's end. Every load first
 * unloads the previous handle and records the path; each failure leaves a reason in the error
 * string.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/StringList.h"
#include "platform/DiskNames.h"
#include "platform/EngineFolder.h"

namespace zel {

std::string TLibrary::EngineLibraryPath(std::string_view dllName) {
  std::string name(dllName);
  // The suffix test ignores case, so "X.DLL" becomes "X.so"; a name with another extension keeps
  // it.
  if (name.size() >= 4 && SameTextAscii(std::string_view(name).substr(name.size() - 4), ".dll"))
    name.replace(name.size() - 4, 4, ".so");
  // As every game file name: found without regard to case, and never outside the engine's
  // folder (an empty path then, which loads nothing).
  return ResolveDiskName(name).lexically_normal().string();
}

bool TLibrary::LoadEngineLibrary(std::string_view dllName) {
  return LoadPath(EngineLibraryPath(dllName));
}

namespace {

#if defined(__x86_64__)
// On architectures not listed here kMachine is EM_NONE, and the header check then accepts any
// machine.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

// pread may return fewer bytes than asked, so it loops; end of file (zero) or an error gives
// false.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool TLibrary::CheckSharedObject(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open " + path;
    return false;
  }
  struct stat st;
  Elf64_Ehdr header;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const uint64_t size = ok ? static_cast<uint64_t>(st.st_size) : 0;
  // Each bound is tested before the next read uses it, and e_phoff <= size comes before size -
  // e_phoff so the unsigned subtraction cannot wrap; for example 3 headers of 56 bytes need 168
  // bytes after e_phoff.
  ok = ok && size >= sizeof header && ReadAt(fd, &header, sizeof header, 0) &&
       std::equal(header.e_ident, header.e_ident + SELFMAG, ELFMAG) &&
       header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
       header.e_type == ET_DYN && (kMachine == EM_NONE || header.e_machine == kMachine) &&
       header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum > 0 &&
       header.e_phoff <= size && uint64_t(header.e_phnum) * sizeof(Elf64_Phdr) <= size - header.e_phoff;
  if (!ok) {
    ::close(fd);
    why = "not a shared library for this machine: " + path;
    return false;
  }
  // Every segment the loader maps or reads must lie inside the file: a truncated library would
  // otherwise fault inside the loader.
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  ok = ReadAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff);
  bool loads = false;
  for (const Elf64_Phdr& p : segments) {
    if (!ok) break;
    if (p.p_type == PT_LOAD) loads = true;
    // Other segment types are skipped, not checked.
    if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC && p.p_type != PT_INTERP &&
        p.p_type != PT_NOTE && p.p_type != PT_GNU_PROPERTY)
      continue;
    // A loadable segment may not hold more file bytes than it occupies in memory.
    ok = p.p_offset <= size && p.p_filesz <= size - p.p_offset &&
         (p.p_type != PT_LOAD || p.p_filesz <= p.p_memsz);
  }
  ::close(fd);
  // A file with no PT_LOAD segment is refused too.
  if (!ok || !loads) {
    why = "damaged or truncated library: " + path;
    return false;
  }
  return true;
}

bool TLibrary::LoadPath(const std::string& absolutePath) {
  // Unloading first means a failed load leaves nothing loaded, while path_ still names what was
  // tried.
  Unload();
  path_ = absolutePath;
  if (absolutePath.empty() || absolutePath[0] != '/') {
    error_ = "not an absolute path: " + absolutePath;
    return false;
  }
  if (!CheckSharedObject(absolutePath, error_)) return false;
  // RTLD_NOW makes unresolved symbols fail here rather than at first call; RTLD_LOCAL keeps this
  // library's symbols from binding later loads.
  handle_ = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    // dlerror can return null, hence the fallback message.
    error_ = e ? e : "cannot load " + absolutePath;
    return false;
  }
  error_.clear();
  return true;
}

bool TLibrary::LoadSystemLibrary(const std::string& soname) {
  Unload();
  path_ = soname;
  if (soname.empty() || soname.find('/') != std::string::npos) {
    error_ = "not a library name: " + soname;
    return false;
  }
  handle_ = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "cannot load " + soname;
    return false;
  }
  error_.clear();
  return true;
}

void TLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  // Clearing the handle lets Unload run again, as the destructor does, without a second dlclose.
  handle_ = nullptr;
}

void* TLibrary::Symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace zel
