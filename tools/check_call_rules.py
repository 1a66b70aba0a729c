#!/usr/bin/env python3
"""Checks the `call CALLER K` clauses of the entry rules against our own body of CALLER.

An entry rule may count the same call from both ends (`call CALLER 2, call CALLER -7`): the
start-up takes the routine only where every clause lands on the same call of the image's CALLER,
and refuses the rule otherwise. Where our body of CALLER (a translated routine with a known entry)
makes its calls in one straight run (no branch, loop, `?:`, `&&` or `||` around any of them and
no early leave: cpp_bodies.run_marks), its calls stand as the image's do, so the clauses can be
read against it: each clause must land on a call of the rule's own routine, and all of a rule's
clauses on the same call. A body with anything else around its calls is not checked.

Exit status 1 when a clause lands elsewhere (CI runs it), 0 otherwise.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402

RULE = re.compile(r'^GUEST_ENTRY_RULE\(\s*([A-Za-z_]\w*)\s*,(.*)\)\s*$', re.M)
KNOWN = re.compile(r'^GUEST_FUNCTION\(\s*([A-Za-z_]\w*)\s*,\s*0x[0-9A-Fa-f]+\s*\)', re.M)
# A call our body makes: a typed call of a guest routine (gcall, gcall_f and the like).
CALL = re.compile(r'\bgcall\w*\s*<\s*entry::(\w+)\s*>\s*\(')


# Any other call of a plain name: a helper of ours may make guest calls of its own.
NAMED_CALL = re.compile(r'(?<![\w.>:])([A-Za-z_]\w*)\s*(?:<[^;(){}]*>)?\s*\(')
# Names called that make no guest call: casts and the memory and record accessors.
NO_CALL = {'u8', 'u16', 'u32', 'i8', 'i16', 'i32', 'float', 'static_cast', 'reinterpret_cast', 'get', 'set', 'rd8',
           'rd16', 'rd32', 'rdf', 'wr8', 'wr16', 'wr32', 'wrf'}


def straight_calls(body):
    """The routines the body calls, in order, where it makes every guest call itself, each on the
    way every run takes, and nothing may leave early; None otherwise."""
    if re.search(r'\b(?:return|goto|throw|for|while|do|switch|if)\b|\?|&&|\|\|', body):
        return None
    for m in NAMED_CALL.finditer(body):
        if not m.group(1).startswith('gcall') and m.group(1) not in NO_CALL:
            return None
    marks = cb.run_marks(body)
    calls = []
    for m in CALL.finditer(body):
        if cb.mark_at(marks, m.start()) != 'sure':
            return None
        calls.append(m.group(1))
    return calls


def check(root):
    game = os.path.join(root, 'game')
    texts = {}
    for path in cb.source_files(game):
        with open(path, encoding='utf-8') as f:
            texts[path] = cb.strip_code(f.read())
    bodies = {}
    for text in texts.values():
        for m in KNOWN.finditer(text):
            at = text.find('{', m.end())
            nl = text.find('\n', m.end())
            if at < 0 or (nl >= 0 and at > nl):
                continue
            bodies[m.group(1)] = text[at:cb.close_brace(text, at)]
    problems = []
    for path, text in sorted(texts.items()):
        for m in RULE.finditer(text):
            fn = m.group(1)
            by_caller = {}
            for clause in m.group(2).split(','):
                words = clause.split()
                if len(words) == 3 and words[0] == 'call' and re.fullmatch(r'-?\d+', words[2]):
                    by_caller.setdefault(words[1], []).append(int(words[2]))
            for caller, ks in sorted(by_caller.items()):
                calls = straight_calls(bodies[caller]) if caller in bodies else None
                if calls is None:
                    continue
                where = os.path.relpath(path, root)
                for k in ks:
                    i = k - 1 if k > 0 else len(calls) + k
                    if not 0 <= i < len(calls):
                        problems.append(f'{where}: {fn}: `call {caller} {k}`: {caller} makes {len(calls)} calls')
                    elif calls[i] != fn:
                        problems.append(f'{where}: {fn}: `call {caller} {k}` is the call of {calls[i]} '
                                        f'in our {caller}, which makes {len(calls)} calls')
    return problems


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    args = ap.parse_args(argv)
    problems = check(os.path.abspath(args.root))
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f'check_call_rules: {len(problems)} clauses land on another call', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
