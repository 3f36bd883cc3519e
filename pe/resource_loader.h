// Loading a file as a data file and walking its resource directory: types, names, languages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/resource_tree.h"
#include "pe/rva_conversion.h"
#include "platform/byte_view.h"
#include "platform/file_mapping.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

using LONG_PTR = std::intptr_t;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// A resource handle: the file offset of the resource's IMAGE_RESOURCE_DATA_ENTRY, so that it is
// the same on every run. 0 means none.
using HRSRC = std::uint64_t;

// A file loaded as a data file: its bytes, its headers and where its resource directory lies.
// No code of the file runs; the file is only read. Moves, never copies; releasing it (or
// FreeLibrary) releases the file.
class DataFileModule {
 public:
  // A module over bytes that the caller keeps alive; none when they are not a PE image. `rule`
  // decides where the resource directory entry lies in an image of unknown Magic.
  [[nodiscard]] static std::optional<DataFileModule> FromView(ByteView file,
                                                              LayoutRule rule = kBuildWordSizeRule);
  // The module over bytes whose frame the caller found (FindImageFrame, with the rule it wants):
  // they are a PE image, and neither their headers nor their section table is read again.
  [[nodiscard]] static DataFileModule FromView(ByteView file, const ImageFrame& frame);
  // A module over the file `path` names, which it keeps open: the open's code (2, 3, 5, ...) when
  // the file cannot be opened, ERROR_BAD_EXE_FORMAT when it is not a PE image (an empty file
  // included).
  [[nodiscard]] static DWORD Load(std::u16string_view path, std::optional<DataFileModule>& module);

  DataFileModule(DataFileModule&&) noexcept;
  DataFileModule& operator=(DataFileModule&&) noexcept;
  DataFileModule(const DataFileModule&) = delete;
  DataFileModule& operator=(const DataFileModule&) = delete;
  ~DataFileModule();

  [[nodiscard]] ByteView File() const { return file_; }
  [[nodiscard]] const LoaderSections& Sections() const { return sections_; }
  // The file offset of the root resource directory; none when the image has no resource
  // directory entry (VirtualAddress or Size 0) or no section holds it.
  [[nodiscard]] std::optional<std::uint64_t> ResourceDirectory() const { return tree_.Root(); }
  [[nodiscard]] const ResourceTree& Tree() const { return tree_; }
  // Lets go of the file: the module has no resources and no bytes afterwards.
  void Release();

 private:
  DataFileModule(ByteView file, const ImageFrame& frame);

  std::optional<FileMapping> mapping_;  // the owner of `file_` when loaded from a path
  ByteView file_;
  LoaderSections sections_;
  ResourceTree tree_;
};

// Loads `path` as a data file into `module` (DataFileModule::Load). `file` is reserved and must
// be null; `flags` must include LOAD_LIBRARY_AS_DATAFILE.
[[nodiscard]] DWORD LoadLibraryExW(std::u16string_view path, const void* file, DWORD flags,
                                   std::optional<DataFileModule>& module);

// Releases the file; the module is empty afterwards (it has no resources and no bytes).
void FreeLibrary(DataFileModule& module);

// The enumeration callbacks. They return TRUE to go on, FALSE to stop the enumeration.
using ENUMRESTYPEPROCW = BOOL (*)(const DataFileModule& module, const ResourceId& type,
                                  LONG_PTR param);
using ENUMRESNAMEPROCW = BOOL (*)(const DataFileModule& module, const ResourceId& type,
                                  const ResourceId& name, LONG_PTR param);
using ENUMRESLANGPROCW = BOOL (*)(const DataFileModule& module, const ResourceId& type,
                                  const ResourceId& name, WORD language, LONG_PTR param);

// Call back once per entry of the directory in the order the file stores the entries, as
// ResourceTree walks them. FALSE when there is nothing to enumerate or a callback stopped it.
BOOL EnumResourceTypesW(const DataFileModule& module, ENUMRESTYPEPROCW callback, LONG_PTR param);
BOOL EnumResourceNamesW(const DataFileModule& module, const ResourceId& type,
                        ENUMRESNAMEPROCW callback, LONG_PTR param);
BOOL EnumResourceLanguagesW(const DataFileModule& module, const ResourceId& type,
                            const ResourceId& name, ENUMRESLANGPROCW callback, LONG_PTR param);

// The language entry `language` under the first name entry matching `name` under the first type
// entry matching `type` (ResourceTree::FindLanguage); 0 when there is none.
[[nodiscard]] HRSRC FindResourceExW(const DataFileModule& module, const ResourceId& type,
                                    const ResourceId& name, WORD language);

// The first language entry, in stored order, under the first matching type and name: the one
// the version library reads. 0 as for FindResourceExW.
[[nodiscard]] HRSRC FindFirstResourceLanguage(const DataFileModule& module, const ResourceId& type,
                                              const ResourceId& name);

// The data entry's Size; 0 for the handle 0.
[[nodiscard]] DWORD SizeofResource(const DataFileModule& module, HRSRC resource);

// The resource's bytes: OffsetToData is an RVA, mapped through the section table like every
// other RVA. None when no section maps it or the data does not lie wholly inside the file.
[[nodiscard]] std::optional<ByteView> LoadResource(const DataFileModule& module, HRSRC resource);

}  // namespace platform
