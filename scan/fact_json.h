// The parts of a PE image's object that analysts key samples by: the export, delay-load, TLS,
// debug and CLR directories, the rich header, the certificate table and the overlay.
#pragma once

#include <cstdint>

#include "image/debug_directory_record.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "scan/image_signatures.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/part_digests.h"

namespace tarvil {

// What every part is read from: the file, its frame as the scan found it once (the headers read
// in the layout its Magic names, the scan's rule for any other value, and the section table),
// the debug directory's walk, held from before the first member (whether the build is
// reproducible is a fact of the image, known to every member), and the object's budget, of
// which each part is a list area.
struct FactSource {
  platform::ByteView file;
  const platform::ImageFrame& frame;
  const platform::PeHeaders& headers;  // frame.headers
  const DebugDirectoryRecord& debug;
  ObjectBudget& budget;
  // The certificate table's walk and its signatures, read before the pass over the file.
  const ImageSignatures& signatures;
  // What the pass gave of the parts, and what was read before it.
  const PartDigests& parts;
};

// Each writes its member (null when the image has no such structure) from one walk of its
// reader: "exports", "delay_imports", "tls", "debug", "clr", "rich", "certificates", "overlay".
void WriteExportsMember(JsonWriter& json, const FactSource& source);
void WriteDelayImportsMember(JsonWriter& json, const FactSource& source);
void WriteTlsMember(JsonWriter& json, const FactSource& source);
// WriteDebugMember writes the held walk.
void WriteDebugMember(JsonWriter& json, const FactSource& source);
void WriteClrMember(JsonWriter& json, const FactSource& source);
void WriteRichMember(JsonWriter& json, const FactSource& source);
void WriteCertificatesMember(JsonWriter& json, const FactSource& source);
// "signatures": the PKCS#7 entries of the certificate table, parsed.
void WriteSignaturesMember(JsonWriter& json, const FactSource& source);
void WriteOverlayMember(JsonWriter& json, const FactSource& source);

// "file_header_time": the file header's TimeDateStamp as an ISO 8601 time, or null when the
// debug directory says the build is reproducible (the stamp is a hash of the image then).
void WriteFileHeaderTime(JsonWriter& json, const FactSource& source);

// All of them, in that order, then "file_header_time", for the bytes of a mapped PE image whose
// debug directory's walk `debug` holds.
void WriteFactMembers(JsonWriter& json, platform::ByteView file, const platform::ImageFrame& frame,
                      const DebugDirectoryRecord& debug, ObjectBudget& budget,
                      const ImageSignatures& signatures, const PartDigests& parts = {});

}  // namespace tarvil
