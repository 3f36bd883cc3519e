// The section table walk: each entry of a mapped image's section table, as a typed fact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pe/pe_records.h"
#include "pe/section_table.h"

namespace tarvil {

// Receives the section table entries in table order.
class SectionVisitor {
 public:
  SectionVisitor() = default;
  SectionVisitor(const SectionVisitor&) = delete;
  SectionVisitor& operator=(const SectionVisitor&) = delete;
  // `name` is the entry's Name bytes before the first zero byte (at most 8), widened from the
  // 8-bit text; valid during the call. False when the visitor wants no more.
  virtual bool OnSection(std::uint64_t index, const platform::IMAGE_SECTION_HEADER& section,
                         std::u16string_view name) = 0;

 protected:
  ~SectionVisitor() = default;
};

// An entry's Name bytes before the first zero byte (at most 8), widened from the 8-bit text.
[[nodiscard]] std::u16string SectionName(const platform::IMAGE_SECTION_HEADER& section);

// Hands every entry of the section table, as the image's frame holds it, to `visitor`: all that
// NumberOfSections counts, those past the end of the file as zeros, as a padded mapping would
// show them.
void WalkSections(const platform::SectionTable& table, SectionVisitor& visitor);

}  // namespace tarvil
