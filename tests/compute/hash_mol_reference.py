#!/usr/bin/env python3
"""Independent reference of the bond, molecule and ensemble hash codes.

Reads structures as JSON (a list of records with "atoms": [code, A_FRAMEWORK,
A_MOL_NUMBER] per atom, "bonds": [first atom, second atom, B_TYPE,
B_FRAMEWORK] per bond, "nrings": E_NRINGS) and prints, per structure, the
bond codes, the molecule codes (plain and perturbed), the ensemble codes and
the number of distinct atom codes.  The atom codes are taken as given; every
later step is computed here from its description, without the library.

    python3 hash_mol_reference.py < structures.json

The disabled test HashCodes.DISABLED_ReferenceInput of test_compute_hash_mol
prints such input for a few structures.
"""
import json
import sys

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF
WALKMASK = 3098  # normal, dative, three-centre, complex and ionic bonds


def hi(v):
    return (v >> 32) & M32


def lo(v):
    return v & M32


def rotate(v, n):
    """Word rotation: both 32-bit words shift left by n mod 32 and take the
    other word's top bits; a count that is a multiple of 32 (not 0) makes
    each word the OR of both."""
    if n == 0:
        return v
    a = n % 32
    b = (32 - a) % 32
    h, l = hi(v), lo(v)
    nh = ((h << a) & M32) | ((l >> b) if b else l)
    nl = ((l << a) & M32) | ((h >> b) if b else h)
    return (nh << 32) | nl


def rotate1(v):
    return ((v << 1) & M64) | (v >> 63)


def feedback(v):
    bit = ((v >> 12) ^ (v >> 63)) & 1
    return ((v << 1) & M64) | bit


def primes():
    """1, the primes up to 9319 without 139, with 87 and 91 in their places."""
    out = [1]
    for n in range(2, 9320):
        if all(n % d for d in range(2, int(n ** 0.5) + 1)) and n != 139:
            out.append(n)
    out += [87, 91]
    out = [1] + sorted(out[1:])
    assert len(out) == 1155, len(out)
    return out


PRIME = primes()


def neighbours(nat, bonds):
    nb = [[] for _ in range(nat)]
    for i, (a, b, t, _) in enumerate(bonds):
        if t & WALKMASK:
            nb[a].append((b, i))
            nb[b].append((a, i))
    return nb


def groups(codes, mols):
    """e_nth, e_idx, m_nth, m_idx of each code (mols: molecule of each, 0 none)."""
    first = {}
    inmol = {}
    egroups = 0
    molgroups = {}
    out = []
    for code, mol in zip(codes, mols):
        g = [0, 0, 0, 0]
        if code in first:
            f = first[code]
            f[1] += 1
            g[0], g[1] = f[1], f[0]
        if (code, mol) in inmol:
            e = inmol[(code, mol)]
            e[1] += 1
            g[2], g[3] = e[1], e[0]
        elif mol:
            molgroups[mol] = molgroups.get(mol, 0) + 1
            inmol[(code, mol)] = [molgroups[mol], 1]
            g[2], g[3] = 1, molgroups[mol]
            if code not in first:
                egroups += 1
                first[code] = [egroups, 1]
                g[0], g[1] = 1, egroups
        out.append(g)
    return out


def populations(codes, mols):
    rows = {}
    seen = {}
    for code, mol in zip(codes, mols):
        if not mol:
            continue
        row = rows.setdefault(mol, [])
        if (code, mol) in seen:
            row[seen[(code, mol)]] += 1
        else:
            seen[(code, mol)] = len(row)
            row.append(1)
    return rows


def simple_paths(start, target, nb, ring, maxbonds):
    """Lengths of the simple paths start -> target of 2 to maxbonds bonds whose
    inner atoms are ring atoms."""
    lengths = []
    stack = [(start, 0, {start})]
    while stack:
        atom, length, seen = stack.pop()
        for (x, _) in nb[atom]:
            if x == target:
                if 2 <= length + 1 <= maxbonds:
                    lengths.append(length + 1)
                continue
            if x in seen or not ring[x] or length + 1 >= maxbonds:
                continue
            stack.append((x, length + 1, seen | {x}))
    return lengths


def bond_codes(s, pathlength=30):
    atoms, bonds = s["atoms"], s["bonds"]
    code = [a[0] for a in atoms]
    values = []
    for (a, b, t, fw) in bonds:
        ha, hb = code[a], code[b]
        values.append([ha, ha] if ha == hb else [ha ^ rotate1(hb), hb ^ rotate1(ha)])
    core = sum(1 for a in atoms if a[1] in (0, 2))
    r = s["nrings"]
    if (r >= 30 and r > core / 4.5) or (r >= 120 and r > core / 5.5):
        pathlength = min(pathlength // 2, 10)
    nb = neighbours(len(atoms), bonds)
    ring = [a[1] == 0 for a in atoms]
    scratch = [0] * len(bonds)
    for i, (a, b, t, fw) in enumerate(bonds):
        if fw != 0:
            continue
        x, y = values[i]
        if not lo(x) < lo(y):
            x, y = y, x
        counts = {}
        for length in simple_paths(a, b, nb, ring, pathlength - 1):
            counts[length] = counts.get(length, 0) + 1
            c = counts[length]
            if not (c <= 1 and length <= 1):
                scratch[i] ^= rotate(x, c) ^ rotate(y, length)
    adjacent = []
    for i, (a, b, t, fw) in enumerate(bonds):
        adj = []
        for atom in (a, b):
            for j, (p, q, tj, _) in enumerate(bonds):
                if j != i and atom in (p, q) and tj & WALKMASK and j not in adj:
                    adj.append(j)
        # in the order of the atom's own bond list: the bonds as listed
        adjacent.append(adj)
        values[i] = [values[i][0] ^ scratch[i], values[i][1] ^ scratch[i]]
    acc = [0] * len(bonds)
    for _ in range(10):
        for i in range(len(bonds)):
            table = []
            for j in adjacent[i]:
                x, y = values[j]
                for e in table:
                    if e[0] == x or e[0] == y:
                        e[1] += 1
                        break
                else:
                    table.append([x if x == y else x ^ y, 1])
            for v, m in table:
                acc[i] ^= rotate(v, m)
        for i in range(len(bonds)):
            values[i] = [values[i][0] ^ acc[i], values[i][1] ^ acc[i]]
    return values


def mol_codes(s):
    atoms, bonds = s["atoms"], s["bonds"]
    code = [a[0] for a in atoms]
    mol = [a[2] for a in atoms]
    nmol = max(mol) if mol else 0
    g = groups(code, mol)
    plain = [0] * (nmol + 1)
    for i in range(len(atoms)):
        if mol[i]:
            v = code[i]
            if g[i][2] != 1:
                v = rotate(v, g[i][2] - 1)
            plain[mol[i]] ^= v
    pop = populations(code, mol)
    popof = [pop[mol[i]][g[i][3] - 1] if mol[i] else 0 for i in range(len(atoms))]
    centre = {}
    singles = {}
    for i in range(len(atoms)):
        if mol[i] and popof[i] == 1:
            singles[mol[i]] = singles.get(mol[i], 0) + 1
    for i in range(len(atoms)):
        m = mol[i]
        if not m or singles.get(m, 0) >= 2 or popof[i] < 2:
            continue
        c = centre.get(m)
        if c is None or popof[i] < popof[c] or (popof[i] == popof[c] and code[i] > code[c]):
            centre[m] = i
    nb = [[x for (x, _) in lst] for lst in neighbours(len(atoms), bonds)]
    # atom neighbour lists follow each atom's bond list order
    order = [[] for _ in atoms]
    for (a, b, t, _) in bonds:
        if t & WALKMASK:
            order[a].append(b)
            order[b].append(a)
    nb = order
    cands = [i for i in range(len(atoms)) if mol[i] in centre and g[i][3] == g[centre[mol[i]]][3]]
    y = list(plain)
    if cands:
        slots = {m: [0] * popof[c] for m, c in centre.items()}
        ordinal = {}
        scratch = list(code)
        for ci, cand in enumerate(cands):
            m = mol[cand]
            members = [i for i in range(len(atoms)) if mol[i] == m]
            scratch[cand] = feedback(scratch[cand])
            for _ in range(20):
                new = {}
                for i in members:
                    v = feedback(feedback(feedback(scratch[i])))
                    table = []
                    for j in nb[i]:
                        for e in table:
                            if e[0] == scratch[j]:
                                e[1] += 1
                                break
                        else:
                            table.append([scratch[j], 1])
                    for val, mult in table:
                        v ^= rotate(val, mult)
                    new[i] = v
                for i in members:
                    scratch[i] = new[i]
            k = ordinal.get(m, 0)
            ordinal[m] = k + 1
            seen = {}
            for i in members:
                v = scratch[i]
                if v not in seen:
                    seen[v] = 1
                    slots[m][k] ^= v
                else:
                    c = seen[v]
                    h, l = hi(v), lo(v)
                    nh = ((h << ((c + 3) % 32)) & M32) | (l >> ((30 - c) % 32))
                    nl = ((l << ((c + 4) % 32)) & M32) | (h >> ((31 - c) % 32))
                    slots[m][k] ^= (nh << 32) | nl
                    seen[v] = c + 5
            if ci + 1 < len(cands):
                scratch = list(code)
        for m in centre:
            for k, v in enumerate(slots[m]):
                d = slots[m][:k].count(v)
                y[m] ^= rotate(v, d) if d else v
    return plain[1:], y[1:]


def ens_code(molcodes):
    out = 0
    g = groups(molcodes, [1] * len(molcodes))
    for v, (e_nth, _, _, _) in zip(molcodes, g):
        n = e_nth - 1
        if n % 64:
            v = rotate(v, n % 64)
        if e_nth > 64:
            v ^= PRIME[n % 1155] & M64
        out ^= v
    return out


def main():
    result = []
    for s in json.load(sys.stdin):
        s["bonds"] = [b[:4] for b in s["bonds"]]  # further fields are ignored
        plain, y = mol_codes(s)
        result.append({
            "smiles": s["smiles"],
            "bhash": bond_codes(s),
            "mhash": [[p, q] for p, q in zip(plain, y)],
            "ehash": ens_code(plain),
            "ehashy": ens_code(y),
            "nahash": len(set(a[0] for a in s["atoms"])),
        })
    json.dump(result, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
