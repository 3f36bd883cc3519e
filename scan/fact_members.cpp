// WriteFactMembers: the order of the fact parts in an image's object, which is also the order of
// their list areas (ListArea) in the object's bound. A new part is one line here, one there.
#include "scan/fact_json.h"

namespace tarvil {

void WriteFactMembers(JsonWriter& json, platform::ByteView file, const platform::ImageFrame& frame,
                      const DebugDirectoryRecord& debug, ObjectBudget& budget,
                      const ImageSignatures& signatures, const PartDigests& parts) {
  const FactSource source{file, frame, frame.headers, debug, budget, signatures, parts};
  WriteExportsMember(json, source);
  WriteDelayImportsMember(json, source);
  WriteTlsMember(json, source);
  WriteDebugMember(json, source);
  WriteClrMember(json, source);
  WriteRichMember(json, source);
  WriteCertificatesMember(json, source);
  WriteSignaturesMember(json, source);
  WriteOverlayMember(json, source);
  WriteFileHeaderTime(json, source);
}

}  // namespace tarvil
