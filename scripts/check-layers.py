#!/usr/bin/env python3
"""Checks that every library includes only itself and the libraries before it.

The libraries of src/ in the order of building, with the libraries each may
include. A library may include any library before it, except the view engine,
which stands on the foundation library and the lower search library (for
the morphology of search words) alone. Checked:
  - every #include of src/<library> and tests/<library> names a library that
    library may include ("../" paths are refused);
  - no wxWidgets header is included below the view engine, and from there
    on only the window units of src/ (files named vwx*) include one, so
    that the cores stay testable without a display;
  - every folder of src/ is a library of the order;
  - src/CMakeLists.txt links each library only with libraries it may include;
  - a library's private header is included only by that library and its own
    tests, nowhere else in the project (tools, programs, benchmarks, fuzz
    targets and every other test included);
  - the sources of the request service and the libraries above it reach the
    record engine only through module storage (their tests may open it);
  - a library between module storage and the request service (search) uses
    the engine on its own databases only: no header of it includes an engine
    header, and its sources never name the module's records (the "lawdb"
    schema), which it reads through module storage's functions;
  - request codes and rights bits are numbered only in src/protocol: no
    other source of src/ sends a request by a bare number, gives a name of
    a request a number of its own, or writes a right as a number.
Prints one line per violation and exits 1 when there is any.
Usage: scripts/check-layers.py [project root]
"""
import pathlib
import re
import sys

ORDER = [
    "foundation",
    "protocol",
    "users",
    "recorddb",
    "searchcore",
    "storage",
    "search",
    "service",
    "view",
    "connect",
    "shell",
    "searchforms",
    "docwindows",
    "lists",
    "admin",
]
# Libraries that may not include every library before them.
RESTRICTED = {"view": {"foundation", "searchcore"}}
FIRST_WITH_WINDOWS = "view"
# Headers private to a library: only src/<library> and tests/<library> may
# include them.
PRIVATE = {"recorddb/dbtask.h": "recorddb", "storage/vslawrecords.h": "storage"}
# The first library whose sources reach the record engine only through
# module storage (it and every library after it).
FIRST_THROUGH_STORAGE = "service"
# The library after which the module's records (their schema's namespace)
# are read only through module storage's functions.
RECORDS_OWNER = "storage"
LAW_RECORDS = re.compile(r"\blawdb\s*::")
# The library that numbers request codes and rights bits.
PROTOCOL_OWNER = "protocol"
# In code (comments and literals of text taken out): a request sent by a
# bare number (request(88, ...), sendRequest(0, ...), prepareRequest(60))
# or a code compared with one or held with one (code == 106, uint32_t
# code = 88;) ...
NUMERIC_REQUEST_CALL = re.compile(
    r"\b(?:request|sendRequest|prepareRequest)\s*\(\s*\d+\s*[,)]|\bcode\s*[!=]=\s*[1-9]\d*\b|"
    r"\b(?:u?int(?:16|32)_t|unsigned|int)\s+code\s*=\s*[1-9]\d*\s*;")
# ... or a request's name of our own given a number (vRqGetDocSource = 23,
# kRqFind = 90, RQ_FOO = 1, the list window's lrSort = 86).
NUMBERED_REQUEST_NAME = re.compile(
    r"\b(?:v|k|vs)?(?:Rq|RQ_)\w*\s*=\s*\d+\s*[,;}]|\blr[A-Z]\w*\s*=\s*\d+\s*[,;}]")
# A rights bit written as a number where rights are meant.
RIGHT_NUMBER = re.compile(r"\b0x0*(?:10000|20000|40000|80000|100000|200000|400000)\b")
RIGHT_CONTEXT = re.compile(r"right|propert|editable|maycopy|rowhas", re.I)
STRING_OR_CHAR = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')
# Folders of the project whose sources are searched for private includes.
PROJECT_FOLDERS = ["src", "tests", "tools", "apps", "bench", "fuzz"]

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LIBRARY_CALL = re.compile(r"vlaw_library\s*\(\s*(\w+)([^)]*)\)", re.S)


def allowed(library):
    """The libraries the library may include (itself too)."""
    below = RESTRICTED.get(library, set(ORDER[: ORDER.index(library)]))
    return set(below) | {library}


def window_unit(path):
    """A window unit: the only kind of source file of src/ that may see wx."""
    return path.name.startswith("vwx")


def check_includes(root, folder, library, problems, sources=False):
    may = allowed(library)
    windows = ORDER.index(library) >= ORDER.index(FIRST_WITH_WINDOWS)
    for path in sorted(folder.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(2)
            where = f"{path.relative_to(root)}:{number}"
            first = name.split("/", 1)[0]
            if ".." in name.split("/"):
                problems.append(f"{where}: {library} includes a relative path \"{name}\"")
            elif first in ("wx",) or name.startswith("wx/"):
                if not windows:
                    problems.append(
                        f"{where}: {library} includes the wxWidgets header <{name}>, "
                        f"allowed only from {FIRST_WITH_WINDOWS} upwards")
                elif sources and not window_unit(path):
                    problems.append(
                        f"{where}: {path.name} includes the wxWidgets header <{name}>; "
                        f"only window units (vwx* files) may")
            elif (sources and first == "recorddb" and "/" in name and
                  ORDER.index(library) > ORDER.index(RECORDS_OWNER) and path.suffix == ".h"):
                problems.append(f"{where}: {library}'s header includes the record engine's "
                                f"\"{name}\"; its engine use stays in its sources")
            elif (sources and first == "recorddb" and "/" in name and
                  ORDER.index(library) >= ORDER.index(FIRST_THROUGH_STORAGE)):
                problems.append(f"{where}: {library} includes the record engine's \"{name}\"; "
                                f"it reaches the engine through module storage")
            elif "/" in name and first in ORDER and first not in may:
                later = ORDER.index(first) > ORDER.index(library)
                why = "a later library" if later else "a library it does not stand on"
                problems.append(f"{where}: {library} includes \"{name}\" of {why} ({first})")
        if sources and ORDER.index(library) > ORDER.index(RECORDS_OWNER):
            for number, line in enumerate(text.splitlines(), 1):
                if LAW_RECORDS.search(line.split("//", 1)[0]):
                    problems.append(f"{path.relative_to(root)}:{number}: {library} names the "
                                    f"module's records (lawdb); it reads them through module "
                                    f"storage")


def code_lines(text):
    """The lines of a C++ source with comments and literals of text blanked."""
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    for line in text.splitlines():
        yield STRING_OR_CHAR.sub('""', line.split("//", 1)[0])


def check_numbered_codes(root, folder, library, problems):
    if library == PROTOCOL_OWNER:
        return
    for path in sorted(folder.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(code_lines(text), 1):
            where = f"{path.relative_to(root)}:{number}"
            if NUMERIC_REQUEST_CALL.search(line) or NUMBERED_REQUEST_NAME.search(line):
                problems.append(f"{where}: {library} numbers a request code; it uses the "
                                f"protocol table's name (protocol/vsprotocol.h)")
            elif RIGHT_NUMBER.search(line) and RIGHT_CONTEXT.search(line):
                problems.append(f"{where}: {library} writes a right as a number; it uses the "
                                f"protocol's vsRight names")


def check_private(root, problems):
    for top in PROJECT_FOLDERS:
        folder = root / top
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            parts = path.relative_to(root).parts
            library = parts[1] if top in ("src", "tests") and len(parts) > 2 else None
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                owner = PRIVATE.get(match.group(2))
                if owner is not None and owner != library:
                    problems.append(f"{path.relative_to(root)}:{number}: includes \"{match.group(2)}\", "
                                    f"private to {owner}")


def check_cmake(root, problems):
    cmake = root / "src" / "CMakeLists.txt"
    if not cmake.exists():
        return
    text = re.sub(r"#[^\n]*", "", cmake.read_text(encoding="utf-8"))
    for match in LIBRARY_CALL.finditer(text):
        library, rest = match.group(1), match.group(2)
        if library not in ORDER:
            problems.append(f"src/CMakeLists.txt: library {library} is not in the order of building")
            continue
        for dep in rest.split():
            if dep in ORDER and dep not in allowed(library) - {library}:
                problems.append(f"src/CMakeLists.txt: {library} links {dep}, which it may not use")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    root = root.resolve()
    problems = []
    src = root / "src"
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in ORDER:
            problems.append(f"src/{folder.name}: not a library of the order of building")
            continue
        check_includes(root, folder, folder.name, problems, sources=True)
        check_numbered_codes(root, folder, folder.name, problems)
    tests = root / "tests"
    if tests.is_dir():
        for folder in sorted(p for p in tests.iterdir() if p.is_dir()):
            if folder.name in ORDER:
                check_includes(root, folder, folder.name, problems)
    check_cmake(root, problems)
    check_private(root, problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the order of building")
        return 1
    print("check-layers: every library includes only itself and the libraries before it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
