// The section table walk: every entry NumberOfSections counts, as the frame holds the table.
#include "image/section_walk.h"

#include <string>

#include "platform/code_page.h"

namespace tarvil {

std::u16string SectionName(const platform::IMAGE_SECTION_HEADER& section) {
  std::size_t name_length = 0;
  while (name_length < platform::IMAGE_SIZEOF_SHORT_NAME && section.Name[name_length] != 0) {
    ++name_length;
  }
  const std::string name_bytes(section.Name, section.Name + name_length);
  return platform::MultiByteToWideChar(platform::CP_ACP, name_bytes);
}

void WalkSections(const platform::SectionTable& table, SectionVisitor& visitor) {
  for (std::uint64_t index = 0; index < table.DeclaredCount(); ++index) {
    const platform::IMAGE_SECTION_HEADER section = table.Entry(index);
    if (!visitor.OnSection(index, section, SectionName(section))) return;
  }
}

}  // namespace tarvil
