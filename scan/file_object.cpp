// WriteFileObject: one file opened once, digested and read through one view, written as one object.
#include "scan/file_object.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "filefacts/file_facts.h"
#include "filefacts/md5_digest.h"
#include "filefacts/read_ahead.h"
#include "filefacts/stream_walk.h"
#include "image/import_dumper.h"
#include "image/mapped_image.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/file_attributes.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "resources/resource_dumper.h"
#include "scan/capped_area.h"
#include "scan/error_texts.h"
#include "scan/field_names.h"
#include "scan/json_fields.h"
#include "scan/json_writer.h"
#include "scan/pe_object.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"

namespace tarvil {
namespace {

// The version of the object's layout that scan/tarvil-scan.schema.json describes.
constexpr std::uint64_t kSchemaVersion = 1;

// A stream's element without its name, for measuring only near the cap.
constexpr std::uint64_t kStreamBound = 128;

// The file facts as the walk hands them; written where the object's layout puts them.
class FileFacts final : public FileFactsVisitor {
 public:
  void OnAttributes(const platform::WIN32_FILE_ATTRIBUTE_DATA& facts) override {
    attributes = facts;
  }
  void OnSize(std::int64_t /*size*/) override {}

  std::optional<platform::WIN32_FILE_ATTRIBUTE_DATA> attributes;
};

// The streams, up to the area's cap.
class StreamJson final : public StreamVisitor {
 public:
  StreamJson(JsonWriter& json, CappedArea& area) : json_(json), area_(area) {}
  bool OnStream(std::u16string_view name, std::uint64_t size) override {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      WriteWideName(out, u"name", u"name_hex", name);
      out.Key(u"size");
      out.Uint(size);
      out.EndObject();
    };
    if (!area_.Admits(kStreamBound + NameBound(name.size()), write)) return false;
    write(json_);
    return true;
  }

 private:
  JsonWriter& json_;
  CappedArea& area_;
};

void WriteStreams(JsonWriter& json, const platform::File& file, const ScanLimits& limits) {
  WriteEntriesArea(json, u"streams", limits.area_cap, [&](CappedArea& area) {
    StreamJson streams(json, area);
    WalkStreams(file, streams);
  });
}

void WriteError(JsonWriter& json, platform::DWORD code) {
  json.Key(u"error");
  json.StartObject();
  json.Key(u"code");
  json.Uint(code);
  json.Key(u"text");
  json.Text(ErrorText(code));
  json.EndObject();
}

// The messages the report shows for a file whose bytes it cannot map, each of its opens
// meeting the same failure: `image_code` for its three image maps, `import_step` for its
// import list's own view and `load_code` for its resource load.
void ShowUnmappedMessages(ErrorReporter& errors, ScanMessages& messages, std::u16string_view path,
                          platform::DWORD image_code, ImportMapStep import_step,
                          platform::DWORD load_code) {
  messages.SetArea(MessageArea::kOpen);
  for (int map = 0; map < 3; ++map) ShowMapFailure(errors, image_code);
  messages.SetArea(MessageArea::kImports);
  ShowImportMapFailure(errors, import_step);
  messages.SetArea(MessageArea::kResources);
  ShowLoadFailure(errors, path, load_code);
}

}  // namespace

ScanOutcome WriteFileObject(const ScanRequest& request, JsonByteSink& out) {
  return WriteFileObject(request, ScanLimits{}, out);
}

ScanOutcome WriteFileObject(const ScanRequest& request, const ScanLimits& limits,
                            JsonByteSink& out) {
  ScanOutcome outcome;
  ScanMessages messages;
  ErrorReporter errors(messages);

  // The one open of the file: its size, its digest, its bytes and its streams all go through it.
  platform::File file;
  const platform::DWORD open_error = platform::OpenExistingForReading(request.path, file);
  std::int64_t size = 0;
  const platform::DWORD size_error =
      open_error == platform::ERROR_SUCCESS ? platform::GetFileSizeEx(file, size) : open_error;
  const bool readable = size_error == platform::ERROR_SUCCESS;

  // The digest reads the file front to back; the view's cache takes the front it read, which
  // holds the headers, and the readers read the rest of what they need where it lies.
  Md5Digest digest;
  std::optional<ReadAhead> reader;
  std::optional<platform::FileMapping> mapping;
  platform::DWORD map_error = size_error;
  platform::ByteView view;
  if (readable) {
    platform::AdviseSequential(file);
    // No more than the size the file had when opened is read, however it grows meanwhile.
    reader.emplace(file, static_cast<std::uint64_t>(size));
    const std::span<const std::uint8_t> front = reader->Next();
    map_error = platform::FileMapping::Map(file, mapping);  // an empty file is refused
    if (map_error == platform::ERROR_SUCCESS) {
      mapping->Prime(front);
      view = mapping->Bytes();
    }
    if (request.only_pe_images && !platform::FindPeHeaders(view, kScanLayoutRule)) {
      outcome.bytes_read = front.size();
      return outcome;
    }
    for (std::span<const std::uint8_t> piece = front; !piece.empty(); piece = reader->Next()) {
      digest.Update(piece.data(), static_cast<std::uint32_t>(piece.size()));
      outcome.bytes_read += piece.size();
    }
    digest.Finish();
  }

  JsonWriter json(out);
  json.StartObject();
  json.Key(u"schema_version");
  json.Uint(kSchemaVersion);
  WritePath(json, u"path", u"path_hex", request.shown_path);

  messages.SetArea(MessageArea::kFileFacts);
  FileFacts facts;
  ReadFileFacts(
      request.path,
      [&](std::int64_t& file_size) {
        file_size = size;
        return size_error;
      },
      facts, errors);
  if (readable) {
    json.Key(u"size");
    json.Uint(static_cast<std::uint64_t>(size));
  }
  if (facts.attributes) {
    WriteFileTime(json, u"creation_time", facts.attributes->ftCreationTime);
    WriteFileTime(json, u"last_access_time", facts.attributes->ftLastAccessTime);
    WriteFileTime(json, u"last_write_time", facts.attributes->ftLastWriteTime);
    WriteFlags(json, u"attributes", facts.attributes->dwFileAttributes, kFileAttributeNames);
  }

  messages.SetArea(MessageArea::kStreams);
  EnableBackupPrivilege(errors);
  if (open_error == platform::ERROR_SUCCESS) WriteStreams(json, file, limits);

  if (readable) {
    json.Key(u"md5");
    json.Ascii(digest.HexText());
  } else {
    WriteError(json, size_error);
  }

  if (open_error != platform::ERROR_SUCCESS) {
    ShowUnmappedMessages(errors, messages, request.path, open_error, ImportMapStep::kOpenFile,
                         open_error);
  } else if (!readable) {
    // The image map takes a file it cannot size for one it may not read.
    ShowUnmappedMessages(errors, messages, request.path, platform::ERROR_ACCESS_DENIED,
                         ImportMapStep::kMapping, size_error);
  } else if (map_error != platform::ERROR_SUCCESS) {
    // An empty file is too short for an image, and no data file to the loader.
    const bool too_short = size < static_cast<std::int64_t>(sizeof(platform::IMAGE_DOS_HEADER));
    ShowUnmappedMessages(
        errors, messages, request.path, too_short ? platform::ERROR_BAD_EXE_FORMAT : map_error,
        ImportMapStep::kMapping,
        map_error == platform::ERROR_FILE_INVALID ? platform::ERROR_BAD_EXE_FORMAT : map_error);
  } else {
    WriteImageMembers(json, view, request.path, limits, messages);
  }

  messages.WriteMember(json);
  json.EndObject();
  json.Flush();
  outcome.written = true;
  return outcome;
}

}  // namespace tarvil
