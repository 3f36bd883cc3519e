// The import hash of an image, taken over its imported functions as analysts key samples by.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/ordinal_names.h"
#include "platform/byte_view.h"

namespace tarvil {

// What the import hash digests, written piece by piece.
class ImportHashInput {
 public:
  virtual void Update(const std::uint8_t* bytes, std::uint32_t length) = 0;

 protected:
  ~ImportHashInput() = default;
};

// The text of the import hash, made from the import list in table order: one item per imported
// function, "dll.function", joined by commas. The DLL name loses a last ".dll", ".ocx" or ".sys";
// a function imported by ordinal is "ord<N>" (N in decimal), or the name that ws2_32.dll,
// wsock32.dll or oleaut32.dll exports at that ordinal when the DLL is one of them. Everything is
// lower case: ASCII letters are lowered, every other byte stays as it is.
//
// Nothing grows with the list: the DLL's name is held (up to kDllNameLimit bytes) while its
// functions come, and each function's name goes to the input as it is read. The text is taken no
// further than kTextLimit bytes, which no real import list comes near (a hostile one can ask for
// gigabytes, with many entries sharing one long name); past either limit the hash is given up.
class ImportHashText {
 public:
  static constexpr std::uint64_t kDllNameLimit = 4096;
  static constexpr std::uint64_t kTextLimit = std::uint64_t{16} << 20;

  explicit ImportHashText(ImportHashInput& input) : input_(input) {}

  // Starts the functions of the DLL named by `name` (its bytes without the terminator).
  void AddDll(platform::ByteView name);
  // A function of the last DLL imported by name, or by ordinal (the lookup entry's low 16 bits).
  // False once the hash is given up.
  [[nodiscard]] bool AddFunction(platform::ByteView name);
  [[nodiscard]] bool AddOrdinal(std::uint16_t ordinal);

  // False once a limit was reached.
  [[nodiscard]] bool Complete() const { return complete_; }
  [[nodiscard]] std::uint64_t DllCount() const { return dll_count_; }

 private:
  // Writes the item of one function; the name's bytes come from `write_name`.
  template <typename WriteName>
  bool AddItem(std::uint64_t name_length, WriteName write_name);
  void Write(const std::uint8_t* bytes, std::uint64_t length);

  ImportHashInput& input_;
  std::vector<std::uint8_t> dll_stem_;  // lower case, without the ending
  std::span<const OrdinalName> ordinal_names_;
  std::uint64_t text_length_ = 0;
  std::uint64_t dll_count_ = 0;
  bool first_item_ = true;
  bool complete_ = true;
};

// The import hash with a digest of the caller's choice (the import hash is an MD5 digest); the
// digest has Update(bytes, length) and Final(std::array<std::uint8_t, 16>&).
template <typename Digest>
class ImportHash final : private ImportHashInput {
 public:
  ImportHash() : text_(*this) {}
  ImportHash(const ImportHash&) = delete;
  ImportHash& operator=(const ImportHash&) = delete;

  void AddDll(platform::ByteView name) { text_.AddDll(name); }
  [[nodiscard]] bool AddFunction(platform::ByteView name) { return text_.AddFunction(name); }
  [[nodiscard]] bool AddOrdinal(std::uint16_t ordinal) { return text_.AddOrdinal(ordinal); }
  [[nodiscard]] std::uint64_t DllCount() const { return text_.DllCount(); }
  // False once the hash was given up: nothing more is worth adding.
  [[nodiscard]] bool Complete() const { return text_.Complete(); }

  // The digest of everything added, or none when the hash was given up. Call it once.
  [[nodiscard]] std::optional<std::array<std::uint8_t, 16>> Final() {
    if (!text_.Complete()) return std::nullopt;
    std::array<std::uint8_t, 16> digest{};
    digest_.Final(digest);
    return digest;
  }

 private:
  void Update(const std::uint8_t* bytes, std::uint32_t length) override {
    digest_.Update(bytes, length);
  }

  Digest digest_;
  ImportHashText text_;
};

// The digest as 32 lower-case hexadecimal digits, as the import hash is written.
[[nodiscard]] std::string ImportHashHex(const std::array<std::uint8_t, 16>& digest);

}  // namespace tarvil
