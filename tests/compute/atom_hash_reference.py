#!/usr/bin/env python3
"""Independent reference of the atom hash codes (basic variant), written from
the description of the seeds and propagation cycles, used once to compute
the pinned values of tests/compute/test_hash_atoms.cpp.

A structure is a list of atoms (element, equilibrated charge, isotope,
formal charge, free electrons (non-bonding electrons: 4 on a neutral
divalent oxygen, 6 on an oxide), ring-size bits) and bonds (i, j, order,
aromatic); hydrogens are atoms of element 1.  Every bond is a normal bond
and every atom a normal atom, except the query atoms of the query fixture
(type 2, with their query record's fields and their bonds' query records).
"""
M = (1 << 64) - 1
W = (1 << 32) - 1


def primes():
    out = [1]
    n = 2
    while len(out) < 1155:
        if n == 139:
            n += 1
            continue
        if n in (87, 91) or all(n % d for d in range(2, int(n ** 0.5) + 1)):
            out.append(n)
        n += 1
    return out


P = primes()
assert P[20:30] == [71, 73, 79, 83, 87, 89, 91, 97, 101, 103] and P[49] == 223 and P[1154] == 9319


def hi(v): return (v >> 32) & W
def lo(v): return v & W
def mk(h, l): return ((h & W) << 32) | (l & W)
def sx32(f): return (f & W) - (1 << 32) if f & 0x80000000 else f & W
def times(v, f): return (v * (sx32(f) & M)) & M


def rot(v, n):
    if n == 0:
        return v
    a, b = n % 32, (32 - n) % 32
    h, l = hi(v), lo(v)
    return mk(((h << a) | (l >> b)) & W, ((l << a) | (h >> b)) & W)


def feedback(v):
    return ((v << 1) & M) | (((v >> 12) ^ (v >> 63)) & 1)


def charge_index(q):
    a = abs(q)
    if 0.01 <= a <= 0.255:
        e = (q + 0.25) * 59
    elif 1.26 <= q <= 1.49:
        e = q * 20
    elif -0.4 <= q <= -0.01:
        e = (q + 0.4) * 59
    else:
        e = (q + 3) * 5
    r = round(e)  # halves to even
    idx = abs(r) % 29 * (1 if r >= 0 else -1)
    if idx < -20:
        idx += 29
    return idx


# Field types of the atom and bond query records, in field order.  The
# "bit" fields hold 32-bit values in this build: on atoms they count like
# the integer fields (sign-extended), on bonds as unsigned 32-bit sets.
ATOM_QUERY_FIELDS = ['byte', 'bit', 'ivec', 'bit', 'bit', 'bit', 'bit', 'bit', 'bit', 'int', 'int',
                     'int', 'int', 'string', 'int', 'tree', 'int', 'bit', 'bit', 'bit', 'bit']
BOND_QUERY_FIELDS = ['bit', 'bit', 'bit', 'bit', 'string', 'tree', 'double']


def sx(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def shl(v, s):
    return (v << (s % 64)) & M


def query_terms(c, fields, bondvalues):
    """Step 15: fields maps a field index of the atom's query record to its
    value (a list for the element list); bondvalues lists the bond query
    records (field index -> value) of the bonds to taking-part atoms."""
    for j, kind in enumerate(ATOM_QUERY_FIELDS):
        if 9 <= j <= 15 or j not in fields:
            continue
        s = 60 - 3 * j
        x = fields[j]
        if kind == 'ivec':
            x.sort()
            for k, e in enumerate(x):
                c ^= shl(sx(e, 32) & M, s - k)
        elif kind in ('byte', 'int', 'bit') and x:
            c ^= shl(sx(x, {'byte': 8}.get(kind, 32)) & M, s)
    for j in range(4):
        if BOND_QUERY_FIELDS[j] != 'bit':
            continue
        vals = [bq[j] & W for bq in bondvalues if bq.get(j, 0) & W]
        if len(vals) >= 3:
            vals.sort()
        for k, v in enumerate(vals):
            c ^= shl(v, 63 - 3 * j - k)
    return c


def atom_hash(atoms, bonds, usebondorder=0, usecharge=1, useisotope=0, uselocalcharge=0,
              useradical=0, usering=1, ignoreh=0, usequery=0, ncycles=32):
    n = len(atoms)
    nb = [[] for _ in range(n)]
    for bi, (i, j, order, aro, *_) in enumerate(bonds):
        nb[i].append((j, bi))
        nb[j].append((i, bi))
    # molecules (connected parts) and their sizes
    mol = [-1] * n
    sizes = []
    for s in range(n):
        if mol[s] >= 0:
            continue
        k = len(sizes)
        stack = [s]
        mol[s] = k
        cnt = 0
        while stack:
            a = stack.pop()
            cnt += 1
            if ignoreh and atoms[a]['el'] == 1:
                cnt -= 1
            for (o, _) in nb[a]:
                if mol[o] < 0:
                    mol[o] = k
                    stack.append(o)
        sizes.append(cnt)
    ign = [bool(ignoreh and atoms[a]['el'] == 1 and atoms[a].get('type', 1) == 1) for a in range(n)]
    typ = [atoms[a].get('type', 1) for a in range(n)]
    takes = [t == 1 or (t == 2 and usequery) for t in typ]
    code = [0] * n
    nbl = [[] for _ in range(n)]
    for a in range(n):
        A = atoms[a]
        if ign[a] or not takes[a]:
            continue
        c = 0
        hcount = sum(1 for (o, _) in nb[a] if atoms[o]['el'] == 1)
        if not ignoreh:
            c = P[hcount % 7]
        cnt = sum(1 for (o, _) in nb[a] if not ign[o] and typ[o] & 3)
        f = P[cnt % 13 + 7]
        c = f if c == 0 else times(c, f)
        if usecharge:
            c = times(c, P[charge_index(A.get('q', 0.0)) + 20])
        if usebondorder:
            prod = 1
            for (o, bi) in nb[a]:
                if ign[o]:
                    continue
                order, aro = bonds[bi][2], bonds[bi][3]
                fac = 3 if (usebondorder == 2 and aro) else P[order + 20]
                prod = (prod * fac) & W
            c = times(c, prod)
        el = A['el']
        et = (el - 1) % 113 if el > 0 else 99
        if typ[a] == 2:
            et = 98
        c = mk(hi(c) | P[et + 55], lo(c))
        s = sizes[mol[a]]
        c = mk((hi(c) * P[168 + s % 257]) & W, lo(c))
        for (o, bi) in nb[a]:
            if not ign[o] and typ[o] & 3:
                nbl[a].append((o, bi))
        if useisotope:
            i = A.get('iso', 0)
            if i >= 1:
                c = mk(hi(c) ^ i, lo(c))
                c ^= sx32(i * 8) & M
        if usering:
            r = A.get('rings', 0)
            if r:
                low = lo(r) & 0x7F
                c = mk(hi(c) ^ ((low << 15) if low else 0x800000), lo(c))
        if uselocalcharge:
            fc = A.get('fc', 0)
            if fc:
                fc = max(-10, min(10, fc))
                c = mk(hi(c) ^ ((P[fc + 10] << 19) & W), lo(c))
        if useradical:
            fe = A.get('fe', 0)
            if fe:
                fe = max(0, min(14, fe))
                c = mk(hi(c) ^ ((P[fe] << 23) & W), lo(c))
        if usequery:
            bq = [bonds[bi][4] for (o, bi) in nb[a] if len(bonds[bi]) > 4 and not ign[o] and typ[o] & 3]
            c = query_terms(c, dict(A.get('query', {})), bq)
        code[a] = c
    for _ in range(ncycles):
        new = list(code)
        for a in range(n):
            if ign[a] or typ[a] != 1:
                continue
            v = code[a]
            k = 0
            while True:
                v = feedback(v)
                k += 1
                if k >= (lo(v) & 3) + 1:
                    break
            table = []
            for (o, bi) in nbl[a]:
                nc = code[o]
                order = bonds[bi][2] if usebondorder == 3 else 0
                for e in table:
                    if e[0] == nc and e[1] == order:
                        v ^= rot(nc, e[2])
                        e[2] += 1
                        break
                else:
                    table.append([nc, order, 1])
                    v ^= ((nc + order) & M) if usebondorder == 3 else nc
            new[a] = v
        code = new
    return code


def H(): return {'el': 1}
def C(**k): return dict(el=6, **k)


def fixtures():
    f = {}
    # methane, explicit hydrogens
    f['methane'] = ([C()] + [H() for _ in range(4)], [(0, i, 1, 0) for i in range(1, 5)])
    # ethanol CH3-CH2-OH with explicit hydrogens
    at = [C(), C(), {'el': 8, 'fe': 4}] + [H() for _ in range(6)]
    bd = [(0, 1, 1, 0), (1, 2, 1, 0), (0, 3, 1, 0), (0, 4, 1, 0), (0, 5, 1, 0), (1, 6, 1, 0), (1, 7, 1, 0),
          (2, 8, 1, 0)]
    f['ethanol'] = (at, bd)
    # acetate CH3-C(=O)O- : carboxyl C and both O at -1/3 equilibrated charge
    third = -1.0 / 3.0
    at = [C(), C(q=third), {'el': 8, 'q': third, 'fc': 0, 'fe': 4}, {'el': 8, 'q': third, 'fc': -1, 'fe': 6}] + [H() for _ in range(3)]
    bd = [(0, 1, 1, 0), (1, 2, 2, 0), (1, 3, 1, 0), (0, 4, 1, 0), (0, 5, 1, 0), (0, 6, 1, 0)]
    f['acetate'] = (at, bd)
    # 13C-methanol, isotope on carbon
    at = [C(iso=13), {'el': 8, 'fe': 4}] + [H() for _ in range(4)]
    bd = [(0, 1, 1, 0), (0, 2, 1, 0), (0, 3, 1, 0), (0, 4, 1, 0), (1, 5, 1, 0)]
    f['methanol13'] = (at, bd)
    # methylammonium CH3-NH3+ (charge +1 on N, a sigma-only charge)
    at = [C(), {'el': 7, 'q': 1.0, 'fc': 1}] + [H() for _ in range(6)]
    bd = [(0, 1, 1, 0)] + [(0, i, 1, 0) for i in (2, 3, 4)] + [(1, i, 1, 0) for i in (5, 6, 7)]
    f['methylammonium'] = (at, bd)
    # Kekule benzene and pyridine with explicit hydrogens; ring atoms carry
    # bit 6 of the ring-size bits
    r6 = 1 << 6
    at = [C(rings=r6) for _ in range(6)] + [H() for _ in range(6)]
    bd = [(i, (i + 1) % 6, 2 if i % 2 == 0 else 1, 0) for i in range(6)] + [(i, 6 + i, 1, 0) for i in range(6)]
    f['benzene'] = (at, bd)
    at = [{'el': 7, 'fe': 2, 'rings': r6}] + [C(rings=r6) for _ in range(5)] + [H() for _ in range(5)]
    bd = [(i, (i + 1) % 6, 2 if i % 2 == 0 else 1, 0) for i in range(6)] + [(i, 5 + i, 1, 0) for i in range(1, 6)]
    f['pyridine'] = (at, bd)
    # Kekule naphthalene C1=CC=C2C=CC=CC2=C1 (fusion atoms 3 and 8); every
    # ring atom carries bits 6 and 10 (its six-rings and the envelope)
    r610 = (1 << 6) | (1 << 10)
    at = [C(rings=r610) for _ in range(10)] + [H() for _ in range(8)]
    bd = [(0, 1, 2, 0), (1, 2, 1, 0), (2, 3, 2, 0), (3, 4, 1, 0), (4, 5, 2, 0), (5, 6, 1, 0), (6, 7, 2, 0),
          (7, 8, 1, 0), (3, 8, 1, 0), (8, 9, 2, 0), (9, 0, 1, 0)]
    bd += [(a, 10 + k, 1, 0) for k, a in enumerate((0, 1, 2, 4, 5, 6, 7, 9))]
    f['naphthalene'] = (at, bd)
    return f


def query_fixture():
    """A query atom (1) bound to carbons 0, 2 and 3, carbon 0 to oxygen 4, no
    hydrogens.  The query atom's record: type 2, flags 5, element list 8, 6, 7
    (sorted in place), substituent-count bits 6, ring count 1, an R-group
    anchor (a field that does not count), component -2, charge bits 3.  Bond
    queries: 0-1 flags 1 and order 2; 1-2 order 1; 1-3 order 6 and ring size
    0x40."""
    q = {0: 2, 1: 5, 2: [8, 6, 7], 3: 6, 8: 1, 9: 4, 16: -2, 20: 3}
    at = [C(), {'el': 6, 'type': 2, 'query': q}, C(), C(), {'el': 8, 'fe': 4}]
    bd = [(0, 1, 1, 0, {0: 1, 1: 2}), (1, 2, 1, 0, {1: 1}), (1, 3, 1, 0, {1: 6, 2: 0x40}), (0, 4, 1, 0)]
    return at, bd


VARIANTS = [
    ('default', {}),
    ('usebondorder3', {'usebondorder': 3}),
    ('useisotope', {'useisotope': 1}),
    ('uselocalcharge', {'uselocalcharge': 1}),
    ('useradical', {'useradical': 1}),
    ('ignoreh', {'ignoreh': 1}),
]

if __name__ == '__main__':
    for name, (at, bd) in fixtures().items():
        for vname, params in VARIANTS:
            codes = atom_hash(at, bd, **params)
            print(name, vname, ' '.join('%016X' % c for c in codes))
    for vname, params in (('usequery', {'usequery': 1}), ('usequery usebondorder3', {'usequery': 1, 'usebondorder': 3})):
        at, bd = query_fixture()
        print('query', vname, ' '.join('%016X' % c for c in atom_hash(at, bd, **params)))
    at, bd = fixtures()['methane']
    print('seed-methane', ' '.join('%016X' % c for c in atom_hash(at, bd, ncycles=0)))
