// The load configuration text: the report view of the record the image-help query reads.
#include "image/image_configuration.h"

#include <variant>

namespace tarvil {
namespace {

// Both layouts show the same sixteen fields in the same order: ProcessAffinityMask before
// ProcessHeapFlags, although the 32-bit record holds them the other way round.
template <typename Record>
bool AppendFields(ReportText& report, const Record& record) {
  return AppendLine(report, u"TAG_START_TEXTTimeDateStamp: %08XTAG_END_TEXT\n",
                    record.TimeDateStamp) &&
         AppendLine(report, u"TAG_START_TEXTMajorVersion: %08XTAG_END_TEXT\n",
                    record.MajorVersion) &&
         AppendLine(report, u"TAG_START_TEXTMinorVersion: %08XTAG_END_TEXT\n",
                    record.MinorVersion) &&
         AppendLine(report, u"TAG_START_TEXTGlobalFlagsClear: %08XTAG_END_TEXT\n",
                    record.GlobalFlagsClear) &&
         AppendLine(report, u"TAG_START_TEXTGlobalFlagsSet: %08XTAG_END_TEXT\n",
                    record.GlobalFlagsSet) &&
         AppendLine(report, u"TAG_START_TEXTCriticalSectionDefaultTimeout: %08XTAG_END_TEXT\n",
                    record.CriticalSectionDefaultTimeout) &&
         AppendLine(report, u"TAG_START_TEXTDeCommitFreeBlockThreshold: %08XTAG_END_TEXT\n",
                    record.DeCommitFreeBlockThreshold) &&
         AppendLine(report, u"TAG_START_TEXTDeCommitTotalFreeThreshold: %08XTAG_END_TEXT\n",
                    record.DeCommitTotalFreeThreshold) &&
         AppendLine(report, u"TAG_START_TEXTLockPrefixTable: %08XTAG_END_TEXT\n",
                    record.LockPrefixTable) &&
         AppendLine(report, u"TAG_START_TEXTMaximumAllocationSize: %08XTAG_END_TEXT\n",
                    record.MaximumAllocationSize) &&
         AppendLine(report, u"TAG_START_TEXTVirtualMemoryThreshold: %08XTAG_END_TEXT\n",
                    record.VirtualMemoryThreshold) &&
         AppendLine(report, u"TAG_START_TEXTProcessAffinityMask: %08XTAG_END_TEXT\n",
                    record.ProcessAffinityMask) &&
         AppendLine(report, u"TAG_START_TEXTProcessHeapFlags: %08XTAG_END_TEXT\n",
                    record.ProcessHeapFlags) &&
         AppendLine(report, u"TAG_START_TEXTCSDVersion: %08XTAG_END_TEXT\n", record.CSDVersion) &&
         AppendLine(report, u"TAG_START_TEXTReserved1: %08XTAG_END_TEXT\n", record.Reserved1) &&
         AppendLine(report, u"TAG_START_TEXTEditList: %08XTAG_END_TEXT\n", record.EditList);
}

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
  std::visit([&report](const auto& record) { return AppendFields(report, record); }, config);
}

}  // namespace tarvil
