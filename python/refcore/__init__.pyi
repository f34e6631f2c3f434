import os
from typing import IO, Any, Iterable, Iterator, Mapping, NamedTuple, Sequence, Union

_Path = Union[str, os.PathLike[str]]
_Source = Union[_Path, bytes, bytearray, memoryview, IO[bytes], IO[str]]
_Value = Union[str, bytes]
_RecordIn = Mapping[str, Union[_Value, Sequence[_Value]]]

FIELDS: tuple[str, ...]

class Error(Exception):
    record: int | None
    offset: int | None
    def __init__(self, message: str, record: int | None = ..., offset: int | None = ...) -> None: ...

class ReadError(Error): ...
class WriteError(Error): ...
class FormatError(Error): ...
class QueryError(Error, ValueError): ...

class DamagedRecordWarning(UserWarning): ...

class Record(dict[str, list[Any]]):
    position: int

class Format(NamedTuple):
    name: str
    display_name: str
    extension: str
    path: str

class LossReport(NamedTuple):
    read: int
    written: int
    unwritten: int
    lost: dict[str, int]
    lost_all_but_first: dict[str, int]
    kept_in_note: dict[str, int]
    lost_extra_kinds: list[str]
    messages: list[str]

class _Reader(Iterator[Record]):
    format: str
    name: str
    def __next__(self) -> Record: ...
    def close(self) -> None: ...
    def __enter__(self) -> "_Reader": ...
    def __exit__(self, *args: object) -> None: ...

def formats(plugins: _Path | None = ...) -> list[Format]: ...
def read(source: _Source, format: str | None = ..., *, raw: bool = ..., at: int | None = ...,
         plugins: _Path | None = ...) -> _Reader: ...
def write(records: Iterable[_RecordIn], target: _Path | IO[bytes] | IO[str],
          format: str | None = ..., line_end: str = ..., *,
          plugins: _Path | None = ...) -> LossReport: ...
def dumps(records: Iterable[_RecordIn], format: str, line_end: str = ..., *,
          plugins: _Path | None = ...) -> str: ...
def loads(text: str | bytes, format: str | None = ..., *, raw: bool = ...,
          plugins: _Path | None = ...) -> list[Record]: ...
def to_csl(record: _RecordIn) -> dict[str, Any]: ...
def to_bibtex(records: Iterable[_RecordIn]) -> str: ...

class Query:
    text: str
    def __init__(self, text: str) -> None: ...
    def matches(self, record: _RecordIn) -> bool: ...
