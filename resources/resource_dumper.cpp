// ResourceDumper: the resource types, names and languages, listed depth-first in stored order.
#include "resources/resource_dumper.h"

#include <optional>

#include "job/contract/input_path.h"
#include "resources/resource_title.h"

namespace tarvil {
namespace {

// The line of a type or a name: its identifier under `id_format`, or its string under
// `name_format`.
bool AppendKeyLine(ReportText& report, std::u16string_view id_format,
                   std::u16string_view name_format, const platform::ResourceId& key) {
  return key.IsIntResource() ? AppendLine(report, id_format, key.Id())
                             : AppendLine(report, name_format, Name(key.Name()));
}

}  // namespace

void ShowLoadFailure(ErrorReporter& errors, std::u16string_view path, platform::DWORD code) {
  if (code == platform::ERROR_BAD_EXE_FORMAT) {
    errors.ShowError(
        u"Try to use the 64 bit version of Tarvil to get resources from a 64 bit file");
  } else {
    errors.ShowError(u"GetRCData::Error Loading %s, code: %d", Name(path), code);
  }
}

bool ResourceDumper::Open(const char16_t* path) { return TakeInputPath(path, path_, errors_); }

void ResourceDumper::Reset(std::size_t text_cap) {
  path_.clear();
  report_.Reset(text_cap);
  report_.SetNameUnits(NameUnits::kKept);
  errors_ = ErrorReporter();
}

int ResourceDumper::GetRCData() {
  std::optional<platform::DataFileModule> module;
  const platform::DWORD error =
      platform::LoadLibraryExW(path_, nullptr, platform::LOAD_LIBRARY_AS_DATAFILE, module);
  if (error != platform::ERROR_SUCCESS) {
    ShowLoadFailure(errors_, path_, error);
    return 0;
  }
  ListModule(*module);
  platform::FreeLibrary(*module);
  errors_.ShowIfCut(report_);
  return 1;
}

void ResourceDumper::ListModule(const platform::DataFileModule& module) {
  report_.Append(kResourceTitleLine);
  platform::EnumResourceTypesW(module, &OnResourceType, 0);
}

platform::BOOL ResourceDumper::OnResourceType(const platform::DataFileModule& module,
                                              const platform::ResourceId& type,
                                              platform::LONG_PTR /*param*/) {
  ReportText& report = resource_dumper.report_;
  if (!AppendKeyLine(report, u"TAG_START_BOLDTypes: %uTAG_END_BOLD\n",
                     u"TAG_START_BOLDTypes: %sTAG_END_BOLD\n", type)) {
    return platform::FALSE;
  }
  platform::EnumResourceNamesW(module, type, &OnResourceName, 0);
  return report.IsCut() ? platform::FALSE : platform::TRUE;
}

platform::BOOL ResourceDumper::OnResourceName(const platform::DataFileModule& module,
                                              const platform::ResourceId& type,
                                              const platform::ResourceId& name,
                                              platform::LONG_PTR /*param*/) {
  ReportText& report = resource_dumper.report_;
  if (!AppendKeyLine(report, u"TAG_START_TEXTName: %uTAG_END_TEXT\n",
                     u"TAG_START_TEXTName: %sTAG_END_TEXT\n", name)) {
    return platform::FALSE;
  }
  platform::EnumResourceLanguagesW(module, type, name, &OnResourceLanguage, 0);
  return report.IsCut() ? platform::FALSE : platform::TRUE;
}

platform::BOOL ResourceDumper::OnResourceLanguage(const platform::DataFileModule& module,
                                                  const platform::ResourceId& type,
                                                  const platform::ResourceId& name,
                                                  platform::WORD language,
                                                  platform::LONG_PTR /*param*/) {
  const platform::HRSRC resource = platform::FindResourceExW(module, type, name, language);
  const platform::DWORD size = platform::SizeofResource(module, resource);
  const bool kept = AppendLine(resource_dumper.report_,
                               u"TAG_START_TEXTLanguage: %uTAG_END_TEXTTAG_START_TEXTResInfo: "
                               u"%lxTAG_END_TEXTTAG_START_TEXTSize: %luTAG_END_TEXT\n",
                               language, resource, size);
  return kept ? platform::TRUE : platform::FALSE;
}

// The enumeration callbacks reach the dumper only through this instance.
ResourceDumper resource_dumper;

}  // namespace tarvil
