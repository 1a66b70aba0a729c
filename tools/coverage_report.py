#!/usr/bin/env python3
"""Prints how many functions ran in a coverage run, per source folder and per section of the
design documents. Reads the JSON of `llvm-cov export` (tools/coverage.sh makes it). A report, not
a check: it exits 0 unless it cannot read its input.

  python3 tools/coverage_report.py --json FILE [--root REPO] [--descriptions DIR] [--out FILE]

A function counts once however many programs hold it (ran when any of them ran it). Folders are
game/<folder>/ and runtime/<folder>/ by the function's source file; test, benchmark and generated
sources are left out. A section's functions are the names tools/coverage_table.py reads as the
ones it defines (under its landed name where tools/coverage_names.txt gives one), counted where a
built function has that name.
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage_table  # noqa: E402


def demangled(names):
    """The demangled form of each name (unchanged where c++filt is missing)."""
    try:
        r = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True, check=True)
        out = r.stdout.split('\n')
        if len(out) >= len(names):
            return out[:len(names)]
    except (OSError, subprocess.CalledProcessError):
        pass
    return list(names)


def base_name(d):
    """The unqualified name of a demangled function: `ns::f(int)` gives f."""
    head = d.split('(', 1)[0]
    if '::' in head:
        head = head.rsplit('::', 1)[1]
    return head.strip()


def folder_of(path, root):
    rel = os.path.relpath(path, root).replace(os.sep, '/')
    parts = rel.split('/')
    if len(parts) < 3 or parts[0] not in ('game', 'runtime'):
        return None
    return parts[0] + '/' + parts[1] + '/'


def read_functions(json_path, root):
    """{(folder, base name): ran} over the game's and the runtime's functions."""
    with open(json_path, encoding='utf-8') as f:
        data = json.load(f)
    raw = {}
    for d in data.get('data', []):
        for fn in d.get('functions', []):
            files = fn.get('filenames') or []
            folder = folder_of(files[0], root) if files else None
            if folder is None:
                continue
            key = (fn['name'], folder)
            raw[key] = raw.get(key, False) or fn.get('count', 0) > 0
    keys = list(raw)
    names = demangled([k[0] for k in keys])
    out = {}
    for (mangled, folder), d in zip(keys, names):
        k = (folder, base_name(d))
        out[k] = out.get(k, False) or raw[(mangled, folder)]
    return out


def percent(a, b):
    return f'{100.0 * a / b:5.1f} %' if b else '    - '


def report(functions, sections, aliases=None):
    lines = ['# Functions run', '', '| folder | run | functions | share |', '| --- | ---: | ---: | ---: |']
    per = {}
    for (folder, _), ran in functions.items():
        r, t = per.get(folder, (0, 0))
        per[folder] = (r + (1 if ran else 0), t + 1)
    total_r = total_t = 0
    for folder in sorted(per):
        r, t = per[folder]
        total_r, total_t = total_r + r, total_t + t
        lines.append(f'| {folder} | {r} | {t} | {percent(r, t)} |')
    lines.append(f'| all | {total_r} | {total_t} | {percent(total_r, total_t)} |')
    if sections:
        aliases = aliases or {}
        ran_by_name = {}
        for (_, name), ran in functions.items():
            ran_by_name[name] = ran_by_name.get(name, False) or ran
        lines += ['', '| section | title | run | built | share |', '| --- | --- | ---: | ---: | ---: |']
        all_r = all_t = 0
        for s in sections:
            built = [n for n in (aliases.get(d, d) for d in s.defined) if n in ran_by_name]
            if not built:
                continue
            r = sum(1 for n in built if ran_by_name[n])
            all_r, all_t = all_r + r, all_t + len(built)
            lines.append(f'| {s.ident} | {s.title} | {r} | {len(built)} | {percent(r, len(built))} |')
        lines.append(f'| all | | {all_r} | {all_t} | {percent(all_r, all_t)} |')
    return '\n'.join(lines) + '\n'


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--json', required=True)
    ap.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument('--descriptions')
    ap.add_argument('--out')
    args = ap.parse_args(argv)
    try:
        functions = read_functions(args.json, os.path.abspath(args.root))
    except (OSError, ValueError) as e:
        print(f'coverage_report: cannot read {args.json}: {e}', file=sys.stderr)
        return 1
    docs = args.descriptions or coverage_table.nearby_documents(args.root)
    sections = coverage_table.read_documents(docs)[0] if docs and os.path.isdir(docs) else []
    aliases = coverage_table.read_names(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'coverage_names.txt'))[0]
    text = report(functions, sections, aliases)
    sys.stdout.write(text)
    if args.out:
        with open(args.out, 'w', encoding='utf-8') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
