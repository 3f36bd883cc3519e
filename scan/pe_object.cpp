// The members of a scanned file's object that its bytes give, and the report's messages for them.
#include "scan/pe_object.h"

#include <optional>

#include "image/mapped_image.h"
#include "pe/image_help.h"
#include "pe/resource_loader.h"
#include "resources/resource_dumper.h"
#include "scan/fact_json.h"
#include "scan/header_json.h"
#include "scan/import_json.h"
#include "scan/resource_json.h"

namespace tarvil {

void WriteImageMembers(JsonWriter& json, platform::ByteView file,
                       const std::optional<platform::ImageFrame>& frame, std::u16string_view path,
                       ObjectBudget& budget, ScanMessages& messages, const PartDigests& parts) {
  ErrorReporter errors(messages);
  platform::LOADED_IMAGE image;
  const bool mapped = platform::LoadFromView(file, image);
  if (!mapped) {
    // The report maps the image three times, for its headers, its load configuration and its
    // second section listing, and shows each failure.
    messages.SetArea(MessageArea::kOpen);
    for (int map = 0; map < 3; ++map) ShowMapFailure(errors, platform::ERROR_BAD_EXE_FORMAT);
  } else {
    json.Key(u"pe");
    json.StartObject();
    WriteHeaderMembers(json, image, budget);
  }

  messages.SetArea(MessageArea::kImports);
  WriteImportMember(json, file, budget, mapped, errors);

  messages.SetArea(MessageArea::kResources);
  // The loader takes the bytes for an image exactly when the image mapping does.
  // Made before the file's pass, whose digests the resources part shows, or else here.
  std::optional<platform::DataFileModule> own_module;
  if (parts.module == nullptr)
    own_module = platform::DataFileModule::FromView(file, kScanLayoutRule);
  const std::optional<platform::DataFileModule>& module =
      parts.module != nullptr ? *parts.module : own_module;
  if (!module) ShowLoadFailure(errors, path, platform::ERROR_BAD_EXE_FORMAT);
  if (!mapped) return;
  if (module) {
    WriteVersionMember(json, *module);
    if (parts.resources != nullptr) {
      WriteResourcesMember(json, *module, budget, *parts.resources, parts.resource_digests);
    } else {
      WriteResourcesMember(json, *module, budget);
    }
  }
  if (frame) WriteFactMembers(json, file, frame->headers, budget, parts);
  json.EndObject();
}

}  // namespace tarvil
