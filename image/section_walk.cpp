// The section table walk: every entry NumberOfSections counts, read where the table lies.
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

void WalkSections(const platform::LOADED_IMAGE& image, SectionVisitor& visitor) {
  const platform::ByteView file = image.MappedAddress;
  for (std::uint64_t index = 0; index < image.NumberOfSections; ++index) {
    const auto section = file.Read<platform::IMAGE_SECTION_HEADER>(
        image.Sections + index * sizeof(platform::IMAGE_SECTION_HEADER));
    if (!visitor.OnSection(index, section, SectionName(section))) return;
  }
}

}  // namespace tarvil
