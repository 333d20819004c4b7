#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (one input a file, named by the
SHA-1 of its bytes): fuzz/corpus/ for the cleanup's target from the test
fixtures (the drug-like SMILES of tests/data, the building blocks of the
seeded test inputs, and the hostile shapes the tests keep), and
fuzz/corpus-query/ for the query target (a first byte naming the road, then
SMARTS, reaction SMILES, texts for the string decoder and file records),
fuzz/corpus-input/ for the input target (a first byte naming the road, a
second picking a value type, then filter texts and files, XDR records,
database and coordinate texts, key texts, element lists, keyword records
and RTF), and fuzz/corpus-read/ for the readers' target (a first byte naming the road and
its settings, then the file): the text records below, cut short, with huge
counts and deep nesting, and the files, blobs and definitions the library's
own writers give (written by build-fuzz/fuzz/fuzz_read_seeds, or the program
named by --seeds; without it corpus-read/ is left as it is)."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)
sys.path.insert(0, os.path.join(top, "tests", "python"))
import nexula_inputs  # noqa: E402  (the seeded inputs' parts; no module needed)

# Shapes that once crashed, stalled or gave an unstable or empty answer.
HOSTILE = [
    "[H]" * 4000,
    "C." * 20000 + "C",
    "data:," * 18000 + "C" * 70,
    "formula:C100000",
    "1" * 65537,
    "C9" + "C1CC1" * 5 + "C9",
    "R", "X", "*", "C1=CC=C(C)*=C1", "smiles:C[C:1000]", "C[C:1000]",
    "CC[N+]([O-])=[2H]O", "C[H+]1CC1", "C[Na+]C",
    "data:;base64,Q0NP", "data:," + "C" * 64, "formula:C6H6", "[2H]C([2H])([2H])[N+](=O)[O-]",
]


def inputs():
    with open(os.path.join(top, "tests", "data", "druglike.smi")) as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith("#"):
                yield words[0]
    for part in ("GROUPS", "LINKERS", "CORES", "WHOLE", "COUNTER_IONS"):
        for s in getattr(nexula_inputs, part):
            if s:
                yield s
    yield from HOSTILE


# The query target's roads (its first byte): 0-3 SMARTS in the decoder's
# query modes, 4 reaction SMILES, 5 the string decoder, 6 and 7 a file
# record as an ensemble and as a reaction.
SMARTS = [
    "[C;R2]~[#7,#8]", "[$(C=O),$(N)]C", "[!#6;!#1]", "c1ccccc1[N+](=O)[O-]",
    "[C@H](F)(Cl)Br", "[CH2X4]!@[a]", "C-,=C", "[$$(CC)]", "[#6&R&X3]@;:[#7]",
    "[13C;H1;+0]", "[D3,D4;r6]", "*~*", "[$([NX3;H2,H1;!$(NC=O)])]", "[O;H1]-[C](=O)",
    "C/C=C\\C", "[C:1][C:2]", "(C.C)", "[a;!c]", "[n;H0;X2]", "[C^2]", "[#6;x2]",
    "[#6;a;#7;A]", "[a&C,a&N]", "[" + "$(" * 40 + "C" + ")" * 40 + "]",
    "[C" + "&C" * 300 + "]",
]
REACTIONS = [
    "CC(=O)O.OCC>[H+]>CC(=O)OCC.O", "[C:1]=[O:2]>>[C:1][O:2]", ">>C", "C>>C name here",
    "CC!>>CC", "C>C>C>C",
]
STRINGS = [
    "CCO", "smiles:CCO", "formula:C6H6", "data:,CCO", "data:;base64,Q0NP", "C6H12O6",
    "CCO ethanol",
]
MOLFILE = """ethanol
  test

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.5981   -0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  CHG  1   3  -1
M  ISO  1   1  13
M  END
"""
V3000 = """ethanol
  test

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 3 2 0 0 0
M  V30 BEGIN ATOM
M  V30 1 C 0 0 0 0
M  V30 2 C 1.299 0.75 0 0 CFG=1
M  V30 3 O 2.5981 0 0 0 CHG=-1 MASS=17
M  V30 END ATOM
M  V30 BEGIN BOND
M  V30 1 1 1 2
M  V30 2 1 2 -
M  V30 3
M  V30 END BOND
M  V30 BEGIN COLLECTION
M  V30 MDLV30/STEABS ATOMS=(1 2)
M  V30 END COLLECTION
M  V30 END CTAB
M  END
"""
RXNFILE = "$RXN\n\n  test\n\n  1  1\n$MOL\n" + MOLFILE + "$MOL\n" + MOLFILE
REACTION_STRINGS = [
    "CC(=O)O.OC>[H+]>CC(=O)OC.O", "smiles:CC>>CO", "data:,C=C.BrBr>>BrCCBr",
    "data:;base64,Q0M+PkNP", "[CH3:1][OH:2]>>[CH2:1]=[O:2] oxidation",
]
# A 3D constraint table: two points, their distance, a plane over three
# atoms and an exclusion sphere; and lines skipped by count.
MOLFILE_3D = MOLFILE.replace("M  END\n", (
    "M  $3D  4\n"
    "M  $3D -12  0  pt1 first\n"
    "M  $3D  1  2  3  0.5 1.0\n"
    "M  $3D -9  3  dist\n"
    "M  $3D  1  3  1.0 2.5\n"
    "M  $3D -4  0  plane\n"
    "M  $3D  3  0.2\n"
    "M  $3D  1  2  3\n"
    "M  $3D -16  0  sphere\n"
    "M  $3D  4  1  2  3.0\n"
    "M  $3D  1  2\n"
    "M  END\n"))
MOLFILE_SKIP = MOLFILE.replace("M  END\n", "S  SKP  2\nfirst skipped\n  second\nM  END\n")
# (setting, bytes) of the format-module readers: words, continued lines,
# BER elements, XML elements (any, then named), raw words, byte runs and
# lines; settings 8 and up push pieces back.
PIECES = [
    (0, b"a b,c;d\n e\tf\n"), (8, b"one two three four five six\n"),
    (1, b"first \\\n continued\nsecond\n"), (9, b"a\\\nb\\\nc\n"),
    (2, bytes([0x30, 0x06, 0x02, 0x01, 0x05, 0x04, 0x01, 0x41, 0x30, 0x81, 0x03, 0x02, 0x01, 0x07])),
    (10, bytes([0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00, 0x30, 0x02, 0x05, 0x00])),
    (3, b"<?xml version=\"1.0\"?>\n<a><b x=\"1\">t</b><b/></a>\n<c>u</c>\n"),
    (4, b"<PC-Compounds>\n<PC-Compound><id>1</id><PC-Compound>n</PC-Compound></PC-Compound>\n"
        b"<molecule>m</molecule>\n</PC-Compounds>\n"),
    (12, b"<molecule a='1'><atom/></molecule><PC-Compound>x</PC-Compound>"),
    (5, b"w1 w2,w3\nw4\n"), (6, b"0123456789\n>abc>def\n"), (7, b"line 1\nline 2\r\nline 3"),
    (15, b"l1\nl2\nl3\nl4\nl5\n"),
    (7, bytes([0x1f, 0x8b, 8, 0x1c, 0, 0, 0, 0, 0, 3, 2, 0, 0x41, 0x42, ord('n'), 0, ord('c'), 0, 0, 0, 1, 2])),
]
RECORDS = [
    MOLFILE, MOLFILE + "> <NAME>\nethanol\n\n> <MW>\n46.07\n\n$$$$\n", RXNFILE,
    "$RDFILE 1\n$DATM 2020\n$RFMT\n" + RXNFILE + "$DTYPE NAME\n$DATUM esterification\n",
    V3000 + "> <NAME>\nethanol\n\n$$$$\n",
    "$RXN V3000\n\n  test\n\nM  V30 COUNTS 1 1\nM  V30 BEGIN REACTANT\n" +
    V3000[V3000.index("M  V30 BEGIN CTAB"):V3000.index("M  END")] +
    "M  V30 END REACTANT\nM  V30 BEGIN PRODUCT\n" +
    V3000[V3000.index("M  V30 BEGIN CTAB"):V3000.index("M  END")] +
    "M  V30 END PRODUCT\nM  END\n",
]


def query_inputs():
    for s in SMARTS:
        for road in range(4):
            yield bytes([road]) + s.encode()
    for s in REACTIONS:
        yield b"\x04" + s.encode()
    for s in STRINGS + RECORDS:
        yield b"\x05" + s.encode()
    # The string decoder as a query (setting 1) and for reactions (setting 2).
    for s in STRINGS[:4]:
        yield b"\x0d" + s.encode()
    for s in REACTION_STRINGS + RECORDS:
        yield b"\x15" + s.encode()
    for s in RECORDS:
        yield b"\x06" + s.encode()
        yield b"\x07" + s.encode()


# The read target's roads (first byte % 16; the setting is the byte / 16):
# 0 a file found by content, 1 native binary, 2 native text, 3 molfile and
# SD, 4 RXN, 5 RD (setting % 3: molecule, ensemble or reaction scope), 6 a
# file found by content skipped and counted, 7-9 ensemble, reaction and
# dataset blob images, 10 blob texts, 11 property definitions, 12 index
# files, 13 SMILES files, 14 the XDR form of property definitions.
ZASCII_HEAD = "# ZKITAscii\nEnsemble 1 {\n\tMolecule 3 {\n\t\tBonds 2 {\n"
ZASCII = [
    ZASCII_HEAD + "\t\t\t<1,2> <2,3>\n\t\t} Bonds\n\t} Molecule\n\tE_NAME 1 {\n\t\tpropane\n"
    "\t} E_NAME\n} Ensemble\n",
    ZASCII_HEAD + "\t\t\t<1,2> <2,3>\n\t\t} Bonds\n\t\tA_FORMAL_CHARGE 1 {\n\t\t\t3 -1\n"
    "\t\t} A_FORMAL_CHARGE\n\t} Molecule\n} Ensemble\n",
]
INDEX = ["3 data.sdf\n1\n2\n# comment\n5\n", "1 x\n" + "7\n" * 300]
DEFINITION = ("<?xml version=\"1.0\"?>\n<zorbek:property name=\"E_FUZZ\">\n"
              "<zorbek:datatype>string</zorbek:datatype>\n</zorbek:property>\n")


def hostile_reads():
    """Files that end early, counts far beyond the data, deep nesting."""
    huge_mol = MOLFILE.replace("  3  2  0", "999999  0", 1)
    yield 3, huge_mol
    yield 3, MOLFILE.replace("  3  2  0", "  3999  0", 1)
    yield 4, "$RXN\n\n  test\n\n999999999\n$MOL\n" + MOLFILE
    yield 2, "# ZKITAscii\nEnsemble 2000000000 {\n\tMolecule 2000000000 {\n\t\tBonds 2000000000 {\n"
    yield 2, "# ZKITAscii\nEnsemble 5722031 {\nMolecule 1 {\n"
    yield 2, "# ZKITAscii\nEnsemble 1 {\n" + "\tE_NAME 1 {\n" * 300
    yield 2, "# ZKITAscii\n" + "Ensemble 1 {\n" * 300
    yield 5, "$RDFILE 1\n$DATM 2020\n" + "$RFMT\n$RXN\n\n\n\n  1  0\n$MOL\n" * 60
    yield 11, "<?xml version=\"1.0\"?>\n" + "<zorbek:property>" * 600
    yield 12, "99999999999999999999 x\n"
    yield 3, V3000.replace("COUNTS 3 2", "COUNTS 999999 2", 1)
    yield 3, V3000.replace("M  V30 3\n", "M  V30 3 -\n" * 200, 1)
    for road, text in [(3, MOLFILE), (3, RECORDS[1]), (4, RXNFILE), (5, RECORDS[3]),
                       (3, V3000), (4, RECORDS[5])] + \
            [(2, z) for z in ZASCII]:
        for cut in (len(text) // 3, len(text) // 2, len(text) - 7):
            yield road, text[:cut]


def read_text_inputs():
    for s in RECORDS:
        for scope in range(3):
            yield bytes([0 | scope << 4]) + s.encode()
    yield b"\x03" + MOLFILE.encode()
    yield b"\x03" + V3000.encode()
    yield b"\x13" + RECORDS[4].encode()
    yield b"\x24" + RECORDS[5].encode()
    yield b"\x13" + RECORDS[1].encode()
    yield b"\x24" + RXNFILE.encode()
    yield b"\x25" + RECORDS[3].encode()
    yield b"\x06" + (RECORDS[1] * 3).encode()
    for z in ZASCII:
        yield b"\x12" + z.encode()
        yield b"\x02" + z.encode()
    for s in INDEX:
        yield b"\x0c" + s.encode()
    yield b"\x0b" + DEFINITION.encode()
    for road, text in hostile_reads():
        yield bytes([road | 1 << 4]) + text.encode()
    # Molfiles with a 3D constraint table and skipped lines.
    for table in (MOLFILE_3D, MOLFILE_SKIP):
        yield b"\x03" + table.encode()
        yield b"\x00" + table.encode()
    # Files of each set format skipped, counted and read from record 2.
    for k, text in enumerate(["", "", ZASCII[0], RECORDS[1] * 2, RXNFILE, RECORDS[3],
                              "CCO a\nCCN b\nc1ccccc1 c\n"]):
        if text:
            yield bytes([6 | k << 4]) + text.encode()
    # The readers of format modules.
    for setting, text in PIECES:
        yield bytes([15 | setting << 4]) + text


# The input target's roads (first byte % 9; the setting is the byte / 9, the
# second byte picks a value type): 0 filter names, 1 filter files (setting
# odd: one XML record), 2 a filter's XDR form, 3 database column texts, 4
# coordinate-vector texts (setting % 3: text, default, database column), 5
# key texts, 6 element lists, 7 keyword records (setting % 3: filter,
# documentation, property tables), 8 RTF.
FILTER_KEYWORD = ("# test Filter Definition by fuzz 1/1/2026 10:00 host >>>>\n"
                  "NAME FuzzRange\nALIASES fuzzrange,frange\nPROPERTY A_ELEMENT\n"
                  "OPERATOR range\nMODE simple\nVALUE1 6\nVALUE2 8\n---\n"
                  "NAME FuzzSome\nPROPERTY A_FORMAL_CHARGE\nOPERATOR exact\nMODE atoms_some\n"
                  "VALUE1 -1\nDATE '2026-01-01 10:00:00'\n")
FILTER_XML = ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<!-- Filter Definition for fuzz -->\n"
              "<filter name=\"Fuzz Xml\">\n\t<comment>a &amp; b</comment>\n"
              "\t<property>A_ELEMENT</property>\n\t<operator>range</operator>\n"
              "\t<mode>all</mode>\n\t<values count=\"2\"><value>6</value><value index=\"2\">8</value>"
              "</values>\n\t<aliases count=\"1\"><alias>fx</alias></aliases>\n"
              "\t<flags>notavail_pass|recompute</flags>\n</filter>\n")


def xdr_text(t):
    b = t.encode()
    return len(b).to_bytes(4, "big") + b + b"\0" * (-len(b) % 4)


def input_inputs():
    for names in ["Hetero Atom", "hetero\n!ring", "2\nhetero\ncarbon\nnitrogen", "Element Xe",
                  "$hetero;aromatic", "nofilter", "#5", "12", "Classic Atom\tbclassic",
                  "notafilter"]:
        yield b"\x00\x00" + names.encode()
    yield b"\x01\x00" + FILTER_KEYWORD.encode()
    yield b"\x01\x00" + FILTER_XML.encode()
    yield b"\x0a\x00" + FILTER_XML.split("-->\n", 1)[1].encode()
    yield b"\x01\x00" + FILTER_KEYWORD.replace("VALUE2 8", "VALUE2 " + "9" * 400).encode()
    # The short authorship record (the name, four texts, date, flags, three
    # texts, signature state), then code, operator, mode and five texts.
    z, w0 = xdr_text(""), (0).to_bytes(4, "big")
    # (the filter's texts: a presence word, then the text).
    one = (1).to_bytes(4, "big")
    rec = xdr_text("FuzzWire") + z * 4 + w0 * 2 + z * 3 + w0 + w0 + (4).to_bytes(4, "big") + \
        w0 + w0 * 2 + one + xdr_text("6") + one + xdr_text("8") + w0
    yield b"\x02\x00" + rec
    for t in ["42", "-7", "t", "false", "0x1f", "x'ff'", "3.5e2", "abc\\\\n\\\\x41", "(1 2)",
              "(1.5,2)", "(1 2 3 4)", "{1,2,3}", "{\"a\",\"b\"}", "2026-01-01 10:00:00",
              "{{1,2,3},{4,5,6}}", "(\"x\",1.5,3,t,2026-01-01)", "NULL", "{}"]:
        for pick in (0, 3, 7, 11, 17, 23, 31):
            yield bytes([3, pick]) + t.encode()
    for t in ["2: 0 0 0 1 1 1", "1 2 3 4 5 6", "3", "2:1.5", "{1,2,3,4,5,6}", "1 2",
              "0.x", "1.2", "7", "1:" + " 1e308" * 3]:
        for setting in range(3):
            yield bytes([4 + 9 * setting, 0]) + t.encode()
    for t in ["17", "x", "2026-01-01", "(1 2)", "name 1.5 3 t"]:
        for pick in (0, 3, 7, 11, 17):
            yield bytes([5, pick]) + t.encode()
    for t in ["[C,N,O]", "!C,N", "#7,S", "NOT [Cl,Br,I]", "N&O", "C" + ",C" * 200, "#999999"]:
        yield b"\x06\x00" + t.encode()
    yield b"\x07\x00" + FILTER_KEYWORD.split("\n", 1)[1].encode()
    yield b"\x10\x00" + b"FILENAME /tmp/doc.html\nFILETYPE unixfile\nDOCTYPE html\n" \
        b"DATABASE db\nPORT 5432\nTABLE t\nOID 12\nNAME doc\nDATE '2026-01-01 10:00:00'\n---\n" \
        b"FILENAME NULL\n"
    yield b"\x19\x00" + b"NAME E_FUZZREC\nVALTYPE P_INT\nFLAGS trusted|portable\n---\nNAME E_TWO\n"
    for t in [b"{\\rtf1\\ansi Hello\\par}", b"\\fs24 x", b"a\\{b\\}", b"{\\*\\name x}",
              b"\\li-120 y", b"line\r\nnext", b"\\'e9t\\'e9", b"{" * 300 + b"}" * 300,
              b"\\u8364? \\\\ \\~"]:
        for setting in (0, 1, 6):
            yield bytes([8 + 9 * setting, 0]) + t


def read_written_inputs(tool):
    """The seeds the library's writers give: the program writes each as a
    file named by its first byte in hex and a label.  Files longer than the
    fuzzer's inputs (4096 bytes; scripts/fuzz.sh) are left out."""
    out = tempfile.mkdtemp(prefix="zb-read-seeds-")
    try:
        subprocess.run([tool, out], check=True, stdout=subprocess.DEVNULL)
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                data = bytes([int(name.split("-", 1)[0], 16)]) + f.read()
            if len(data) <= 4096:
                yield data
    finally:
        shutil.rmtree(out)


def write(name, items):
    out = os.path.join(here, name)
    os.makedirs(out, exist_ok=True)
    for data in items:
        with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


def main():
    write("corpus", (s.encode() for s in inputs()))
    write("corpus-query", query_inputs())
    write("corpus-input", input_inputs())
    tool = os.path.join(top, "build-fuzz", "fuzz", "fuzz_read_seeds")
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        tool = sys.argv[2]
    if os.access(tool, os.X_OK):
        items = list(read_text_inputs()) + list(read_written_inputs(tool))
        shutil.rmtree(os.path.join(here, "corpus-read"), ignore_errors=True)
        write("corpus-read", items)
    else:
        print("no %s: corpus-read/ left as it is" % tool, file=sys.stderr)


if __name__ == "__main__":
    main()
