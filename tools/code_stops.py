#!/usr/bin/env python3
"""Every stop our code makes whatever the rows hold: the calls of `runtime_fatal`, `guest_case_fatal`,
`label_fatal` and `region_label_fatal` in game/ that are no guard on bad data or memory, each with
the routine that makes it (the guest body or C++ definition the call stands in) and the first step of
the start-up walk (tools/startup_path.txt, tools/fallback_startup.py) that runs our body of that
routine. tools/gen_status.py writes the list into game/status/code-stops.md and checks it.

Which fatal is a guard (RULE below says it in the list's words):
  - a call marked `// guard: CLASS` (at the end of the call's first line, or alone on the line just
    before it), CLASS one of GUARD_CLASSES; any other class is refused;
  - a label fatal whose label comes from a word of the image's table our code read (the switch it
    stands in, or the value it names, is a `GUEST_LABEL_AT` or a loaded word), not from where the
    image entered the routine: a valid table names only the routine's cases there.
Every other call is listed; a new fatal is listed until it carries a marker. A stop is named by its
file, its routine and its words (two alike in one routine by their order there), never by its line,
so an edit that only moves lines leaves the list as it was.

    tools/code_stops.py [--root ROOT]     print the list (markdown)
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
from coverage_table import cell  # noqa: E402
import entry_rule_coverage  # noqa: E402
import fallback_startup  # noqa: E402

# The marker's classes: what each guard keeps out of the list.
GUARD_CLASSES = {
    'loop': 'a walk of the data that does not end (a loop\'s or a stack\'s bound)',
    'bound': 'a count, index, size or value from outside past the record or range it must lie in',
    'memory': 'the heap exhausted, or a block that is not the heap\'s',
    'link': 'a corrupt link or state: a host index that disagrees with the guest data, a table word '
            'that leads back into its routine or to no case, a record given back twice, a routine '
            'entered where it has no entry',
    'host': 'the host failed (the disc, the random generator)',
    'row': 'the stop on a row whose value or place is not known, which run-stops.md lists by its row',
}
RULE = ('A fatal is left out as a guard when its call carries the comment `// guard: CLASS` (at the end of '
        'its first line, or alone on the line just before it), CLASS one of ' +
        '; '.join(f'`{k}`: {v}' for k, v in GUARD_CLASSES.items()) +
        '. A `label_fatal` or `region_label_fatal` is a guard too where the label it names comes from a word of '
        'the image\'s table that our code read (the switch it stands in, or the value it is handed, is a '
        '`GUEST_LABEL_AT` or a word loaded with `rd32`): a valid image\'s table names only the routine\'s '
        'cases there. Every other call is listed, so a new fatal is listed until it carries the marker; the '
        'body of `guest_case_fatal` itself is not (its calls are).')

FATAL = re.compile(r'(?<![\w.>:])(runtime_fatal|guest_case_fatal|label_fatal|region_label_fatal)\s*\(')
FORMS = {'runtime_fatal', 'guest_case_fatal', 'label_fatal', 'region_label_fatal'}
MARKER = re.compile(r'//.*\bguard:\s*(\w+)')
LABEL = re.compile(r'\bat_([0-9A-Fa-f]{8})\b')
LITERAL = re.compile(r'"((?:\\.|[^"\\\n])*)"')


def source_files(game):
    return [p for p in cb.source_files(game) if p.endswith(('.cpp', '.h'))]


def routine_spans(text, rel):
    """[(start, end, node)]: each guest body and C++ definition of a blanked text, node as the
    fallback graph names it (`name`, or `name@rel` for a C++ definition)."""
    spans = [(at, end, m.group(2)) for m, at, end in cb.guest_bodies(text)]
    spans += [(at, end, f'{name}@{rel}') for _, name, at, end in
              cb.host_definitions(text, lambda n: n in cb.NOT_HOST or n.startswith('GUEST_'))]
    return spans


def innermost(spans, at):
    inside = [s for s in spans if s[0] <= at < s[1]]
    return min(inside, key=lambda s: s[1] - s[0]) if inside else None


def label_origin(text, body_start, at, arg):
    """'table' where the label handed to a label fatal comes from a word of the image's table our
    code read, 'entry' where it is the one the image entered at, None where the text does not say."""
    def assigned(name, before):
        # The last assignment to `name` (or to an element of it) in the body before `before`.
        last = None
        for m in re.finditer(r'(?<![\w.])' + re.escape(name) + r'\s*(?:\[[^\]]*\])?\s*=(?!=)\s*', text[body_start:before]):
            last = body_start + m.end()
        if last is None:
            return None
        rhs = text[last:cb.stmt_end(text, last)]
        if 'GUEST_LABEL_AT' in rhs or re.search(r'\brd32\s*\(', rhs):
            return 'table'
        if 'GUEST_LABEL' in rhs:
            return 'entry'
        word = re.fullmatch(r'\s*(?:\([^()]*\)\s*)?([A-Za-z_]\w*)\s*;?\s*', rhs)
        return assigned(word.group(1), last) if word and word.group(1) != name else None

    word = re.fullmatch(r'\s*(?:\([^()]*\)\s*)?([A-Za-z_]\w*)(?:\s*\[[^\]]*\])?\s*', arg)
    if word and word.group(1) != 'entry':
        got = assigned(word.group(1), at)
        if got:
            return got
    if word and word.group(1) == 'entry':
        return 'entry'
    # A label the call names itself: the switch it stands in says where the label came from.
    heads = []
    for m in re.finditer(r'\bswitch\s*\(', text[body_start:at]):
        q = cb.close_paren(text, body_start + m.end() - 1)
        o = text.find('{', q) if q > 0 else -1
        if o > 0 and cb.close_brace(text, o) > at:
            heads.append(text[body_start + m.end():q - 1])
    if heads:
        head = heads[-1]
        if 'GUEST_LABEL_AT' in head:
            return 'table'
        if 'GUEST_LABEL' in head:
            return 'entry'
        var = re.fullmatch(r'\s*(?:const\s+)?(?:\([^()]*\)\s*)?(?:\w+\s+)?([A-Za-z_]\w*)\s*', head)
        if var:
            return assigned(var.group(1), at)
    return None


def labels_before(text, at):
    """The labels a label fatal stands for, as the text before it names them: the `case` labels
    just before the call, or the label an `if` around it compares with."""
    k = at
    while k > 0 and text[k - 1] not in ';{}':
        k -= 1
    head = text[k:at]
    if re.search(r'\bdefault\s*:', head):
        return 'every label no case names'
    cases = LABEL.findall(' '.join(re.findall(r'\bcase\b[^:]*::\s*at_[0-9A-Fa-f]{8}', head)))
    if cases:
        return ', '.join(f'0x{c.upper()}' for c in cases)
    m = re.search(r'\bif\s*\((.*)\)\s*$', head, re.S)
    if m:
        ne = re.search(r'!=\s*[\w:]*at_([0-9A-Fa-f]{8})', m.group(1))
        eq = re.search(r'==\s*[\w:]*at_([0-9A-Fa-f]{8})', m.group(1))
        if ne:
            return f'every label but 0x{ne.group(1).upper()}'
        if eq:
            return f'0x{eq.group(1).upper()}'
    return 'the label it was entered at'


def fatal_calls(root):
    """[dict]: every call of the four fatal forms in game/, with its file, line, form, routine node,
    message (the format's text, or the case table and handler), marker class and, for a label
    fatal, its labels and whether its label comes from the image's table."""
    game = os.path.join(root, 'game')
    out = []
    for path in source_files(game):
        rel = os.path.relpath(path, root)
        raw = open(path, encoding='utf-8').read()
        if '_fatal' not in raw:
            continue
        text = entry_rule_coverage.strip_comments(raw)
        lines = raw.split('\n')
        spans = None
        for m in FATAL.finditer(text):
            if re.search(r'(?:\bvoid|\]\])\s*$', text[text.rfind('\n', 0, m.start()) + 1:m.start()]):
                continue   # the form's own declaration or definition
            if spans is None:
                spans = routine_spans(text, rel)
            span = innermost(spans, m.start())
            node = span[2] if span else None
            if node and node.split('@')[0] in FORMS:
                continue   # inside a form's own body: its calls are listed
            line = text.count('\n', 0, m.start()) + 1
            marker = None
            for ln in (line, line - 1):
                if 1 <= ln <= len(lines):
                    mk = MARKER.search(lines[ln - 1])
                    if mk and (ln == line or lines[ln - 1].strip().startswith('//')):
                        marker = mk.group(1)
                        break
            if marker is not None and marker not in GUARD_CLASSES:
                raise SystemExit(f'code_stops: {rel}:{line}: guard class `{marker}` is none of '
                                 f'{", ".join(GUARD_CLASSES)}')
            form = m.group(1)
            call = {'file': rel, 'line': line, 'form': form, 'node': node, 'marker': marker}
            args = [raw[a:b].strip() for a, b in cb.arg_spans(text, m.end() - 1)]
            if form == 'runtime_fatal':
                call['message'] = ''.join(LITERAL.findall(args[0])) if args else ''
            elif form == 'guest_case_fatal':
                call['message'] = ', '.join(' '.join(a.split()) for a in args)
            else:
                call['origin'] = label_origin(text, span[0] if span else 0, m.start(), text_args(text, m.end() - 1)[-1])
                call['labels'] = labels_before(text, m.start())
            out.append(call)
    return out


def text_args(text, at):
    return [text[a:b].strip() for a, b in cb.arg_spans(text, at)] or ['']


def is_guard(call):
    return call['marker'] is not None or call.get('origin') == 'table'


def routine_steps(gr, steps_path):
    """{node index: (step number, step title, case)}: for each routine the first step of the start-up
    walk that runs our body of it, where no rule finds anything, else where every rule finds its
    value (case then 'every rule finds its value')."""
    if not os.path.exists(steps_path):
        return {}
    steps, bounds = fallback_startup.step_bounds(gr, steps_path)
    first = {}
    for rules_find in (False, True):
        gives, _ = gr.give_way(rules_find)
        for k, (title, rs) in enumerate(steps):
            run = fallback_startup.PathRun(gr, rs, bounds[k], rules_find, gives)
            for i, mode in run.seen:
                if mode == 'ours' and i not in gives and i not in first:
                    first[i] = (k + 1, title, 'every rule finds its value' if rules_find else '')
    return first


def labels_cell(texts, most=8):
    """The labels of a routine's label stops, one text per call joined, at most `most` addresses."""
    shown, left, out = 0, 0, []
    for text in texts:
        if not text.startswith('0x'):
            out.append(text)
            continue
        addrs = text.split(', ')
        keep = addrs[:max(0, most - shown)]
        shown += len(keep)
        left += len(addrs) - len(keep)
        if keep:
            out.append(', '.join(keep))
    return '; '.join(out) + (f' and {left} more' if left else '')


ORDINALS = ['first', 'second', 'third', 'fourth', 'fifth', 'sixth', 'seventh', 'eighth', 'ninth', 'tenth']


def ordinal(n):
    return ORDINALS[n - 1] if n <= len(ORDINALS) else f'number {n}'


def plural(n, word):
    return f'{n} {word}' + ('' if n == 1 else 's')


def section(root, gr, steps_path=None):
    """The list as lines of markdown: the counts, then a table of the stops with a message (the
    fatal's text, or the case and its handler) and a table of the routines with label stops."""
    steps_path = steps_path or os.path.join(root, 'tools', 'startup_path.txt')
    calls = fatal_calls(root)
    steps = routine_steps(gr, steps_path)

    def step_of(node):
        i = gr.index.get(node) if node else None
        s = steps.get(i) if i is not None else None
        if not s:
            return 'not on the walk'
        k, title, case = s
        return f'{k} ({title})' + (f', where {case}' if case else '')

    def shown(node):
        return f'`{node.partition("@")[0]}`' if node else '(file scope)'

    stops = [c for c in calls if not is_guard(c)]
    guards = [c for c in calls if is_guard(c)]
    messages = [c for c in stops if c['form'] in ('runtime_fatal', 'guest_case_fatal')]
    labels = [c for c in stops if c['form'] not in ('runtime_fatal', 'guest_case_fatal')]
    by_routine = {}
    for c in labels:
        by_routine.setdefault((c['node'] or '', c['file']), []).append(c)
    by_class = {}
    for c in guards:
        k = c['marker'] or 'a label from the image\'s table'
        by_class[k] = by_class.get(k, 0) + 1
    n_case = sum(1 for c in messages if c['form'] == 'guest_case_fatal')
    out = [f'{len(stops)} stops: {len(messages) - n_case} `runtime_fatal` and {n_case} `guest_case_fatal` calls, '
           f'and {plural(len(labels), "label stop")} (`label_fatal`, `region_label_fatal`) in '
           f'{plural(len(by_routine), "routine")}; '
           f'{plural(len(guards), "guard")} left out' +
           (' (' + ', '.join(f'{k} {v}' for k, v in sorted(by_class.items())) + ')' if by_class else '') + '. '
           'Routine, where (its file), the fatal\'s text (the case table and the handler for a case stop), then the first step '
           'of the start-up walk that runs our body of the routine.', '',
           '| routine | where | stop | start-up step |', '| --- | --- | --- | --- |']
    def words(c):
        return f'case stop: {c["message"]}' if c['form'] == 'guest_case_fatal' else f'"{c["message"]}"'

    # A stop is named by its routine and its words; stops of one routine with the same words are told
    # apart by their order in the routine, so that moving a line changes nothing here.
    alike = {}
    for c in sorted(messages, key=lambda c: (c['file'], c['line'])):
        alike.setdefault((c['node'], c['file'], words(c)), []).append(c)
    for (node, rel, what), cs in alike.items():
        for k, c in enumerate(cs):
            shown_what = what + (f' ({ordinal(k + 1)} of {len(cs)} in the routine)' if len(cs) > 1 else '')
            out.append(f'| {shown(node)} | {rel} | {cell(shown_what)} | {cell(step_of(node))} |')
    out += ['', f'Label stops ({plural(len(labels), "call")} in {plural(len(by_routine), "routine")}): the image enters the routine at a '
            'label where our code does not say what the registers hold, and the run stops naming the routine and '
            'the label. Routine, where (its file, and how many calls where more than one), the labels, then the '
            'start-up step that runs the routine.',
            '', '| routine | where | labels | start-up step |', '| --- | --- | --- | --- |']
    for (node, rel), cs in sorted(by_routine.items(), key=lambda e: (e[0][1], e[1][0]['line'])):
        cs.sort(key=lambda c: c['line'])
        more = f' ({len(cs)} calls)' if len(cs) > 1 else ''
        named = labels_cell([c['labels'] for c in cs])
        out.append(f'| {shown(node or None)} | {rel}{more} | {cell(named)} | '
                   f'{cell(step_of(node or None))} |')
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args(argv)
    import fallback_graph
    gr = fallback_graph.Graph(args.root)
    gr.analyse(os.path.join(args.root, 'tools', 'fallback_state.txt'))
    print('\n'.join(section(args.root, gr)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
