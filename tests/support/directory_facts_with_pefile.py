#!/usr/bin/python3
"""Prints what Debian's python3-pefile reads of the export, delay-load, TLS and CLR directories
of each file named, as one JSON line per file, for the directory readers' tests to compare with
their own facts.

Usage: directory_facts_with_pefile.py FILE ...
Prints four lines per file, {"facts": ..., "file": N, "part": PART} for the parts "exports",
"delay_imports", "tls" and "clr" in that order, keys sorted and no blanks (json.dumps with
sort_keys and the tightest separators), so that a test can write its own facts in the same form
and compare the lines. A part's facts are null when pefile finds no such directory, and all four
are {"error": ...} when pefile does not take the file for a PE image. N counts the files named
from 0 (a path need not be text). Names are their bytes as Latin-1 text.

pefile has no reader of the CLR header: its part is decoded here from the bytes pefile's own RVA
mapping gives (get_data), so it checks the header's place and fields, not a second decoding.
"""
import json
import struct
import sys

import pefile

CALLBACK_LIMIT = 65536
VERSION_LIMIT = 256


def text(data):
    return None if data is None else data.decode("latin-1")


def exports(pe):
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if directory is None:
        return None
    record = directory.struct
    # One row per name, and one for each entry without a name; pefile leaves out entries whose
    # RVA is zero, named or not.
    symbols = sorted(
        [symbol.ordinal, symbol.address, text(symbol.name), text(symbol.forwarder)]
        for symbol in directory.symbols)
    return {"base": record.Base, "dll": text(directory.name), "functions": record.NumberOfFunctions,
            "names": record.NumberOfNames, "symbols": symbols, "time": record.TimeDateStamp}


def delay_imports(pe):
    descriptors = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", None)
    if descriptors is None:
        return None
    listed = []
    for descriptor in descriptors:
        functions = []
        for imported in descriptor.imports:
            if imported.import_by_ordinal:
                # pefile also names the ordinals of a few well-known DLLs; the entry holds none.
                functions.append([True, imported.ordinal, None, None])
            else:
                functions.append([False, None, imported.hint, text(imported.name)])
        listed.append({"attributes": descriptor.struct.grAttrs, "dll": text(descriptor.dll),
                       "functions": functions})
    return listed


def tls(pe):
    directory = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if directory is None:
        return None
    record = directory.struct
    wide = pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    width = 8 if wide else 4
    callbacks = []
    if record.AddressOfCallBacks:
        rva = record.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
        while len(callbacks) < CALLBACK_LIMIT:
            try:
                entry = pe.get_data(rva + width * len(callbacks), width)
            except pefile.PEFormatError:
                break
            if len(entry) < width:
                break
            address = struct.unpack("<Q" if wide else "<I", entry)[0]
            if address == 0:
                break
            callbacks.append(address)
    return {"callbacks": callbacks, "callbacks_address": record.AddressOfCallBacks,
            "characteristics": record.Characteristics, "end": record.EndAddressOfRawData,
            "index": record.AddressOfIndex, "start": record.StartAddressOfRawData,
            "zero_fill": record.SizeOfZeroFill}


def clr(pe):
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if len(directories) <= 14 or directories[14].VirtualAddress == 0:
        return None
    header = pe.get_data(directories[14].VirtualAddress, 72)
    if len(header) < 72:
        return None
    cb, major, minor, metadata_rva, metadata_size, flags = struct.unpack_from("<IHHIII", header)
    part = {"cb": cb, "flags": flags, "major": major, "metadata_rva": metadata_rva,
            "metadata_size": metadata_size, "minor": minor, "signature": None, "version": None}
    try:
        root = pe.get_data(metadata_rva, 16)
    except pefile.PEFormatError:
        return part
    if len(root) < 16:
        return part
    signature, length = struct.unpack_from("<I", root)[0], struct.unpack_from("<I", root, 12)[0]
    part["signature"] = signature
    if signature == 0x424A5342:
        readable = min(length, max(metadata_size - 16, 0), VERSION_LIMIT)
        version = pe.get_data(metadata_rva + 16, readable)
        part["version"] = text(version.split(b"\0", 1)[0])
    return part


PARTS = ("exports", "delay_imports", "tls", "clr")


def main(paths):
    for index, path in enumerate(paths):
        try:
            pe = pefile.PE(path, fast_load=True)
            pe.parse_data_directories(directories=[0, 9, 13])
            facts = {"exports": exports(pe), "delay_imports": delay_imports(pe), "tls": tls(pe),
                     "clr": clr(pe)}
        except pefile.PEFormatError as error:
            facts = {part: {"error": str(error)} for part in PARTS}
        for part in PARTS:
            print(json.dumps({"facts": facts[part], "file": index, "part": part}, sort_keys=True,
                             separators=(",", ":")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
