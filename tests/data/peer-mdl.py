#!/usr/bin/env python3
"""Expected values of tests/data/peer-mdl.tsv, read from the files themselves.

For every V2000 molfile and SD file under the peer data folder this script
counts the records (split at "$$$$" lines) and, per record, takes the atom
and bond counts from the counts line and the formal charges from the charge
column of the atom block, replaced by "M  CHG" lines where a record has
them.  A record whose counts line says V3000 ends its file with error 355.
Files that are not plain connection tables (RXN, RD and R-group query
files, headers in "$" lines) are left out.

RXN and RD files (every .rxn and .rdf file) get rows of their own, kinds
beginning with "rxn": the records (reactions and molecules, as a reader
in reaction scope sees them: a record starts at a "$RFMT" or "$MFMT" line,
or at a "$RXN" line that no "$RFMT" line introduced), and per reaction the
reagent, product and agent counts of its counts line, atoms and bonds of
the components of each role (the first counted "$MOL" blocks), the charge
sum of all components and the number of distinct data type paths
("$DTYPE" lines); per molecule record its atoms, bonds, charge sum and
data types.  A V3000 reaction or connection table is error 355.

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


# Files whose first record is broken where the content check looks (an
# atom line that is a bond line, a bond line without its numbers): no
# format by content.
NOT_DETECTED = {T + "sdErrors3.sdf", T + "sdErrors4.sdf"}


def ctab(lines, at):
    """Atoms, bonds and charge sum of the molfile whose name line is at."""
    cl = at + 3
    line = lines[cl]
    if " V3000" in line:
        raise V3000
    na, nb = counts(line)
    charges = []
    for a in lines[cl + 1:cl + 1 + na]:
        f = a[36:39].strip()
        c = int(f) if f else 0
        charges.append(0 if c in (0, 4) or c < 0 or c > 7 else 4 - c)
    end = cl + 1 + na + nb
    while end < len(lines) and not lines[end].startswith("M  END") and not lines[end].startswith("$"):
        end += 1
    mchg = [l for l in lines[cl + 1 + na + nb:end] if l.startswith("M  CHG")]
    if mchg:
        charges = [0] * na
        for l in mchg:
            n = int(l[6:9])
            for k in range(n):
                e = l[10 + 8 * k:18 + 8 * k].split()
                charges[int(e[0]) - 1] = int(e[1])
    return na, nb, sum(charges)


class V3000(Exception):
    pass


def rxn_records(lines):
    """Start indexes of the records of an RXN or RD file."""
    starts = []
    for i, l in enumerate(lines):
        if l.startswith("$RFMT") or l.startswith("$MFMT"):
            starts.append(i)
        elif l.startswith("$RXN") and not (i > 0 and lines[i - 1].startswith("$RFMT")):
            starts.append(i)
    return starts


ROLEKEYS = [(":REACTANT", "REA"), (":SOLVENT", "SOL"), (":CATALYST", "CAT"), (":PRODUCT", "PRD"),
            (":CLASSIFICATION", "CLASS"), (":INTERMEDIATE", "INT"), (":IMPURITY", "IMP"),
            (":BYPRODUCT", "BYP"), (":AGENT", "AGT"), (":REAGENT", "REA"), (":UNDEFINED", "UND")]


def number_after(path, at):
    while at < len(path) and (path[at].isalpha() or path[at] in "_("):
        at += 1
    start = at
    while at < len(path) and path[at].isdigit():
        at += 1
    return path[start:at], at


def field_name(line, inrxn):
    """The property name a data type path is stored under (the published
    RD naming: step, role and number, the last component, and "/n" for a
    further instance of the same component)."""
    path = line[7:].strip()[:127]
    name = "STEP%s_" % number_after(path, path.find(":STEPNO") + 7)[0] if ":STEPNO" in path else ""
    last = path.rfind(":")
    nodup = False
    for key, abbrev in ROLEKEYS:
        if key in path:
            digits, end = number_after(path, path.find(key) + len(key))
            name += abbrev + digits + "_"
            nodup = last >= 0 and last - end == 1
            break
    whole = line.rstrip()
    cut = whole.rfind(":")
    if cut < 0:
        cut = max(whole.rfind(" "), whole.rfind("\t"))
    name += whole[cut + 1:]
    name = name.upper().rstrip()
    name = "".join("X" if c == "*" else "_" if c in " .()/#:,;\t\n" else c for c in name)
    for a, b in (("_LIGAND", "_LIG"), ("_LINKAGE", "_LINK")):
        name = name.replace(a, b, 1)
    while "__" in name:
        name = name.replace("__", "_")
    name = ("X_*" if inrxn else "E_*") + name.strip("_.,;:")
    while name.endswith("_"):
        name = name[:-1]
    name += "*"
    if not nodup and last > 0 and path[last - 1] == ")":
        d = last - 1
        while d > 0 and path[d - 1].isdigit():
            d -= 1
        if d < last - 1 and d > 0 and path[d - 1] == "(" and int(path[d:last - 1]) != 1:
            name = name[:-1] + "/%d*" % int(path[d:last - 1])
    return name


def data_types(lines):
    return len(set(field_name(l, True) for l in lines if l.startswith("$DTYPE")))


def rxn_rows(lines):
    """The rows of one record (its lines).  "$MOL" blocks beyond the counts
    of a reaction are records of their own (molecules)."""
    rx = [i for i, l in enumerate(lines) if l.startswith("$RXN")]
    if rx:
        i = rx[0]
        if "V3000" in lines[i]:
            return [("rxnerror", 355)]
        c = lines[i + 4]
        r, p = int(c[0:3]), int(c[3:6])
        a = int(c[6:9]) if c[6:9].strip() else 0
        mols = [j for j in range(i + 5, len(lines)) if lines[j].startswith("$MOL")]
        sums = [[0, 0], [0, 0], [0, 0]]
        q = 0
        # A role is there when its first block is (counts beyond the blocks
        # of the file are no components).
        found = len(mols[:r + p + a])
        r, p, a = min(r, found), min(p, max(0, found - r)), min(a, max(0, found - r - p))
        for k, j in enumerate(mols[:r + p + a]):
            role = 0 if k < r else 1 if k < r + p else 2
            na, nb, qq = ctab(lines, j + 1)
            sums[role][0] += na
            sums[role][1] += nb
            q += qq
        extra = mols[r + p + a:]
        bounds = extra + [len(lines)]
        rows = [("rxn", r, p, a, sums[0][0], sums[0][1], sums[1][0], sums[1][1], sums[2][0], sums[2][1], q,
                 data_types(lines[:bounds[0]]))]
        for k, j in enumerate(extra):
            na, nb, qq = ctab(lines, j + 1)
            rows.append(("rxnmol", na, nb, qq, data_types(lines[j:bounds[k + 1]])))
        return rows
    at = 1
    if lines[at].startswith("$MOL"):
        at += 1
    na, nb, q = ctab(lines, at)
    return [("rxnmol", na, nb, q, data_types(lines))]


# RXN and RD files checked by hand where this script and the reader
# disagree (as HAND above).
C = "cdk/storage/ctab/src/test/resources/org/openscience/cdk/io/"
RXNHAND = {
    # "$MDL" lines where "$MOL" lines belong
    C + "qsar-reaction-test.rdf": (1, "rxnerror", 42),
    C + "reaction-2.rxn": (1, "rxnerror", 42),
    # "$" lines of no RD kind: "$FATM", "$LFMT", a "$DATUM" without
    # "$DTYPE", "$VTYPE", and a molecule record whose molfile is a "$RXN"
    C + "rdfile_error_line2.rdf": (1, "rxnerror", 42),
    C + "rdfile_error_line3_notMfmt_NotRfmt.rdf": (1, "rxnerror", 42),
    C + "rdfile_error_line3_mfmt_rireg.rdf": (1, "rxnerror", 42),
    C + "rdfile_error_line4_mfmt_rxn.rdf": (1, "rxnerror", 42),
    C + "rdfile_error_line58_dtypeExpected.rdf": (1, "rxnerror", 42),
    C + "rdfile_fourRecords_parsingErrorRecord1Record4.rdf": (2, "rxnerror", 42),
    # a "$DTYPE" line with a blank path; a "$DTYPE" not followed by "$DATUM"
    C + "rdfile_error_line58_dtypeValueExpected.rdf": (1, "rxnerror", 42),
    C + "rdfile_error_line57_datumExpected.rdf": (1, "rxnerror", 235),
    # a counts line "  1" and "1  a": the reagent count alone, then no field
    C + "rdfile_error_line8_componentCounts_oneDigitOneLetter.rdf": (1, "rxnerror", 42),
}


def rxn_main(root, out):
    for dirpath, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if not name.lower().endswith((".rxn", ".rdf")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            text = open(path, "rb").read().decode("latin-1").replace("\r\n", "\n").replace("\r", "\n")
            lines = text.split("\n")
            starts = rxn_records(lines)
            rows = []
            for k, st in enumerate(starts):
                end = starts[k + 1] if k + 1 < len(starts) else len(lines)
                try:
                    got = rxn_rows(lines[st:end])
                except V3000:
                    got = [("rxnerror", 355)]
                except (ValueError, IndexError):
                    got = None
                if got is None:
                    break
                rows += got
                if got[-1][0] == "rxnerror":
                    break
            if rel in RXNHAND:
                k, kind, code = RXNHAND[rel]
                rows = rows[:k - 1] + [(kind, code)]
            if not rows:
                continue
            out.append("%s\t%d\trxnrecords" % (rel, len(rows) if rows[-1][0] != "rxnerror" else len(starts)))
            for i, row in enumerate(rows):
                out.append("%s\t%d\t%s" % (rel, i + 1, "\t".join(str(x) for x in row)))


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
            # Every file of the table is a molfile or SD file by content
            # (V3000 ones too: their counts line is found like any other).
            out.append("%s\t%d\tformat" % (rel, 0 if rel in NOT_DETECTED else 4))
            for i, row in enumerate(rows):
                out.append("%s\t%d\t%s" % (rel, i + 1, "\t".join(str(x) for x in row)))
    rxn_main(root, out)
    print("# file\trecord\tatoms bonds chargesum charged | error code | end 0 | records | format")
    print("# RXN/RD: rxn R P A reagent-atoms reagent-bonds product-atoms product-bonds agent-atoms"
          " agent-bonds chargesum datatypes | rxnmol atoms bonds chargesum datatypes | rxnerror code"
          " | rxnrecords")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
