#!/usr/bin/python3
"""Checks the JSON Lines that tarvil-scan wrote: every line is valid UTF-8, parses as exactly one
JSON object (RFC 8259: no NaN, no Infinity, no duplicate keys) and validates against the schema.

Usage: check_scan_output.py SCHEMA [FILE ...]   (standard input when no FILE is named)
Prints each problem with its file and line number; exit status 0 when there is none, 1 otherwise,
2 when the schema itself cannot be used.
"""
import json
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError


def reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def unique_keys(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError(f"duplicate key {key!r}")
        seen[key] = value
    return seen


def check_stream(validator, name, stream, problems):
    for number, raw in enumerate(stream, start=1):
        where = f"{name}:{number}"
        if not raw.endswith(b"\n"):
            problems.append(f"{where}: the line has no line end")
        try:
            text = raw.decode("utf-8", errors="strict")
        except UnicodeDecodeError as error:
            problems.append(f"{where}: not UTF-8: {error}")
            continue
        try:
            value = json.loads(text, parse_constant=reject_constant,
                               object_pairs_hook=unique_keys)
        except ValueError as error:
            problems.append(f"{where}: not one JSON value: {error}")
            continue
        if not isinstance(value, dict):
            problems.append(f"{where}: not an object")
            continue
        for error in validator.iter_errors(value):
            path = "/".join(str(part) for part in error.absolute_path)
            problems.append(f"{where}: at /{path}: {error.message[:300]}")


def main(arguments):
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(arguments[0], "rb") as schema_file:
            schema = json.load(schema_file)
        Draft202012Validator.check_schema(schema)
    except (OSError, ValueError, SchemaError) as error:
        print(f"{arguments[0]}: unusable schema: {error}", file=sys.stderr)
        return 2
    validator = Draft202012Validator(schema)
    problems = []
    if len(arguments) == 1:
        check_stream(validator, "<stdin>", sys.stdin.buffer, problems)
    for name in arguments[1:]:
        with open(name, "rb") as stream:
            check_stream(validator, name, stream, problems)
    for problem in problems[:50]:
        print(problem)
    if len(problems) > 50:
        print(f"... and {len(problems) - 50} more")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
