"""Atom-order sweep of the cleanup: every input is cleaned as written and as
rewritten in random atom orders, and the inputs whose answers differ are
listed.  The rewriting keeps every atom token (with its chirality mark set
for the new neighbour order), every bond symbol (direction marks turned for
bonds written the other way round) and the bonds themselves; it draws a
random spanning tree for each molecule, random branch orders and a random
molecule order.

Usage:
  PYTHONPATH=build/python /usr/bin/python3 bench/order_sweep.py [-n ORDERS] [-j JOBS] [-o OUT] FILE...

FILE holds one SMILES per line (first word; gzip files are read too).  Two
checks per input x with cleaned form y (y not a failure):
  - cleanup of each of ORDERS rewritings of x gives y (inputs of several
    molecules of equal largest size may keep another one: that is the
    documented choice of the first in list order, and is reported apart);
  - cleanup of y and of each of ORDERS rewritings of y gives y.
Inputs the rewriter cannot read (bracket forms or marks it does not know)
are counted and left out.  The differing inputs go to OUT (default
order_sweep.out), one block per input, each line "text<TAB>answer".
Without a FILE, the peer data set is swept when present, else the script
says so and stops.
"""

import gzip
import os
import random
import re
import sys
from multiprocessing import Pool

ATOM_RE = re.compile(r"\[[^\]]*\]|Br|Cl|[BCNOPSFI]|[bcnops]|\*")
BRACKET_RE = re.compile(r"^\[(\d*)([A-Za-z*][a-z]?)(@@|@)?(H\d*)?([+-]\d*|[+-]+)?(:\d+)?\]$")


class Unreadable(ValueError):
    pass


def parse(smi):
    """Atoms [text before the chirality mark, mark, text after, has bracket
    H, position], bonds [a, b, symbol as written from a to b] and, per atom,
    its neighbours keyed by where their bond stands in the text (the bond
    to the atom before at the atom's position less a half, a bracket
    hydrogen right after the atom, ring numbers and later atoms at their
    own positions): sorted keys give the neighbour order of @ and @@."""
    atoms, bonds, keys = [], [], []
    i, prev, pos, pend = 0, -1, 0, ''
    stack, rings = [], {}
    n = len(smi)
    while i < n:
        c = smi[i]
        if c == '(':
            stack.append(prev)
            i += 1
        elif c == ')':
            if not stack:
                raise Unreadable("unbalanced branch")
            prev = stack.pop()
            i += 1
        elif c == '.':
            prev = -1
            i += 1
        elif c in '-=#$:/\\':
            pend = c
            i += 1
        elif c.isdigit() or c == '%':
            if prev < 0:
                raise Unreadable("ring number without atom")
            if c == '%':
                if i + 1 < n and smi[i + 1] == '(':
                    j = smi.index(')', i)
                    num = int(smi[i + 2:j])
                    i = j + 1
                else:
                    num = int(smi[i + 1:i + 3])
                    i += 3
            else:
                num = int(c)
                i += 1
            pos += 1
            if num in rings:
                a, sym, k = rings.pop(num)
                if a == prev:
                    raise Unreadable("ring bond to itself")
                if pend and (sym or pend in '/\\'):
                    raise Unreadable("bond symbol at the closing ring number")
                bonds.append([a, prev, sym or pend])
                keys[a].append((k, prev))
                keys[prev].append((pos, a))
            else:
                rings[num] = (prev, pend, pos)
            pend = ''
        else:
            m = ATOM_RE.match(smi, i)
            if not m:
                raise Unreadable("character %r" % c)
            t = m.group(0)
            i = m.end()
            pos += 1
            chir, hasH, pre, post = '', False, t, ''
            if t[0] == '[':
                b = BRACKET_RE.match(t)
                if not b:
                    raise Unreadable("bracket %s" % t)
                chir = b.group(3) or ''
                hasH = bool(b.group(4)) and b.group(4) != 'H0'
                if chir:
                    k = t.index('@')
                    pre, post = t[:k], t[k + len(chir):]
            idx = len(atoms)
            atoms.append([pre, chir, post, hasH, pos])
            keys.append([])
            if prev >= 0:
                bonds.append([prev, idx, pend])
                keys[prev].append((pos, idx))
                keys[idx].append((pos - 0.5, prev))
            pend = ''
            if hasH:
                keys[idx].append((pos + 0.1, 'H'))
            prev = idx
    if rings or stack:
        raise Unreadable("open ring or branch")
    return atoms, bonds, keys


def ligand_orders(atoms, bonds, keys):
    """The neighbour order of every atom with a chirality mark; for an
    allene centre the ligands of the chain's two ends."""
    nb = [[] for _ in atoms]
    for a, b, s in bonds:
        nb[a].append((b, s))
        nb[b].append((a, s))
    out = {}
    for i, at in enumerate(atoms):
        if not at[1]:
            continue
        dbl = [x for x, s in nb[i] if s == '=']
        if len(dbl) == 2 and len(nb[i]) == 2:
            ligs = []
            for x in dbl:
                p, c = i, x
                while True:
                    on = [y for y, s in nb[c] if s == '=']
                    if len(on) == 2 and len(nb[c]) == 2:
                        p, c = c, on[0] if on[0] != p else on[1]
                    else:
                        break
                mine = [(k, y if y != 'H' else ('H', c)) for k, y in keys[c] if y != p]
                if len(mine) == 1:
                    mine.append((atoms[c][4] + 0.1, ('H', c)))
                ligs += mine
            ligs.sort(key=lambda t: t[0])
            out[i] = [y for _, y in ligs]
        else:
            ks = list(keys[i])
            if len(ks) == 3:
                ks.append((atoms[i][4] + 0.1, 'LP'))
            ks.sort(key=lambda t: t[0])
            out[i] = [y for _, y in ks]
    return out


def odd_permutation(a, b):
    if sorted(map(repr, a)) != sorted(map(repr, b)):
        raise Unreadable("ligands differ")
    where = {repr(x): k for k, x in enumerate(b)}
    p = [where[repr(x)] for x in a]
    swaps = 0
    for i in range(len(p)):
        while p[i] != i:
            j = p[i]
            p[i], p[j] = p[j], p[i]
            swaps += 1
    return swaps & 1


def draw(atoms, bonds, rng, style='low'):
    """Token lists of the molecules in a random order: ('A', atom), text,
    or ('R', ring number, bond symbol).  Ring numbers by style: the lowest
    free number reused at once ("low"), a new number for every ring until 99
    ("fresh"), two-digit numbers first ("pct"), any free number 0-99 at
    random ("rand"), or as "low" with the bond symbol at both ends ("both")."""
    n = len(atoms)
    adj = [[] for _ in range(n)]
    for bi, (a, b, _) in enumerate(bonds):
        adj[a].append((b, bi))
        adj[b].append((a, bi))

    def symbol(bi, frm):
        a, _, s = bonds[bi]
        if s in ('/', '\\') and a != frm:
            return '\\' if s == '/' else '/'
        return s

    def pct_first(v):
        return (v < 10, v)

    seen = [False] * n
    starts = list(range(n))
    rng.shuffle(starts)
    free = list(range(0, 100)) if style == 'rand' else list(range(1, 100))
    if style == 'pct':
        free.sort(key=pct_first)
    fresh = 1
    parts = []
    for start in starts:
        if seen[start]:
            continue
        parent = {start: None}
        seen[start] = True
        stack = [start]
        children = {}
        while stack:
            a = stack.pop()
            ns = list(adj[a])
            rng.shuffle(ns)
            children[a] = []
            for x, bi in ns:
                if x not in parent:
                    parent[x] = (a, bi)
            for x, bi in reversed(ns):
                if parent.get(x) == (a, bi) and not seen[x]:
                    seen[x] = True
                    stack.append(x)
        for x, pb in parent.items():
            if pb is not None:
                children[pb[0]].append((x, pb[1]))
        for a in children:
            rng.shuffle(children[a])
        tree = {pb[1] for pb in parent.values() if pb is not None}
        toks, opened, written = [], {}, set()
        work = [(start, None)]
        while work:
            item, via = work.pop()
            if isinstance(item, str):
                toks.append(item)
                continue
            a = item
            if via is not None:
                toks.append(symbol(via[1], via[0]))
            toks.append(('A', a))
            written.add(a)
            closes = [(x, bi) for x, bi in adj[a] if bi not in tree]
            rng.shuffle(closes)
            freed = []
            for x, bi in closes:
                if bi in opened:
                    num, sym = opened.pop(bi)
                    toks.append(('R', num, sym if style == 'both' and sym not in ('/', '\\') else ''))
                    freed.append(num)
                elif x not in written:
                    if not free:
                        raise Unreadable("more than 99 open rings")
                    if style == 'rand':
                        num = free.pop(rng.randrange(len(free)))
                    elif style == 'fresh' and fresh < 100 and fresh in free:
                        num = fresh
                        free.remove(num)
                        fresh += 1
                    else:
                        num = free.pop(0)
                    sym = symbol(bi, a)
                    opened[bi] = (num, sym)
                    toks.append(('R', num, sym))
            # (a number closed here is not opened again at this atom)
            if style != 'fresh' or fresh >= 100:
                free.extend(freed)
                if style == 'pct':
                    free.sort(key=pct_first)
                elif style != 'rand':
                    free.sort()
            ch = children[a]
            seq = []
            for k, (x, bi) in enumerate(ch):
                if k < len(ch) - 1:
                    seq += ['(', (x, (a, bi)), ')']
                else:
                    seq.append((x, (a, bi)))
            for it in reversed(seq):
                work.append(it if isinstance(it, tuple) else (it, None))
        parts.append(toks)
    return parts


def render(atoms, parts, marks):
    out = []
    for toks in parts:
        s = []
        for t in toks:
            if isinstance(t, str):
                s.append(t)
            elif t[0] == 'A':
                at = atoms[t[1]]
                s.append(at[0] + marks.get(t[1], at[1]) + at[2])
            else:
                s.append(t[2] + (str(t[1]) if t[1] < 10 else '%%%d' % t[1]))
        out.append(''.join(s))
    return '.'.join(out)


def rewrite(smi, rng, style='low', prepare=None):
    """smi in a random atom order (ring numbers by style), its stereo marks
    turned to stand for the same configurations; prepare, when given, turns
    the parsed (atoms, bonds, keys) into another writing first."""
    atoms, bonds, keys = parse(smi)
    if prepare:
        atoms, bonds, keys = prepare(atoms, bonds, keys)
    before = ligand_orders(atoms, bonds, keys)
    parts = draw(atoms, bonds, rng, style)
    text = render(atoms, parts, {})
    a2, b2, k2 = parse(text)
    perm = [t[1] for toks in parts for t in toks if not isinstance(t, str) and t[0] == 'A']
    after = ligand_orders(a2, b2, k2)

    def old(x):
        if isinstance(x, int):
            return perm[x]
        if isinstance(x, tuple):
            return ('H', perm[x[1]])
        return x

    marks = {}
    for ni, lst in after.items():
        oi = perm[ni]
        m = atoms[oi][1]
        flip = odd_permutation(before[oi], [old(x) for x in lst])
        marks[oi] = m if not flip else ('@@' if m == '@' else '@')
    return render(atoms, parts, marks)


def clean(s):
    import Nexula
    try:
        return Nexula.cleanup(s)
    except Nexula.error as e:
        return "ERR %s" % e


def several_molecules(x):
    return '.' in x


def check(args):
    n, x, orders = args
    rng = random.Random(n * 7919 + 13)
    y = clean(x)
    if y.startswith("ERR"):
        return (x, None, None)
    res = []
    try:
        res += [(r, clean(r)) for r in (rewrite(x, rng) for _ in range(orders))]
    except Unreadable:
        return (x, 'unreadable', None)
    res += [(y, clean(y))]
    try:
        res += [(r, clean(r)) for r in (rewrite(y, rng) for _ in range(orders))]
    except Unreadable:
        pass
    if all(a == y for _, a in res):
        return (x, 'same', None)
    kind = 'tie' if several_molecules(x) and all(a == y for r, a in res[orders:]) else 'differ'
    return (x, kind, [(x, y)] + res)


def quiet():
    # (the toolkit's lines for failed inputs, in the workers only: the
    # sweep's own errors stay visible)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)


def inputs(files):
    seen = set()
    for f in files:
        op = gzip.open if f.endswith('.gz') else open
        with op(f, 'rt', encoding='utf-8', errors='surrogateescape') as fh:
            for line in fh:
                w = line.split()
                if w and not w[0].startswith('#') and w[0] not in seen:
                    seen.add(w[0])
                    yield w[0]


def main(argv):
    orders, jobs, outname, files = 8, 4, 'order_sweep.out', []
    i = 1
    while i < len(argv):
        if argv[i] == '-n':
            orders = int(argv[i + 1]); i += 2
        elif argv[i] == '-j':
            jobs = int(argv[i + 1]); i += 2
        elif argv[i] == '-o':
            outname = argv[i + 1]; i += 2
        else:
            files.append(argv[i]); i += 1
    if not files:
        peer = '/work/shared/peer-data/smilesreading/1-benchmarks/chembl.smi.gz'
        if not os.path.exists(peer):
            print("order_sweep: no input file given and no peer data at %s: nothing to sweep" % peer)
            return 0
        files = [peer]
    for f in files:
        if not os.path.exists(f):
            print("order_sweep: no file %s" % f)
            return 2
    counts = {}
    with Pool(jobs, initializer=quiet) as pool, open(outname, 'w', encoding='utf-8', errors='surrogateescape') as out:
        work = ((n, x, orders) for n, x in enumerate(inputs(files)))
        for x, kind, rows in pool.imap(check, work, chunksize=64):
            counts[kind] = counts.get(kind, 0) + 1
            if rows:
                out.write('# %s\n' % kind)
                for r, a in rows:
                    out.write('%s\t%s\n' % (r, a))
                out.write('\n')
    print("inputs %d: same %d, differ %d, equal-size molecules %d, unreadable %d, failed %d" %
          (sum(counts.values()), counts.get('same', 0), counts.get('differ', 0), counts.get('tie', 0),
           counts.get('unreadable', 0), counts.get(None, 0)))
    return 1 if counts.get('differ', 0) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
