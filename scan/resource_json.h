// The version and resource members of a PE image's object: the JSON views of their walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filefacts/range_digests.h"
#include "pe/resource_loader.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"

namespace tarvil {

// Writes "version": the fixed version information of the module's version resource, decoded,
// then its string tables and translations, a list area of the object.
void WriteVersionMember(JsonWriter& json, const platform::DataFileModule& module,
                        ObjectBudget& budget);

// The resource tree's one walk, as its part writes it, held from before the file's pass (which
// digests each language's data) until the part is written behind the other parts before it.
// It holds no more entries than the part can show, and no more than kMostHeldBytes of them: the
// part ends where the walk stopped.
class HeldResources {
 public:
  // Walks the module's resource tree; `most_bytes` is the largest the resources area can be.
  [[nodiscard]] static HeldResources Walk(const platform::DataFileModule& module,
                                          std::uint64_t most_bytes);

  // The data of each language entry that lies in the file, in walk order: the ranges the pass
  // digests, each with its SHA-256, entropy and kind.
  [[nodiscard]] std::span<const DigestRange> DataRanges() const { return ranges_; }

  // Far more than the entries of any real file's tree (some 500,000).
  static constexpr std::uint64_t kMostHeldBytes = std::uint64_t{16} << 20;
  static constexpr std::uint32_t kNoRange = UINT32_MAX;

  // A type (level 0), a name (1) or a language (2), behind the entries of its parent.
  struct Entry {
    std::uint64_t resource = 0;  // a language's data entry (its HRSRC), 0 for none
    std::uint32_t size = 0;      // a language's SizeofResource
    std::uint32_t range = kNoRange;
    std::uint32_t name_at = 0;  // a name's units in units_, then its counted units
    std::uint16_t name_units = 0;
    std::uint16_t counted_units = 0;
    std::uint16_t value = 0;  // an identifier, or a language
    std::uint8_t level = 0;
    bool is_name = false;
    bool has_counted = false;  // a name cut at a zero unit short of its count
  };

  // What the walk gave, for the part's view.
  std::vector<Entry> entries_;
  std::u16string units_;
  std::vector<DigestRange> ranges_;
  bool stopped_ = false;  // the walk went on past what was held
};

// Writes "resources": the held walk, a list area of the object, each language with the digests
// of its data by its range (none for an object written without a pass).
void WriteResourcesMember(JsonWriter& json, const platform::DataFileModule& module,
                          ObjectBudget& budget, const HeldResources& held,
                          std::optional<std::span<const RangeDigest>> digests);
// The same for a module walked here, without digests.
void WriteResourcesMember(JsonWriter& json, const platform::DataFileModule& module,
                          ObjectBudget& budget);

}  // namespace tarvil
