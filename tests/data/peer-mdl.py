#!/usr/bin/env python3
"""Expected values of tests/data/peer-mdl.tsv, read from the files themselves.

For every V2000 molfile and SD file under the peer data folder this script
counts the records (split at "$$$$" lines) and, per record, takes the atom
and bond counts from the counts line and the formal charges from the charge
column of the atom block, replaced by "M  CHG" lines where a record has
them.  A record whose counts line says V3000 ends its file with error 355.
Files that are not plain connection tables (RXN, RD and R-group query
files, headers in "$" lines) are left out.

Usage: peer-mdl.py PEER_DATA_DIR > peer-mdl.tsv
"""
import os
import sys


def counts(line):
    try:
        return int(line[0:3]), int(line[3:6])
    except ValueError:
        return int(line[0:4]), int(line[4:6])


def record_rows(lines):
    if len(lines) < 4:
        return None
    cl = None
    for i in range(min(4, len(lines))):
        if " V3000" in lines[i] or " V2000" in lines[i]:
            cl = i
            break
    if cl is None:
        cl = 3
    line = lines[cl]
    if " V3000" in line:
        return ("error", 355)
    na, nb = counts(line)
    if len(lines) < cl + 1 + na + nb:
        return None
    charges = []
    for a in lines[cl + 1:cl + 1 + na]:
        f = a[36:39].strip()
        c = int(f) if f else 0
        charges.append(0 if c in (0, 4) or c < 0 or c > 7 else 4 - c)
    mchg = [l for l in lines[cl + 1 + na + nb:] if l.startswith("M  CHG")]
    if mchg:
        charges = [0] * na
        for l in mchg:
            n = int(l[6:9])
            for k in range(n):
                e = l[10 + 8 * k:18 + 8 * k].split()
                charges[int(e[0]) - 1] = int(e[1])
    return (na, nb, sum(charges), sum(1 for c in charges if c))


# Rows checked by hand where this script and the reader disagree: from the
# record given on, the reader's outcome replaces the script's rows ("error"
# with its number, or "end": the input is used up, no further record).
T = "rdkit/Code/GraphMol/FileParsers/test_data/"
HAND = {
    # counts line holds UTF-8 no-break spaces (bytes 0xC2 0xA0), not blanks
    "cdk/storage/ctab/src/test/resources/org/openscience/cdk/io/hisotopes.mol": (1, "error", 42),
    # an Sgroup connectivity word outside HH, HT, EU
    "cdk/storage/ctab/src/test/resources/org/openscience/cdk/io/sgroup-sru-bad-scn.mol": (1, "error", 42),
    # "Pol" in an atom-list line is no element symbol
    "indigo/api/tests/integration/tests/substructure/molecules/pseudo_query.mol": (1, "error", 50),
    "indigo/api/tests/integration/tests/substructure/molecules/pseudo_target.mol": (1, "error", 50),
    # bond type 9 (not a V2000 bond type)
    T + "DativeBond2000.mol": (1, "error", 65),
    T + "bondorder9.mol": (1, "error", 65),
    # two atom lists counted, but the lines at their place are "M  ALS" lines
    T + "Issue3392107.1.mol": (1, "error", 42),
    # "M  ALS" with a count of 0
    T + "github2000.sdf": (1, "error", 42),
    T + "github2000.2.sdf": (1, "error", 42),
    # a data header "<ID" without its closing ">"
    T + "esters.prop_name_trunc.sdf": (2, "error", 42),
    T + "sdErrors1.sdf": (1, "error", 42),
    # nine atoms counted, seven atom lines: a bond line read as an atom line
    T + "sdErrors3.sdf": (1, "error", 42),
    # a bond line naming no atoms it can decode
    T + "sdErrors4.sdf": (1, "error", 413),
    T + "good_bad_good_bad.sdf": (4, "error", 413),
    # "blah" after "M  END" ends record 1 and begins record 2, whose counts
    # line is then a data header
    T + "strictLax1.sdf": (2, "error", 42),
    # "$$$$" right after a value line (no blank line) is a value line: the
    # item, and record 1, run on to the end of the file
    T + "strictLax2.sdf": (2, "end", 0),
    # "S  SKP007" passes over the seven lines after it (into record 2); what
    # is left of record 2 is a data item of record 1
    T + "SkipLines.sdf": (2, "end", 0),
}


def main(root):
    out = []
    for dirpath, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if not name.lower().endswith((".mol", ".sdf", ".sd")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            try:
                text = open(path, "rb").read().decode("latin-1")
            except OSError:
                continue
            text = text.replace("\r\n", "\n").replace("\r", "\n")
            if not text.strip() or text.lstrip().startswith("$") or "$RGP" in text or "$MOL" in text:
                continue
            recs, cur = [], []
            for l in text.split("\n"):
                if l.startswith("$$$$"):
                    recs.append(cur)
                    cur = []
                else:
                    cur.append(l)
            if any(l.strip() for l in cur):
                recs.append(cur)
            rows = []
            try:
                for r in recs:
                    row = record_rows(r)
                    if row is None:
                        raise ValueError
                    rows.append(row)
                    if row[0] == "error":
                        break
            except (ValueError, IndexError):
                continue
            if not rows:
                continue
            if rel in HAND:
                k, kind, code = HAND[rel]
                rows = rows[:k - 1] + [(kind, code)]
            out.append("%s\t%d\trecords" % (rel, len(recs)))
            for i, row in enumerate(rows):
                out.append("%s\t%d\t%s" % (rel, i + 1, "\t".join(str(x) for x in row)))
    print("# file\trecord\tatoms bonds chargesum charged | error code | records")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
