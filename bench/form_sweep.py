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
    in random order (the answer is the largest piece).
Checks per input x with cleaned form y (y not a failure):
  - cleanup of every rewriting of x gives y (x of one molecule; for x of
    several molecules a differing answer that is the cleanup of one of x's
    molecules is the documented first-of-equal-size choice, counted apart);
  - cleanup of y and of every rewriting of y gives y;
  - with -w CMD, the program CMD (one input line in, one output line out,
    line-buffered: say `stdbuf -oL build/examples/unique_smiles`) writes
    the same line for x and its rewritings, reads its own line back to
    itself, and gives the same line for its line written with explicit
    hydrogens.

Usage:
  PYTHONPATH=build/python /usr/bin/python3 bench/form_sweep.py [-n ORDERS] [-j JOBS] [-o OUT] [-w CMD] FILE...

Each differing case goes to OUT (default form_sweep.out) as one line
"check<TAB>input<TAB>text<TAB>answer<TAB>expected".  Exit status 1 when a
case other than an equal-size choice differs.
"""

import os
import random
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


def rewrite(smi, rng, style, share=0.0, kekule=False):
    prepare = (lambda a, b, k: explicit_h(a, b, k, rng, share, kekule)) if share else None
    return osw.rewrite(smi, rng, style, prepare)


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
    except Unreadable:
        vx = []
    try:
        for st in STYLES:
            vy += [('y-' + st, rewrite(y, rng, st)) for _ in range(orders)]
        vy += [('y-H', rewrite(y, rng, rng.choice(STYLES), rng.choice((0.3, 1.0)), True))
               for _ in range(2 * orders)]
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
                hs = [rewrite(e, rng, rng.choice(STYLES), 1.0, True) for _ in range(2)]
                for r, o in zip(hs, written(hs)):
                    if o != e:
                        rows.append(('writer-H', r, o, e))
                        break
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
