#!/usr/bin/env python3
"""Lists exported ZB functions whose bodies use constructs that can throw
(standard containers and strings, new, growing calls) with no try block of
their own: neither a function try block, a try inside, nor guarded_entry
(comments are left out).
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


found = []
for d in sorted(os.listdir(top)):
    if d in skip or not os.path.isdir(os.path.join(top, d)):
        continue
    for root, _, files in os.walk(os.path.join(top, d)):
        for f in sorted(files):
            if not f.endswith('.cpp'):
                continue
            path = os.path.join(root, f)
            s = open(path, errors='replace').read()
            for m in head.finditer(s):
                if m.group(1) not in exports or m.group(3):
                    continue
                body = comment.sub(' ', s[m.end():body_end(s, m.end())])
                hit = throwy.search(body)
                if hit and not guard.search(body):
                    found.append((os.path.relpath(path, top), s[:m.start()].count('\n') + 1, m.group(1),
                                  hit.group(0)))
for r in sorted(found):
    print(*r)
print(len(found), file=sys.stderr)
