// Where python3-pefile and the fact readers part on a fixture, a builder image or a corpus file,
// and why the readers' reading is kept: shared by the readers' cross-check and the scan's.
#pragma once

namespace tarvil::test {

// Where pefile's reading and ours part on a file, which part, and why ours is kept.
struct KnownDifference {
  const char* file;
  const char* part;
  const char* reason;
};
inline constexpr char kPefileGivesUpOnLongRecords[] =
    "pefile decodes no CodeView record whose SizeOfData runs past the end of the file; the record "
    "and its path are there, read up to the end of the file";
inline constexpr char kSectionTableIsHeaders[] =
    "the headers lie at the end of the file: pefile takes their section table for appended data";
inline constexpr char kHeadersPastTheEnd[] =
    "the headers (a section table of 65535 entries, or a SizeOfOptionalHeader) run past the end "
    "of the file, so nothing is appended; pefile counts from the end of the optional header";
inline constexpr char kHeadersHoldTheImage[] =
    "a tiny image whose tables lie in its headers: pefile ends the headers with the optional "
    "header and counts the data directories it finds behind them; the loader maps SizeOfHeaders "
    "bytes as the headers, and only the sections' raw data besides";
inline constexpr char kDirectoryPastItsSection[] =
    "pefile counts a data directory (here the resources) that runs past its section's raw data; "
    "the loader maps no more of the file than SizeOfRawData";
inline constexpr char kDisputedOrdinals[] =
    "pefile's ordinal tables name other functions at these ordinals than the DLLs export (see "
    "OrdinalNamesTest)";
inline constexpr char kPefileDropsNames[] =
    "pefile leaves out function names with characters other than letters, digits and ._?@$()<>, "
    "and hashes a DLL name with characters no file name has as *invalid*";

inline constexpr KnownDifference kPefileDifferences[] = {
    {"debug_4gib.exe", "debug", kPefileGivesUpOnLongRecords},
    {"imports_disputed64.exe", "imphash", kDisputedOrdinals},
    {"imports_disputed64.exe", "imphash-built", kDisputedOrdinals},
    {"imports_odd_names64.exe", "imphash-built", kPefileDropsNames},
    {"appendedhdr.exe", "overlay", kSectionTableIsHeaders},
    {"apphdrW7.exe", "overlay", kSectionTableIsHeaders},
    {"foldedhdr.exe", "overlay", kSectionTableIsHeaders},
    {"footer.exe", "overlay", kSectionTableIsHeaders},
    {"d_resource.dll", "overlay", kHeadersPastTheEnd},
    {"nosectionXP.exe", "overlay", kHeadersPastTheEnd},
    {"virtsectblXP.exe", "overlay", kHeadersPastTheEnd},
    {"ibrelocW7.exe", "overlay", kHeadersHoldTheImage},
    {"nothing.dll", "overlay", kHeadersHoldTheImage},
    {"nullSOH-XP.exe", "overlay", kHeadersHoldTheImage},
    {"pdf_zip_pe.exe", "overlay", kHeadersHoldTheImage},
    {"sc.exe", "overlay", kHeadersHoldTheImage},
    {"tiny.exe", "overlay", kHeadersHoldTheImage},
    {"tinyXP.exe", "overlay", kHeadersHoldTheImage},
    {"tinydll.dll", "overlay", kHeadersHoldTheImage},
    {"tinydllXP.dll", "overlay", kHeadersHoldTheImage},
    {"tinygui.exe", "overlay", kHeadersHoldTheImage},
    {"version_std.exe", "overlay", kDirectoryPastItsSection},
};

// Where the parts' digests and pefile's data part ways (tests/scan/check_digests_with_pefile.py).
inline constexpr KnownDifference kDigestPefileDifferences[] = {
    {"version_std.exe", "resources-pefile",
     "The version resource's Size (1060 bytes) runs past the raw data of the section that holds "
     "its OffsetToData: pefile's get_data ends it there (424 bytes); the scan digests Size bytes "
     "from data_offset, the bytes the report's size names, cut only at the end of the file."},
};

// Where the directory readers and pefile part ways on a malformed corpus file.
inline constexpr KnownDifference kDirectoryPefileDifferences[] = {
    {"delayfake.exe", "delay_imports",
     "A descriptor of the old form (Attributes 0) whose name table holds an RVA, 0x1110: pefile "
     "takes a value outside the image for an RVA; in the old form every entry is a virtual "
     "address, which the loading helper follows as it stands, so this one names no hint/name "
     "entry, as the readers say."},
    {"importshint.exe", "exports",
     "pefile stops taking names at the first it would not take for a function name "
     "(\"export:    CC   oops I did it again...\"), and lists the later entries unnamed; the "
     "name table names them all, as the readers say."},
};

// Where the scan's version strings and translations and pefile's FileInfo part ways.
inline constexpr char kPefileDropsLaterTables[] =
    "pefile ends a StringFileInfo's tables where a table's offset from the start of the version "
    "data, not from the StringFileInfo's, reaches the StringFileInfo's wLength: the second "
    "table, which lies inside the StringFileInfo, is left out";
inline constexpr char kPefileTakesZeroLengthTables[] =
    "the StringFileInfo claims 65,535 bytes, past its last table: pefile takes the zero bytes "
    "behind that table for one more table (wLength 0, an empty key, no strings); a list of "
    "blocks ends at a wLength below the six bytes of a header";
inline constexpr KnownDifference kVersionPefileDifferences[] = {
    {"version_full.exe", "version", kPefileDropsLaterTables},
    {"version_many_strings.exe", "version", kPefileTakesZeroLengthTables},
    {"version_values_past_blocks.exe", "version", kPefileTakesZeroLengthTables},
    {"version_std.exe", "version",
     "The version data runs past its section's raw data (which ends at file offset 0x400) into "
     "the rest of the file. pefile reads no text past the raw data: the fourth string's key "
     "stops at 0x400 after five units (\"Strin\"), the next blocks come out of place and its "
     "VarFileInfo is not found; the version data is read where the file holds it, as loading "
     "the file as a data file gives it (the report's fixed version information too): 16 "
     "strings, a second FileVersion among them, and a Translation of 0, 0."},
};

}  // namespace tarvil::test
