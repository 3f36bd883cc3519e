// The load configuration text: the report view of the record the image-help query reads.
#include "image/image_configuration.h"

#include <type_traits>
#include <variant>

#include "image/field_lines.h"
#include "pe/record_fields.h"

namespace tarvil {
namespace {

using platform::FieldNamed;
using platform::LoadConfigFields;

// Both layouts show the same sixteen fields in the same order: ProcessAffinityMask before
// ProcessHeapFlags, although the 32-bit record holds them the other way round.
template <typename Record>
constexpr platform::RecordField kShownFields[] = {
    FieldNamed(LoadConfigFields<Record>(), u"TimeDateStamp"),
    FieldNamed(LoadConfigFields<Record>(), u"MajorVersion"),
    FieldNamed(LoadConfigFields<Record>(), u"MinorVersion"),
    FieldNamed(LoadConfigFields<Record>(), u"GlobalFlagsClear"),
    FieldNamed(LoadConfigFields<Record>(), u"GlobalFlagsSet"),
    FieldNamed(LoadConfigFields<Record>(), u"CriticalSectionDefaultTimeout"),
    FieldNamed(LoadConfigFields<Record>(), u"DeCommitFreeBlockThreshold"),
    FieldNamed(LoadConfigFields<Record>(), u"DeCommitTotalFreeThreshold"),
    FieldNamed(LoadConfigFields<Record>(), u"LockPrefixTable"),
    FieldNamed(LoadConfigFields<Record>(), u"MaximumAllocationSize"),
    FieldNamed(LoadConfigFields<Record>(), u"VirtualMemoryThreshold"),
    FieldNamed(LoadConfigFields<Record>(), u"ProcessAffinityMask"),
    FieldNamed(LoadConfigFields<Record>(), u"ProcessHeapFlags"),
    FieldNamed(LoadConfigFields<Record>(), u"CSDVersion"),
    FieldNamed(LoadConfigFields<Record>(), u"Reserved1"),
    FieldNamed(LoadConfigFields<Record>(), u"EditList"),
};

}  // namespace

void AppendImageConfiguration(ReportText& report, const platform::LOADED_IMAGE& image,
                              platform::IMAGE_LOAD_CONFIG_DIRECTORY& config) {
  config = platform::IMAGE_LOAD_CONFIG_DIRECTORY{};
  const bool found =
      platform::GetImageConfigInformation(image, config, platform::kBuildWordSizeRule);
  if (!AppendLine(report, u"TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n")) return;
  if (!found) {
    AppendLine(report, u"TAG_START_TEXTNot FoundTAG_END_TEXT\n");
    return;
  }
  std::visit(
      [&report](const auto& record) {
        using Record = std::remove_cvref_t<decltype(record)>;
        return AppendFieldLines(report, record, kShownFields<Record>);
      },
      config);
}

}  // namespace tarvil
