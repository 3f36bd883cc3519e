// The parts of a PE image's object that analysts key samples by: the export, delay-load, TLS,
// debug and CLR directories, the rich header, the certificate table and the overlay.
#pragma once

#include <cstdint>

#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/scan_limits.h"

namespace tarvil {

// What every part is read from: the file, its headers, the layout its Magic names (the scan's
// rule for any other value), and the cap of each part's JSON.
struct FactSource {
  platform::ByteView file;
  const platform::PeHeaders& headers;
  platform::OptionalHeaderLayout layout;
  std::uint64_t cap;
};

// Each writes its member (null when the image has no such structure) from one walk of its
// reader: "exports", "delay_imports", "tls", "debug", "clr", "rich", "certificates", "overlay".
void WriteExportsMember(JsonWriter& json, const FactSource& source);
void WriteDelayImportsMember(JsonWriter& json, const FactSource& source);
void WriteTlsMember(JsonWriter& json, const FactSource& source);
void WriteDebugMember(JsonWriter& json, const FactSource& source);
void WriteClrMember(JsonWriter& json, const FactSource& source);
void WriteRichMember(JsonWriter& json, const FactSource& source);
void WriteCertificatesMember(JsonWriter& json, const FactSource& source);
void WriteOverlayMember(JsonWriter& json, const FactSource& source);

// All of them, in that order, for the bytes of a mapped PE image.
void WriteFactMembers(JsonWriter& json, platform::ByteView file, const ScanLimits& limits);

}  // namespace tarvil
