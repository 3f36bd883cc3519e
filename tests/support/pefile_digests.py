#!/usr/bin/python3
"""Prints, for each file named, what python3-pefile computes of the whole file's bytes: the stored
and the computed image checksum, and each section's raw data range with its entropy.

Usage: pefile_digests.py FILE...

Behind a line "== FILE":
  field OFFSET                      (of CheckSum, hexadecimal)
  checksum STORED COMPUTED LENGTH   (hexadecimal; LENGTH of the bytes pefile sums, in decimal:
                                     it rewrites the file first, which lengthens one whose
                                     headers run past its end)
  section OFFSET SIZE SAME ENTROPY  (OFFSET and SIZE as the table gives them; SAME is 1 when
                                     pefile reads the section from OFFSET itself, 0 when it rounds
                                     the offset down first; ENTROPY as repr() prints it)
A file pefile cannot read gives one line "error MESSAGE".
"""
import sys

import pefile


def main(paths):
    for path in paths:
        print("== " + path)
        try:
            pe = pefile.PE(path, fast_load=True)
        except pefile.PEFormatError as error:
            print("error " + str(error).replace("\n", " "))
            continue
        field = pe.OPTIONAL_HEADER.get_file_offset() + 0x40
        print("field %x" % field)
        computed = pe.generate_checksum()
        print("checksum %x %x %d" % (pe.OPTIONAL_HEADER.CheckSum, computed, len(pe.__data__)))
        for section in pe.sections:
            same = int(section.get_PointerToRawData_adj() == section.PointerToRawData)
            print("section %x %x %d %r" % (section.PointerToRawData, section.SizeOfRawData, same,
                                           section.get_entropy()))


if __name__ == "__main__":
    main(sys.argv[1:])
