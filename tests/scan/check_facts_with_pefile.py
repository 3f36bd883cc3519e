#!/usr/bin/python3
"""Compares the fact parts of tarvil-scan objects (imphash, the imported names, exports, delay_imports, tls, clr,
debug, rich, certificates, overlay) with what Debian's python3-pefile reads from the same files.

pefile's side is what the readers' own cross-checks take: tests/support/pefile_facts.py and
tests/support/directory_facts_with_pefile.py, called here as modules. Each part of an object is
put into the form those checkers print, and compared with theirs.

Usage: check_facts_with_pefile.py OBJECTS.jsonl
Prints one line "differs FILE PART" per part that differs (FILE the path's last component),
followed by the two forms, and one line "compared N" at the end; exit status 0.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import pefile  # noqa: E402

import directory_facts_with_pefile as directories  # noqa: E402
import pefile_facts  # noqa: E402


def hexs(value):
    return format(value, "x")


def name_bytes(holder, key):
    """The bytes of a name member: its hexadecimal twin where there is one, else its UTF-8."""
    if holder.get(key) is None:
        return None
    if key + "_hex" in holder:
        return bytes.fromhex(holder[key + "_hex"])
    return holder[key].encode("utf-8")


def name_text(holder, key):
    data = name_bytes(holder, key)
    return None if data is None else data.decode("latin-1")


def debug_lines(debug):
    lines = []
    if not debug:
        return lines
    for entry in debug["entries"]:
        index = str(entry["index"])
        lines.append(" ".join(["debug.entry", index] + [hexs(entry[field]) for field in (
            "Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion")] +
            [hexs(entry["Type"]["value"])] + [hexs(entry[field]) for field in (
                "SizeOfData", "AddressOfRawData", "PointerToRawData")]))
        codeview = entry.get("codeview")
        if not codeview or codeview["format"] == "other":
            continue
        path = name_bytes(codeview, "pdb_path").hex() or "-"
        end = codeview["pdb_path_end"].replace("_", "-")
        if codeview["format"] == "RSDS":
            parts = codeview["guid"].split("-")
            guid = "%x-%x-%x-%s" % (int(parts[0], 16), int(parts[1], 16), int(parts[2], 16),
                                    parts[3] + parts[4])
            lines.append(" ".join(["debug.codeview", index, "RSDS", hexs(codeview["offset"]), guid,
                                   hexs(codeview["age"]), path, end]))
        else:
            lines.append(" ".join(["debug.codeview", index, "NB10", hexs(codeview["offset"]),
                                   hexs(codeview["offset_field"]),
                                   hexs(codeview["pdb_time_stamp"]), hexs(codeview["age"]),
                                   path, end]))
    return lines


def rich_lines(rich):
    if not rich or "offset" not in rich:
        return []
    lines = [" ".join(["rich", hexs(rich["offset"]), hexs(rich["end_offset"]), hexs(rich["key"]),
                       str(rich["entry_count"])])]
    for entry in rich["entries"]:
        lines.append(" ".join(["rich.entry", str(entry["index"]), hexs(entry["offset"]),
                               hexs(entry["product_id"]), hexs(entry["build"]),
                               hexs(entry["count"])]))
    if "checksum" in rich:
        checksum = rich["checksum"]
        lines.append(" ".join(["rich.checksum", hexs(checksum["computed"]),
                               "matches" if checksum["matches"] else "differs"]))
    return lines


def certificate_lines(certificates):
    if not certificates or "offset" not in certificates:
        return []
    lines = [" ".join(["cert.table", hexs(certificates["offset"]), hexs(certificates["size"])])]
    for entry in certificates["entries"]:
        lines.append(" ".join(["cert", str(entry["index"]), hexs(entry["offset"]),
                               hexs(entry["dwLength"]), hexs(entry["wRevision"]),
                               hexs(entry["wCertificateType"]["value"])]))
    return lines


def overlay_lines(overlay, size):
    # pefile takes a certificate table behind the sections for appended data: the overlay is
    # compared as it begins when the table is not counted.
    end = overlay["raw_data_end"]
    return [" ".join(["overlay", hexs(end), hexs(size - end)]) if end < size else "overlay none"]


def imphash_lines(imphash):
    return ["imphash " + (imphash or "-")]


def import_list_lines(imports):
    """The imported DLLs and functions in pefile_facts' form; None when the list was cut."""
    if not imports:
        return []
    if imports.get("truncated"):
        return None
    lines = []
    for dll in imports["dlls"]:
        name = name_bytes(dll, "name")
        lines.append("import.dll " + (name.hex() or "-" if name is not None else "-"))
        for function in dll.get("functions", []):
            if "ordinal" in function:
                lines.append("import.ordinal " + str(function["ordinal"]))
            else:
                name = name_bytes(function, "name")
                lines.append("import.name " + (name.hex() or "-" if name is not None else "-"))
    return lines


def export_facts(exports):
    if not exports or "offset" not in exports:
        return None
    rows = []
    for entry in exports["entries"]:
        if entry["rva"] == 0:
            continue
        forwarder = name_text(entry, "forwarder") if "forwarder" in entry else None
        if not entry["names"]:
            rows.append([entry["ordinal"], entry["rva"], None, forwarder])
        for name in entry["names"]:
            rows.append([entry["ordinal"], entry["rva"], name_text(name, "name"), forwarder])
    rows.sort(key=lambda row: (row[0], row[1], row[2] is not None, row[2] or "",
                               row[3] is not None, row[3] or ""))
    return {"base": exports["Base"], "dll": name_text(exports, "dll_name"),
            "functions": exports["NumberOfFunctions"], "names": exports["NumberOfNames"],
            "symbols": rows, "time": exports["TimeDateStamp"]}


def delay_import_facts(delay_imports):
    if not delay_imports:
        return None
    listed = []
    for descriptor in delay_imports["entries"]:
        # pefile leaves out a descriptor whose name table gives no function.
        if not descriptor["functions"]:
            continue
        functions = []
        for function in descriptor["functions"]:
            if "ordinal" in function:
                functions.append([True, function["ordinal"], None, None])
            else:
                functions.append([False, None, function.get("hint"), name_text(function, "name")])
        listed.append({"attributes": descriptor["Attributes"],
                       "dll": name_text(descriptor, "dll_name"), "functions": functions})
    return listed or None


def tls_facts(tls):
    if not tls or "offset" not in tls:
        return None
    return {"callbacks": [callback["address"] for callback in tls["entries"]],
            "callbacks_address": tls["AddressOfCallBacks"],
            "characteristics": tls["Characteristics"], "end": tls["EndAddressOfRawData"],
            "index": tls["AddressOfIndex"], "start": tls["StartAddressOfRawData"],
            "zero_fill": tls["SizeOfZeroFill"]}


def clr_facts(clr):
    if not clr or "offset" not in clr:
        return None
    metadata = clr.get("metadata")
    return {"cb": clr["cb"], "flags": clr["Flags"]["value"], "major": clr["MajorRuntimeVersion"],
            "metadata_rva": clr["MetaData"]["VirtualAddress"],
            "metadata_size": clr["MetaData"]["Size"], "minor": clr["MinorRuntimeVersion"],
            "signature": metadata["Signature"] if metadata else None,
            "version": name_text(clr, "version")}


LINE_PARTS = (
    ("debug", ("debug.entry", "debug.codeview")),
    ("rich", ("rich", "rich.entry", "rich.checksum")),
    ("certificates", ("cert.table", "cert")),
    ("overlay", ("overlay",)),
    ("imphash", ("imphash",)),
    ("imports", ("import.dll", "import.name", "import.ordinal")),
)


def tagged(lines, tags):
    return [line for line in lines if line.split(" ", 1)[0] in tags]


def our_lines(ours, size):
    return (debug_lines(ours["debug"]) + rich_lines(ours["rich"]) +
            certificate_lines(ours["certificates"]) + overlay_lines(ours["overlay"], size) +
            imphash_lines(ours["imphash"]))


def their_directory_facts(path):
    """As the checker's own main reads them: None when pefile does not take the file for an image."""
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[0, 9, 13])
        return {"exports": directories.exports(pe),
                "delay_imports": directories.delay_imports(pe), "tls": directories.tls(pe),
                "clr": directories.clr(pe)}
    except pefile.PEFormatError:
        return None


def compare(path, scanned, report):
    ours = scanned["pe"]
    theirs = pefile_facts.facts(path)
    if theirs and theirs[0].startswith("error "):
        return False
    mine = our_lines(ours, scanned["size"])
    listed = import_list_lines(ours["imports"])
    for part, tags in LINE_PARTS:
        if part == "imports" and listed is None:
            continue  # the list was cut at its area's cap: nothing whole to compare
        if part == "imports":
            mine_part = listed
        else:
            mine_part = tagged(mine, tags)
        their_part = tagged(theirs, tags)
        if part == "imphash":
            # pefile gives up on some lists with an exception: no hash, as ours gives none.
            their_part = ["imphash -" if line.startswith("imphash error") else line
                          for line in their_part]
        if mine_part != their_part:
            report(path, part, mine_part, their_part)
    their_directories = their_directory_facts(path)
    if their_directories is None:
        return True
    converters = {"exports": export_facts, "delay_imports": delay_import_facts,
                  "tls": tls_facts, "clr": clr_facts}
    for part, convert in converters.items():
        mine_part = convert(ours[part])
        if mine_part != their_directories[part]:
            report(path, part, [json.dumps(mine_part, sort_keys=True)],
                   [json.dumps(their_directories[part], sort_keys=True)])
    return True


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2

    def report(path, part, mine, theirs):
        print("differs %s %s" % (os.path.basename(path), part))
        for line in mine:
            print("  ours   " + line)
        for line in theirs:
            print("  pefile " + line)

    compared = 0
    with open(arguments[0], "rb") as lines:
        for line in lines:
            scanned = json.loads(line)
            if "pe" in scanned and compare(scanned["path"], scanned, report):
                compared += 1
    print("compared %d" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
