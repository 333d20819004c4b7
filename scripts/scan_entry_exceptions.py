#!/usr/bin/env python3
"""Lists exported ZB functions whose bodies use constructs that can throw
(standard containers and strings, new, growing calls, and objects of the
toolkit's own classes that hold such members) with no try block of their
own: neither a function try block, a try inside, nor guarded_entry
(comments are left out).  A class counts when its body holds a standard
container or string, calls new or a growing member, or holds an object of
another class that counts (pointers and references to containers do
not); classes of a header count everywhere, those of
a source file in that file only.
An exception that left such an entry would end a host written in C.  The
scan reads the bodies only; it does not follow the calls into helpers.

Usage: [ZB_TOP=tree] scripts/scan_entry_exceptions.py [build/libzorbek.so]
Prints "file line entry construct" per entry and the count on stderr."""
import os
import re
import subprocess
import sys

top = os.environ.get('ZB_TOP') or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
lib = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, 'build', 'libzorbek.so')
nm = subprocess.run(['nm', '-D', '--defined-only', lib], capture_output=True, text=True, check=True)
exports = {f[2] for f in (l.split() for l in nm.stdout.splitlines()) if len(f) == 3 and f[1] == 'T'}

skip = {'build', 'tests', 'fuzz', 'bench', 'examples', 'python', 'scripts', '.git'}
throwy = re.compile(r'std::(string|vector|map|unordered_map|set|deque|function|make_unique|make_shared|'
                    r'to_string|ostringstream|stringstream)|\.push_back\(|\.emplace_back\(|\.resize\(|'
                    r'\.reserve\(|\.append\(|\bnew\s+[A-Za-z_]|\.insert\(|\+= *[\'"]|\.substr\(')
guard = re.compile(r'\btry\b|guarded_entry')
comment = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
head = re.compile(r'^(?:extern\s+"C"\s+)?[A-Za-z_][\w\s\*&:<>,]*?\b(ZB\w+)\s*\(([^;{]*?)\)\s*(?:noexcept\s*)?(try\s*)?\{', re.M)


def body_end(s, i):
    depth = 1
    while i < len(s) and depth:
        c = s[i]
        if s.startswith('//', i):
            i = s.find('\n', i)
            continue
        if s.startswith('/*', i):
            i = s.find('*/', i) + 2
            continue
        if c == "'" and s[i - 1].isalnum() and s[i + 1].isdigit():  # digit separator
            i += 1
            continue
        if c in '"\'':
            i += 1
            while s[i] != c:
                i += 2 if s[i] == '\\' else 1
            i += 1
            continue
        depth += c == '{'
        depth -= c == '}'
        i += 1
    return i


sources = []
for d in sorted(os.listdir(top)):
    if d in skip or d == 'include' or not os.path.isdir(os.path.join(top, d)):
        continue
    for root, _, files in os.walk(os.path.join(top, d)):
        for f in sorted(files):
            if f.endswith(('.cpp', '.h')):
                path = os.path.join(root, f)
                sources.append((path, open(path, errors='replace').read()))

# The toolkit's own classes whose objects allocate: (name, body) per
# definition, header ones for every file, a source file's for itself.
klass = re.compile(r'(?<!enum )\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::[^;{()]*)?\{')
pointer = re.compile(r'std::\w+(?:<[^;{}()]*?>)?\s*[*&]')
bodies = {}
for path, s in sources:
    for m in klass.finditer(s):
        scope = None if path.endswith('.h') else path
        # (a pointer or reference to a container is not one)
        body = pointer.sub(' ', comment.sub(' ', s[m.end():body_end(s, m.end())]))
        bodies.setdefault(scope, []).append((m.group(1), body))


def allocating(scope_names):
    """Names of the classes among (name, body) pairs that allocate, given
    the names already known to (a fixed point over members)."""
    known = set()
    while True:
        pat = re.compile(r'\b(' + '|'.join(sorted(known)) + r')\b') if known else None
        more = {n for n, b in scope_names if n not in known and (throwy.search(b) or (pat and pat.search(b)))}
        if not more:
            return known
        known |= more


common = allocating(bodies.get(None, []))


def declares(names):
    """A pattern for an object (not a pointer or reference) of the classes."""
    if not names:
        return None
    return re.compile(r'(?<![\w:>])(?:\w+::)*(' + '|'.join(sorted(names)) +
                      r')(?:\s*<[^;{}()]*>)?\s+[A-Za-z_]\w*\s*[({;=\[]')


found = []
for path, s in sources:
    if not path.endswith('.cpp'):
        continue
    local = allocating(bodies.get(None, []) + bodies.get(path, [])) | common
    own = declares(local)
    for m in head.finditer(s):
        if m.group(1) not in exports or m.group(3):
            continue
        body = comment.sub(' ', s[m.end():body_end(s, m.end())])
        hit = throwy.search(body) or (own and own.search(body))
        if hit and not guard.search(body):
            found.append((os.path.relpath(path, top), s[:m.start()].count('\n') + 1, m.group(1),
                          hit.group(0).split()[0]))
for r in sorted(found):
    print(*r)
print(len(found), file=sys.stderr)
