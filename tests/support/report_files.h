// Helpers for the tests that read reports back: the repository's test files and UTF-16LE text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil::test {

// A committed fixture under tests/fixtures/.
std::string FixturePath(const std::string& name);

// The folder of real malformed PE files: the one TARVIL_MALFORMED_CORPUS names (none when it is
// set empty), else ../shared/corpus/malformed beside the repository; none when it is not there.
std::optional<std::string> MalformedCorpusFolder();

// Every file of the malformed corpus (its README aside), sorted; empty when there is no corpus.
std::vector<std::string> MalformedCorpusFiles();

// The files of `folder` whose names end in .exe, .dll or .sys, sorted.
std::vector<std::string> ImageFilesIn(const std::string& folder);

// The whole content of a file as bytes in a string; empty when it cannot be read.
std::string FileText(const std::string& path);

// UTF-16LE bytes of program text, and of UTF-8 text as the console prints it (the escapes of
// undecodable bytes included).
std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text);
std::string Utf16LeBytesOfUtf8(std::string_view utf8);

// The UTF-8 form of UTF-16LE bytes; none when they are not exactly the encoding of that text.
std::optional<std::string> Utf16LeText(std::string_view bytes);

// The characters of a UTF-16LE file (after `skip` bytes) as the console would show them.
std::string FileAsConsoleText(const std::string& path, std::size_t skip = 0);

// The messages of a run on `path` when it names something that is there but is no file that
// can be opened for its bytes (a socket, a device, a file of /proc): every code is 5.
std::string MessagesOfUnopenableFile(const std::string& path);

}  // namespace tarvil::test
