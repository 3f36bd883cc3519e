// Both programs end to end where delivery is hostile: planted links, files and streams that cannot
// be written, a file size limit, a reader that goes away or is slow behind a non-blocking pipe,
// standard descriptors closed at the start, a socket, and names full of control characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/resource_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

using Names = std::vector<std::string>;

// A small image that gives no message: it has an import list.
Bytes SmallImage() {
  ImportTableBuilder imports(0x2000, true);
  imports.AddDll({.name = "kernel32.dll", .functions = {ImportThunk::ByName("ExitProcess")}});
  PeImageBuilder image = PeImageBuilder::Pe32Plus().AddSection(
      {.name = ".text", .virtual_address = 0x1000, .data = Bytes(16, 0xC3)});
  return imports.AddTo(image).Build();
}

// An image whose report is some hundreds of kilobytes: `count` functions imported by name.
Bytes ManyImportsImage(std::uint32_t count) {
  ImportTableBuilder imports(0x1000, true);
  ImportedDll dll{.name = "library.dll"};
  for (std::uint32_t n = 0; n < count; ++n) {
    dll.functions.push_back(ImportThunk::ByName("ImportedFunction" + std::to_string(n)));
  }
  imports.AddDll(dll);
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  return imports.AddTo(image).Build();
}

// The three forms of a run on `name`: its arguments, and the report file each writes.
struct Form {
  const char* what;
  std::vector<std::string> arguments;
  std::string report;  // empty for the console
};

std::vector<Form> FormsOf(const std::string& name) {
  return {{"console", {name}, ""},
          {"txt", {name, "-o", "txt"}, name + ".txt"},
          {"html", {name, "-o", "html"}, name + ".html"}};
}

class DeliveryTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()).empty()) GTEST_SKIP() << "tarvil32 is not built here";
    dir_.Write("app.exe", SmallImage());
  }

  ProgramRun Run(const std::vector<std::string>& arguments,
                 OutputTarget output = OutputTarget::kCaptured,
                 const StartConditions& conditions = {}) {
    return RunProgram(GetParam(), arguments, dir_.Path(), output, conditions);
  }

  // Writes a file for runs whose reports are compared: read once, so that no later run of the
  // same second changes the access time the reports show.
  void WriteExamined(const std::string& name, const Bytes& bytes) {
    (void)ReadFileBytes(dir_.Write(name, bytes));
  }

  TempDir dir_;
};

TEST_P(DeliveryTest, APlantedLinkIsReplacedAndItsTargetLeftAlone) {
  const std::string target = dir_.Write("precious.txt", std::string("keep"));
  for (const std::string form : {"txt", "html"}) {
    const std::string report = dir_.File("app.exe." + form);
    ASSERT_EQ(::symlink(target.c_str(), report.c_str()), 0);
    const ProgramRun run = Run({"app.exe", "-o", form});
    EXPECT_EQ(run.exit_status, 0) << form;
    struct stat status {};
    ASSERT_EQ(::lstat(report.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << form;
    EXPECT_EQ(FileText(target), "keep") << form;
  }
  EXPECT_NE(FileAsConsoleText(dir_.File("app.exe.txt")).find("File Name: app.exe\n"),
            std::string::npos);
  EXPECT_EQ(DirectoryNames(dir_.Path()),
            (Names{"app.exe", "app.exe.html", "app.exe.txt", "precious.txt"}));
}

struct FailureCase {
  const char* why;
  std::string file;  // the examined file, in the working directory
  std::string form;  // "txt" or "html"
  std::string message;
};

// Each ends with one message naming the file and the code, status 2, and no file left over.
TEST_P(DeliveryTest, AReportThatCannotBeWrittenIsAFailureWithItsCode) {
  const std::string long_name(250, 'n');  // 250 + ".exe" fits; + ".html" is too long
  dir_.Write(long_name + ".exe", SmallImage());
  ASSERT_EQ(::mkdir(dir_.File("app.exe.html").c_str(), 0755), 0);
  const FailureCase cases[] = {
      {"a directory of that name", "app.exe", "html",
       "ERROR: Write report failed: app.exe.html, code: 5\n"},
      {"a name too long for the file system", long_name + ".exe", "html",
       "ERROR: Write report failed: " + long_name + ".exe.html, code: 206\n"},
  };
  const Names before = DirectoryNames(dir_.Path());
  for (const FailureCase& example : cases) {
    const ProgramRun run = Run({example.file, "-o", example.form});
    EXPECT_EQ(run.exit_status, 2) << example.why;
    EXPECT_EQ(run.standard_error, example.message) << example.why;
    EXPECT_EQ(run.standard_output, "") << example.why;
    EXPECT_EQ(DirectoryNames(dir_.Path()), before) << example.why;
  }
}

// Makes a directory one that nobody may create files in: without write permission, or, for
// root, who ignores that, immutable. False where the file system cannot do either.
bool MakeUnwritable(const std::string& directory, bool unwritable) {
  if (::geteuid() != 0) return ::chmod(directory.c_str(), unwritable ? 0555 : 0755) == 0;
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST_P(DeliveryTest, AnUnwritableDirectoryIsAFailureWithItsCode) {
  if (!MakeUnwritable(dir_.Path(), true)) GTEST_SKIP() << "cannot make a directory unwritable";
  const ProgramRun run = Run({"app.exe", "-o", "txt"});
  ASSERT_TRUE(MakeUnwritable(dir_.Path(), false));
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.standard_error, "ERROR: Write report failed: app.exe.txt, code: 5\n");
  EXPECT_EQ(DirectoryNames(dir_.Path()), Names{"app.exe"});
}

TEST_P(DeliveryTest, AFullStandardOutputIsAFailureWithItsCode) {
  const ProgramRun run = Run({"app.exe"}, OutputTarget::kFullDevice);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.standard_error, "ERROR: Write report failed: standard output, code: 112\n");
}

// Past the file size limit a write fails (the signal is ignored): the message, status 2, and no
// file left over, in every form.
TEST_P(DeliveryTest, AFileSizeLimitIsAFailureWithItsCode) {
  const Names before = DirectoryNames(dir_.Path());
  for (const Form& form : FormsOf("app.exe")) {
    const ProgramRun run = Run(form.arguments, OutputTarget::kCaptured, {.file_size_limit = 1024});
    EXPECT_EQ(run.signal, 0) << form.what;
    EXPECT_EQ(run.exit_status, 2) << form.what;
    const std::string destination = form.report.empty() ? "standard output" : form.report;
    EXPECT_EQ(run.standard_error, "ERROR: Write report failed: " + destination + ", code: 223\n")
        << form.what;
    EXPECT_EQ(DirectoryNames(dir_.Path()), before) << form.what;
  }
}

// A pipe in non-blocking mode that fills up is waited for: the slow reader gets the whole
// report, as from a blocking pipe.
TEST_P(DeliveryTest, ANonBlockingStandardOutputIsWaitedFor) {
  WriteExamined("many.exe", ManyImportsImage(6000));
  const ProgramRun captured = Run({"many.exe"});
  ASSERT_EQ(captured.exit_status, 0);
  ASSERT_GT(captured.standard_output.size(), std::size_t{256} << 10);
  const ProgramRun piped = Run({"many.exe"}, OutputTarget::kSlowNonBlockingPipe);
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.standard_error, "");
  EXPECT_TRUE(piped.standard_output == captured.standard_output)
      << piped.standard_output.size() << " of " << captured.standard_output.size() << " bytes";
}

// A program started with descriptor 0, 1 or 2 closed opens /dev/null there first, so that no
// file it opens later takes the place of standard output or standard error: the report and the
// messages stay where they belong, and what went to the closed one is dropped.
TEST_P(DeliveryTest, AClosedStandardDescriptorTakesNoFileOpenedLater) {
  WriteExamined("notpe.bin", Bytes(300, 'x'));
  for (const Form& form : FormsOf("notpe.bin")) {
    const ProgramRun open = Run(form.arguments);
    ASSERT_EQ(open.exit_status, 0) << form.what;
    ASSERT_NE(open.standard_error, "") << form.what;
    const Bytes report = form.report.empty() ? Bytes{} : ReadFileBytes(dir_.File(form.report));
    const Names names = DirectoryNames(dir_.Path());
    for (int closed = 0; closed <= 2; ++closed) {
      SCOPED_TRACE(std::string(form.what) + ", descriptor " + std::to_string(closed) + " closed");
      const ProgramRun run =
          Run(form.arguments, OutputTarget::kCaptured, {.closed_descriptor = closed});
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.standard_output, closed == 1 ? "" : open.standard_output);
      EXPECT_EQ(run.standard_error, closed == 2 ? "" : open.standard_error);
      if (!form.report.empty()) {
        EXPECT_TRUE(ReadFileBytes(dir_.File(form.report)) == report);
      }
      EXPECT_EQ(DirectoryNames(dir_.Path()), names);
    }
  }
}

// A reader that has gone ends the run without a word, as for other console tools.
TEST_P(DeliveryTest, ABrokenPipeEndsTheRunQuietly) {
  const ProgramRun by_signal = Run({"app.exe"}, OutputTarget::kClosedPipe);
  EXPECT_EQ(by_signal.signal, SIGPIPE);
  EXPECT_EQ(by_signal.standard_error, "");
  const ProgramRun ignored = Run({"app.exe"}, OutputTarget::kClosedPipeSignalIgnored);
  EXPECT_EQ(ignored.exit_status, 2);
  EXPECT_EQ(ignored.standard_error, "");
}

// A socket is there but cannot be opened: every code is 5, as for a FIFO or a device.
TEST_P(DeliveryTest, ASocketIsAFileThatCannotBeOpened) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir_.File("app.sock");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const ProgramRun run = Run({"app.sock"});
  ::close(fd);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_error, MessagesOfUnopenableFile("app.sock"));
}

// An image whose every kind of name carries control characters: the section name, the DLL and
// function names, the resource type and name strings, and the file's own name.
Bytes ImageWithHostileNames() {
  ImportTableBuilder imports(0x1000, true);
  imports.AddDll(
      {.name = "\x1B]0;owned\x07.dll", .functions = {ImportThunk::ByName("a\rb\nc\x1B[31m\x7F")}});
  SectionSpec import_section = imports.Section(std::string("\x1B[2J\r\t", 6));
  import_section.raw_pointer = 0x800;  // behind the resource section
  ResourceBuilder resources;
  resources.Add(ResourceKey::Name(u"\x1B[2J"), ResourceKey::Name(u"x\x0085y\x009Bz"), 1033,
                Bytes(4, 1));
  return ImageWithResources(resources.Build(kResourceSectionRva).bytes)
      .AddTable(1, import_section, imports.DirectorySize())
      .Build();
}

TEST_P(DeliveryTest, ControlCharactersInNamesAreShownEscapedInEveryForm) {
  const std::string name = "evil\x1B[2J\n.exe";
  dir_.Write(name, ImageWithHostileNames());
  const ProgramRun console = Run({name});
  ASSERT_EQ(console.exit_status, 0);
  const std::string& text = console.standard_output;
  for (const char* escaped :
       {"File Name: evil\\x1B[2J\\x0A.exe\n", "Section Name: \\x1B[2J\\x0D\\x09 ",
        "Imported DLL [0]: \\x1B]0;owned\\x07.dll ", "func: a\\x0Db\\x0Ac\\x1B[31m\\x7F (",
        "Types: \\x1B[2J ", "Name: x\\x85y\\x9Bz "}) {
    EXPECT_NE(text.find(escaped), std::string::npos) << escaped << " in\n" << text;
  }
  // Nothing but the report's own line ends is below a blank, and no C1 control is left.
  EXPECT_FALSE(std::regex_search(text, std::regex("[\\x00-\\x09\\x0B-\\x1F\\x7F]")));
  EXPECT_FALSE(std::regex_search(text, std::regex("\\xC2[\\x80-\\x9F]")));

  ASSERT_EQ(Run({name, "-o", "txt"}).exit_status, 0);
  ASSERT_EQ(Run({name, "-o", "html"}).exit_status, 0);
  // The files carry the file's real name, and the same escaped text.
  EXPECT_EQ(FileAsConsoleText(dir_.File(name + ".txt")), text);
  const std::string page = FileAsConsoleText(dir_.File(name + ".html"), 2);
  EXPECT_NE(page.find("<i>evil\\x1B[2J\\x0A.exe</i>"), std::string::npos);
  EXPECT_NE(page.find("func: a\\x0Db\\x0Ac\\x1B[31m\\x7F ("), std::string::npos);
  EXPECT_FALSE(std::regex_search(page, std::regex("[\\x00-\\x09\\x0B-\\x1F\\x7F]")));
}

// Characters outside the Basic Multilingual Plane are pairs, shown whole in every form, also
// where the second half lies among the escapes of file-name bytes (U+1F480: D83D DC80). An
// unpaired surrogate of a resource name is no file-name byte: the console shows U+FFFD for it,
// the report files keep the unit.
TEST_P(DeliveryTest, PairsStayWholeAndALoneSurrogateOfAResourceNameIsNoByte) {
  const std::string name = "x\xF0\x9F\x92\x80.exe";  // x💀.exe
  ResourceBuilder resources;
  resources.Add(ResourceKey::Name(u"\xD83D\xDC80\xDCC3\xDCA9"), ResourceKey::Id(1), 1033,
                Bytes(4, 1));
  dir_.Write(name, ImageWithResources(resources.Build(kResourceSectionRva).bytes).Build());
  const ProgramRun console = Run({name});
  ASSERT_EQ(console.exit_status, 0);
  EXPECT_NE(console.standard_output.find("File Name: x\xF0\x9F\x92\x80.exe\n"), std::string::npos);
  EXPECT_NE(console.standard_output.find(" Types: \xF0\x9F\x92\x80\xEF\xBF\xBD\xEF\xBF\xBD \n"),
            std::string::npos)
      << console.standard_output;
  for (const std::string form : {"txt", "html"}) {
    ASSERT_EQ(Run({name, "-o", form}).exit_status, 0);
    const std::string units = FileText(dir_.File(name + "." + form));
    for (const std::u16string_view expected :
         {std::u16string_view(u"x\xD83D\xDC80.exe\n"),
          std::u16string_view(u"x\xD83D\xDC80.exe</i>"),
          std::u16string_view(u"Types: \xD83D\xDC80\xDCC3\xDCA9")}) {
      if (expected.ends_with(form == "txt" ? u"</i>" : u"\n")) continue;
      const std::vector<std::uint8_t> bytes = Utf16LeBytes(expected);
      EXPECT_NE(units.find(std::string(bytes.begin(), bytes.end())), std::string::npos) << form;
    }
  }
}

// A run of lone high surrogates, each before a character of three bytes, across every point
// where the console's buffer is written out: each surrogate's replacement character and the
// character after it both fit (this once wrote past the end of the buffer).
TEST_P(DeliveryTest, LoneHighSurrogatesReachTheConsoleWhole) {
  std::u16string type;
  std::string shown;
  for (int i = 0; i < 22000; ++i) {
    type += u"\xD800\u4E00";
    shown += "\xEF\xBF\xBD\xE4\xB8\x80";
  }
  ResourceBuilder resources;
  resources.Add(ResourceKey::Name(type), ResourceKey::Id(1), 1033, Bytes(4, 1));
  dir_.Write("app.exe", ImageWithResources(resources.Build(kResourceSectionRva).bytes).Build());
  const ProgramRun console = Run({"app.exe"});
  ASSERT_EQ(console.exit_status, 0);
  EXPECT_NE(console.standard_output.find(" Types: " + shown + " \n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, DeliveryTest,
                         testing::Values(TARVIL_PROGRAM, TARVIL32_PROGRAM), BuildName());

}  // namespace
}  // namespace tarvil::test
