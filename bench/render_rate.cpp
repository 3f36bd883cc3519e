// The rendering rate: plain text, ordinary report text and the worst texts of token pieces we can
// build, each through the renderer alone, through the renderer and the console's encoding, and
// (given a program) through the whole program as an imported function's name, in every form; the
// slowest text's rate is printed against half the plain rate.
//
// Usage: render_rate [million-units [program...]]   (default 16: about 32 MB of text a measure)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "job/contract/text_sink.h"
#include "platform/report_output.h"
#include "report/markup_rendering.h"
#include "report/report_delivery.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using tarvil::MarkupForm;

class DiscardingSink final : public tarvil::TextSink {
 public:
  void Write(std::u16string_view text) override { units_ += text.size(); }
  std::size_t units_ = 0;
};

class DiscardingBytes final : public platform::ByteDestination {
 public:
  platform::DWORD WriteBytes(std::string_view bytes) override {
    bytes_ += bytes.size();
    return platform::ERROR_SUCCESS;
  }
  std::size_t bytes_ = 0;
};

std::u16string Repeat(std::u16string_view piece, std::size_t units) {
  std::u16string text;
  text.reserve(units + piece.size());
  while (text.size() < units) text += piece;
  return text;
}

// `count` nestings of a removal: every one forms the next when its inner one goes.
std::u16string Nested(std::u16string_view open, std::u16string_view close, std::size_t units) {
  const std::size_t depth = units / (open.size() + close.size()) / 64;
  std::u16string block;
  for (std::size_t i = 0; i < depth; ++i) block += open;
  for (std::size_t i = 0; i < depth; ++i) block += close;
  return Repeat(block + u" ", units);
}

// Pieces of every token, whole tokens and their letters, drawn at random.
std::u16string TokenPieces(std::size_t units) {
  const std::u16string_view tokens[] = {u"TAG_START_TEXT", u"TAG_END_TEXT",    u"TAG_START_BOLD",
                                        u"TAG_END_BOLD",   u"TAG_START_TITLE", u"TAG_END_TITLE"};
  std::mt19937 random(2026);
  std::u16string text;
  text.reserve(units + 16);
  while (text.size() < units) {
    const std::u16string_view token = tokens[random() % 6];
    const std::size_t a = random() % (token.size() + 1), b = random() % (token.size() + 1);
    text += token.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
  }
  return text;
}

std::u16string OrdinaryReport(std::size_t units) {
  return Repeat(
      u"TAG_START_TITLEHeader Information:TAG_END_TITLE\n"
      u"TAG_START_TEXTSignature: 00004550TAG_END_TEXT\n"
      u"TAG_START_TEXTSizeOfCode: 00000200TAG_END_TEXT\n"
      u"TAG_START_BOLDSection Name: .text TAG_END_BOLD\n"
      u"TAG_START_TEXTVirtualAddress: 00001000TAG_END_TEXT\n"
      u"TAG_START_TEXTfunc: GetTickCount (Address: 000020BE)TAG_END_TEXT\n"
      u"TAG_START_TEXTLanguage: 1033TAG_END_TEXTTAG_START_TEXTResInfo: be0TAG_END_TEXT"
      u"TAG_START_TEXTSize: 464TAG_END_TEXT\n",
      units);
}

struct Text {
  const char* name;
  std::u16string units;
};

// Seconds for one rendering of `text` in pieces of 8 Ki units, as the writers hand them on.
double Seconds(const std::u16string& text, const std::function<void(std::u16string_view)>& write,
               const std::function<void()>& finish) {
  const auto start = std::chrono::steady_clock::now();
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    write(std::u16string_view(text).substr(at, kPiece));
  }
  finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, in million units per second.
double Rate(const std::u16string& text, MarkupForm form, bool with_console) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    double seconds = 0;
    if (with_console) {
      DiscardingBytes bytes;
      tarvil::ConsoleDelivery console(bytes);
      tarvil::MarkupRenderer renderer(form, console);
      seconds = Seconds(
          text, [&](std::u16string_view piece) { renderer.Write(piece); },
          [&] {
            renderer.Finish();
            (void)console.Finish();
          });
    } else {
      DiscardingSink sink;
      tarvil::MarkupRenderer renderer(form, sink);
      seconds = Seconds(
          text, [&](std::u16string_view piece) { renderer.Write(piece); },
          [&] { renderer.Finish(); });
    }
    best = std::min(best, seconds);
  }
  return static_cast<double>(text.size()) / best / 1e6;
}

// An image that imports one function whose name is `text` (ASCII).
tarvil::test::Bytes ImageNaming(const std::u16string& text) {
  using tarvil::test::ImportThunk;
  tarvil::test::ImportTableBuilder imports(0x2000, true);
  imports.AddDll({.name = "kernel32.dll",
                  .functions = {ImportThunk::ByName(std::string(text.begin(), text.end()))}});
  tarvil::test::PeImageBuilder image = tarvil::test::PeImageBuilder::Pe32Plus().AddSection(
      {.name = ".text", .virtual_address = 0x1000, .data = tarvil::test::Bytes(16, 0xC3)});
  return imports.AddTo(image).Build();
}

// The best of three whole runs of `program` on `image` in one form, in seconds.
double ProgramSeconds(const std::string& program, const std::string& directory,
                      const std::string& form) {
  const std::string command = "cd '" + directory + "' && '" + program + "' name.exe" +
                              (form == "console" ? "" : " -o " + form) + " >/dev/null 2>&1";
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t units = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16) << 20;
  const std::vector<Text> texts = {
      {"plain text, no token",
       Repeat(u"The quick brown fox jumps over 0x1234 lazy dogs.\n", units)},
      {"ordinary report text", OrdinaryReport(units)},
      {"\"TAG_\" + \"T\" repeated", u"TAG_" + Repeat(u"T", units)},
      {"\"TAG_\" repeated", Repeat(u"TAG_", units)},
      {"\"TAG_START_\" repeated", Repeat(u"TAG_START_", units)},
      {"\"TAG_END_TITL\" repeated", Repeat(u"TAG_END_TITL", units)},
      {"token pieces at random", TokenPieces(units)},
      {"chained \"TAG_START_TEXTAG_...\"", Repeat(u"TAG_START_TEXTAG_END_TEXTAG_END_TEX", units)},
      {"nested title removals", Nested(u"TAG_START_", u"TITLE", units)},
      {"nested end-title removals", Nested(u"TAG_END_", u"TITLE", units)},
      {"\"TA\" and a blank in turn", Repeat(u"TA ", units)},
      {"whole tokens back to back",
       Repeat(u"TAG_START_TEXTTAG_END_TEXTTAG_START_TITLETAG_END_TITLE", units)},
  };
  std::printf("Rendering rate, million UTF-16 units per second (best of 3; %zu Mi units each)\n",
              units >> 20);
  for (const bool with_console : {false, true}) {
    std::printf("\n%s\n", with_console ? "renderer and the console's UTF-8 encoding and buffer"
                                       : "renderer alone");
    std::printf("  %-34s %10s %10s\n", "text", "text form", "html form");
    double plain[2] = {0, 0};
    double slowest[2] = {1e18, 1e18};
    const char* slowest_name[2] = {"", ""};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      double rates[2];
      for (const MarkupForm form : {MarkupForm::kText, MarkupForm::kHtml}) {
        const int f = form == MarkupForm::kText ? 0 : 1;
        rates[f] = Rate(texts[i].units, form, with_console);
        if (i == 0) plain[f] = rates[f];
        if (i >= 2 && rates[f] < slowest[f]) {
          slowest[f] = rates[f];
          slowest_name[f] = texts[i].name;
        }
      }
      std::printf("  %-34s %10.0f %10.0f\n", texts[i].name, rates[0], rates[1]);
    }
    for (const int f : {0, 1}) {
      const double ratio = slowest[f] / plain[f];
      std::printf(
          "  %s form: slowest token-piece text (%s) at %.2f of plain text: %s (goal >= 0.50)\n",
          f == 0 ? "text" : "html", slowest_name[f], ratio, ratio >= 0.5 ? "meets" : "MISSES");
    }
  }
  for (int argument = 2; argument < argc; ++argument) {
    const std::string program = std::filesystem::absolute(argv[argument]).string();
    std::printf("\nwhole program %s: the text as one imported function's name, seconds\n",
                program.c_str());
    std::printf("  %-34s %9s %9s %9s\n", "name", "console", "txt", "html");
    const tarvil::test::TempDir directory;
    const char* forms[] = {"console", "txt", "html"};
    double plain[3] = {0, 0, 0};
    double slowest[3] = {0, 0, 0};
    const char* slowest_name[3] = {"", "", ""};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i == 1) continue;  // a name holds no line ends: the ordinary report is no name
      std::u16string name = texts[i].units;
      std::replace(name.begin(), name.end(), u'\n', u' ');
      directory.Write("name.exe", ImageNaming(name));
      double seconds[3];
      for (int f = 0; f < 3; ++f) {
        seconds[f] = ProgramSeconds(program, directory.Path(), forms[f]);
        if (i == 0) plain[f] = seconds[f];
        if (i >= 2 && seconds[f] > slowest[f]) {
          slowest[f] = seconds[f];
          slowest_name[f] = texts[i].name;
        }
      }
      std::printf("  %-34s %9.3f %9.3f %9.3f\n", texts[i].name, seconds[0], seconds[1], seconds[2]);
    }
    for (int f = 0; f < 3; ++f) {
      const double ratio = plain[f] / slowest[f];
      std::printf("  %s: slowest name (%s) at %.2f of the plain name's rate: %s (goal >= 0.50)\n",
                  forms[f], slowest_name[f], ratio, ratio >= 0.5 ? "meets" : "MISSES");
    }
  }
  return 0;
}
