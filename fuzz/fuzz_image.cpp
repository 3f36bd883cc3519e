// Fuzz target: the image and resource readers on bytes in memory, without files.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/header_information.h"
#include "image/image_configuration.h"
#include "image/section_listing.h"
#include "job/report_text.h"
#include "platform/byte_view.h"
#include "platform/image_help.h"
#include "platform/pe_records.h"
#include "platform/resource_loader.h"
#include "platform/version_info.h"

namespace {

// A few hundred bytes of shared subdirectories make billions of language entries; the resource
// dumper stops at its text cap, this walk after a fixed number of them.
struct ResourceWalk {
  std::uint32_t languages_left = 20000;
};

platform::BOOL OnLanguage(const platform::DataFileModule& module, const platform::ResourceId& type,
                          const platform::ResourceId& name, platform::WORD language,
                          platform::LONG_PTR param) {
  auto& walk = *reinterpret_cast<ResourceWalk*>(param);
  if (walk.languages_left == 0) return platform::FALSE;
  --walk.languages_left;
  const platform::HRSRC resource = platform::FindResourceExW(module, type, name, language);
  (void)platform::SizeofResource(module, resource);
  const std::optional<platform::ByteView> data = platform::LoadResource(module, resource);
  if (data) {
    // Every resource is also read as a version block, whatever its type says.
    platform::ByteView value;
    platform::UINT length = 0;
    if (platform::QueryRootValue(*data, value, length)) {
      (void)value.Read<platform::VS_FIXEDFILEINFO>(0);
    }
  }
  return platform::TRUE;
}

platform::BOOL OnName(const platform::DataFileModule& module, const platform::ResourceId& type,
                      const platform::ResourceId& name, platform::LONG_PTR param) {
  (void)platform::FindFirstResourceLanguage(module, type, name);
  (void)platform::EnumResourceLanguagesW(module, type, name, OnLanguage, param);
  return reinterpret_cast<ResourceWalk*>(param)->languages_left > 0 ? platform::TRUE
                                                                    : platform::FALSE;
}

platform::BOOL OnType(const platform::DataFileModule& module, const platform::ResourceId& type,
                      platform::LONG_PTR param) {
  (void)platform::EnumResourceNamesW(module, type, OnName, param);
  return reinterpret_cast<ResourceWalk*>(param)->languages_left > 0 ? platform::TRUE
                                                                    : platform::FALSE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ByteView bytes(data, size);
  platform::LOADED_IMAGE image;
  if (platform::LoadFromView(bytes, image)) {
    tarvil::ReportText report;
    tarvil::AppendHeaderInformation(report, image);
    tarvil::AppendSectionListing(report, image, tarvil::kHeaderSectionFormats);
    platform::IMAGE_LOAD_CONFIG_DIRECTORY config;
    tarvil::AppendImageConfiguration(report, image, config);
    (void)platform::UnMapAndLoad(image);
  }
  std::optional<platform::DataFileModule> module = platform::DataFileModule::FromView(bytes);
  if (module) {
    ResourceWalk walk;
    (void)platform::EnumResourceTypesW(*module, OnType,
                                       reinterpret_cast<platform::LONG_PTR>(&walk));
  }
  return 0;
}
