// The parts of a PE image's object that analysts key samples by: the export, delay-load, TLS,
// debug and CLR directories, the rich header, the certificate table and the overlay.
#pragma once

#include <cstdint>

#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/part_digests.h"

namespace tarvil {

// What every part is read from: the file, its headers (read in the layout its Magic names, the
// scan's rule for any other value), and the object's budget, of which each part is a list area.
struct FactSource {
  platform::ByteView file;
  const platform::PeHeaders& headers;
  ObjectBudget& budget;
  const PartDigests& parts;
};

// Each writes its member (null when the image has no such structure) from one walk of its
// reader: "exports", "delay_imports", "tls", "debug", "clr", "rich", "certificates", "overlay".
void WriteExportsMember(JsonWriter& json, const FactSource& source);
void WriteDelayImportsMember(JsonWriter& json, const FactSource& source);
void WriteTlsMember(JsonWriter& json, const FactSource& source);
// WriteDebugMember says whether a REPRO entry was read: the time stamps are then a hash.
[[nodiscard]] bool WriteDebugMember(JsonWriter& json, const FactSource& source);
void WriteClrMember(JsonWriter& json, const FactSource& source);
void WriteRichMember(JsonWriter& json, const FactSource& source);
void WriteCertificatesMember(JsonWriter& json, const FactSource& source);
void WriteOverlayMember(JsonWriter& json, const FactSource& source);

// "file_header_time": the file header's TimeDateStamp as an ISO 8601 time, or null when the
// debug directory says the build is reproducible (the stamp is a hash of the image then).
void WriteFileHeaderTime(JsonWriter& json, const FactSource& source, bool reproducible);

// All of them, in that order, then "file_header_time", for the bytes of a mapped PE image.
void WriteFactMembers(JsonWriter& json, platform::ByteView file, const platform::PeHeaders& headers,
                      ObjectBudget& budget, const PartDigests& parts = {});

}  // namespace tarvil
