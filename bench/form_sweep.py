"""Written-form sweep of the cleanup: every input is cleaned as written and
as rewritten in random atom orders with other ways of writing the same
structure, and the inputs whose answers differ are listed.

The rewritings (on top of bench/order_sweep.py's random spanning tree,
branch order and molecule order):
  - ring-number styles: lowest free number reused at once ("low"), a new
    number for every ring until 99 ("fresh"), two-digit "%nn" numbers first
    ("pct"), any free number 0-99 at random ("rand"), and the bond symbol
    written at both ends of a ring bond ("both");
  - explicit hydrogens: bracket counts turned into "[H]" atoms, and on a
    Kekule answer also plain atoms into "[C]" with "[H]" atoms or into
    bracket counts ("[CH3]"), on a random share of the atoms;
  - disconnected inputs: the answer with small ions or water beside it,
    in random order (the answer is the largest piece);
  - direction marks: every "/" written "\\" and every "\\" "/" at once, which
    keeps every double bond's configuration ("flip");
  - bracket notation: charges written "+1", "++" or "+2" for "+" and "++",
    "-1", "--" for "-", "--", and a hydrogen count "H1" for "H" ("note");
  - aromatic text of a Kekule answer: rings of five or six atoms whose
    bonds alternate (a six-ring of C and N; a five-ring of four such atoms
    with two double bonds and one N, NH, O, S or Se between them) written in
    lower case, a random share of them (the others, and the bonds between
    lower-case atoms outside those rings, as written: "-" for single ones),
    some ring bonds as ":" ("aro").
Checks per input x with cleaned form y (y not a failure):
  - cleanup of every rewriting of x gives y (x of one molecule; for x of
    several molecules a differing answer that is the cleanup of one of x's
    molecules is the documented first-of-equal-size choice, counted apart);
  - cleanup of y and of every rewriting of y gives y;
  - with -w CMD, the program CMD (one input line in, one output line out,
    line-buffered: say `stdbuf -oL build/examples/unique_smiles`, which
    decodes under the default aromaticity model) writes the same line for x
    and its rewritings, reads its own line back to itself, and gives the
    same line for its line written with explicit hydrogens, in other atom
    orders, with the marks turned and in aromatic text.

Usage:
  PYTHONPATH=build/python /usr/bin/python3 bench/form_sweep.py [-n ORDERS] [-j JOBS] [-o OUT] [-w CMD] FILE...

Each differing case goes to OUT (default form_sweep.out) as one line
"check<TAB>input<TAB>text<TAB>answer<TAB>expected".  Exit status 1 when a
case other than an equal-size choice differs.
"""

import os
import random
import re
import shlex
import subprocess
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import order_sweep as osw  # noqa: E402
from order_sweep import BRACKET_RE, Unreadable, parse  # noqa: E402

STYLES = ('low', 'fresh', 'pct', 'rand', 'both')
# (pieces put beside an answer, with their atom counts hydrogens included)
SALTS = {'O': 3, '[Na+]': 1, '[Cl-]': 1, 'Cl': 2, '[K+]': 1, '[Br-]': 1, '[Mg++]': 1}
VALENCES = {'B': (3,), 'C': (4,), 'N': (3, 5), 'O': (2,), 'P': (3, 5), 'S': (2, 4, 6),
            'F': (1,), 'Cl': (1,), 'Br': (1,), 'I': (1,)}
ORDERS = {'': 1, '-': 1, '/': 1, '\\': 1, '=': 2, '#': 3, '$': 4}


def explicit_h(atoms, bonds, keys, rng, share, kekule):
    """Copies of the parse with the hydrogens of a random share of the atoms
    written out: bracket counts become "[H]" atoms, and with kekule (no
    aromatic atoms) a plain atom becomes a bracket with its count or with
    "[H]" atoms.  A new hydrogen takes the place of the bracket hydrogen in
    the neighbour order, so the chirality marks stay right."""
    atoms = [list(a) for a in atoms]
    bonds = [list(b) for b in bonds]
    keys = [list(k) for k in keys]

    def add_h(i, key):
        idx = len(atoms)
        atoms.append(['[H]', '', '', False, atoms[i][4] + 0.1])
        keys.append([(atoms[i][4] + 0.1, i)])
        bonds.append([i, idx, ''])
        return (key, idx)

    for i in range(len(atoms)):
        if rng.random() >= share:
            continue
        at = atoms[i]
        text = at[0] + at[1] + at[2]
        if text.startswith('['):
            b = BRACKET_RE.match(text)
            if not b or b.group(2) == 'H' or not b.group(4) or b.group(4) == 'H0':
                continue
            at[0] = '[' + b.group(1) + b.group(2)
            at[2] = (b.group(5) or '') + (b.group(6) or '') + ']'
            at[3] = False
            for c in range(int(b.group(4)[1:] or 1)):
                hk = [j for j, (_, y) in enumerate(keys[i]) if y == 'H']
                if hk:
                    keys[i][hk[0]] = add_h(i, keys[i][hk[0]][0])
                else:
                    keys[i].append(add_h(i, at[4] + 0.2 + c * 0.01))
        elif kekule and text in VALENCES:
            total = 0
            for a, b2, s in bonds:
                if i in (a, b2):
                    if s not in ORDERS:
                        total = None
                        break
                    total += ORDERS[s]
            counts = [v - total for v in VALENCES[text] if total is not None and v >= total]
            if not counts:
                continue
            h = counts[0]
            if rng.random() < 0.5:
                at[0] = '[' + text + ('H%d' % h if h > 1 else 'H' * h) + ']'
                at[3] = h > 0
                keys[i] += [(at[4] + 0.1, 'H')] * h
            else:
                at[0] = '[' + text + ']'
                for c in range(h):
                    keys[i].append(add_h(i, at[4] + 0.2 + c * 0.01))
    return atoms, bonds, keys


def flip_marks(atoms, bonds, keys):
    """Every "/" as "\\" and every "\\" as "/": each double bond keeps its
    configuration, which depends on its two marks relative to each other."""
    turn = {'/': '\\', '\\': '/'}
    return atoms, [[a, b, turn.get(sym, sym)] for a, b, sym in bonds], keys


NOTE_RE = re.compile(r'^(\[\d*[A-Za-z*][a-z]?(?:@@|@)?)(H\d*)?([+-]\d*|[+-]+)?(:\d+)?\]$')
NOTES = {'+': ('+1',), '++': ('+2',), '-': ('-1',), '--': ('-2',), '+2': ('++',), '-2': ('--',),
         '+1': ('+',), '-1': ('-',)}


def other_notes(atoms, bonds, keys, rng):
    """Bracket atoms with their charges and hydrogen counts written in another
    of their equal notations, at random."""
    atoms = [list(a) for a in atoms]
    for at in atoms:
        text = at[0] + at[1] + at[2]
        m = NOTE_RE.match(text)
        if not m:
            continue
        h, q = m.group(2) or '', m.group(3) or ''
        if h == 'H' and rng.random() < 0.5:
            h = 'H1'
        if q in NOTES and rng.random() < 0.7:
            q = rng.choice(NOTES[q])
        tail = h + q + (m.group(4) or '') + ']'
        if at[1]:
            at[2] = tail
        else:
            at[0] = m.group(1) + tail
    return atoms, bonds, keys


AROMATIC = {'C': 'c', 'N': 'n', 'O': 'o', 'S': 's', 'Se': 'se', 'P': 'p'}


def element_of(at):
    """(symbol, bracket match or None) of a parsed atom."""
    text = at[0] + at[1] + at[2]
    if not text.startswith('['):
        return text, None
    b = BRACKET_RE.match(text)
    return (b.group(2), b) if b else (None, None)


def small_rings(n, bonds):
    """The rings of five and six atoms: (atoms in ring order, bond indices)."""
    adj = [[] for _ in range(n)]
    for bi, (a, b, _) in enumerate(bonds):
        adj[a].append((b, bi))
        adj[b].append((a, bi))
    found, seen = [], set()
    for start in range(n):
        path, used = [start], []

        def walk(a):
            for x, bi in adj[a]:
                if x == start and len(path) in (5, 6) and bi != used[0]:
                    key = frozenset(used + [bi])
                    if key not in seen:
                        seen.add(key)
                        found.append((list(path), used + [bi]))
                elif x > start and x not in path and len(path) < 6:
                    path.append(x)
                    used.append(bi)
                    walk(x)
                    path.pop()
                    used.pop()
        walk(start)
    return found


def aromatic_text(atoms, bonds, keys, rng):
    """The parse of a Kekule text with a random share of its alternating
    five- and six-rings written as aromatic text (see the module's notes)."""
    atoms = [list(a) for a in atoms]
    bonds = [list(b) for b in bonds]
    degree = [0] * len(atoms)
    doubles = [0] * len(atoms)
    for a, b, sym in bonds:
        for x in (a, b):
            degree[x] += 1
            doubles[x] += sym == '='
    arom_atoms, arom_bonds = set(), set()
    for ring, rb in small_rings(len(atoms), bonds):
        if rng.random() < 0.25:
            continue
        syms = [bonds[bi][2] for bi in rb]
        if any(x not in ('', '-', '=') for x in syms):
            continue
        els = [element_of(atoms[i]) for i in ring]
        if any(e is None or e not in AROMATIC or atoms[i][1] for (e, _), i in zip(els, ring)):
            continue
        ndbl = syms.count('=')
        # (ring[k] lies between bonds rb[k-1] and rb[k])
        if len(ring) == 6 and ndbl == 3 and all(syms[k] != syms[k - 1] for k in range(6)):
            if any(e not in ('C', 'N') or doubles[i] != 1 for (e, _), i in zip(els, ring)):
                continue
        elif len(ring) == 5 and ndbl == 2:
            free = [k for k in range(5) if syms[k] != '=' and syms[k - 1] != '=']
            if len(free) != 1:
                continue
            x = free[0]
            ok = True
            for k, ((e, b), i) in enumerate(zip(els, ring)):
                if k == x:
                    ok &= doubles[i] == 0 and e in ('N', 'O', 'S', 'Se')
                    ok &= e != 'N' or degree[i] == 3 or (degree[i] == 2 and (b is None or b.group(4) == 'H'))
                    ok &= e != 'Se' or b is not None
                else:
                    ok &= e in ('C', 'N') and doubles[i] == 1
            if not ok:
                continue
        else:
            continue
        arom_atoms.update(ring)
        arom_bonds.update(rb)
    if not arom_atoms:
        return atoms, bonds, keys
    for i in arom_atoms:
        at = atoms[i]
        e, b = element_of(at)
        if b is None:
            if e == 'N' and degree[i] == 2 and doubles[i] == 0:
                at[0] = '[nH]'
            else:
                at[0] = AROMATIC[e]
        else:
            k = at[0].index(e, 1)
            at[0] = at[0][:k] + AROMATIC[e] + at[0][k + len(e):]
    for bi, bd in enumerate(bonds):
        if bi in arom_bonds:
            bd[2] = ':' if rng.random() < 0.1 else ''
        elif bd[0] in arom_atoms and bd[1] in arom_atoms and bd[2] == '':
            bd[2] = '-'
    return atoms, bonds, keys


def rewrite(smi, rng, style, share=0.0, kekule=False, form=None):
    """smi in a random atom order; with share, explicit hydrogens on that
    share of the atoms; form 'flip', 'note' or 'aro' another writing."""
    steps = []
    if share:
        steps.append(lambda a, b, k: explicit_h(a, b, k, rng, share, kekule))
    if form == 'flip':
        steps.append(flip_marks)
    elif form == 'note':
        steps.append(lambda a, b, k: other_notes(a, b, k, rng))
    elif form == 'aro':
        steps.append(lambda a, b, k: aromatic_text(a, b, k, rng))

    def prepare(a, b, k):
        for step in steps:
            a, b, k = step(a, b, k)
        return a, b, k
    return osw.rewrite(smi, rng, style, prepare if steps else None)


def has_marks(smi):
    return '/' in smi or '\\' in smi


def forms_of(text, rng, orders, tag, kekule):
    """The flip, note and aro rewritings of text that can change it."""
    out = []
    if has_marks(text):
        out += [(tag + '-flip', rewrite(text, rng, rng.choice(STYLES), form='flip')) for _ in range(orders)]
    if '[' in text:
        out += [(tag + '-note', rewrite(text, rng, rng.choice(STYLES), form='note')) for _ in range(orders)]
    if kekule and '=' in text:
        out += [(tag + '-aro', rewrite(text, rng, rng.choice(STYLES), form='aro')) for _ in range(2 * orders)]
    return out


_writer = {'cmd': None, 'proc': None}


def written(texts):
    """The writer program's line for each text ("CRASH" when it died)."""
    out = []
    for t in texts:
        p = _writer['proc']
        if p is None or p.poll() is not None:
            p = _writer['proc'] = subprocess.Popen(
                shlex.split(_writer['cmd']), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True, errors='surrogateescape')
        try:
            p.stdin.write(t + '\n')
            p.stdin.flush()
            line = p.stdout.readline()
        except OSError:
            line = ''
        if not line:
            _writer['proc'] = None
            line = 'CRASH'
        out.append(line.rstrip('\n'))
    return out


def variants(x, y, rng, orders):
    vx, vy = [], [('y', y)]
    try:
        for st in STYLES:
            vx += [('x-' + st, rewrite(x, rng, st)) for _ in range(orders)]
        if '.' not in x:
            vx += [('x-H', rewrite(x, rng, rng.choice(STYLES), 0.7)) for _ in range(orders)]
        vx += forms_of(x, rng, orders, 'x', False)
    except Unreadable:
        vx = []
    try:
        for st in STYLES:
            vy += [('y-' + st, rewrite(y, rng, st)) for _ in range(orders)]
        vy += [('y-H', rewrite(y, rng, rng.choice(STYLES), rng.choice((0.3, 1.0)), True))
               for _ in range(2 * orders)]
        vy += forms_of(y, rng, orders, 'y', True)
        size = len([t for t in osw.ATOM_RE.findall(y) if t != '[H]'])
        small = [s for s, k in SALTS.items() if k < size]
        for _ in range(orders if small else 0):
            parts = [y] + rng.sample(small, min(len(small), rng.randint(1, 3)))
            rng.shuffle(parts)
            vy.append(('y-salt', rewrite('.'.join(parts), rng, rng.choice(STYLES))))
    except Unreadable:
        pass
    return vx, vy


def check(args):
    n, x, orders = args
    rng = random.Random(n * 104729 + 7)
    y = osw.clean(x)
    if y.startswith('ERR'):
        return (x, None, [])
    vx, vy = variants(x, y, rng, orders)
    rows = []
    several = '.' in x
    for tag, r in vx + vy:
        a = osw.clean(r)
        if a != y:
            kind = 'clean-' + tag
            if several and tag.startswith('x-') and a in {osw.clean(m) for m in x.split('.')}:
                kind = 'tie-' + tag
            rows.append((kind, r, a, y))
    if _writer['cmd']:
        texts = [x] + [r for t, r in vx if t != 'x-H'][:3 * orders]
        outs = written(texts)
        e = outs[0]
        if e == 'CRASH':
            rows.append(('writer-crash', x, e, ''))
        elif not e.startswith('ERR'):
            for r, o in zip(texts[1:], outs[1:]):
                if o != e:
                    rows.append(('writer-order', r, o, e))
                    break
            back = written([e])[0]
            if back != e:
                rows.append(('writer-readback', e, back, e))
            try:
                hs = [('writer-H', rewrite(e, rng, rng.choice(STYLES), 1.0, True)) for _ in range(2)]
                hs += [('writer-' + st, rewrite(e, rng, st)) for st in STYLES]
                hs += [('writer' + t[1:], r) for t, r in forms_of(e, rng, 2, 'y', True)]
                done = set()
                for (t, r), o in zip(hs, written([r for _, r in hs])):
                    if o != e and t not in done:
                        done.add(t)
                        rows.append((t, r, o, e))
            except Unreadable:
                pass
    real = [r for r in rows if not r[0].startswith('tie-')]
    return (x, 'differ' if real else ('tie' if rows else 'same'), rows)


def start(cmd):
    osw.quiet()
    _writer['cmd'] = cmd


def main(argv):
    orders, jobs, outname, cmd, files = 4, 4, 'form_sweep.out', None, []
    i = 1
    while i < len(argv):
        if argv[i] in ('-n', '-j', '-o', '-w') and i + 1 < len(argv):
            v = argv[i + 1]
            if argv[i] == '-n':
                orders = int(v)
            elif argv[i] == '-j':
                jobs = int(v)
            elif argv[i] == '-o':
                outname = v
            else:
                cmd = v
            i += 2
        else:
            files.append(argv[i])
            i += 1
    if not files:
        print("form_sweep: no input file given")
        return 2
    for f in files:
        if not os.path.exists(f):
            print("form_sweep: no file %s" % f)
            return 2
    counts, kinds = {}, {}
    with Pool(jobs, initializer=start, initargs=(cmd,)) as pool, \
            open(outname, 'w', encoding='utf-8', errors='surrogateescape') as out:
        work = ((n, x, orders) for n, x in enumerate(osw.inputs(files)))
        for x, kind, rows in pool.imap(check, work, chunksize=32):
            counts[kind] = counts.get(kind, 0) + 1
            for r in rows:
                kinds[r[0]] = kinds.get(r[0], 0) + 1
                out.write('\t'.join((r[0], x) + r[1:]) + '\n')
    print("inputs %d: same %d, differ %d, equal-size molecules only %d, failed %d" %
          (sum(counts.values()), counts.get('same', 0), counts.get('differ', 0), counts.get('tie', 0),
           counts.get(None, 0)))
    for k in sorted(kinds):
        print("  %s %d" % (k, kinds[k]))
    return 1 if counts.get('differ', 0) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
