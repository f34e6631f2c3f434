"""Tests of the Python package, with reftool and Biopython as referees.

Run by ctest (python_package) with the build's package on PYTHONPATH;
REFCORE_REFTOOL names the reftool of the same build."""

import io
import json
import os
import subprocess
import sys
import threading
import warnings
from pathlib import Path

import pytest

import refcore

SOURCE = Path(os.environ.get("REFCORE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
REFTOOL = os.environ.get("REFCORE_REFTOOL")
EXAMPLES = sorted((SOURCE / "examples").iterdir())
DATA_FILES = sorted(p for p in (SOURCE / "tests/data").rglob("*")
                    if p.is_file() and p.suffix != ".md")
MEDICAL_FILES = [p for p in DATA_FILES + EXAMPLES if p.suffix == ".med"]
FIELD_OF_DUMP_NAME = {
    "Title": "title", "Author(s)": "authors", "City": "city", "Journal": "journal",
    "Book": "book", "Editor(s)": "editors", "Keywords": "keywords",
    "Report number": "report_number", "Date": "date", "Other": "other", "Issuer": "issuer",
    "Abstract": "abstract", "Language": "language", "Volume": "volume", "Number": "number",
    "Pages": "pages", "Copright notice": "copyright_notice", "Affiliation": "affiliation",
    "Contact address": "contact_address", "Extra fields": "extra"}

needs_reftool = pytest.mark.skipif(not REFTOOL, reason="REFCORE_REFTOOL names no reftool")


def reftool(*args, check=True):
    return subprocess.run([REFTOOL, *map(str, args)], capture_output=True, check=check)


def parse_dump(output: bytes):
    """The records of `reftool dump`'s output: (position, {field: [bytes]}).

    Each field is its name and ":", a line per value indented by a tab, and
    an empty line. A value may hold line ends (a CSL-JSON abstract): its
    further lines are not indented, and any empty lines beyond a field's
    last one belong to its last value."""
    records = []
    field = None
    blanks = 0  # empty lines since the last value line

    def end_field():
        if field is not None and blanks > 1:
            values = records[-1][1][field]
            values[-1] += b"\n" * (blanks - 1)

    for line in output.removesuffix(b"\n").split(b"\n"):
        if line.startswith(b"# record ") and (field is None or blanks > 0):
            end_field()
            position = int(line.split(b" at byte ")[1].split()[0])
            records.append((position, {}))
            field, blanks = None, 0
        elif line.startswith(b"\t") and field is not None and blanks == 0:
            records[-1][1][field].append(line[1:])
        elif (line.endswith(b":") and line[:-1].decode("latin-1") in FIELD_OF_DUMP_NAME
              and (field is None or blanks > 0)):
            end_field()
            field, blanks = FIELD_OF_DUMP_NAME[line[:-1].decode()], 0
            records[-1][1][field] = []
        elif line == b"":
            blanks += 1
        else:  # a further line of the last value
            values = records[-1][1][field]
            values[-1] += b"\n" * (blanks + 1) + line
            blanks = 0
    end_field()
    return records


# ---- referees ---------------------------------------------------------------

@needs_reftool
@pytest.mark.parametrize("path", EXAMPLES + DATA_FILES, ids=lambda p: p.name)
def test_records_equal_reftool_dump(path):
    done = reftool("dump", path, check=False)
    if done.returncode == 2:  # a file reftool refuses, the package refuses too
        with pytest.raises(refcore.Error):
            list(refcore.read(path, raw=True))
        return
    expected = parse_dump(done.stdout)
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        records = list(refcore.read(path, raw=True))
    assert [(r.position, dict(r)) for r in records] == expected
    assert len(expected) > 0
    # Records that lost values: reftool's status 3, a warning each here.
    assert (done.returncode == 3) == any(issubclass(w.category, refcore.DamagedRecordWarning)
                                         for w in warned)


def _decode(line: bytes) -> str:
    try:
        return line.decode("utf-8")
    except UnicodeDecodeError:
        return line.decode("cp1252")


def _name(author: str) -> str:
    # The plug-in writes "Family Initials" as "Family,Initials"; Biopython
    # keeps the line as it is.
    return " ".join(author.replace(",", " ").split())


@pytest.mark.parametrize("path", MEDICAL_FILES, ids=lambda p: p.name)
def test_medical_records_equal_biopython(path):
    medline = pytest.importorskip(
        "Bio.Medline", reason="Biopython is not installed for this Python: "
        "the medical files are not compared with Medline.parse")
    # Each line decoded as the package decodes values.
    lines = [_decode(line) for line in path.read_bytes().splitlines(keepends=True)]
    expected = list(medline.parse(io.StringIO("".join(lines))))
    records = list(refcore.read(path))
    assert len(records) == len(expected)
    for ours, bio in zip(records, expected):
        assert " ".join(ours.get("title", [])) == bio.get("TI", "")
        assert [_name(a) for a in ours.get("authors", [])] == [_name(a) for a in bio.get("AU", [])]
        assert " ".join(ours.get("abstract", [])) == bio.get("AB", "")
        # Without a TA line the journal comes from the source line, when it
        # begins with one.
        if "TA" in bio:
            assert ours["journal"] == [bio["TA"]]
        elif "journal" in ours:
            assert bio["SO"].startswith(ours["journal"][0])
        # The plug-in adds the source line's date as "Mon YYYY" to DP's, and
        # keeps only that one when the source line comes first.
        if "DP" in bio:
            assert sorted(bio["DP"].split()) in [sorted(d.split()) for d in ours["date"]]


# ---- inputs -----------------------------------------------------------------

SAMPLE = SOURCE / "examples/sample.ris"


def _seeked(file, offset):
    file.seek(offset)
    return file


@pytest.mark.parametrize("make_source", [
    lambda: str(SAMPLE),
    lambda: SAMPLE,
    lambda: SAMPLE.read_bytes(),
    lambda: bytearray(SAMPLE.read_bytes()),
    lambda: memoryview(SAMPLE.read_bytes()),
    lambda: open(SAMPLE, "rb"),
    lambda: open(SAMPLE, "rb", buffering=0),
    lambda: open(SAMPLE, encoding="utf-8"),
    lambda: io.BytesIO(SAMPLE.read_bytes()),
    lambda: io.StringIO(SAMPLE.read_text(encoding="utf-8")),
    # A file object is read from where it stands.
    lambda: _seeked(open(SAMPLE, "rb"), 0),
], ids=["str", "path", "bytes", "bytearray", "memoryview", "binary file", "raw file",
        "text file", "BytesIO", "StringIO", "seeked file"])
def test_every_kind_of_source_gives_the_same_records(make_source):
    expected = list(refcore.read(SAMPLE))
    source = make_source()
    records = list(refcore.read(source, "ris"))
    assert records == expected
    if not isinstance(source, io.TextIOBase):  # text files translate CR LF
        assert [r.position for r in records] == [r.position for r in expected]


def _through_a_pipe(data: bytes):
    read_end, write_end = os.pipe()
    threading.Thread(target=lambda: (os.write(write_end, data), os.close(write_end))).start()
    return os.fdopen(read_end, "rb", buffering=0)


@pytest.mark.parametrize("encode", [
    lambda text: b"\xef\xbb\xbf" + text.encode("utf-8"),
    lambda text: text.encode("utf-16"),  # with its mark, in the machine's order
    lambda text: b"\xfe\xff" + text.encode("utf-16-be"),
], ids=["UTF-8 with a mark", "UTF-16", "UTF-16BE"])
@pytest.mark.parametrize("make_source", [
    lambda path: path.read_bytes(),
    lambda path: open(path, "rb"),
    lambda path: _through_a_pipe(path.read_bytes()),
], ids=["bytes", "file", "pipe"])
def test_byte_order_marks_as_reftool_reads_them(tmp_path, encode, make_source):
    path = tmp_path / "marked.ris"
    path.write_bytes(encode(SAMPLE.read_text(encoding="utf-8") +
                            "TY  - JOUR\nTI  - Caf\u00e9 \U0001d11e\nER  - \n"))
    expected = list(refcore.read(path, raw=True))
    if REFTOOL:
        assert [(r.position, dict(r)) for r in expected] == \
            parse_dump(reftool("dump", path).stdout)
    source = make_source(path)
    records = list(refcore.read(source, "ris", raw=True))
    assert [dict(r) for r in records] == [dict(r) for r in expected]
    if not isinstance(source, io.FileIO) or source.seekable():
        assert [r.position for r in records] == [r.position for r in expected]
    elif REFTOOL:
        # Read forward, positions count the bytes after the mark, as when
        # reftool reads standard input.
        piped = subprocess.run([REFTOOL, "dump", "-f", "ris", "-"], input=path.read_bytes(),
                               capture_output=True, check=True).stdout
        assert [r.position for r in records] == [p for p, _ in parse_dump(piped)]
    assert records[-1]["title"] == ["Caf\u00e9 \U0001d11e".encode("utf-8")]


def test_a_file_object_is_read_from_where_it_stands():
    records = list(refcore.read(SAMPLE))
    with open(SAMPLE, "rb") as handle:
        handle.read(records[1].position)
        rest = list(refcore.read(handle, "ris"))
    assert rest == records[1:]


def test_position_reads_the_record_again():
    for path in EXAMPLES:
        records = list(refcore.read(path))
        for record in records:
            again = refcore.read(path, at=record.position)
            assert next(again) == record


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_format_is_told_by_content_without_an_extension(path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the note of the format found is no warning
        reader = refcore.read(path.read_bytes())
    assert reader.format == refcore.read(path).format
    assert list(reader) == list(refcore.read(path))


def test_text_is_utf8_else_windows_1252_and_bytes_on_request():
    data = ("TY  - JOUR\nTI  - Caf\u00e9 \u201cnoir\u201d\nAU  - M\u00fcller, J.\nER  - \n"
            "\nTY  - JOUR\n").encode("utf-8") + \
        b"TI  - Caf\xe9 \x93noir\x94 \x80\nAU  - M\xfcller, J.\nER  - \n"
    records = refcore.loads(data, "ris")
    assert records[0]["title"] == ["Caf\u00e9 \u201cnoir\u201d"]
    assert records[1]["title"] == ["Caf\u00e9 \u201cnoir\u201d \u20ac"]
    assert records[0]["authors"] == records[1]["authors"] == ["M\u00fcller, J."]
    raw = refcore.loads(data, "ris", raw=True)
    assert raw[1]["title"] == [b"Caf\xe9 \x93noir\x94 \x80"]
    assert raw[0]["title"] == ["Caf\u00e9 \u201cnoir\u201d".encode("utf-8")]


def test_formats_are_the_plugins_found():
    found = refcore.formats()
    names = {f.name for f in found}
    assert {"ris", "wos"} <= names
    for f in found:
        assert f.extension and f.display_name and os.path.isfile(f.path)
        # Each format is named by its name and by its extension alike.
        assert refcore.read(b"", f.extension).format == f.name


def test_plugin_folder_from_argument_and_environment(tmp_path, monkeypatch):
    assert refcore.formats(tmp_path) == []
    with pytest.raises(refcore.FormatError, match="no plug-in for the format 'ris'"):
        refcore.read(SAMPLE, "ris", plugins=tmp_path)
    monkeypatch.setenv("REFCORE_PLUGIN_DIR", str(tmp_path))
    assert refcore.formats() == []


# ---- writing ----------------------------------------------------------------

PLUGIN_FORMATS = [f.name for f in refcore.formats()]


@needs_reftool
# The examples, and a refer file in Latin-1 read raw (its bytes as they are).
@pytest.mark.parametrize("path", EXAMPLES + [SOURCE / "tests/data/techreports.ref"],
                         ids=lambda p: p.name)
@pytest.mark.parametrize("target", PLUGIN_FORMATS + ["csl-json", "bibtex"])
def test_write_equals_reftool_convert_and_its_loss_report(tmp_path, path, target):
    ours = tmp_path / "ours.out"
    theirs = tmp_path / "theirs.out"
    report = refcore.write(refcore.read(path, raw=True), str(ours), target)
    done = reftool("convert", "--lf", "-t", target, path, theirs, check=False)
    assert done.returncode == 0, done.stderr
    assert ours.read_bytes() == theirs.read_bytes()
    printed = [line.removeprefix("reftool: ").replace(str(theirs), str(ours))
               for line in done.stderr.decode().splitlines()
               # Notes on reading, not on what the target lost.
               if not line.startswith("reftool: reading ") and "is not UTF-8" not in line]
    assert report.messages == printed
    assert report.read == len(list(refcore.read(path)))
    assert report.written + report.unwritten == report.read
    # And back: what the package wrote reads as reftool reads it.
    if target in PLUGIN_FORMATS:
        back = list(refcore.read(ours, target, raw=True))
        assert [(r.position, dict(r)) for r in back] == \
            parse_dump(reftool("dump", "-f", target, theirs).stdout)


def test_loss_report_as_data():
    records = list(refcore.read(SOURCE / "examples/sample.med"))
    report = refcore.write(records, io.BytesIO(), "ris")
    assert report.lost == {"contact_address": 1, "extra": 1}
    assert report.lost_extra_kinds == ["PT"]
    assert refcore.write(records, io.BytesIO(), "csl-json").kept_in_note["contact_address"] == 1


@pytest.mark.parametrize("line_end", ["\n", "\r\n"])
def test_targets_path_binary_text_and_string_agree(tmp_path, line_end):
    records = list(refcore.read(SOURCE / "examples/sample.wos"))
    text = refcore.dumps(records, "ris", line_end)
    assert text.count("\n") == text.count(line_end) > 0
    binary, textual = io.BytesIO(), io.StringIO(newline="")
    refcore.write(records, binary, "ris", line_end)
    refcore.write(records, textual, "ris", line_end)
    refcore.write(records, tmp_path / "out.ris", line_end=line_end)
    assert binary.getvalue().decode() == textual.getvalue() == text
    assert (tmp_path / "out.ris").read_bytes() == text.encode()


def test_records_built_by_hand():
    text = refcore.dumps([{"title": "One value", "authors": ["Doe, J.", b"Roe, R."],
                           "date": ("2001",)}], "ris")
    back = refcore.loads(text, "ris")[0]
    back.pop("extra")  # the type line the writer adds
    assert back == {"title": ["One value"], "authors": ["Doe, J.", "Roe, R."],
                    "date": ["2001"]}


def test_to_csl_and_to_bibtex_equal_the_exports():
    records = list(refcore.read(SOURCE / "examples/sample.ris"))
    array = json.loads(refcore.dumps(records, "csl-json"))
    assert refcore.to_csl(records[1]) == dict(array[1], id="ref1")
    assert refcore.to_bibtex(records) == refcore.dumps(records, "bibtex")
    assert refcore.to_bibtex(records).startswith("@")


# ---- queries ----------------------------------------------------------------

QUERIES = [
    # (query, the numbers of examples/sample.med's records it matches)
    ("heart", [1]),
    ("liver and not heart", [2]),
    ("HEART || Smoking", [1, 3]),
    ("not (heart or liver)", [3]),
    ("eng and (liver or beta-blockers)", [1, 2]),
    ("nothing-like-this", []),
]


@pytest.mark.parametrize("text,numbers", QUERIES)
def test_query_matches_as_reftool_search(text, numbers):
    records = list(refcore.read(SOURCE / "examples/sample.med"))
    query = refcore.Query(text)
    assert [n for n, r in enumerate(records, 1) if query.matches(r)] == numbers
    if REFTOOL:
        found = parse_dump(reftool("search", SOURCE / "examples/sample.med", text,
                                   check=False).stdout)
        assert [p for p, _ in found] == [records[n - 1].position for n in numbers]


@pytest.mark.parametrize("text,message", [
    ("", "empty"),
    ("heart and", "invalid query"),
    ("(heart", "invalid query"),
    ("a &&b", "'&&b' is taken as one word"),
])
def test_invalid_queries(text, message):
    with pytest.raises(refcore.QueryError, match=message):
        refcore.Query(text)


# ---- errors -----------------------------------------------------------------

def test_read_errors(tmp_path):
    with pytest.raises(refcore.ReadError, match="missing.ris"):
        refcore.read(tmp_path / "missing.ris")
    with pytest.raises(refcore.FormatError, match="no plug-in for the format 'nope'"):
        refcore.read(SAMPLE, "nope")
    with pytest.raises(refcore.FormatError, match="cannot tell the format of <bytes>"):
        refcore.read(b"just some words\nand more\n")
    with pytest.raises(TypeError):
        refcore.read(42.0)


JSON_FORMAT = next((f.name for f in refcore.formats() if f.extension.lower() == "json"), None)


@pytest.mark.skipif(JSON_FORMAT is None, reason="no CSL-JSON plug-in")
@pytest.mark.parametrize("data, whole_before, offset", [
    # The array ends inside the second item.
    (b'[{"title":"A"},{"title":"B"', 1, 16),
    (b'[{"title" "A"}]', 0, 10),
    (b'[{"title":"A"}, 12]', 1, 16),
    (b'[{"title":"A"},{"title":"B"}] x', 2, 30),
])
def test_malformed_json_raises_after_the_records_before_it(data, whole_before, offset):
    reader = refcore.read(data, JSON_FORMAT)
    records = []
    with pytest.raises(refcore.ReadError, match=r"^<bytes>: record \d+ .*malformed") as raised:
        for record in reader:
            records.append(record)
    # The records before the fault are given whole; the faulty one is not.
    assert [r["title"] for r in records] == [["A"], ["B"]][:whole_before]
    assert raised.value.record == whole_before + 1
    assert raised.value.offset == offset
    # The error ends reading.
    assert list(reader) == []


def test_a_format_that_fits_no_line_warns_as_reftool_does():
    with pytest.warns(UserWarning, match="no record of the Web of Science format begins at "
                                         "the start of <bytes>.*reads as RIS"):
        records = list(refcore.read(SAMPLE.read_bytes(), "wos"))
    assert records == []


def test_a_value_too_long_warns_with_the_record_number():
    long_title = "x" * 70000
    data = f"TY  - JOUR\nTI  - short\nER  - \n\nTY  - JOUR\nTI  - {long_title}\nAU  - Kept, A.\nER  - \n"
    with pytest.warns(refcore.DamagedRecordWarning, match="<bytes>, record 2") as caught:
        records = refcore.loads(data, "ris")
    assert len(caught) == 1
    assert records[1]["authors"] == ["Kept, A."]
    assert "title" not in records[1]


def test_write_errors_leave_the_target_as_it_was(tmp_path):
    target = tmp_path / "out.ris"
    target.write_text("old")
    good = {"title": ["t"]}
    cases = [
        ([good, {"titel": ["t"]}], KeyError, "titel"),
        ([good, {"title": [3]}], TypeError, "str or bytes"),
        ([good, {"title": ["a\0b"]}], ValueError, "NUL"),
        ([good, {"abstract": ["y" * 60000] * 20}], refcore.WriteError, "too large"),
    ]
    for records, error, message in cases:
        with pytest.raises(error, match=message) as caught:
            refcore.write(records, target, "ris")
        if error is refcore.WriteError:
            assert caught.value.record == 2
        assert target.read_text() == "old"
    with pytest.raises(refcore.FormatError, match="no plug-in for the format 'nope'"):
        refcore.write([good], target, "nope")
    with pytest.raises(refcore.FormatError, match="from its extension"):
        refcore.write([good], tmp_path / "noextension")
    with pytest.raises(ValueError, match="line_end"):
        refcore.write([good], target, "ris", line_end="\r")
    assert target.read_text() == "old"


def test_a_failing_file_object_raises_its_own_error():
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        refcore.write(refcore.read(SAMPLE), Full(), "ris")


def test_a_full_device_is_a_write_error():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full here")
    with pytest.raises(refcore.WriteError, match="No space left on device"):
        refcore.write(list(refcore.read(SAMPLE)) * 2000, "/dev/full", "ris")


# ---- threads ----------------------------------------------------------------

def test_two_threads_read_two_files_as_one_thread_does(tmp_path):
    inputs = []
    for example in (SOURCE / "examples/sample.med", SOURCE / "examples/sample.wos"):
        path = tmp_path / example.name
        path.write_bytes(example.read_bytes() * 300)
        inputs.append(path)
    alone = [list(refcore.read(p)) for p in inputs]
    results = [None, None]

    def run(index):
        results[index] = list(refcore.read(inputs[index]))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == alone
    assert len(alone[0]) == 900


def test_a_pipe_gives_each_record_as_it_comes():
    # Past the start read to tell the format, a record read from a pipe is
    # given at once, not held back until more come: the writer waits for
    # the reader to have had every record written before it writes more.
    records_per_copy = len(list(refcore.read(SAMPLE)))
    copies = 64 * 1024 // len(SAMPLE.read_bytes()) + 2
    read_end, write_end = os.pipe()
    all_given = threading.Event()
    waited = []

    def write():
        with os.fdopen(write_end, "wb", buffering=0) as pipe:
            pipe.write(SAMPLE.read_bytes() * copies)
            waited.append(all_given.wait(timeout=20))
            pipe.write(SAMPLE.read_bytes())

    writer = threading.Thread(target=write)
    writer.start()
    count = 0
    for _ in refcore.read(os.fdopen(read_end, "rb", buffering=0), "ris"):
        count += 1
        if count == copies * records_per_copy:
            all_given.set()
    writer.join()
    assert waited == [True]
    assert count == (copies + 1) * records_per_copy


GIL_CHECK = """
import os, sys, threading, refcore
data = open(sys.argv[1], "rb").read() * 2000
read_end, write_end = os.pipe()
results = []
reader = threading.Thread(target=lambda: results.append(
    len(list(refcore.read(os.fdopen(read_end, "rb", buffering=0), "ris")))))
reader.start()
with os.fdopen(write_end, "wb", buffering=0) as pipe:
    for at in range(0, len(data), 4096):
        pipe.write(data[at:at + 4096])
reader.join()
print(results[0])
"""


def test_the_gil_is_free_while_a_plugin_waits_for_input():
    # The reader blocks in the plug-in on an empty pipe; only a free GIL
    # lets the main thread feed it. Held, both wait for ever: hence a
    # process of its own, given a minute.
    try:
        done = subprocess.run([sys.executable, "-c", GIL_CHECK, str(SAMPLE)],
                              capture_output=True, timeout=60, check=True)
    except subprocess.TimeoutExpired:
        pytest.fail("the reader held the GIL while it waited for input")
    assert int(done.stdout) == 2000 * len(list(refcore.read(SAMPLE)))
