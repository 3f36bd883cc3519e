// The JSON views of the overlay and the link time.
#include <cstdint>
#include <optional>

#include "image/overlay.h"
#include "platform/file_attributes.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/json_fields.h"
#include "scan/range_digest_json.h"

namespace tarvil {

void WriteOverlayMember(JsonWriter& json, const FactSource& source) {
  // Found before the file's pass, which digested its bytes; else found here.
  const OverlayFacts overlay =
      source.parts.overlay ? *source.parts.overlay : FindOverlay(source.file, source.frame);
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
  if (overlay.offset && source.parts.overlay_digest) {
    WriteRangeDigestMembers(json, *source.parts.overlay_digest);
  }
  json.EndObject();
}

void WriteFileHeaderTime(JsonWriter& json, const FactSource& source) {
  if (source.debug.Reproducible()) {
    json.Key(u"file_header_time");
    json.Null();
    return;
  }
  WriteFileTime(json, u"file_header_time",
                platform::FileTimeFromUnixTime(source.headers.file_header.TimeDateStamp, 0));
}

}  // namespace tarvil
