#pragma once
// The part of the machine-wide registry (HKEY_LOCAL_MACHINE) the launcher uses. On Linux it is a
// small hive file: one INI section per key path (letter case of paths ignored), values written
// as "dword:XXXXXXXX" or "sz:text". Writes replace the file atomically under a lock, so two
// launchers never lose each other's values.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  // Opens the key for writing, creating it when missing. Throws RegistryError.
  virtual void CreateKey(const std::string& keyPath) = 0;
  // Writes a 32-bit number under name, replacing any earlier value. Throws RegistryError.
  virtual void WriteDword(const std::string& keyPath, const std::string& name, uint32_t value) = 0;
  virtual bool KeyExists(const std::string& keyPath) const = 0;
  // nullopt when there is no such value; throws RegistryError for a value that is no text.
  virtual std::optional<std::string> ReadText(const std::string& keyPath, const std::string& name) const = 0;
  virtual std::optional<uint32_t> ReadDword(const std::string& keyPath, const std::string& name) const = 0;
  // Writes a text value (used by installers and tests).
  virtual void WriteText(const std::string& keyPath, const std::string& name, const std::string& value) = 0;
};

class FileRegistry : public IRegistry {
 public:
  explicit FileRegistry(std::string hivePath) : hive_(std::move(hivePath)) {}
  void CreateKey(const std::string& keyPath) override;
  void WriteDword(const std::string& keyPath, const std::string& name, uint32_t value) override;
  bool KeyExists(const std::string& keyPath) const override;
  std::optional<std::string> ReadText(const std::string& keyPath, const std::string& name) const override;
  std::optional<uint32_t> ReadDword(const std::string& keyPath, const std::string& name) const override;
  void WriteText(const std::string& keyPath, const std::string& name, const std::string& value) override;

 private:
  void Write(const std::string& keyPath, const std::string& name, const std::string& stored);
  std::string hive_;
};

}  // namespace platform
