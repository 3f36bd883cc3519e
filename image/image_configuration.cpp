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
constexpr FieldLine kShownFields[] = {
    {u"TAG_START_TEXTTimeDateStamp: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"TimeDateStamp")},
    {u"TAG_START_TEXTMajorVersion: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"MajorVersion")},
    {u"TAG_START_TEXTMinorVersion: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"MinorVersion")},
    {u"TAG_START_TEXTGlobalFlagsClear: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"GlobalFlagsClear")},
    {u"TAG_START_TEXTGlobalFlagsSet: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"GlobalFlagsSet")},
    {u"TAG_START_TEXTCriticalSectionDefaultTimeout: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"CriticalSectionDefaultTimeout")},
    {u"TAG_START_TEXTDeCommitFreeBlockThreshold: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"DeCommitFreeBlockThreshold")},
    {u"TAG_START_TEXTDeCommitTotalFreeThreshold: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"DeCommitTotalFreeThreshold")},
    {u"TAG_START_TEXTLockPrefixTable: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"LockPrefixTable")},
    {u"TAG_START_TEXTMaximumAllocationSize: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"MaximumAllocationSize")},
    {u"TAG_START_TEXTVirtualMemoryThreshold: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"VirtualMemoryThreshold")},
    {u"TAG_START_TEXTProcessAffinityMask: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"ProcessAffinityMask")},
    {u"TAG_START_TEXTProcessHeapFlags: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"ProcessHeapFlags")},
    {u"TAG_START_TEXTCSDVersion: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"CSDVersion")},
    {u"TAG_START_TEXTReserved1: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"Reserved1")},
    {u"TAG_START_TEXTEditList: %08XTAG_END_TEXT\n",
     FieldNamed(LoadConfigFields<Record>(), u"EditList")},
};
static_assert(LinesNameTheirFields(kShownFields<platform::IMAGE_LOAD_CONFIG_DIRECTORY32>));
static_assert(LinesNameTheirFields(kShownFields<platform::IMAGE_LOAD_CONFIG_DIRECTORY64>));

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
