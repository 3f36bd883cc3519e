// The members of a scanned file's object that its bytes give, and the report's messages for them.
#include "scan/pe_object.h"

#include <optional>

#include "image/debug_directory.h"
#include "image/debug_directory_record.h"
#include "image/mapped_image.h"
#include "pe/image_help.h"
#include "pe/resource_loader.h"
#include "resources/resource_dumper.h"
#include "scan/fact_json.h"
#include "scan/header_json.h"
#include "scan/image_signatures.h"
#include "scan/import_json.h"
#include "scan/resource_json.h"

namespace tarvil {

void WriteImageMembers(JsonWriter& json, platform::ByteView file,
                       const std::optional<platform::ImageFrame>& frame, std::u16string_view path,
                       ObjectBudget& budget, ScanMessages& messages, const PartDigests& parts) {
  ErrorReporter errors(messages);
  // The image mapping takes the bytes exactly when they have a frame: its test is the frame's.
  const bool mapped = frame.has_value();
  platform::LOADED_IMAGE image;
  if (frame) platform::LoadFromView(file, *frame, image);
  // The debug directory is walked before any member is written, and held until its own: whether
  // the build is reproducible qualifies the image's time stamps wherever they are written.
  DebugDirectoryRecord debug;
  if (frame) ReadDebugDirectory(file, *frame, debug);
  if (!mapped) {
    // The report maps the image three times, for its headers, its load configuration and its
    // second section listing, and shows each failure.
    messages.SetArea(MessageArea::kOpen);
    for (int map = 0; map < 3; ++map) ShowMapFailure(errors, platform::ERROR_BAD_EXE_FORMAT);
  } else {
    json.Key(u"pe");
    json.StartObject();
    WriteHeaderMembers(json, image, *frame, budget);
  }

  messages.SetArea(MessageArea::kImports);
  WriteImportMember(json, file, frame, budget, mapped, errors);

  messages.SetArea(MessageArea::kResources);
  // The loader takes the bytes for an image exactly when the image mapping does.
  if (!frame) {
    ShowLoadFailure(errors, path, platform::ERROR_BAD_EXE_FORMAT);
    return;
  }
  // Made before the file's pass, whose digests the resources part shows, or else here.
  std::optional<platform::DataFileModule> own_module;
  if (parts.module == nullptr || !*parts.module) {
    own_module = platform::DataFileModule::FromView(file, *frame);
  }
  const platform::DataFileModule& module = own_module ? *own_module : **parts.module;
  WriteVersionMember(json, module, budget);
  if (parts.resources != nullptr) {
    WriteResourcesMember(json, module, budget, *parts.resources, parts.resource_digests);
  } else {
    WriteResourcesMember(json, module, budget);
  }
  // Read before the file's pass, which takes the digests they name, or else here.
  const ImageSignatures own_signatures =
      parts.signatures == nullptr ? ImageSignatures::Read(file, frame->headers) : ImageSignatures();
  const ImageSignatures& signatures =
      parts.signatures != nullptr ? *parts.signatures : own_signatures;
  WriteFactMembers(json, file, *frame, debug, budget, signatures, parts);
  json.EndObject();
}

}  // namespace tarvil
