// Laying out a TLS record and its callback array.
#include "tests/support/tls_builder.h"

namespace tarvil::test {
namespace {

void PutWord(Bytes& bytes, std::uint64_t value, bool pe32_plus) {
  if (pe32_plus) {
    Put64(bytes, value);
  } else {
    Put32(bytes, static_cast<std::uint32_t>(value));
  }
}

std::uint64_t ImageBase(const PeImageBuilder& image, const Bytes& built) {
  const auto field =
      static_cast<std::size_t>(image.OptionalHeaderOffset() + (image.IsPe32Plus() ? 24 : 28));
  std::uint64_t value = 0;
  for (unsigned i = image.IsPe32Plus() ? 8 : 4; i-- > 0;) value = (value << 8) | built[field + i];
  return value;
}

}  // namespace

PeImageBuilder& AddTls(PeImageBuilder& image, const TlsValues& values, std::uint32_t rva,
                       bool exact_raw_size) {
  const bool wide = image.IsPe32Plus();
  const std::uint64_t base = ImageBase(image, image.Build());
  Bytes data;
  PutWord(data, values.StartAddressOfRawData, wide);
  PutWord(data, values.EndAddressOfRawData, wide);
  PutWord(data, values.AddressOfIndex, wide);
  PutWord(data, values.AddressOfCallBacks.value_or(base + rva + kTlsCallbackArrayOffset), wide);
  Put32(data, values.SizeOfZeroFill);
  Put32(data, values.Characteristics);
  const std::uint32_t record_size = wide ? 40 : 24;
  data.resize(kTlsCallbackArrayOffset, 0);
  for (const std::uint64_t callback : values.callbacks) PutWord(data, callback, wide);
  if (values.terminated) PutWord(data, 0, wide);
  SectionSpec section;
  section.name = ".tls";
  section.virtual_address = rva;
  section.characteristics = 0xC0000040;
  section.data = data;
  if (exact_raw_size) section.raw_size = static_cast<std::uint32_t>(data.size());
  return image.AddTable(9, section, record_size);
}

}  // namespace tarvil::test
