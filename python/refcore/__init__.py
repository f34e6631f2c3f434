"""Bibliographic references in every format the installed plug-ins read.

    import refcore
    for record in refcore.read("export.med"):
        print(record["title"], record.position)
    report = refcore.write(records, "out.ris", "ris")

A record is a dict of field name (``title``, ``authors``, ... ``extra``; see
``FIELDS``) to a list of str; only fields with values are present. Formats
are those of the plug-ins found in the plug-in folder: the ``plugins``
argument, else the ``REFCORE_PLUGIN_DIR`` environment variable, else the
plug-ins installed with the package.
"""

from __future__ import annotations

import io
import json
import os
from typing import NamedTuple

from . import _refcore

__all__ = [
    "FIELDS", "DamagedRecordWarning", "Error", "FormatError", "Format", "LossReport", "Query", "QueryError",
    "ReadError", "Record", "WriteError", "dumps", "formats", "loads", "read", "to_bibtex",
    "to_csl", "write",
]

#: The 20 field names of a record, in the library's order.
FIELDS: tuple[str, ...] = _refcore.FIELDS


class Error(Exception):
    """An error the library reported: ``str(error)`` is its message; ``record``
    is the number of the record concerned (1 for the first) or None, and
    ``offset`` the byte offset in the input or None."""

    def __init__(self, message: str, record: int | None = None, offset: int | None = None):
        super().__init__(message)
        self.record = record
        self.offset = offset


class ReadError(Error):
    """An input could not be opened or read, or a record read was malformed
    (reading stops there)."""


class WriteError(Error):
    """An output could not be written, or a record did not fit."""


class FormatError(Error):
    """No plug-in reads or writes the format asked for, or the format of an
    input could not be told."""


class QueryError(Error, ValueError):
    """A query text that is empty or not well formed."""


class DamagedRecordWarning(UserWarning):
    """A record read held more than a record takes (a value over 65,535
    bytes, say): it was given with the values that fit. The message names
    the input and the record's number."""


class Record(dict):
    """A record read: a dict of field name to a list of values (str, or bytes
    when read with ``raw=True``). ``position`` is the byte offset at which
    its reading began: ``read(source, at=record.position)`` reads it again."""

    __slots__ = ("position",)

    def __repr__(self) -> str:
        return f"Record({dict.__repr__(self)}, position={getattr(self, 'position', None)})"


class Format(NamedTuple):
    """A format plug-in: ``name`` is what ``format=`` takes (extensions work
    too), ``display_name`` how the plug-in names its format."""

    name: str
    display_name: str
    extension: str
    path: str


class LossReport(NamedTuple):
    """What a conversion kept and lost, counted per record as reftool's
    convert counts it. The dicts map field names to numbers of records."""

    read: int  # records given to write()
    written: int  # records the target reads back
    unwritten: int  # records of which the target kept nothing
    lost: dict  # records that lost every value of a field
    lost_all_but_first: dict  # records that lost all but a field's first value
    kept_in_note: dict  # records whose values of a field went to a note
    lost_extra_kinds: list  # tags of the extra lines records lost
    messages: list  # the summary reftool prints, line by line


def _plugin_folder(plugins: str | os.PathLike | None) -> str:
    if plugins is not None:
        return os.fspath(plugins)
    folder = os.environ.get("REFCORE_PLUGIN_DIR")
    if folder:
        return folder
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugins")


def formats(plugins: str | os.PathLike | None = None) -> list[Format]:
    """The format plug-ins found, in the order of their file names. Libraries
    that are no format plug-ins are left out. ``write`` takes "csl-json" and
    "bibtex" besides these."""
    return [Format(*entry) for entry in _refcore.formats(_plugin_folder(plugins))]


def _descriptor_of(file) -> int | None:
    """The descriptor that reads a binary file object on from where the
    object stands, or None: for a buffered object only when it can seek
    (its buffer may hold bytes its descriptor has gone past); for text
    objects never (their decoder may hold some)."""
    if isinstance(file, io.FileIO):
        buffered = False
    elif isinstance(file, (io.BufferedReader, io.BufferedRandom)):
        buffered = True
    else:
        return None
    try:
        fd = file.fileno()
        if file.seekable():
            os.lseek(fd, file.tell(), os.SEEK_SET)
        elif buffered:
            return None
    except (OSError, ValueError):
        return None
    return fd


def read(source, format: str | None = None, *, raw: bool = False, at: int | None = None,
         plugins: str | os.PathLike | None = None):
    """Reads the records of ``source``: a path (str or os.PathLike), bytes
    (or any bytes-like object), or a file object (binary or text). Returns an
    iterator of Record.

    Without ``format`` the format is told as reftool tells it: by a path's
    extension, else by the content. Values are str, decoded as UTF-8 where
    valid, else as Windows-1252; ``raw=True`` gives the bytes as read.
    ``at`` starts reading at that byte offset (a record's ``position``).
    The iterator has ``format`` (the plug-in's name) and ``close()``, and is
    a context manager that closes it.

    A binary file object with a descriptor (open(path, "rb"), a pipe opened
    with buffering=0) is read through it, from where the object stands, and
    is left at an unspecified place; any other file object (text files,
    BytesIO, buffered pipes) is read whole into memory first, text as
    UTF-8. Raises FormatError when the format cannot be told
    or no plug-in reads it, ReadError when the input cannot be read or a
    record is malformed (CSL-JSON that does not parse): that error comes
    after the records before it, with the record's number and offset."""
    folder = _plugin_folder(plugins)
    name = "<bytes>"
    owner = None
    if isinstance(source, (str, os.PathLike)):
        source = os.fspath(source)
        if isinstance(source, bytes):
            source = os.fsdecode(source)
        name = source
    elif isinstance(source, (bytes, bytearray, memoryview)):
        pass
    elif hasattr(source, "read"):
        file_name = getattr(source, "name", None)
        name = file_name if isinstance(file_name, str) else "<file>"
        fd = _descriptor_of(source)
        if fd is not None:
            owner, source = source, fd
        else:
            data = source.read()
            source = data.encode("utf-8", "surrogateescape") if isinstance(data, str) else bytes(data)
    else:
        raise TypeError(f"cannot read a {type(source).__name__}: give a path, bytes or a file")
    return _refcore.Reader(folder, format, source, name, raw, Record, at, owner)


class _FileTarget:
    """Gives a writer's bytes to a file object, as str to a text one."""

    def __init__(self, file):
        self._write = file.write
        self._text = isinstance(file, io.TextIOBase)

    def __call__(self, data: bytes) -> None:
        self._write(data.decode("utf-8", "surrogateescape") if self._text else data)


def write(records, target, format: str | None = None, line_end: str = "\n", *,
          plugins: str | os.PathLike | None = None) -> LossReport:
    """Writes ``records`` (mappings of field name to a list of str or bytes,
    or to one str) to ``target``, a path or a file object, in ``format``: a
    plug-in's name or extension (see formats()), or "csl-json" or "bibtex".
    Without ``format`` a path's extension names it. ``line_end`` is "\\n" or
    "\\r\\n". A path is replaced only once everything was written. Returns
    the LossReport of the conversion."""
    folder = _plugin_folder(plugins)
    if isinstance(target, (str, os.PathLike)):
        sink = os.fspath(target)
        if format is None:
            extension = os.path.splitext(sink)[1].lstrip(".")
            if not extension:
                raise FormatError(f"cannot tell the format of {sink} from its extension; "
                                  "name it with format=")
            format = {"json": "csl-json", "bib": "bibtex"}.get(extension.lower(), extension)
    elif hasattr(target, "write"):
        sink = _FileTarget(target)
    else:
        raise TypeError(f"cannot write to a {type(target).__name__}: give a path or a file")
    if format is None:
        raise FormatError("writing to a file object needs format=")
    writer = _refcore.Writer(folder, format, sink, line_end)
    for record in records:
        writer.write(record)
    return LossReport(**writer.close())


def dumps(records, format: str, line_end: str = "\n", *,
          plugins: str | os.PathLike | None = None) -> str:
    """The records written in ``format`` (as write()), as a str."""
    return _write_bytes(records, format, line_end, plugins).decode("utf-8", "surrogateescape")


def _write_bytes(records, format, line_end, plugins) -> bytes:
    writer = _refcore.Writer(_plugin_folder(plugins), format, None, line_end)
    for record in records:
        writer.write(record)
    writer.close()
    return writer.text()


def loads(text: str | bytes, format: str | None = None, *, raw: bool = False,
          plugins: str | os.PathLike | None = None) -> list[Record]:
    """The records of ``text`` (str, read as UTF-8, or bytes), as a list;
    the format is told by the content when not given."""
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)
    return list(read(data, format, raw=raw, plugins=plugins))


def to_csl(record) -> dict:
    """The CSL-JSON item of one record (as a dict), as the library's
    CSL-JSON export writes it; its id is "ref1"."""
    return json.loads(_write_bytes([record], "csl-json", "\n", None))[0]


def to_bibtex(records) -> str:
    """The records as one BibTeX file, as the library's BibTeX export writes
    it."""
    return _write_bytes(records, "bibtex", "\n", None).decode("utf-8")


class Query:
    """A boolean word query as users type it: words joined by ``and``,
    ``or``, ``not`` (or ``&&``, ``||``, ``!``), grouped with parentheses,
    evaluated from left to right; words match inside any value, without
    case. Raises QueryError for an empty or malformed text."""

    def __init__(self, text: str):
        self.text = text
        self._query = _refcore.Query(text)

    def matches(self, record) -> bool:
        """Whether ``record`` (any mapping of field names to values)
        satisfies the query."""
        return self._query.matches(record)

    def __repr__(self) -> str:
        return f"Query({self.text!r})"
