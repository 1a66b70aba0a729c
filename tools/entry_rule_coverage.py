#!/usr/bin/env python3
"""Lists the entry-unknown functions (GUEST_FUNCTION_ENTRY_UNKNOWN) that the body of a function
with a known entry, or of one an entry rule finds, calls by name (gcall, gcall_f), and what each
has: an entry rule (GUEST_ENTRY_RULE), a reason of its own in the hand-kept list of routines left
without a rule (tools/entry_rule_reasons.txt), or neither. tools/gen_status.py writes the same list
into game/status/entry-rules.md.

A rule counts as finding its routine when every routine its clauses name (a caller, a callee, the
names of a calls list, and for a `table CONSTANT` clause the routines CONSTANT's own rule reads)
has a known entry (its own, or one bound from the image's tables) or is found by a rule that counts, repeated until no more rules count; so rules
chain, and a caller found this way is marked `(found)`. A `table` clause on a constant without a
rule never counts. `--constants` lists the rules of constants and of rows of the image's data that name a routine no
rule finds (rules that find nothing on any image until that routine is found).

  python3 tools/entry_rule_coverage.py [--game game] [--reasons tools/entry_rule_reasons.txt] [--none] [--detail]

One line per function: `rule`, `reason` or `none`, its name and its callers. With
--detail each caller also shows where the call stands among the calls its body makes (first and
last position counted from both ends, over gcall, gcall_f, gcall_addr, gcall_virtual and
gsyscall) and `plain` when the body makes no call our code hides (a helper of ours taking the
context, a C-library routine, a call in a loop's condition), and each function the calls its own
body makes. The last line gives the counts. Exit status 0.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_dispatch  # noqa: E402

DECL = re.compile(r'^(GUEST_FUNCTION|GUEST_COPIES|GUEST_REGION|GUEST_FUNCTION_ENTRY_UNKNOWN|GUEST_FUNCTION_DIRECT|'
                  r'GUEST_STATIC_INIT)\(\s*(\w+)')
# The calls a body makes, in the order they are written.
CALL = re.compile(r'\b(gcall_f|gcall|gcall_virtual_f|gcall_virtual|gcall_addr_f|gcall_addr|gcall_case|gsyscall)\b\s*(<\s*entry::(\w+)\s*>)?')
# What hides calls from the order above: a helper taking the context, the C library, our
# own-code functions, a loop whose condition calls (the compiler may test it twice).
HIDDEN = re.compile(r'(?<!GuestFrame )\b(?!gcall|gsyscall|(?:label_fatal|void|if|return|while|for|switch|get|set)\b)'
                    r'(\w+)\s*\(\s*ctx\b(?!\.)|\blibc::\w+\s*\(|\bwhile\s*\([^;{]*\bgcall')


def strip_comments(text):
    """The text with comments and literals blanked out (lengths kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + (c if j < n else ''))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def bodies(path):
    """(kind, name, body text) of each declaration with a body in the file."""
    with open(path, encoding='utf-8') as f:
        raw = f.read()
    text = strip_comments(raw)
    out = []
    for m in re.finditer(r'^GUEST_[A-Z_]+\(.*$', text, re.M):
        d = DECL.match(m.group(0))
        if not d:
            continue
        at = text.find('{', m.start())
        if at < 0:
            continue
        depth, j = 0, at
        while j < len(text):
            if text[j] == '{':
                depth += 1
            elif text[j] == '}':
                depth -= 1
                if depth == 0:
                    break
            j += 1
        out.append((d.group(1), d.group(2), text[at:j + 1]))
    return out


def calls_in(body):
    """The calls of a body in order: the callee's name, 'sys' for a system function (a direct
    call of its import stub), or '' for one through an address or a class table."""
    return [m.group(3) or ('sys' if m.group(1) == 'gsyscall' else '') for m in CALL.finditer(body)]


def listed_reasons(path):
    """The names in backquotes in the hand-kept list of routines left without a rule
    (tools/entry_rule_reasons.txt; its lines starting with # are comments). A missing file lists none."""
    if not os.path.exists(path):
        return set()
    with open(path, encoding='utf-8') as f:
        text = ''.join(line for line in f if not line.lstrip().startswith('#'))
    return set(re.findall(r'`(\w+)`', text))


def scan(game, g=None):
    """The bodies of every declaration under game/ ({name: (kind, body)}) and the declarations'
    scan (a gen_dispatch.Gen; one already filled from the same tree may be given)."""
    fill = g is None
    if fill:
        g = gen_dispatch.Gen(game)
    found = {}
    for d, _, files in os.walk(game):
        for f in sorted(files):
            p = os.path.join(d, f)
            if f == 'entries.list':
                if fill:
                    g.scan_list(p)
            elif f.endswith(('.cpp', '.h')):
                if fill:
                    g.scan_source(p)
                for kind, name, body in bodies(p):
                    found[name] = (kind, body)
    return g, found


def open_placeholders(g):
    """The placeholders whose row gives no entry (after reserve_addresses they hold a reserved one)."""
    return {n for n, a in g.placeholders if not (a and gen_dispatch.IMAGE_BASE <= a < gen_dispatch.IMAGE_END)}


def known_entries(g):
    """The functions and callees with a known entry (an address of their own, not entry-unknown,
    not a placeholder without an entry)."""
    unknown = set(g.unknown) | open_placeholders(g)
    return {it['name'] for items in g.dirs.values() for it in items
            if it['kind'] in ('fn', 'callee') and it['addr'] and it['name'] not in unknown}


def rule_names(clauses):
    """The routines an entry rule's clauses name: callers, callees and a calls list's names (a copy
    `NAME:N` as NAME), with a `when` clause's caller and the callee it names after `after`, and a `ctors`
    clause's callees. A `table` clause names its constant, whose own rule `findable` follows; a `stores`
    clause names none: it searches the whole image, so its rule counts as found on its own."""
    out = set()
    for c in clauses:
        word, rest = c[0], c[1:]
        if word in ('call', 'passes', 'handed') and rest:
            out.add(rest[0].split(':')[0])
        elif word == 'arg' and len(rest) >= 2:
            out.update(n.split(':')[0] for n in rest[:2])
        elif word == 'ctors' and len(rest) == 3 and rest[1] in ('a0', 'a1', 'a2', 'a3'):
            out.add(rest[0].split(':')[0])   # the routine called with a word in a register
        elif word in ('calls', 'ctors'):
            out.update(n.split(':')[0] for n in rest if n != '*')
        elif word == 'when' and rest:
            out.add(rest[0].split(':')[0])
            out.update(n.split(':')[0] for n in rest[3::2])  # after CALLEE, before CALLEE2
    return out


def ruled_rows(g):
    """(name, rule tokens) of every row a rule looks for in the image: the `= ?` constants' and
    the rows of the image's own data that have one. Both are found the same way at start-up, so a
    row of either kind counts as found where every routine its rule names can be."""
    return [(n, rule) for n, _, rule, _ in g.rules] + [(n, rule) for n, _, rule, _, _ in g.image_rows if rule]


def findable(g):
    """(rows, routines, waits): the `= ?` constants and rows of the image's data (ruled_rows) and the
    entry-unknown routines (and placeholders without an entry) whose rules can find them on an image,
    and for each routine whose rule cannot, what it waits on. A rule can find when every routine it names has an entry of its
    own, one bound from the image's tables, or one such a rule finds, and a `table` clause's
    constant can be found so; repeated until nothing new comes. A rule that waits on a routine
    nothing finds finds nothing on any image."""
    unknown = set(g.unknown) | open_placeholders(g)
    known = known_entries(g) | {fn for _, _, fn, _ in g.image_slots}
    fns = {it['name'] for items in g.dirs.values() for it in items if it['kind'] in ('fn', 'callee')} | unknown
    consts = {n: {t.split(':')[0] for t in rule if t.split(':')[0] in fns} for n, rule in ruled_rows(g)}
    routines = {}
    for fn, clauses, _ in g.entry_rules:
        if fn in unknown:
            tables = {c[1] for c in clauses if c[0] == 'table' and len(c) > 1}
            routines[fn] = (rule_names(clauses), tables)
    found_c, found_r = set(), set()
    while True:
        have = known | found_r
        new_c = {n for n, names in consts.items() if n not in found_c and names <= have}
        new_r = {fn for fn, (names, tables) in routines.items()
                 if fn not in found_r and names <= have and tables <= found_c}
        if not new_c and not new_r:
            waits = {fn: sorted(names - have) + sorted(tables - found_c)
                     for fn, (names, tables) in routines.items() if fn not in found_r}
            return found_c, found_r, waits
        found_c |= new_c
        found_r |= new_r


def constant_waits(g):
    """{row: the routines its rule names that no rule finds} for every `= ?` row and row of the
    image's data whose rule can find nothing on any image."""
    found_c, found_r, _ = findable(g)
    unknown = set(g.unknown) | open_placeholders(g)
    have = known_entries(g) | {fn for _, _, fn, _ in g.image_slots} | found_r
    fns = {it['name'] for items in g.dirs.values() for it in items if it['kind'] in ('fn', 'callee')} | unknown
    return {n: sorted({t.split(':')[0] for t in rule if t.split(':')[0] in fns} - have)
            for n, rule in ruled_rows(g) if n not in found_c}


def rule_found(g):
    """The entry-unknown functions and placeholders without an entry that an entry rule finds
    (`findable`)."""
    return findable(g)[1]


def coverage(g, found, reasons):
    """[(name, status, [(caller, call positions, calls in the caller, plain, by rule)])] for every
    entry-unknown routine that a routine with a known entry, or one a rule finds, calls by name;
    status is rule, reason or none; by rule is True for a caller a rule finds."""
    unknown = set(g.unknown)
    ruled = {fn for fn, _, _ in g.entry_rules}
    known = known_entries(g)
    by_rule = rule_found(g)
    callers = {}
    for name, (kind, body) in sorted(found.items()):
        if name not in known and name not in by_rule:
            continue
        seq = calls_in(body)
        hidden = HIDDEN.search(body)
        plain = 'plain' if not hidden else 'hides: ' + ' '.join(hidden.group(0).split())
        for x in sorted(set(seq) & unknown):
            ks = [i for i, s in enumerate(seq) if s == x]
            callers.setdefault(x, []).append((name, ks, len(seq), plain, name in by_rule))
    return [(x, 'rule' if x in ruled else 'reason' if x in reasons else 'none', callers[x]) for x in sorted(callers)]


def shown_caller(name, by_rule):
    return f'{name} (found)' if by_rule else name


def status_section(g, found, reasons_path):
    """The list of the entry-unknown routines that a routine with a known entry, or one a rule
    finds, calls, with how each is found: by its rule, or not, for the reason the hand-kept list
    (tools/entry_rule_reasons.txt) gives."""
    rows = coverage(g, found, listed_reasons(reasons_path))
    counts = {k: sum(1 for _, st, _ in rows if st == k) for k in ('rule', 'reason', 'none')}
    below = sum(1 for _, _, cs in rows if all(r for _, _, _, _, r in cs))
    o = [f'{len(rows)} routines ({counts["rule"]} with a rule, {counts["reason"]} with a reason in tools/entry_rule_reasons.txt, '
         f'{counts["none"]} with neither; {below} called only by routines a rule finds, marked (found)).', '',
         '| routine | found by | called by |', '| --- | --- | --- |']
    o += [f'| `{x}` | {st} | '
          f'{", ".join(f"`{c}`" + (" (found)" if r else "") for c, r in sorted({(c, r) for c, _, _, _, r in cs}))} |'
          for x, st, cs in rows]
    return o


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument('--game', default=os.path.join(here, 'game'))
    ap.add_argument('--reasons', default=os.path.join(here, 'tools', 'entry_rule_reasons.txt'))
    ap.add_argument('--none', action='store_true', help='list only the functions with neither')
    ap.add_argument('--detail', action='store_true', help='positions of the calls and the own bodies')
    ap.add_argument('--constants', action='store_true',
                    help="list the rules of constants and of the image's data that name a routine no rule finds")
    args = ap.parse_args(argv)

    g, found = scan(args.game)
    ruled = {fn for fn, _, _ in g.entry_rules}
    unknown = set(g.unknown)
    known = known_entries(g)
    if args.constants:
        waiting = constant_waits(g)
        rows = ruled_rows(g)
        for c in sorted(waiting):
            print(f'waits  {c}  on {" ".join(waiting[c])}')
        print(f'{len(rows)} rows with a rule ({len(g.rules)} constants, {len(rows) - len(g.rules)} of the image\'s data), '
              f'{len(rows) - len(waiting)} of them on routines with a known entry or one a rule finds, '
              f'{len(waiting)} waiting on a routine no rule finds')
        return 0
    counts = {'rule': 0, 'reason': 0, 'none': 0}
    for x, status, callers in coverage(g, found, listed_reasons(args.reasons)):
        counts[status] += 1
        if args.none and status != 'none':
            continue
        if not args.detail:
            print(f'{status:6} {x}  <- {" ".join(shown_caller(c, r) for c, _, _, _, r in callers)}')
            continue
        print(f'{status:6} {x}')
        for c, ks, n, plain, r in callers:
            pos = ' '.join(f'{k + 1}/{k - n}' for k in ks)
            print(f'         <- {shown_caller(c, r)} call {pos} of {n}  {plain}')
        if x in found:
            body = found[x][1]
            own = calls_in(body)
            # A name with a known entry as it is, one a rule finds in brackets, one nothing finds
            # as ?NAME, a system function as sys, a call through a register as reg.
            shown = ' '.join(s if s in known or s == 'sys' else f'({s})' if s in ruled else f'?{s}' if s else 'reg'
                             for s in own)
            print(f'         own: {shown or "-"}{"  plain" if not HIDDEN.search(body) else ""}')
    print(f'{counts["rule"]} with a rule, {counts["reason"]} with a reason, {counts["none"]} with neither '
          f'({sum(counts.values())} entry-unknown functions called by a function with a known entry or found by a rule)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
