// The PE/COFF records and constants under their published names, little-endian as in the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace platform {

inline constexpr WORD IMAGE_DOS_SIGNATURE = 0x5A4D;      // "MZ"
inline constexpr DWORD IMAGE_NT_SIGNATURE = 0x00004550;  // "PE\0\0"
inline constexpr WORD IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10b;
inline constexpr WORD IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20b;
inline constexpr WORD IMAGE_ROM_OPTIONAL_HDR_MAGIC = 0x107;
inline constexpr unsigned IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;
inline constexpr unsigned IMAGE_SIZEOF_SHORT_NAME = 8;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;
inline constexpr WORD IMAGE_FILE_SYSTEM = 0x1000;
inline constexpr ULONGLONG IMAGE_ORDINAL_FLAG64 = 0x8000000000000000ull;
inline constexpr DWORD IMAGE_ORDINAL_FLAG32 = 0x80000000u;

struct IMAGE_DOS_HEADER {
  WORD e_magic;
  WORD e_cblp;
  WORD e_cp;
  WORD e_crlc;
  WORD e_cparhdr;
  WORD e_minalloc;
  WORD e_maxalloc;
  WORD e_ss;
  WORD e_sp;
  WORD e_csum;
  WORD e_ip;
  WORD e_cs;
  WORD e_lfarlc;
  WORD e_ovno;
  WORD e_res[4];
  WORD e_oemid;
  WORD e_oeminfo;
  WORD e_res2[10];
  DWORD e_lfanew;
};
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);
static_assert(offsetof(IMAGE_DOS_HEADER, e_lfanew) == 60);

struct IMAGE_FILE_HEADER {
  WORD Machine;
  WORD NumberOfSections;
  DWORD TimeDateStamp;
  DWORD PointerToSymbolTable;
  DWORD NumberOfSymbols;
  WORD SizeOfOptionalHeader;
  WORD Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);
static_assert(offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);
static_assert(offsetof(IMAGE_FILE_HEADER, Characteristics) == 18);

struct IMAGE_DATA_DIRECTORY {
  DWORD VirtualAddress;
  DWORD Size;
};
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);

// Records that mix 32- and 64-bit fields are packed to their file layout, so that the 32-bit
// build (where a 64-bit member is only 4-byte aligned) and the 64-bit build agree.
#pragma pack(push, 4)

struct IMAGE_OPTIONAL_HEADER32 {
  WORD Magic;
  BYTE MajorLinkerVersion;
  BYTE MinorLinkerVersion;
  DWORD SizeOfCode;
  DWORD SizeOfInitializedData;
  DWORD SizeOfUninitializedData;
  DWORD AddressOfEntryPoint;
  DWORD BaseOfCode;
  DWORD BaseOfData;
  DWORD ImageBase;
  DWORD SectionAlignment;
  DWORD FileAlignment;
  WORD MajorOperatingSystemVersion;
  WORD MinorOperatingSystemVersion;
  WORD MajorImageVersion;
  WORD MinorImageVersion;
  WORD MajorSubsystemVersion;
  WORD MinorSubsystemVersion;
  DWORD Win32VersionValue;
  DWORD SizeOfImage;
  DWORD SizeOfHeaders;
  DWORD CheckSum;
  WORD Subsystem;
  WORD DllCharacteristics;
  DWORD SizeOfStackReserve;
  DWORD SizeOfStackCommit;
  DWORD SizeOfHeapReserve;
  DWORD SizeOfHeapCommit;
  DWORD LoaderFlags;
  DWORD NumberOfRvaAndSizes;
  IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER32) == 224);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, BaseOfData) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase) == 28);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfStackReserve) == 72);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, LoaderFlags) == 88);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96);

struct IMAGE_OPTIONAL_HEADER64 {
  WORD Magic;
  BYTE MajorLinkerVersion;
  BYTE MinorLinkerVersion;
  DWORD SizeOfCode;
  DWORD SizeOfInitializedData;
  DWORD SizeOfUninitializedData;
  DWORD AddressOfEntryPoint;
  DWORD BaseOfCode;
  ULONGLONG ImageBase;
  DWORD SectionAlignment;
  DWORD FileAlignment;
  WORD MajorOperatingSystemVersion;
  WORD MinorOperatingSystemVersion;
  WORD MajorImageVersion;
  WORD MinorImageVersion;
  WORD MajorSubsystemVersion;
  WORD MinorSubsystemVersion;
  DWORD Win32VersionValue;
  DWORD SizeOfImage;
  DWORD SizeOfHeaders;
  DWORD CheckSum;
  WORD Subsystem;
  WORD DllCharacteristics;
  ULONGLONG SizeOfStackReserve;
  ULONGLONG SizeOfStackCommit;
  ULONGLONG SizeOfHeapReserve;
  ULONGLONG SizeOfHeapCommit;
  DWORD LoaderFlags;
  DWORD NumberOfRvaAndSizes;
  IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfStackReserve) == 72);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeapCommit) == 96);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, LoaderFlags) == 104);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);

struct IMAGE_LOAD_CONFIG_DIRECTORY32 {
  DWORD Size;
  DWORD TimeDateStamp;
  WORD MajorVersion;
  WORD MinorVersion;
  DWORD GlobalFlagsClear;
  DWORD GlobalFlagsSet;
  DWORD CriticalSectionDefaultTimeout;
  DWORD DeCommitFreeBlockThreshold;
  DWORD DeCommitTotalFreeThreshold;
  DWORD LockPrefixTable;
  DWORD MaximumAllocationSize;
  DWORD VirtualMemoryThreshold;
  DWORD ProcessHeapFlags;
  DWORD ProcessAffinityMask;
  WORD CSDVersion;
  WORD Reserved1;
  DWORD EditList;
  DWORD SecurityCookie;
  DWORD SEHandlerTable;
  DWORD SEHandlerCount;
  DWORD GuardCFCheckFunctionPointer;
  DWORD GuardCFDispatchFunctionPointer;
  DWORD GuardCFFunctionTable;
  DWORD GuardCFFunctionCount;
  DWORD GuardFlags;
};
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32) == 92);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardCFCheckFunctionPointer) == 72);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardFlags) == 88);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, ProcessHeapFlags) == 44);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, CSDVersion) == 52);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, EditList) == 56);

struct IMAGE_LOAD_CONFIG_DIRECTORY64 {
  DWORD Size;
  DWORD TimeDateStamp;
  WORD MajorVersion;
  WORD MinorVersion;
  DWORD GlobalFlagsClear;
  DWORD GlobalFlagsSet;
  DWORD CriticalSectionDefaultTimeout;
  ULONGLONG DeCommitFreeBlockThreshold;
  ULONGLONG DeCommitTotalFreeThreshold;
  ULONGLONG LockPrefixTable;
  ULONGLONG MaximumAllocationSize;
  ULONGLONG VirtualMemoryThreshold;
  ULONGLONG ProcessAffinityMask;
  DWORD ProcessHeapFlags;
  WORD CSDVersion;
  WORD Reserved1;
  ULONGLONG EditList;
  ULONGLONG SecurityCookie;
  ULONGLONG SEHandlerTable;
  ULONGLONG SEHandlerCount;
  ULONGLONG GuardCFCheckFunctionPointer;
  ULONGLONG GuardCFDispatchFunctionPointer;
  ULONGLONG GuardCFFunctionTable;
  ULONGLONG GuardCFFunctionCount;
  DWORD GuardFlags;
};
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64) == 148);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardCFCheckFunctionPointer) == 112);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardFlags) == 144);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, DeCommitFreeBlockThreshold) == 24);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, ProcessAffinityMask) == 64);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, ProcessHeapFlags) == 72);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, EditList) == 80);

#pragma pack(pop)

struct IMAGE_SECTION_HEADER {
  BYTE Name[IMAGE_SIZEOF_SHORT_NAME];
  DWORD VirtualSize;  // the Misc union; PhysicalAddress is the same field
  DWORD VirtualAddress;
  DWORD SizeOfRawData;
  DWORD PointerToRawData;
  DWORD PointerToRelocations;
  DWORD PointerToLinenumbers;
  WORD NumberOfRelocations;
  WORD NumberOfLinenumbers;
  DWORD Characteristics;
};
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(IMAGE_SECTION_HEADER, Characteristics) == 36);

struct IMAGE_IMPORT_DESCRIPTOR {
  DWORD OriginalFirstThunk;
  DWORD TimeDateStamp;
  DWORD ForwarderChain;
  DWORD Name;
  DWORD FirstThunk;
};
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);

struct IMAGE_RESOURCE_DIRECTORY {
  DWORD Characteristics;
  DWORD TimeDateStamp;
  WORD MajorVersion;
  WORD MinorVersion;
  WORD NumberOfNamedEntries;
  WORD NumberOfIdEntries;
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);

struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
  DWORD Name;          // high bit set: offset of a counted UTF-16 name; else the identifier
  DWORD OffsetToData;  // high bit set: offset of a subdirectory; else of a data entry
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);

struct IMAGE_RESOURCE_DATA_ENTRY {
  DWORD OffsetToData;  // an RVA
  DWORD Size;
  DWORD CodePage;
  DWORD Reserved;
};
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The debug directory (data directory entry 6): an array of these records.
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr DWORD IMAGE_DEBUG_TYPE_CODEVIEW = 2;
inline constexpr DWORD IMAGE_DEBUG_TYPE_REPRO = 16;

struct IMAGE_DEBUG_DIRECTORY {
  DWORD Characteristics;
  DWORD TimeDateStamp;
  WORD MajorVersion;
  WORD MinorVersion;
  DWORD Type;
  DWORD SizeOfData;
  DWORD AddressOfRawData;
  DWORD PointerToRawData;
};
static_assert(sizeof(IMAGE_DEBUG_DIRECTORY) == 28);
static_assert(offsetof(IMAGE_DEBUG_DIRECTORY, Type) == 12);
static_assert(offsetof(IMAGE_DEBUG_DIRECTORY, SizeOfData) == 16);
static_assert(offsetof(IMAGE_DEBUG_DIRECTORY, PointerToRawData) == 24);

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

// The CodeView records a CODEVIEW debug entry points at, each followed by the zero-terminated
// path of its program database (PdbFileName); these are their fixed parts.
inline constexpr DWORD CV_SIGNATURE_RSDS = 0x53445352;  // "RSDS"
inline constexpr DWORD CV_SIGNATURE_NB10 = 0x3031424E;  // "NB10"

struct CV_INFO_PDB70 {
  DWORD CvSignature;
  GUID Signature;
  DWORD Age;
};
static_assert(sizeof(CV_INFO_PDB70) == 24);
static_assert(offsetof(CV_INFO_PDB70, Age) == 20);

struct CV_HEADER {
  DWORD Signature;
  std::int32_t Offset;
};
static_assert(sizeof(CV_HEADER) == 8);

struct CV_INFO_PDB20 {
  CV_HEADER CvHeader;
  DWORD Signature;  // the time stamp the program database was made at
  DWORD Age;
};
static_assert(sizeof(CV_INFO_PDB20) == 16);
static_assert(offsetof(CV_INFO_PDB20, Age) == 12);

// The certificate table (data directory entry 4, whose VirtualAddress is a file offset): these
// headers, each followed by dwLength - 8 bytes of certificate and padded to 8 bytes.
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_SECURITY = 4;

struct WIN_CERTIFICATE {
  DWORD dwLength;
  WORD wRevision;
  WORD wCertificateType;
};
static_assert(sizeof(WIN_CERTIFICATE) == 8);
static_assert(offsetof(WIN_CERTIFICATE, wCertificateType) == 6);

// The export, TLS, delay-load and CLR directories: data directory entries 0, 9, 13 and 14.
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_TLS = 9;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14;

struct IMAGE_EXPORT_DIRECTORY {
  DWORD Characteristics;
  DWORD TimeDateStamp;
  WORD MajorVersion;
  WORD MinorVersion;
  DWORD Name;
  DWORD Base;
  DWORD NumberOfFunctions;
  DWORD NumberOfNames;
  DWORD AddressOfFunctions;     // RVA of the export address table: DWORD RVAs
  DWORD AddressOfNames;         // RVA of the name pointer table: DWORD RVAs of names
  DWORD AddressOfNameOrdinals;  // RVA of the ordinal table: a WORD address-table index per name
};
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);
static_assert(offsetof(IMAGE_EXPORT_DIRECTORY, Name) == 12);
static_assert(offsetof(IMAGE_EXPORT_DIRECTORY, Base) == 16);
static_assert(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions) == 28);
static_assert(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals) == 36);

struct IMAGE_DELAYLOAD_DESCRIPTOR {
  DWORD Attributes;  // the AllAttributes view of the union; bit 0 is RvaBased
  DWORD DllNameRVA;
  DWORD ModuleHandleRVA;
  DWORD ImportAddressTableRVA;
  DWORD ImportNameTableRVA;
  DWORD BoundImportAddressTableRVA;
  DWORD UnloadInformationTableRVA;
  DWORD TimeDateStamp;
};
static_assert(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);
static_assert(offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, ImportNameTableRVA) == 16);
static_assert(offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, TimeDateStamp) == 28);

// The four addresses are virtual addresses, not RVAs.
struct IMAGE_TLS_DIRECTORY32 {
  DWORD StartAddressOfRawData;
  DWORD EndAddressOfRawData;
  DWORD AddressOfIndex;
  DWORD AddressOfCallBacks;
  DWORD SizeOfZeroFill;
  DWORD Characteristics;
};
static_assert(sizeof(IMAGE_TLS_DIRECTORY32) == 24);
static_assert(offsetof(IMAGE_TLS_DIRECTORY32, AddressOfCallBacks) == 12);
static_assert(offsetof(IMAGE_TLS_DIRECTORY32, Characteristics) == 20);

#pragma pack(push, 4)
struct IMAGE_TLS_DIRECTORY64 {
  ULONGLONG StartAddressOfRawData;
  ULONGLONG EndAddressOfRawData;
  ULONGLONG AddressOfIndex;
  ULONGLONG AddressOfCallBacks;
  DWORD SizeOfZeroFill;
  DWORD Characteristics;
};
#pragma pack(pop)
static_assert(sizeof(IMAGE_TLS_DIRECTORY64) == 40);
static_assert(offsetof(IMAGE_TLS_DIRECTORY64, AddressOfCallBacks) == 24);
static_assert(offsetof(IMAGE_TLS_DIRECTORY64, SizeOfZeroFill) == 32);

// The published COMIMAGE_FLAGS_* bits of IMAGE_COR20_HEADER's Flags.
inline constexpr DWORD COMIMAGE_FLAGS_ILONLY = 0x00000001;
inline constexpr DWORD COMIMAGE_FLAGS_32BITREQUIRED = 0x00000002;
inline constexpr DWORD COMIMAGE_FLAGS_IL_LIBRARY = 0x00000004;
inline constexpr DWORD COMIMAGE_FLAGS_STRONGNAMESIGNED = 0x00000008;
inline constexpr DWORD COMIMAGE_FLAGS_NATIVE_ENTRYPOINT = 0x00000010;
inline constexpr DWORD COMIMAGE_FLAGS_TRACKDEBUGDATA = 0x00010000;
inline constexpr DWORD COMIMAGE_FLAGS_32BITPREFERRED = 0x00020000;

struct IMAGE_COR20_HEADER {
  DWORD cb;
  WORD MajorRuntimeVersion;
  WORD MinorRuntimeVersion;
  IMAGE_DATA_DIRECTORY MetaData;
  DWORD Flags;
  DWORD EntryPointToken;  // EntryPointRVA when Flags has COMIMAGE_FLAGS_NATIVE_ENTRYPOINT
  IMAGE_DATA_DIRECTORY Resources;
  IMAGE_DATA_DIRECTORY StrongNameSignature;
  IMAGE_DATA_DIRECTORY CodeManagerTable;
  IMAGE_DATA_DIRECTORY VTableFixups;
  IMAGE_DATA_DIRECTORY ExportAddressTableJumps;
  IMAGE_DATA_DIRECTORY ManagedNativeHeader;
};
static_assert(sizeof(IMAGE_COR20_HEADER) == 72);
static_assert(offsetof(IMAGE_COR20_HEADER, MetaData) == 8);
static_assert(offsetof(IMAGE_COR20_HEADER, Flags) == 16);
static_assert(offsetof(IMAGE_COR20_HEADER, StrongNameSignature) == 32);
static_assert(offsetof(IMAGE_COR20_HEADER, ManagedNativeHeader) == 64);

}  // namespace platform
