"""The Python module: its objects against tarvil-scan's lines, the batch's order and bounds, the
objects of bytes in memory, its refusals, the GIL, and the schema.

Run by scripts/test.sh (or by hand):
  TARVIL_BUILD_DIR=build /usr/bin/python3 -m pytest tests/python
TARVIL_BUILD_DIR holds tarvil-scan and python/tarvil*.so; TARVIL_MALFORMED_CORPUS names the
corpus of malformed files (default ../shared/corpus/malformed beside the repository, if there).
"""
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest
from jsonschema import Draft202012Validator

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("TARVIL_BUILD_DIR", ROOT / "build")).resolve()
sys.path.insert(0, str(BUILD / "python"))
import tarvil  # noqa: E402

SCAN_PROGRAM = BUILD / "tarvil-scan"
FIXTURES = sorted(p for p in (ROOT / "tests" / "fixtures").iterdir()
                  if p.suffix in (".exe", ".dll"))
# Set and empty: no corpus, as for scripts/test.sh.
CORPUS_SETTING = os.environ.get("TARVIL_MALFORMED_CORPUS")
CORPUS_DIR = (ROOT.parent / "shared" / "corpus" / "malformed" if CORPUS_SETTING is None
              else pathlib.Path(CORPUS_SETTING) if CORPUS_SETTING else None)
CORPUS = (sorted(p for p in CORPUS_DIR.iterdir() if p.is_file())
          if CORPUS_DIR is not None and CORPUS_DIR.is_dir() else [])
FILES = FIXTURES + CORPUS
# What only a file system gives: scan_bytes leaves these out.
FILE_SYSTEM_MEMBERS = {"creation_time", "last_access_time", "last_write_time", "attributes",
                       "streams"}


def program_lines(*arguments):
    run = subprocess.run([str(SCAN_PROGRAM), "--no-progress", *arguments], check=True,
                         capture_output=True)
    return run.stdout.splitlines()


@pytest.fixture(scope="module")
def program_objects():
    """tarvil-scan's object of every file, parsed, by path; each file read once before, so that
    no scan moves its access time."""
    for path in FILES:
        path.read_bytes()
    lines = program_lines(*map(str, FILES))
    assert len(lines) == len(FILES)
    return {str(path): json.loads(line) for path, line in zip(FILES, lines)}


@pytest.fixture(scope="module")
def validator():
    schema = tarvil.schema()
    Draft202012Validator.check_schema(schema)
    return Draft202012Validator(schema)


def validate_small(validator, value):
    # The hostile files' objects of many MiB are checked against the schema by the scan corpus
    # step, and these objects equal them; the checker would take minutes over them here.
    if len(json.dumps(value)) <= 2 * 1024 * 1024:
        validator.validate(value)


def test_version_and_schema_are_tarvil_scans():
    version = subprocess.run([str(SCAN_PROGRAM), "--version"], check=True, capture_output=True,
                             text=True).stdout
    assert version == f"tarvil-scan (tarvil) {tarvil.__version__}\n"
    with open(ROOT / "scan" / "tarvil-scan.schema.json", encoding="utf-8") as schema:
        assert tarvil.schema() == json.load(schema)


def test_scan_gives_tarvil_scans_object(program_objects, validator):
    for path in FILES:
        scanned = tarvil.scan(str(path))
        assert scanned == program_objects[str(path)], path
        validate_small(validator, scanned)


def test_scan_takes_path_objects_and_bytes_and_gives_errors_as_objects(tmp_path):
    fixture = FIXTURES[0]
    assert tarvil.scan(fixture) == tarvil.scan(str(fixture)) == tarvil.scan(os.fsencode(fixture))
    missing = tarvil.scan(tmp_path / "missing.exe")
    assert missing["error"] == {"code": 2, "text": missing["error"]["text"]}
    assert missing == json.loads(program_lines(str(tmp_path / "missing.exe"))[0])
    # A name that is not UTF-8 keeps its bytes, as tarvil-scan's argument does.
    odd = tmp_path / os.fsdecode(b"odd\xff.exe")
    odd.write_bytes(fixture.read_bytes())
    assert tarvil.scan(odd)["path_hex"] == os.fsencode(odd).hex()
    assert tarvil.scan(odd) == json.loads(program_lines(os.fsencode(odd))[0])


def test_max_object_size_bounds_as_tarvil_scans_does():
    largest = max(CORPUS or FIXTURES, key=lambda p: len(json.dumps(tarvil.scan(p))))
    for size, text in ((1024 * 1024, "1M"), (2 * 1024 * 1024, "2MiB"), (3000000, "3MB")):
        expected = json.loads(program_lines("--max-object-size", text, str(largest))[0])
        assert tarvil.scan(largest, max_object_size=size) == expected
        assert tarvil.scan(largest, max_object_size=text) == expected


def has_cut_list(value):
    if isinstance(value, dict):
        return value.get("truncated") is True or any(map(has_cut_list, value.values()))
    return isinstance(value, list) and any(map(has_cut_list, value))


def test_scan_bytes_equals_scan_without_the_file_systems_members(validator):
    for path in FILES:
        data = path.read_bytes()
        expected = {key: value for key, value in tarvil.scan(path).items()
                    if key not in FILE_SYSTEM_MEMBERS}
        from_memory = tarvil.scan_bytes(data, name=str(path))
        if has_cut_list(expected):
            # The lists share what the other members leave of the bound, which the file
            # system's take some of: a list cut to fit may end elsewhere, the rest is the same.
            for member in ("path", "size", "md5", "sha1", "sha256", "entropy", "messages"):
                assert from_memory.get(member) == expected.get(member), (path, member)
        else:
            assert from_memory == expected, path
        validate_small(validator, from_memory)
    # Any buffer, not only bytes.
    data = FIXTURES[0].read_bytes()
    expected = tarvil.scan_bytes(data, name="sample")
    assert tarvil.scan_bytes(bytearray(data), name="sample") == expected
    assert tarvil.scan_bytes(memoryview(data), name="sample") == expected


def test_scan_bytes_of_nothing_and_of_a_cut_image_are_those_of_such_files(tmp_path, validator):
    data = FIXTURES[0].read_bytes()
    for length in (0, 1, 63, 64, 300, len(data) // 2):
        sample = tmp_path / f"cut{length}.exe"
        sample.write_bytes(data[:length])
        expected = {key: value for key, value in tarvil.scan(sample).items()
                    if key not in FILE_SYSTEM_MEMBERS}
        from_memory = tarvil.scan_bytes(data[:length], name=str(sample))
        assert from_memory == expected, length
        validator.validate(from_memory)


def test_scan_many_gives_the_batchs_objects_each_path_once(program_objects):
    paths = [str(path) for path in FILES]
    ordered = list(tarvil.scan_many(paths, jobs=4))
    assert ordered == [program_objects[path] for path in paths]
    unordered = list(tarvil.scan_many(paths, jobs=4, ordered=False))
    assert sorted(obj["path"] for obj in unordered) == sorted(paths)
    assert sorted(unordered, key=lambda obj: obj["path"]) == \
        sorted(ordered, key=lambda obj: obj["path"])
    # One worker, and a generator for the paths.
    assert list(tarvil.scan_many((path for path in paths), jobs=1)) == ordered


def test_scan_many_walks_directories_as_tarvil_scan_does(tmp_path):
    for path in FIXTURES:
        (tmp_path / "tree" / path.stem).mkdir(parents=True)
        (tmp_path / "tree" / path.stem / path.name).write_bytes(path.read_bytes())
    (tmp_path / "tree" / "notes.txt").write_text("no image")
    tree = str(tmp_path / "tree")
    for path in (tmp_path / "tree").rglob("*"):
        if path.is_file():
            path.read_bytes()
    for arguments, options in (([], {}), (["--all"], {"all": True})):
        expected = [json.loads(line) for line in program_lines(*arguments, tree)]
        assert list(tarvil.scan_many([tree], jobs=3, **options)) == expected
    assert len(expected) == len(FIXTURES) + 1


def test_scan_many_stops_when_closed_or_left():
    paths = [str(path) for path in FILES] * 20
    many = tarvil.scan_many(paths, jobs=4)
    assert next(many)["path"] == paths[0]
    many.close()
    with pytest.raises(StopIteration):
        next(many)
    many.close()
    with tarvil.scan_many(paths, jobs=2) as scoped:
        for number, _ in enumerate(scoped):
            if number == 3:
                break
    for _ in range(5):
        left = tarvil.scan_many(paths, jobs=4)
        next(left)
        del left


@pytest.mark.parametrize("call, error", [
    (lambda: tarvil.scan(123), TypeError),
    (lambda: tarvil.scan(None), TypeError),
    (lambda: tarvil.scan("a\0b"), ValueError),
    (lambda: tarvil.scan(str(FIXTURES[0]), jobs=2), TypeError),
    (lambda: tarvil.scan(str(FIXTURES[0]), max_object_size=1024), ValueError),
    (lambda: tarvil.scan(str(FIXTURES[0]), max_object_size="16Q"), ValueError),
    (lambda: tarvil.scan(str(FIXTURES[0]), max_object_size=-1), ValueError),
    (lambda: tarvil.scan(str(FIXTURES[0]), max_object_size=1 << 64), ValueError),
    (lambda: tarvil.scan(str(FIXTURES[0]), max_object_size=1.5e7), TypeError),
    (lambda: tarvil.scan(str(FIXTURES[0]), max_object_size=True), TypeError),
    (lambda: tarvil.scan_bytes("text"), TypeError),
    (lambda: tarvil.scan_bytes(b"MZ", name=3), TypeError),
    (lambda: tarvil.scan_bytes(b"MZ", path="x"), TypeError),
    (lambda: tarvil.scan_many(str(FIXTURES[0])), TypeError),
    (lambda: tarvil.scan_many(FIXTURES[0]), TypeError),
    (lambda: tarvil.scan_many(42), TypeError),
    (lambda: tarvil.scan_many([42]), TypeError),
    (lambda: tarvil.scan_many([], jobs=0), ValueError),
    (lambda: tarvil.scan_many([], jobs=-3), ValueError),
    (lambda: tarvil.scan_many([], jobs=100000), ValueError),
    (lambda: tarvil.scan_many([], jobs="4"), TypeError),
    (lambda: tarvil.scan_many([], jobs=2.0), TypeError),
    (lambda: tarvil.scan_many([], ordered="no"), TypeError),
    (lambda: tarvil.scan_many([], ordered=1), TypeError),
    (lambda: tarvil.scan_many([], unordered=True), TypeError),
    (lambda: tarvil.scan_many([], max_object_size="1K"), ValueError),
])
def test_wrong_arguments_raise(call, error):
    with pytest.raises(error):
        call()


def rounds_within(call):
    """How often another thread went round its loop well inside the time `call` ran: a thread
    that could not take the GIL meanwhile would go round only before and after it (and in the
    switch interval after it returned, which the margins leave out)."""
    stamps = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.05)
    started = time.perf_counter()
    call()
    ended = time.perf_counter()
    stop.set()
    counter.join()
    margin = 0.03
    assert ended - started > 4 * margin, "the call was too short to tell"
    return sum(1 for stamp in stamps if started + margin < stamp < ended - margin)


def test_the_gil_is_released_while_files_are_read(tmp_path):
    # A file of 512 MiB (sparse: read as zeros) keeps each call busy for a while.
    big = tmp_path / "big.exe"
    with open(big, "wb") as out:
        out.write(FIXTURES[0].read_bytes())
        out.truncate(512 * 1024 * 1024)
    big.read_bytes()
    for call in (lambda: tarvil.scan(big),
                 lambda: next(tarvil.scan_many([str(big)] * 4, jobs=1)),
                 lambda: tarvil.scan_bytes(bytes(512 * 1024 * 1024))):
        assert rounds_within(call) > 1000
