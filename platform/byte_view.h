// ByteView: the one bounds-checked window through which every byte of an examined file is read.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace platform {

// Supplies the bytes of a file-backed view. Reads never fail: what is not there reads as zero.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  // Copies `length` bytes at `offset` (already checked against the size) into `out`; bytes the
  // file no longer holds (it shrank while open) are zero-filled.
  virtual void ReadAt(std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const = 0;

 protected:
  ~ByteSource() = default;
};

// A read-only range of bytes, either in memory or served by a ByteSource. Copies are cheap and
// refer to the same bytes; the owner of the bytes (a FileMapping, a test buffer) must outlive it.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
  ByteView(const ByteSource* source, std::uint64_t base, std::uint64_t size)
      : source_(source), base_(base), size_(size) {}

  [[nodiscard]] std::uint64_t Size() const { return size_; }
  [[nodiscard]] bool Empty() const { return size_ == 0; }

  // True when all `length` bytes at `offset` lie inside the view. Written so it cannot wrap.
  [[nodiscard]] bool Contains(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Copies the out.size() bytes at `offset` into `out`: what lies inside the view, zeros past it.
  void CopyOut(std::uint64_t offset, std::span<std::uint8_t> out) const;

  [[nodiscard]] std::uint8_t U8(std::uint64_t offset) const {
    return static_cast<std::uint8_t>(LittleEndian(offset, 1));
  }
  [[nodiscard]] std::uint16_t U16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(LittleEndian(offset, 2));
  }
  [[nodiscard]] std::uint32_t U32(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(LittleEndian(offset, 4));
  }
  [[nodiscard]] std::uint64_t U64(std::uint64_t offset) const { return LittleEndian(offset, 8); }

  // Copies a record out of the view, zero-filled past the end. The records are little-endian
  // like the host, so a byte copy is the decoding.
  template <typename T>
  [[nodiscard]] T Read(std::uint64_t offset) const {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint8_t bytes[sizeof(T)];
    CopyOut(offset, bytes);
    T record;
    std::memcpy(&record, bytes, sizeof(T));
    return record;
  }

  // The bytes at `offset`, clipped at the end of this view.
  [[nodiscard]] ByteView Sub(std::uint64_t offset, std::uint64_t length) const;

  // The bytes at `offset` up to the first zero byte, at most `max` of them; the string also
  // stops at the end of the view, so a missing terminator cannot run past it.
  [[nodiscard]] std::string CString(std::uint64_t offset, std::uint64_t max) const;

  // The length of that string, without copying it.
  [[nodiscard]] std::uint64_t CStringLength(std::uint64_t offset, std::uint64_t max) const;

 private:
  [[nodiscard]] std::uint64_t LittleEndian(std::uint64_t offset, unsigned width) const;

  const std::uint8_t* data_ = nullptr;
  const ByteSource* source_ = nullptr;
  std::uint64_t base_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace platform
