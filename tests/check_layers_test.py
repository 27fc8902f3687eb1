#!/usr/bin/env python3
"""Plants faults in a small copy of the project's layout and checks that
scripts/check-layers.py refuses each one (and passes the tree without them).
Usage: check_layers_test.py <project root>"""
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
SCRIPT = ROOT / "scripts" / "check-layers.py"


def tree(folder, files):
    for name, text in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def check(files):
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        tree(folder, files)
        run = subprocess.run([sys.executable, str(SCRIPT), str(folder)], capture_output=True,
                             text=True)
        return run.returncode, run.stdout


SOUND = {
    "src/foundation/vstring.h": "#pragma once\n",
    "src/protocol/vsprotocol.h": '#include "foundation/vstring.h"\n',
    "src/recorddb/dbtask.h": '#include "foundation/vstring.h"\n',
    "src/recorddb/dbopen.cpp": '#include "recorddb/dbtask.h"\n',
    "src/storage/vsmodule.cpp": '#include "protocol/vsprotocol.h"\n',
    "tests/recorddb/dbtask_test.cpp": '#include "recorddb/dbtask.h"\n',
    "src/search/vslinkindex.cpp": '#include "recorddb/dbkey.h"\nint n = navdb::NAVID;\n',
    # The protocol numbers its codes and rights; elsewhere a number in a
    # comment or a text, a size that happens to equal a right, and the
    # table's names are all sound.
    "src/protocol/vsprotocol.cpp": "enum { RQ_GETFIELDVALUES = 88 };\nint r = 0x20000; // right\n",
    "src/lists/vlistview.cpp": ('// request(88, ...) asks for values; rights 0x20000\n'
                                'const char* t = "code == 9";\n'
                                'constexpr unsigned kChunk = 0x200000;\n'
                                'enum { lrSort = RQ_GETSORTEDLIST };\n'
                                'bool b = module->request(RQ_GETFIELDVALUES, list, this, 0);\n'
                                'bool e = row->hasProperty(vsRightEdit);\n'
                                'bool z = code == 0;\n'
                                'void g() { int32_t code = stopped ? 1 : 0; code = 1; }\n'),
}

CASES = [
    ("a relative include into another library",
     {"src/storage/vsmodule.cpp": '#include "../recorddb/dbtask.h"\n'}, "relative path"),
    ("a private header from another library",
     {"src/storage/vsother.cpp": '#include "recorddb/dbtask.h"\n'}, "private to recorddb"),
    ("a record layout of module storage from the request service",
     {"src/service/vsfields.cpp": '#include "storage/vslawrecords.h"\n'}, "private to storage"),
    ("a private header from a tool",
     {"tools/dbtool.cpp": '#include "recorddb/dbtask.h"\n'}, "private to recorddb"),
    ("the record engine from the request service's sources",
     {"src/service/vscalc.cpp": '#include "recorddb/dbkey.h"\n'}, "through module storage"),
    ("the record engine from search's header",
     {"src/search/vslinkindex.h": '#include "recorddb/dbkey.h"\n'}, "stays in its sources"),
    ("the module's records named in search's sources",
     {"src/search/vslinkfinder.cpp": '#include "recorddb/dbkey.h"\nint n = lawdb::DOCID;\n'},
     "names the module's records"),
    ("a request sent by a bare number",
     {"src/searchforms/vwxpage.cpp": "void f() { module->request(88, list, this, 0); }\n"},
     "numbers a request code"),
    ("a connection prepared with a bare number",
     {"src/connect/vcontrol.cpp": "void f() { c->prepareRequest(60); }\n"},
     "numbers a request code"),
    ("a request code compared with a bare number",
     {"src/searchforms/vwizard.cpp": "bool f(int code) { return code == 106; }\n"},
     "numbers a request code"),
    ("a request code held as a bare number",
     {"src/searchforms/vvalues.h": "struct V {\n  uint32_t code = 88;\n};\n"},
     "numbers a request code"),
    ("a request name of a window's own numbered",
     {"src/docwindows/vedit.h": "enum : unsigned {\n  vRqGetDocSource = 23,\n};\n"},
     "numbers a request code"),
    ("the list window's request names numbered",
     {"src/lists/vrenderer.h": "enum vListRequest { lrSearch = 9, lrRows = 10 };\n"},
     "numbers a request code"),
    ("a right written as a number",
     {"src/lists/vlistview.cpp": "bool e = row->hasProperty(0x20000);\n"},
     "writes a right as a number"),
    ("the copy right written as a number",
     {"src/lists/vexport.cpp": "constexpr unsigned kMayCopy = 0x200000;\n"},
     "writes a right as a number"),
    ("a later library from a lower one",
     {"src/protocol/vsframe.cpp": '#include "storage/vsmodule.h"\n'}, "a later library"),
]


def main():
    failures = 0
    code, out = check(SOUND)
    if code != 0:
        print(f"the sound tree is refused:\n{out}")
        failures += 1
    for name, planted, expected in CASES:
        code, out = check({**SOUND, **planted})
        if code != 1 or expected not in out:
            print(f"{name}: exit {code}, expected a line with \"{expected}\":\n{out}")
            failures += 1
    print(f"check-layers self-test: {len(CASES)} planted faults, {failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
