// The "signatures" part of images the test signs with osslsigncode: whether each signature still
// covers the image's bytes, against what osslsigncode verify computes, and the check's names.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scan/scan_test_support.h"
#include "tests/support/report_files.h"
#include "tests/support/scan_output_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace tarvil::test {
namespace {

// The first words of the lines of `text` that begin, past blanks, with `label`, lower-cased
// (osslsigncode follows a digest that differs with "mismatch!!!").
std::vector<std::string> Values(const std::string& text, const std::string& label) {
  std::vector<std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0) continue;
    std::string value = line.substr(start + label.size());
    value = value.substr(0, value.find(' '));
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    values.push_back(value);
  }
  return values;
}

std::string TextAt(const rapidjson::Document& object, const std::string& pointer) {
  const rapidjson::Value* value = rapidjson::Pointer(pointer.c_str()).Get(object);
  if (value == nullptr) return "<none>";
  if (value->IsBool()) return value->GetBool() ? "true" : "false";
  if (!value->IsString()) return "<no text>";
  return {value->GetString(), value->GetStringLength()};
}

class SignatureScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> missing = SigningToolsMissing()) {
      GTEST_SKIP() << *missing;
    }
    signer_.emplace(dir_);
    ASSERT_TRUE(signer_->Ready());
    const std::string once = dir_.File("once.exe");
    ASSERT_TRUE(signer_->Sign(FixturePath("hello64.exe"), once, "-n 'Qz Program'", true));
    signed_ = dir_.File("nested.exe");
    ASSERT_TRUE(signer_->Sign(once, signed_, "-nest -h sha1", true));
  }

  // The object of `path`, checked against the schema, and what osslsigncode verify shows of it.
  rapidjson::Document Scan(const std::string& path, std::string& shown) const {
    const ScannedObject scanned = ScanFile(path);
    EXPECT_EQ(ObjectSchemaProblems(scanned.text), "");
    shown = signer_->Verify(path);
    return ParseObject(scanned.text);
  }

  TempDir dir_;
  std::optional<TestSigner> signer_;
  std::string signed_;
};

// Each signature's digest is the one osslsigncode reads from it, and the image's digest by the
// signature's algorithm the one it computes: equal for the image as signed, no longer once a
// byte of its code changed.
TEST_F(SignatureScanTest, TellsWhetherEachSignatureStillCoversTheImage) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(signed_);
  bytes[0x400] ^= 0xFF;  // in .text
  const std::string changed = dir_.Write("changed.exe", bytes);
  for (const auto& [path, matches] :
       {std::pair{signed_, std::string("true")}, std::pair{changed, std::string("false")}}) {
    SCOPED_TRACE(path);
    std::string shown;
    const rapidjson::Document object = Scan(path, shown);
    const std::vector<std::string> current = Values(shown, "Current message digest    : ");
    const std::vector<std::string> calculated = Values(shown, "Calculated message digest : ");
    ASSERT_EQ(current.size(), 2u) << shown;
    ASSERT_EQ(calculated.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string entry = "/pe/signatures/entries/" + std::to_string(i);
      EXPECT_EQ(TextAt(object, entry + "/digest_algorithm/name"), i == 0 ? "sha256" : "sha1");
      EXPECT_EQ(TextAt(object, entry + "/digest"), current[i]);
      EXPECT_EQ(TextAt(object, entry + "/image_digest"), calculated[i]);
      EXPECT_EQ(TextAt(object, entry + "/matches"), matches);
      // The signature covers its attributes, not the image: it verifies either way.
      EXPECT_EQ(TextAt(object, entry + "/signers/0/signature"), "verified");
      EXPECT_EQ(TextAt(object, entry + "/signers/0/time_stamp/kind"), "rfc3161");
    }
  }
}

TEST_F(SignatureScanTest, SaysASignatureFailsOnceItsSignedAttributesChanged) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(signed_);
  const std::vector<std::uint8_t> name = {'Q', 'z', ' ', 'P'};
  const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  at[0] = 'X';
  std::string shown;
  const rapidjson::Document object = Scan(dir_.Write("forged.exe", bytes), shown);
  EXPECT_EQ(TextAt(object, "/pe/signatures/entries/0/signers/0/signature"), "failed");
  EXPECT_EQ(TextAt(object, "/pe/signatures/entries/0/signers/0/program_name"), "Xz Program");
  EXPECT_EQ(TextAt(object, "/pe/signatures/entries/0/matches"), "true");
  EXPECT_EQ(TextAt(object, "/pe/signatures/entries/1/signers/0/signature"), "verified");
}

}  // namespace
}  // namespace tarvil::test
