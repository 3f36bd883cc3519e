// Code-page conversions between the program's UTF-16 text and the 8-bit text of files and Linux.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/byte_view.h"
#include "platform/win_types.h"

namespace platform {

// The system's ANSI code page. Here it stands for UTF-8, the code page of Linux.
inline constexpr UINT CP_ACP = 0;

// Widens 8-bit text that the examined file stores (section, DLL and function names): UTF-8 when
// the bytes are valid UTF-8, otherwise each byte becomes the code point of the same value, so a
// name in a legacy code page still shows every byte. 7-bit ASCII is unchanged either way.
[[nodiscard]] std::u16string MultiByteToWideChar(UINT code_page, std::string_view bytes);

// 8-bit text of the examined file that stays in its view, however long it is: MultiByteToWideChar
// decides once how it widens (UTF-8 or byte for byte, as above), and Widen then hands the UTF-16
// text over in pieces of a few thousand units.
class NarrowTextInView {
 public:
  explicit NarrowTextInView(ByteView bytes);
  void Widen(const std::function<void(std::u16string_view)>& put) const;

 private:
  ByteView bytes_;
  bool utf8_ = true;
};

// Narrows program text to UTF-8 for Linux: file names, the console, standard error. The escapes
// U+DC80..U+DCFF that ArgumentToWide made for undecodable bytes become those bytes again; any
// other unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string WideCharToMultiByte(UINT code_page, std::u16string_view text);

// WideCharToMultiByte for text that arrives in pieces: a surrogate pair split between two
// pieces is still one character. Finish writes out a high surrogate left at the very end.
class Utf8Encoder {
 public:
  // The least room with which Encode always takes a unit: a high surrogate held from the call
  // before becomes a replacement character (3 bytes) in front of the first unit's own 3.
  static constexpr std::size_t kLeastRoom = 6;

  // Encodes units from the front of `text` into `out`, as many as surely fit in `room` bytes,
  // drops them from `text` and returns the bytes written, never more than `room`.
  std::size_t Encode(std::u16string_view& text, char* out, std::size_t room);
  // Writes out a high surrogate left at the very end: at most 3 bytes.
  std::size_t Finish(char* out);

  void Append(std::u16string_view text, std::string& bytes);
  void Finish(std::string& bytes);

 private:
  char16_t pending_high_ = 0;
};

// The program path of the 8-bit name that WideCharToMultiByte made of it for an API that takes
// such names (MapAndLoad's ImageName): the way back, which keeps every character the system's
// 8-bit form of a path keeps.
[[nodiscard]] std::u16string ImageNameToPath(std::string_view image_name);

// Widens a command-line argument: UTF-8, and each byte that is not part of valid UTF-8 becomes
// U+DC80 + byte, so every file name on disk survives the round trip through WideCharToMultiByte.
[[nodiscard]] std::u16string ArgumentToWide(std::string_view bytes);

// Whether `bytes` are valid UTF-8 throughout (no overlong form, surrogate or value past
// U+10FFFF).
[[nodiscard]] bool IsUtf8(std::string_view bytes);

// Widens 8-bit text in the system's ANSI code page, as Windows programs read a text file that
// carries no byte-order mark (cmd's redirections write the ANSI code page). False where the
// system has no such code page: Linux, whose 8-bit text is UTF-8, keeps the bytes instead.
[[nodiscard]] bool AnsiCodePageToWide(std::string_view bytes, std::u16string& text);

}  // namespace platform
