// WriteFileObject: one file opened once, digested and read through one view, written as one object.
#include "scan/file_object.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filefacts/file_digests.h"
#include "filefacts/file_facts.h"
#include "filefacts/fuzzy_hashes.h"
#include "filefacts/read_ahead.h"
#include "filefacts/stream_walk.h"
#include "image/import_dumper.h"
#include "image/mapped_image.h"
#include "image/overlay.h"
#include "image/section_walk.h"
#include "job/contract/hex_digits.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/resource_loader.h"
#include "platform/file_attributes.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "resources/resource_dumper.h"
#include "scan/capped_area.h"
#include "scan/enum_names.h"
#include "scan/error_texts.h"
#include "scan/field_names.h"
#include "scan/header_json.h"
#include "scan/image_signatures.h"
#include "scan/json_fields.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/part_digests.h"
#include "scan/pe_object.h"
#include "scan/range_digest_json.h"
#include "scan/resource_json.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"

namespace tarvil {
namespace {

// The version of the object's layout that scan/tarvil-scan.schema.json describes.
constexpr std::uint64_t kSchemaVersion = 3;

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

void WriteStreams(JsonWriter& json, const platform::File& file, ObjectBudget& budget) {
  WriteEntriesArea(json, u"streams", budget, ListArea::kStreams, [&](CappedArea& area) {
    StreamJson streams(json, area);
    WalkStreams(file, streams);
  });
}

// The digits of a digest, the longest of which is SHA-512's, in a buffer of their own: a few per
// file, each too long for a string's own room.
class HexDigits {
 public:
  explicit HexDigits(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> taken = bytes.first(std::min(bytes.size(), kMostBytes));
    PutHexDigits(taken, digits_.data());
    size_ = 2 * taken.size();
  }
  [[nodiscard]] std::string_view Text() const { return {digits_.data(), size_}; }

 private:
  static constexpr std::size_t kMostBytes = platform::kLargestDigestSize;
  std::array<char, 2 * kMostBytes> digits_;
  std::size_t size_ = 0;
};

// The section table's entries, as far as the entropy takes them and one to tell it is cut, and
// their raw data as the table gives it.
struct SectionEntries {
  std::vector<platform::IMAGE_SECTION_HEADER> headers;
  std::vector<ByteRange> ranges;
};

SectionEntries ReadSectionEntries(const std::optional<platform::ImageFrame>& frame) {
  SectionEntries sections;
  if (!frame) return sections;
  const std::uint64_t count =
      std::min<std::uint64_t>(frame->sections.DeclaredCount(), RangeEntropy::kMaxRanges + 1);
  sections.headers.reserve(static_cast<std::size_t>(count));
  sections.ranges.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const platform::IMAGE_SECTION_HEADER section = frame->sections.Entry(i);
    sections.headers.push_back(section);
    sections.ranges.push_back({section.PointerToRawData, section.SizeOfRawData});
  }
  return sections;
}

// The ranges the pass digests: the overlay first (it fits the cap on the bytes digested
// whatever else the image asks for), then the sections that the entropy lists.
struct DigestRanges {
  std::vector<DigestRange> ranges;
  PartDigests parts;
  std::optional<std::size_t> overlay;  // its index in ranges
  std::size_t first_section = 0;
  std::size_t section_count = 0;
  // The resources, walked before the pass; their data's ranges come behind the sections'.
  std::optional<platform::DataFileModule> module;
  std::optional<HeldResources> resources;
  std::size_t first_resource = 0;
};

// `resources_bound` is the most the resources area can take.
DigestRanges PlanDigestRanges(platform::ByteView view,
                              const std::optional<platform::ImageFrame>& frame,
                              const SectionEntries& sections, std::uint64_t resources_bound) {
  DigestRanges plan;
  if (!frame) return plan;
  // The loader takes the bytes for an image exactly when the image mapping does: when they have
  // a frame.
  plan.module = platform::DataFileModule::FromView(view, *frame);
  plan.parts.overlay = FindOverlay(view, *frame);
  if (plan.parts.overlay->offset) {
    plan.overlay = plan.ranges.size();
    plan.ranges.push_back({.offset = *plan.parts.overlay->offset,
                           .length = plan.parts.overlay->size,
                           .md5 = true,
                           .entropy = true});
  }
  plan.first_section = plan.ranges.size();
  plan.section_count = std::min(sections.ranges.size(), RangeEntropy::kMaxRanges);
  for (std::size_t i = 0; i < plan.section_count; ++i) {
    plan.ranges.push_back({.offset = sections.ranges[i].offset,
                           .length = sections.ranges[i].length,
                           .md5 = true,
                           .entropy = false});
  }
  if (plan.module) {
    plan.resources = HeldResources::Walk(*plan.module, resources_bound);
    plan.first_resource = plan.ranges.size();
    const std::span<const DigestRange> data = plan.resources->DataRanges();
    plan.ranges.insert(plan.ranges.end(), data.begin(), data.end());
  }
  return plan;
}

// The reason of a null fuzzy hash, as the schema's fuzzy_null_reason names it.
constexpr EnumName<FuzzyNullReason> kFuzzyNullReasonNames[] = {
    {FuzzyNullReason::kNone, u""},
    {FuzzyNullReason::kTooShort, u"too_short"},
    {FuzzyNullReason::kTooUniform, u"too_uniform"},
    {FuzzyNullReason::kTooLong, u"too_long"},
    {FuzzyNullReason::kNoMemory, u"no_memory"},
    {FuzzyNullReason::kShortRead, u"short_read"},
};
static_assert(NamesEveryValueInOrder(kFuzzyNullReasonNames));

// A fuzzy hash, or null and beside it why.
void WriteFuzzyHash(JsonWriter& json, std::u16string_view key, std::u16string_view reason_key,
                    const std::optional<FuzzyHash>& hash) {
  if (!hash) return;
  json.Key(key);
  if (hash->null_reason == FuzzyNullReason::kNone) {
    json.Ascii(hash->text);
    return;
  }
  json.Null();
  json.Key(reason_key);
  json.Text(NameOf(kFuzzyNullReasonNames, hash->null_reason));
}

// The image's digests as a signature takes them, those computed only, in the algorithms' order.
void WriteAuthentihash(JsonWriter& json, const AuthenticodeDigests& digests) {
  constexpr std::u16string_view kNames[] = {u"md5", u"sha1", u"sha256", u"sha384", u"sha512"};
  static_assert(std::size(kNames) == platform::kDigestAlgorithmCount);
  bool any = false;
  for (unsigned index = 0; index < platform::kDigestAlgorithmCount; ++index) {
    if (!digests.Of(static_cast<platform::DigestAlgorithm>(index)).empty()) any = true;
  }
  if (!any) return;
  json.Key(u"authentihash");
  json.StartObject();
  for (unsigned index = 0; index < platform::kDigestAlgorithmCount; ++index) {
    const std::span<const std::uint8_t> digest =
        digests.Of(static_cast<platform::DigestAlgorithm>(index));
    if (digest.empty()) continue;
    json.Key(kNames[index]);
    json.Ascii(HexDigits(digest).Text());
  }
  json.EndObject();
}

// What the one pass over the bytes gives, with what was read before it to set it up.
struct PassFacts {
  SectionEntries sections;
  // The ranges digested in the pass (the overlay, the sections, the resources' data), with what
  // was read to find them.
  DigestRanges plan;
  FileDigests digests;
  // The certificate table's walk and signatures: read before the pass, which takes the digests
  // they name, and written after it.
  ImageSignatures signatures;
  // Asked for only: they take several times the rest of the pass.
  std::optional<FuzzyHash> ssdeep;
  std::optional<FuzzyHash> tlsh;
};

// The pass over the rest of `reader`, whose front the caller has taken already, for the bytes
// `view` (of `length` bytes) whose image frame is `frame`; `resources_bound` is the most the
// object's resources area can take.
PassFacts RunPass(ReadAhead& reader, std::span<const std::uint8_t> front, std::uint64_t length,
                  platform::ByteView view, const std::optional<platform::ImageFrame>& frame,
                  const ScanLimits& limits, std::uint64_t resources_bound) {
  PassFacts pass;
  pass.sections = ReadSectionEntries(frame);
  pass.plan = PlanDigestRanges(view, frame, pass.sections, resources_bound);
  std::optional<FuzzyHashes> fuzzy;
  if (limits.fuzzy_hashes) fuzzy.emplace(length);
  FileDigestsSetup setup;
  setup.checksum_field = frame ? frame->checksum_offset : std::nullopt;
  setup.ranges = pass.sections.ranges;
  setup.digest_ranges = pass.plan.ranges;
  setup.authenticode = FindAuthenticodeLayout(view, frame);
  if (frame) pass.signatures = ImageSignatures::Read(view, frame->headers);
  setup.authenticode_algorithms = pass.signatures.Algorithms();
  if (fuzzy) setup.more_consumers = fuzzy->Consumers();
  pass.digests = DigestFile(reader, front, length, setup);
  pass.signatures.SetImageDigests(pass.digests.authentihash);
  if (fuzzy) {
    pass.ssdeep = fuzzy->Ssdeep();
    pass.tlsh = fuzzy->Tlsh();
  }
  return pass;
}

// What the pass gave of the image's parts, and what was read before it, pointing into `pass`.
PartDigests PartsOf(const PassFacts& pass) {
  const DigestRanges& plan = pass.plan;
  PartDigests parts = plan.parts;
  parts.signatures = &pass.signatures;
  if (plan.module) parts.module = &plan.module;
  if (plan.resources) parts.resources = &*plan.resources;
  const std::span<const RangeDigest> results = pass.digests.range_digests;
  parts.digests_truncated = pass.digests.range_digests_truncated;
  if (plan.overlay && *plan.overlay < results.size()) {
    parts.overlay_digest = &results[*plan.overlay];
  }
  if (plan.first_section + plan.section_count <= results.size()) {
    parts.sections = results.subspan(plan.first_section, plan.section_count);
  }
  // Those past the most ranges the pass takes have none.
  if (plan.resources && plan.first_resource <= results.size()) {
    parts.resource_digests = results.subspan(plan.first_resource);
  }
  return parts;
}

void WriteDigests(JsonWriter& json, const PassFacts& pass, platform::ByteView view,
                  const std::optional<platform::ImageFrame>& frame) {
  const PartDigests parts = PartsOf(pass);
  const FileDigests& digests = pass.digests;
  const std::optional<FuzzyHash>& ssdeep = pass.ssdeep;
  const std::optional<FuzzyHash>& tlsh = pass.tlsh;
  const std::span<const platform::IMAGE_SECTION_HEADER> sections = pass.sections.headers;
  json.Key(u"md5");
  json.Ascii(HexDigits(digests.md5).Text());
  if (digests.sha_error == platform::ERROR_SUCCESS) {
    json.Key(u"sha1");
    json.Ascii(HexDigits(digests.sha1).Text());
    json.Key(u"sha256");
    json.Ascii(HexDigits(digests.sha256).Text());
  }
  WriteFuzzyHash(json, u"ssdeep", u"ssdeep_null_reason", ssdeep);
  WriteFuzzyHash(json, u"tlsh", u"tlsh_null_reason", tlsh);
  json.Key(u"entropy");
  json.StartObject();
  json.Key(u"file");
  WriteEntropy(json, digests.entropy);
  if (!digests.range_entropy.empty()) {
    json.Key(u"sections");
    json.StartArray();
    for (std::size_t index = 0; index < digests.range_entropy.size(); ++index) {
      const RangeEntropyResult& section = digests.range_entropy[index];
      json.StartObject();
      // Named as in "sections", so that a reader need not pair the two lists by position.
      json.Key(u"index");
      json.Uint(index);
      WriteSectionName(json, sections[index], SectionName(sections[index]));
      json.Key(u"entropy");
      WriteEntropy(json, section.entropy);
      json.Key(u"size");
      json.Uint(section.counted);
      if (index < parts.sections.size()) WriteRangeHashes(json, parts.sections[index]);
      json.EndObject();
    }
    json.EndArray();
    if (digests.ranges_truncated) {
      json.Key(u"truncated");
      json.Bool(true);
    }
    if (parts.digests_truncated) {
      // Some section, or a later range, is past the cap on the bytes digested.
      json.Key(u"digests_truncated");
      json.Bool(true);
    }
  }
  json.EndObject();
  if (digests.checksum) {
    // The field lies in the headers the view holds; past the end of the file it reads as zero.
    const std::uint32_t stored =
        frame && frame->checksum_offset ? view.U32(*frame->checksum_offset) : 0;
    json.Key(u"checksum");
    json.StartObject();
    json.Key(u"stored");
    json.Uint(stored);
    json.Key(u"computed");
    json.Uint(*digests.checksum);
    json.Key(u"matches");
    json.Bool(stored == *digests.checksum);
    json.EndObject();
  }
  WriteAuthentihash(json, digests.authentihash);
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

// The longest path an object under `limits` gives whole: the path and the path in the messages
// may take half the bound between them.
std::uint64_t LongestPath(const ScanLimits& limits) {
  return limits.max_object_size / 2 / (FixedMembersBound(2, 2) - FixedMembersBound(1, 1));
}

// `path` cut to `units`, at a whole character.
std::u16string CutPath(std::u16string_view path, std::uint64_t units) {
  std::u16string cut(path.substr(0, static_cast<std::size_t>(units)));
  if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
  return cut;
}

ScanOutcome WriteObjectOf(const ScanRequest& request, const ScanLimits& limits, JsonByteSink& out);

}  // namespace

ScanOutcome WriteFileObject(const ScanRequest& request, JsonByteSink& out) {
  return WriteFileObject(request, ScanLimits{}, out);
}

ScanOutcome WriteFileObject(const ScanRequest& request, const ScanLimits& limits,
                            JsonByteSink& out) {
  // A path is never cut to fit the bound, but one too long to fit at all (hundreds of KiB, found
  // deep in a walk, with a small bound) is taken as a list's line too long for a path: cut, and
  // not opened.
  const std::uint64_t longest = LongestPath(limits);
  if (request.path.size() <= longest && request.shown_path.size() <= longest) {
    return WriteObjectOf(request, limits, out);
  }
  ScanRequest cut;
  cut.path = CutPath(request.path, longest);
  cut.shown_path = CutPath(request.shown_path, longest);
  cut.only_pe_images = request.only_pe_images;
  cut.path_truncated = true;
  return WriteObjectOf(cut, limits, out);
}

ScanOutcome WriteMemoryObject(std::u16string_view name, platform::ByteView bytes,
                              const ScanLimits& limits, JsonByteSink& out) {
  const std::uint64_t longest = LongestPath(limits);
  const bool name_truncated = name.size() > longest;
  const std::u16string shown = name_truncated ? CutPath(name, longest) : std::u16string(name);
  ScanOutcome outcome;
  ScanMessages messages;
  ErrorReporter errors(messages);
  // The same one pass as over a file's bytes, fed from memory.
  ReadAhead reader(bytes, ReadAhead::kMostPieces);
  const std::span<const std::uint8_t> front = reader.Acquire();
  const std::optional<platform::ImageFrame> frame =
      platform::FindImageFrame(bytes, kScanLayoutRule);
  const PassFacts pass = RunPass(reader, front, bytes.Size(), bytes, frame, limits,
                                 ObjectBudget(limits, FixedMembersBound(shown.size(), shown.size()))
                                     .Open(ListArea::kResources));
  outcome.bytes_read = pass.digests.bytes_read;

  ObjectBudget budget(limits, FixedMembersBound(shown.size(), shown.size()));
  JsonWriter json(out);
  json.StartObject();
  json.Key(u"schema_version");
  json.Uint(kSchemaVersion);
  WritePath(json, u"path", u"path_hex", shown);
  if (name_truncated) {
    json.Key(u"path_truncated");
    json.Bool(true);
  }
  json.Key(u"size");
  json.Uint(bytes.Size());
  WriteDigests(json, pass, bytes, frame);
  if (bytes.Empty()) {
    // As for an empty file: too short for an image, and no data file to the loader.
    ShowUnmappedMessages(errors, messages, shown, platform::ERROR_BAD_EXE_FORMAT,
                         ImportMapStep::kMapping, platform::ERROR_BAD_EXE_FORMAT);
  } else {
    WriteImageMembers(json, bytes, frame, shown, budget, messages, PartsOf(pass));
  }
  messages.WriteMember(json);
  json.EndObject();
  json.Flush();
  outcome.written = true;
  return outcome;
}

namespace {

ScanOutcome WriteObjectOf(const ScanRequest& request, const ScanLimits& limits, JsonByteSink& out) {
  ScanOutcome outcome;
  ScanMessages messages;
  ErrorReporter errors(messages);

  // The one open of the file: its size, its digest, its bytes and its streams all go through it.
  platform::File file;
  std::int64_t size = 0;
  const platform::DWORD open_error =
      request.path_truncated ? platform::ERROR_FILENAME_EXCED_RANGE
                             : platform::OpenExistingForReading(request.path, file, size);
  const platform::DWORD size_error = open_error != platform::ERROR_SUCCESS ? open_error
                                     : size >= 0                           ? platform::ERROR_SUCCESS
                                                 : platform::GetFileSizeEx(file, size);
  const bool readable = size_error == platform::ERROR_SUCCESS;

  // The digest reads the file front to back; the view's cache takes the front it read, which
  // holds the headers, and the readers read the rest of what they need where it lies.
  PassFacts pass;
  std::optional<ReadAhead> reader;
  std::optional<platform::FileMapping> mapping;
  platform::DWORD map_error = size_error;
  platform::ByteView view;
  std::optional<platform::ImageFrame> frame;
  if (readable) {
    // A file within the front is read in one call, with nothing to read ahead.
    if (static_cast<std::uint64_t>(size) > ReadAhead::kFrontSize) platform::AdviseSequential(file);
    // No more than the size the file had when opened is read, however it grows meanwhile.
    // The deep ring: the digests beside MD5 run on threads of their own.
    reader.emplace(file, static_cast<std::uint64_t>(size), ReadAhead::kMostPieces);
    const std::span<const std::uint8_t> front = reader->Acquire();
    // An empty file is refused.
    map_error = platform::FileMapping::MapOpenFile(file, size, mapping);
    if (map_error == platform::ERROR_SUCCESS) {
      mapping->Prime(front);
      view = mapping->Bytes();
    }
    frame = platform::FindImageFrame(view, kScanLayoutRule);
    if (request.only_pe_images && !frame) {
      outcome.bytes_read = front.size();
      return outcome;
    }
    pass = RunPass(
        *reader, front, static_cast<std::uint64_t>(size), view, frame, limits,
        ObjectBudget(limits, FixedMembersBound(request.shown_path.size(), request.path.size()))
            .Open(ListArea::kResources));
    outcome.bytes_read = pass.digests.bytes_read;
  }

  ObjectBudget budget(limits, FixedMembersBound(request.shown_path.size(), request.path.size()));
  JsonWriter json(out);
  json.StartObject();
  json.Key(u"schema_version");
  json.Uint(kSchemaVersion);
  WritePath(json, u"path", u"path_hex", request.shown_path);
  if (request.path_truncated) {
    json.Key(u"path_truncated");
    json.Bool(true);
  }

  messages.SetArea(MessageArea::kFileFacts);
  FileFacts facts;
  const FileSizeQuery size_query = [&](std::int64_t& file_size) {
    file_size = size;
    return size_error;
  };
  if (request.path_truncated) {
    // What the system answers for a name longer than any it takes, without asking it.
    ReadFileFacts(
        [](platform::WIN32_FILE_ATTRIBUTE_DATA&) { return platform::ERROR_FILENAME_EXCED_RANGE; },
        size_query, facts, errors);
  } else if (open_error == platform::ERROR_SUCCESS) {
    // A file the scan could open is asked through its one open; one it could not, by its path.
    ReadFileFacts(file, request.path, size_query, facts, errors);
  } else {
    ReadFileFacts(request.path, size_query, facts, errors);
  }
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
  if (open_error == platform::ERROR_SUCCESS) WriteStreams(json, file, budget);

  if (readable) {
    WriteDigests(json, pass, view, frame);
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
    WriteImageMembers(json, view, frame, request.path, budget, messages, PartsOf(pass));
  }

  messages.WriteMember(json);
  json.EndObject();
  json.Flush();
  outcome.written = true;
  return outcome;
}

}  // namespace

}  // namespace tarvil
