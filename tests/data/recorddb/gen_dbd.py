#!/usr/bin/python3
"""Writes the built-in dictionaries "law.dbd" and "nav.dbd" from the schema
tables, independently of the engine's own generator. Usage: gen_dbd.py OUTDIR"""
import struct
import sys

PAGE = 4096

# name, type, slots per page, slot size
LAW_FILES = [
    ("mail.d00", "d", 7, 584), ("mail.d01", "d", 7, 584), ("mail.d02", "d", 40, 102),
    ("mail.d03", "d", 1, 4090), ("mail.d04", "d", 33, 124), ("mail.k00", "k", 291, 14),
    ("mail.k01", "k", 52, 78), ("law.d00", "d", 78, 52), ("law.d01", "d", 33, 124),
    ("law.d02", "d", 1, 4020), ("law.d03", "d", 40, 102), ("law.d04", "d", 2, 2042),
    ("law.d05", "d", 66, 62), ("law.d06", "d", 186, 22), ("law.d07", "d", 85, 48),
    ("law.d08", "d", 170, 24), ("law.k01", "k", 227, 18), ("law.k02", "k", 145, 28),
    ("law.k03", "k", 291, 14), ("law.k04", "k", 255, 16),
]

# name, file, length, data offset
LAW_RECORDS = [
    ("DOC", 7, 52, 30), ("BIT", 2, 102, 42), ("LAWBIT", 10, 102, 42), ("MAILPARAM", 3, 4089, 18),
    ("PARAM", 9, 4019, 18), ("DBCHANGE", 11, 2042, 30), ("PTOPVAL", 0, 583, 54), ("PSTRVAL", 1, 584, 30),
    ("PVALUE", 13, 22, 18), ("PSHVALUE", 14, 47, 30), ("PDTVALUE", 15, 24, 18), ("PFIELD", 12, 62, 54),
    ("LINE", 8, 124, 30), ("MAILLINE", 4, 124, 30),
]

# number, name, type, length, dims, key ("u"/"d" file keyno or None), offset, flags
LAW_FIELDS = [
    (0, "DOCID", "l", 4, (), ("u", 18, 0), 30, "u"),
    (1, "DOCLEN", "l", 4, (), None, 34, "u"),
    (2, "DOCDTG", "l", 4, (), None, 38, "u"),
    (3, "DOCDLCNAME", "l", 4, (), None, 42, "u"),
    (4, "DOCDLCTEXT", "l", 4, (), None, 46, "u"),
    (5, "DOCSTATUS", "s", 2, (), None, 50, "u"),
    (1000, "BITBIT", "c", 60, (60, 1), None, 42, ""),
    (2000, "LAWBITBIT", "c", 60, (60, 1), None, 42, ""),
    (3000, "MAILPARAMKEY", "c", 1, (), ("u", 5, 1), 18, ""),
    (3001, "MAILPARAMBIT", "c", 4070, (4070, 1), None, 19, ""),
    (4000, "PARAMKEY", "c", 1, (), ("d", 16, 2), 18, ""),
    (4001, "PARAMBIT", "c", 4000, (4000, 1), None, 19, ""),
    (5000, "DBC", "g", 8, (), ("d", 16, 3), 30, ""),
    (5001, "DBCDATE", "l", 4, (), ("d", 16, 4), 30, "ug"),
    (5002, "DBCDLC", "l", 4, (), ("d", 16, 5), 34, "ug"),
    (5003, "DBCBITGET", "c", 1002, (1002, 1), None, 38, ""),
    (5004, "DBCBITCHANGE", "c", 1002, (1002, 1), None, 1040, ""),
    (6000, "PTOPVALID", "l", 4, (), ("u", 5, 6), 54, "u"),
    (6001, "PTOPVALKEY", "g", 67, (), ("d", 6, 7), 58, ""),
    (6002, "PTOPVALFIELDID", "s", 2, (), None, 58, "g"),
    (6003, "PTOPVALNAME", "c", 65, (65,), None, 60, "g"),
    (6004, "PTOPVALBIT", "c", 458, (458, 1), None, 125, ""),
    (7000, "PSTRVALID", "l", 4, (), ("u", 5, 8), 30, "u"),
    (7001, "PSTRVALKEY", "g", 67, (), ("u", 6, 9), 34, ""),
    (7002, "PSTRVALFIELDID", "s", 2, (), None, 34, "g"),
    (7003, "PSTRVALNAME", "c", 65, (65,), None, 36, "g"),
    (7004, "PSTRVALBIT", "c", 483, (483, 1), None, 101, ""),
    (8000, "PVALUEID", "l", 4, (), None, 18, "u"),
    (9000, "PSHVALUEKEY", "g", 17, (), ("d", 17, 10), 30, ""),
    (9001, "PSHVALUEFIELDID", "s", 2, (), None, 30, "g"),
    (9002, "PSHVALUENAME", "c", 15, (15,), None, 32, "g"),
    (10000, "PDTVALUEKEY", "g", 6, (), ("d", 19, 11), 18, ""),
    (10001, "PDTVALUEFIELDID", "s", 2, (), None, 18, "g"),
    (10002, "PDTVALUEDT", "l", 4, (), None, 20, "ug"),
    (11000, "PFIELDID", "s", 2, (), None, 54, ""),
    (11001, "PFIELDTYPE", "s", 2, (), None, 56, ""),
    (11002, "PFIELDDLC", "l", 4, (), None, 58, "u"),
    (12000, "LINSTR", "c", 94, (94,), None, 30, ""),
    (13000, "MAILLINSTR", "c", 94, (94,), None, 30, ""),
]

# name, owner, owner block offset, member, member block offset
LAW_SETS = [
    ("PSTRBIT", "PSTRVAL", 6, "BIT", 6), ("PSTRLINE", "PSTRVAL", 18, "MAILLINE", 6),
    ("PTOPBIT", "PTOPVAL", 6, "BIT", 18), ("PTOPLINE", "PTOPVAL", 18, "MAILLINE", 18),
    ("PTOPTOP", "PTOPVAL", 30, "PTOPVAL", 42), ("DOCFLD", "DOC", 6, "PFIELD", 42),
    ("FLDVAL", "PFIELD", 6, "PVALUE", 6), ("FLDSHVAL", "PFIELD", 18, "PSHVALUE", 18),
    ("PSHVALUELINE", "PSHVALUE", 6, "LINE", 6), ("FLDDTVAL", "PFIELD", 30, "PDTVALUE", 6),
    ("DOCNAME", "DOC", 18, "LINE", 18), ("MAILBIT", "MAILPARAM", 6, "BIT", 30),
    ("PBIT", "PARAM", 6, "LAWBIT", 6), ("DBCGETBIT", "DBCHANGE", 6, "LAWBIT", 18),
    ("DBCHANGEBIT", "DBCHANGE", 18, "LAWBIT", 30),
]

NAV_FILES = [("nav.d00", "d", 93, 44), ("nav.d01", "d", 146, 28), ("nav.k00", "k", 227, 18)]
NAV_RECORDS = [("DOCNAV", 0, 43, 18), ("DOCLABEL", 1, 27, 18)]
NAV_FIELDS = [
    (0, "NAVID", "g", 8, (), ("d", 2, 0), 18, ""),
    (1, "NAVDOC", "l", 4, (), None, 18, "ug"),
    (2, "NAVMOD", "l", 4, (), None, 22, "ug"),
    (3, "NAVTOID", "g", 8, (), ("d", 2, 1), 26, ""),
    (4, "NAVTODOC", "l", 4, (), None, 26, "ug"),
    (5, "NAVTOMOD", "l", 4, (), None, 30, "ug"),
    (6, "NAVTYPE", "c", 1, (), None, 34, "u"),
    (7, "NAVLABEL", "l", 4, (), None, 35, "u"),
    (8, "NAVTOLABEL", "l", 4, (), None, 39, "u"),
    (1000, "LABEL", "l", 4, (), None, 18, "u"),
    (1001, "TOLABEL", "l", 4, (), None, 22, "u"),
    (1002, "NAVSTATUS", "c", 1, (), None, 26, "u"),
]
NAV_SETS = [("DOCNAVLABEL", "DOCNAV", 6, "DOCLABEL", 6)]


def dictionary(files, records, fields, sets):
    out = bytearray(b"V3.00\x1a")
    out += struct.pack("<8H", PAGE, len(files), len(records), len(fields), len(sets), len(sets), 0, 0)
    for name, ftype, slots, size in files:
        # the rules the slot sizes follow
        assert slots == (PAGE - (4 if ftype == "d" else 10)) // size
        out += name.encode().ljust(48, b"\0")
        out += struct.pack("<hcc4H", 0, b"c", ftype.encode(), slots, size, PAGE, 2)
    rec_index = {r[0]: i for i, r in enumerate(records)}
    for i, (name, fno, length, doff) in enumerate(records):
        mine = [n for n, f in enumerate(fields) if f[0] // 1000 == i]
        out += struct.pack("<6h", fno, length, doff, mine[0], len(mine), 2)
    for number, name, ftype, length, dims, key, offset, flags in fields:
        kind, kfile, kno = key if key else ("n", 0, 0)
        d = list(dims) + [0] * (3 - len(dims))
        fl = (4 if "u" in flags else 0) | (2 if "g" in flags else 0)
        out += struct.pack("<cch3h5h", kind.encode(), ftype.encode(), length, *d, kfile, kno, offset,
                           number // 1000, fl)
    for i, (name, owner, ooff, member, moff) in enumerate(sets):
        out += struct.pack("<6h", ord("l"), rec_index[owner], ooff, i, 1, 0)
    for name, owner, ooff, member, moff in sets:
        out += struct.pack("<4h", rec_index[member], moff, 0, 0)
    tables = len(out)
    for r in records:
        out += r[0].encode() + b"\n"
    for f in fields:
        out += f[1].encode() + b"\n"
    for s in sets:
        out += s[0].encode() + b"\n"
    return bytes(out), tables


if __name__ == "__main__":
    outdir = sys.argv[1]
    law, law_tables = dictionary(LAW_FILES, LAW_RECORDS, LAW_FIELDS, LAW_SETS)
    nav, nav_tables = dictionary(NAV_FILES, NAV_RECORDS, NAV_FIELDS, NAV_SETS)
    assert (len(law), law_tables) == (3112, 2470), (len(law), law_tables)
    assert (len(nav), nav_tables) == (612, 486), (len(nav), nav_tables)
    with open(outdir + "/law.dbd", "wb") as f:
        f.write(law)
    with open(outdir + "/nav.dbd", "wb") as f:
        f.write(nav)
