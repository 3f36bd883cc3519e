#!/usr/bin/python3
"""Compares the facts of tarvil-scan objects with what Debian's python3-pefile reads from the same
files: the file and optional headers, the sections, the imports, the version information, the
resource tree and the load configuration, where both read the same fact.

Usage: check_with_pefile.py OBJECTS.jsonl
Prints each difference with the file it was found in; exit status 0 when there is none.
"""
import json
import sys

import pefile


def compare(problems, where, ours, theirs):
    if ours != theirs:
        problems.append(f"{where}: the scan has {ours!r}, pefile {theirs!r}")


def check_headers(problems, path, pe, ours):
    header = ours["file_header"]
    for field in ("NumberOfSections", "TimeDateStamp", "PointerToSymbolTable", "NumberOfSymbols",
                  "SizeOfOptionalHeader"):
        compare(problems, f"{path} {field}", header[field], getattr(pe.FILE_HEADER, field))
    compare(problems, f"{path} Machine", header["Machine"]["value"], pe.FILE_HEADER.Machine)
    compare(problems, f"{path} Characteristics", header["Characteristics"]["value"],
            pe.FILE_HEADER.Characteristics)
    optional = ours["optional_header"]
    for field in ("MajorLinkerVersion", "MinorLinkerVersion", "SizeOfCode", "AddressOfEntryPoint",
                  "BaseOfCode", "ImageBase", "SectionAlignment", "FileAlignment", "SizeOfImage",
                  "SizeOfHeaders", "CheckSum", "SizeOfStackReserve", "SizeOfStackCommit",
                  "SizeOfHeapReserve", "SizeOfHeapCommit", "LoaderFlags", "NumberOfRvaAndSizes"):
        compare(problems, f"{path} {field}", optional[field], getattr(pe.OPTIONAL_HEADER, field))
    for field in ("Magic", "Subsystem", "DllCharacteristics"):
        compare(problems, f"{path} {field}", optional[field]["value"],
                getattr(pe.OPTIONAL_HEADER, field))
    for index, entry in enumerate(pe.OPTIONAL_HEADER.DATA_DIRECTORY[:16]):
        mine = optional["DataDirectory"][index]
        compare(problems, f"{path} DataDirectory[{index}]",
                (mine["VirtualAddress"], mine["Size"]), (entry.VirtualAddress, entry.Size))


def check_sections(problems, path, pe, ours):
    entries = ours["sections"]["entries"]
    compare(problems, f"{path} section count", len(entries), len(pe.sections))
    for mine, theirs in zip(entries, pe.sections):
        name = theirs.Name.rstrip(b"\0").decode("utf-8", "replace")
        compare(problems, f"{path} section name", mine["name"], name)
        for field, their_field in (("VirtualAddress", "VirtualAddress"),
                                   ("VirtualSize", "Misc_VirtualSize"),
                                   ("SizeOfRawData", "SizeOfRawData"),
                                   ("PointerToRawData", "PointerToRawData")):
            compare(problems, f"{path} section {name} {field}", mine[field],
                    getattr(theirs, their_field))
        compare(problems, f"{path} section {name} Characteristics",
                mine["Characteristics"]["value"], theirs.Characteristics)


def check_imports(problems, path, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    dlls = ours["imports"]["dlls"] if ours.get("imports") else []
    compare(problems, f"{path} DLL count", len(dlls), len(theirs))
    for mine, their in zip(dlls, theirs):
        compare(problems, f"{path} DLL name", mine["name"], their.dll.decode("utf-8", "replace"))
        functions = []
        for function in mine.get("functions", []):
            if "ordinal" in function:
                functions.append(("ordinal", function["ordinal"]))
            else:
                functions.append((function["name"], function["hint"]))
        expected = []
        for imported in their.imports:
            if imported.import_by_ordinal:
                expected.append(("ordinal", imported.ordinal))
            else:
                expected.append((imported.name.decode("utf-8", "replace"), imported.hint))
        compare(problems, f"{path} functions of {mine['name']}", functions, expected)


def check_version(problems, path, pe, ours):
    version = ours.get("version")
    infos = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not infos:
        compare(problems, f"{path} version", version, None)
        return
    info = infos[0]
    mine = version["fixed_file_info"]
    for field in ("Signature", "StrucVersion", "FileVersionMS", "FileVersionLS",
                  "ProductVersionMS", "ProductVersionLS", "FileFlagsMask", "FileDateMS",
                  "FileDateLS"):
        compare(problems, f"{path} version {field}", mine["dw" + field], getattr(info, field))
    for field in ("FileFlags", "FileOS", "FileType", "FileSubtype"):
        compare(problems, f"{path} version {field}", mine["dw" + field]["value"],
                getattr(info, field))


def key_of(entry):
    return ("name", str(entry.name)) if entry.name is not None else ("id", entry.id)


def our_key(entry):
    return ("name", entry["name"]) if "name" in entry else ("id", entry["id"])


def check_resources(problems, path, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    expected = []
    for kind in (theirs.entries if theirs else []):
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                expected.append((key_of(kind), key_of(name), language.id, data.OffsetToData,
                                 data.Size, data.CodePage))
    leaves = []
    for kind in ours["resources"]["types"]:
        for name in kind["names"]:
            for language in name["languages"]:
                leaves.append((our_key(kind), our_key(name), language["language"],
                               language.get("OffsetToData"), language["size"],
                               language.get("CodePage")))
    compare(problems, f"{path} resources", leaves, expected)


def check_load_config(problems, path, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    mine = ours.get("load_config")
    if theirs is None or mine is None:
        compare(problems, f"{path} load configuration found", mine is not None, theirs is not None)
        return
    for field in ("Size", "TimeDateStamp", "LockPrefixTable", "SecurityCookie"):
        if field in mine:
            compare(problems, f"{path} load configuration {field}", mine[field],
                    getattr(theirs.struct, field))
    # pefile reads the control-flow guard fields only from a record long enough to hold them all.
    for field in ("GuardCFCheckFunctionPointer", "GuardCFFunctionTable", "GuardCFFunctionCount",
                  "GuardFlags"):
        if hasattr(theirs.struct, field):
            compare(problems, f"{path} load configuration {field}", mine.get(field),
                    getattr(theirs.struct, field))


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    with open(arguments[0], "rb") as lines:
        for line in lines:
            scanned = json.loads(line)
            path = scanned["path"]
            pe = pefile.PE(path)
            ours = scanned["pe"]
            for check in (check_headers, check_sections, check_imports, check_version,
                          check_resources, check_load_config):
                check(problems, path, pe, ours)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
