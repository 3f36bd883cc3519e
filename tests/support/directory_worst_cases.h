// The largest hostile export, delay-load, TLS and CLR tables a file of a given size holds: the
// benchmarks' worst cases, and the scan tests' hostile images.
#pragma once

#include <cstdint>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// Exports: the most names the reader takes, all on one entry and all pointing at one name that
// runs to the end of the file.
Bytes ExportNamesOnOneEntry(std::uint64_t file_size);

// Exports behind the most section table entries the file holds (up to 65535): the table's own
// section first, then tiny disjoint ones, so that a conversion searches some 131070 segments.
// The export record has one entry with as many names as fit, all pointing at one short name.
Bytes ExportNamesBehindEverySection(std::uint64_t file_size);

// Exports: the whole address table the reader takes, every entry a forwarder to one string that
// runs to the end of the file inside the directory's range.
Bytes ExportForwardersToOneString(std::uint64_t file_size);

// Delay imports: the most descriptors the reader takes, sharing one name table without end whose
// entries are by name (`by_name`, all one hint/name entry whose name runs to the end of the file)
// or by ordinal.
Bytes DelayImportsSharingOneTable(std::uint64_t file_size, bool by_name);

// TLS: a callback array without end, to the end of the file.
Bytes TlsCallbacksWithoutEnd(std::uint64_t file_size);

// CLR: a version length of 2^32-1 in a metadata directory of 4 GiB, the file filled behind it.
Bytes ClrVersionWithoutEnd(std::uint64_t file_size);

}  // namespace tarvil::test
