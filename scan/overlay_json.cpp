// The JSON view of the overlay, and the fact parts of an image written in their order.
#include <optional>

#include "image/overlay.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

namespace tarvil {

void WriteOverlayMember(JsonWriter& json, const FactSource& source) {
  const OverlayFacts overlay = FindOverlay(source.file, source.headers, source.layout);
  // Where the image's own data ends is given with or without an overlay: a reader can tell an
  // image that ends there from one whose last structure reaches past the end of the file.
  json.Key(u"overlay");
  json.StartObject();
  WriteOptional(json, u"offset", overlay.offset);
  json.Key(u"size");
  json.Uint(overlay.size);
  json.Key(u"raw_data_end");
  json.Uint(overlay.raw_data_end);
  WriteOptional(json, u"certificate_table_end", overlay.certificate_table_end);
  json.EndObject();
}

void WriteFactMembers(JsonWriter& json, platform::ByteView file, const ScanLimits& limits) {
  const std::optional<platform::PeHeaders> headers = platform::FindPeHeaders(file, kScanLayoutRule);
  if (!headers) return;
  const FactSource source{file, *headers, headers->layout, limits.area_cap};
  WriteExportsMember(json, source);
  WriteDelayImportsMember(json, source);
  WriteTlsMember(json, source);
  WriteDebugMember(json, source);
  WriteClrMember(json, source);
  WriteRichMember(json, source);
  WriteCertificatesMember(json, source);
  WriteOverlayMember(json, source);
}

}  // namespace tarvil
