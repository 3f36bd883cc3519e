// The data-file loader and the Windows-named resource calls, forwarded to the resource tree.
#include "pe/resource_loader.h"

#include <utility>

namespace platform {
namespace {

// An entry with VirtualAddress or Size 0 counts as none, as for the load configuration.
std::optional<std::uint64_t> ResourceRoot(ByteView file, const PeHeaders& headers,
                                          const LoaderSections& sections) {
  const IMAGE_DATA_DIRECTORY resources =
      ReadDataDirectory(file, headers, IMAGE_DIRECTORY_ENTRY_RESOURCE);
  if (resources.VirtualAddress == 0 || resources.Size == 0) return std::nullopt;
  return sections.LoaderRvaToFileOffset(resources.VirtualAddress);
}

}  // namespace

DataFileModule::DataFileModule(ByteView file, const ImageFrame& frame)
    : file_(file),
      sections_(file, frame),
      tree_(file, ResourceRoot(file, frame.headers, sections_)) {}

DataFileModule::DataFileModule(DataFileModule&&) noexcept = default;
DataFileModule& DataFileModule::operator=(DataFileModule&&) noexcept = default;
DataFileModule::~DataFileModule() = default;

std::optional<DataFileModule> DataFileModule::FromView(ByteView file, LayoutRule rule) {
  const std::optional<ImageFrame> frame = FindImageFrame(file, rule);
  if (!frame) return std::nullopt;
  return DataFileModule(file, *frame);
}

DataFileModule DataFileModule::FromView(ByteView file, const ImageFrame& frame) {
  return DataFileModule(file, frame);
}

DWORD DataFileModule::Load(std::u16string_view path, std::optional<DataFileModule>& module) {
  module.reset();
  platform::File file;
  if (const DWORD error = OpenExistingForReading(path, file); error != ERROR_SUCCESS) return error;
  std::optional<FileMapping> mapping;
  if (const DWORD error = FileMapping::Map(file, mapping); error != ERROR_SUCCESS) {
    // An empty file cannot be mapped; it is simply not an image.
    return error == ERROR_FILE_INVALID ? ERROR_BAD_EXE_FORMAT : error;
  }
  module = FromView(mapping->Bytes());
  if (!module) return ERROR_BAD_EXE_FORMAT;
  // The view reads through the mapping's heap-held cache, so moving the mapping keeps it valid.
  module->mapping_ = std::move(mapping);
  return ERROR_SUCCESS;
}

void DataFileModule::Release() {
  tree_ = ResourceTree(ByteView(), std::nullopt);
  file_ = ByteView();
  mapping_.reset();
}

DWORD LoadLibraryExW(std::u16string_view path, const void* /*file*/, DWORD /*flags*/,
                     std::optional<DataFileModule>& module) {
  return DataFileModule::Load(path, module);
}

void FreeLibrary(DataFileModule& module) { module.Release(); }

BOOL EnumResourceTypesW(const DataFileModule& module, ENUMRESTYPEPROCW callback, LONG_PTR param) {
  return module.Tree().ForEachType(
             [&](const ResourceId& type) { return callback(module, type, param) != FALSE; })
             ? TRUE
             : FALSE;
}

BOOL EnumResourceNamesW(const DataFileModule& module, const ResourceId& type,
                        ENUMRESNAMEPROCW callback, LONG_PTR param) {
  return module.Tree().ForEachName(
             type,
             [&](const ResourceId& name) { return callback(module, type, name, param) != FALSE; })
             ? TRUE
             : FALSE;
}

BOOL EnumResourceLanguagesW(const DataFileModule& module, const ResourceId& type,
                            const ResourceId& name, ENUMRESLANGPROCW callback, LONG_PTR param) {
  return module.Tree().ForEachLanguage(
             type, name,
             [&](WORD language) { return callback(module, type, name, language, param) != FALSE; })
             ? TRUE
             : FALSE;
}

HRSRC FindResourceExW(const DataFileModule& module, const ResourceId& type, const ResourceId& name,
                      WORD language) {
  return module.Tree().FindLanguage(type, name, language).value_or(0);
}

HRSRC FindFirstResourceLanguage(const DataFileModule& module, const ResourceId& type,
                                const ResourceId& name) {
  return module.Tree().FindFirstLanguage(type, name).value_or(0);
}

DWORD SizeofResource(const DataFileModule& module, HRSRC resource) {
  if (resource == 0) return 0;
  return module.File().Read<IMAGE_RESOURCE_DATA_ENTRY>(resource).Size;
}

std::optional<ByteView> LoadResource(const DataFileModule& module, HRSRC resource) {
  if (resource == 0) return std::nullopt;
  const auto data_entry = module.File().Read<IMAGE_RESOURCE_DATA_ENTRY>(resource);
  const std::optional<std::uint64_t> offset =
      module.Sections().LoaderRvaToFileOffset(data_entry.OffsetToData);
  if (!offset || !module.File().Contains(*offset, data_entry.Size)) return std::nullopt;
  return module.File().Sub(*offset, data_entry.Size);
}

}  // namespace platform
