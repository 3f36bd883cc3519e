#!/usr/bin/python3
"""Prints, for each file named, the facts python3-pefile reads from it, one a line, in the forms
tests/image/fact_lines.h gives the readers' own facts, so that a test compares them line by line.

Usage: pefile_facts.py FILE...        the facts of each file, behind a line "== FILE"
       pefile_facts.py --ordinal-names   pefile's ordinal name tables: "ordinal DLL N NAME"

Where pefile gives no view of a structure, the script reads it by the format itself and says so
in the line's tag: the rich header's checksum ("rich.checksum") and the certificate table
("cert.table", "cert"). A file pefile cannot read gives one line "error MESSAGE".
"""
import struct
import sys

import pefile

PDB_PATH_READ_LIMIT = 4096  # as the reader looks for the end of a path


def hexs(value):
    return format(value, "x")


def debug_lines(pe):
    lines = []
    size = len(pe.__data__)
    for index, debug in enumerate(getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])):
        record = debug.struct
        lines.append(" ".join(["debug.entry", str(index)] + [hexs(v) for v in (
            record.Characteristics, record.TimeDateStamp, record.MajorVersion,
            record.MinorVersion, record.Type, record.SizeOfData, record.AddressOfRawData,
            record.PointerToRawData)]))
        entry = debug.entry
        if entry is None or record.Type != 2:
            continue
        offset = record.PointerToRawData
        fixed = {"CV_INFO_PDB70": 24, "CV_INFO_PDB20": 16}.get(entry.name)
        if fixed is None:
            continue
        room = max(0, min(offset + record.SizeOfData, size) - (offset + fixed))
        rest = pe.__data__[offset + fixed:offset + fixed + room]
        searched = min(room, PDB_PATH_READ_LIMIT)
        terminator = rest.find(b"\0", 0, searched)
        if terminator >= 0:
            path, end = rest[:terminator], "terminator"
        elif searched < room:
            path, end = rest[:searched], "read-limit"
        else:
            path = rest
            end = "record-end" if offset + record.SizeOfData <= size else "file-end"
        path_hex = path.hex() or "-"
        if entry.name == "CV_INFO_PDB70":
            guid = "%x-%x-%x-%02x%02x%s" % (
                entry.Signature_Data1, entry.Signature_Data2, entry.Signature_Data3,
                entry.Signature_Data4, entry.Signature_Data5, entry.Signature_Data6.hex())
            lines.append(" ".join(["debug.codeview", str(index), "RSDS", hexs(offset), guid,
                                   hexs(entry.Age), path_hex, end]))
        else:
            lines.append(" ".join(["debug.codeview", str(index), "NB10", hexs(offset),
                                   hexs(entry.CvHeaderOffset), hexs(entry.Signature),
                                   hexs(entry.Age), path_hex, end]))
    return lines


def rotate_left(value, count):
    count %= 32
    return ((value << count) | (value >> (32 - count))) & 0xFFFFFFFF


def rich_lines(pe):
    rich = getattr(pe, "RICH_HEADER", None)
    if rich is None:
        return []
    data = pe.__data__
    # pefile takes the header to begin at 0x80 and ends it at the first "Rich" behind it.
    start = 0x80
    end = data.find(b"Rich", start, pe.OPTIONAL_HEADER.get_file_offset())
    values = rich.values
    lines = [" ".join(["rich", hexs(start), hexs(end), hexs(rich.checksum),
                       str(len(values) // 2)])]
    # The checksum the format defines, computed here on its own.
    checksum = start
    for offset in range(start):
        if 0x3C <= offset < 0x40:
            continue
        checksum = (checksum + rotate_left(data[offset], offset)) & 0xFFFFFFFF
    for index in range(len(values) // 2):
        comp_id, count = values[2 * index], values[2 * index + 1]
        lines.append(" ".join(["rich.entry", str(index), hexs(start + 16 + 8 * index),
                               hexs(comp_id >> 16), hexs(comp_id & 0xFFFF), hexs(count)]))
        checksum = (checksum + rotate_left(comp_id, count)) & 0xFFFFFFFF
    lines.append(" ".join(["rich.checksum", hexs(checksum),
                           "matches" if checksum == rich.checksum else "differs"]))
    return lines


def certificate_lines(pe):
    """pefile has no view of the certificate table: it is walked here by the format."""
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if len(directories) <= 4 or directories[4].VirtualAddress == 0:
        return []
    data = pe.__data__
    offset, size = directories[4].VirtualAddress, directories[4].Size
    lines = [" ".join(["cert.table", hexs(offset), hexs(size)])]
    end = offset + size
    index = 0
    while end - offset >= 8 and offset + 8 <= len(data) and index < 1024:
        length, revision, kind = struct.unpack_from("<IHH", data, offset)
        if length < 8:
            break
        lines.append(" ".join(["cert", str(index), hexs(offset), hexs(length), hexs(revision),
                               hexs(kind)]))
        offset += (length + 7) // 8 * 8
        index += 1
    return lines


def overlay_lines(pe):
    start = pe.get_overlay_data_start_offset()
    if start is None:
        return ["overlay none"]
    return [" ".join(["overlay", hexs(start), hexs(len(pe.__data__) - start)])]


def import_lines(pe):
    """The import list as the import hash takes it, and the hash."""
    lines = []
    for dll in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        lines.append("import.dll " + (dll.dll.hex() or "-"))
        for function in dll.imports:
            # An import by ordinal has the name pefile's own tables give it, if any: the
            # ordinal is the fact of the file.
            if function.import_by_ordinal:
                lines.append("import.ordinal " + str(function.ordinal))
            else:
                lines.append("import.name " + (function.name.hex() or "-"))
    try:
        lines.append("imphash " + (pe.get_imphash() or "-"))
    except Exception as error:  # pefile gives up on some lists
        lines.append("imphash error " + str(error).replace("\n", " "))
    return lines


def facts(path):
    try:
        pe = pefile.PE(path)
    except Exception as error:
        return ["error " + str(error).replace("\n", " ")]
    return (debug_lines(pe) + rich_lines(pe) + certificate_lines(pe) + overlay_lines(pe) +
            import_lines(pe))


def main():
    if sys.argv[1:] == ["--ordinal-names"]:
        import ordlookup
        for dll, names in sorted(ordlookup.ords.items()):
            for ordinal, name in sorted(names.items()):
                print("ordinal", dll.decode(), ordinal, name.decode())
        return 0
    for path in sys.argv[1:]:
        print("== " + path)
        for line in facts(path):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
