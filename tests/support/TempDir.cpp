/*
 * Creates a uniquely named folder under /tmp with mkdtemp and removes it with its contents in the
 * destructor. Write and Read take names relative to that folder.
 */
#include "tests/support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = "/tmp/vuzov-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write rights a test may have taken away, so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
  // The recursive iterator never visits the root itself, so the root is made writable separately.
  chmod(path_.c_str(), 0755);
  // Errors go to ec, so the destructor does not throw.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::string p = path_ + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  // trunc replaces any earlier content of the file.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream ss;
  // A missing file inserts nothing, so Read returns an empty string.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
