"""Where a body of ours reads a row only after the image is known to have given it.

A question (`entry::X.known()`, `guest_constant_given(entry::X)`, or a call of a helper of ours
that asks it) guards the parts of the body that run only where its answer was yes:
  - the true arm of an `if` whose condition is the question, alone or joined to others by `&&`;
  - with `!question` (alone or joined by `||`) as the condition of an `if` whose arm leaves
    (`return`, `break`, `continue`, `goto`, `throw`, and no named fatal), the rest of the block
    that holds the `if`;
  - the terms after the question in a chain of `&&`;
  - the first arm of `question ? a : b` (the second for `!question ? a : b`).
Nothing else does: a read before the question, after an `if` whose arm does not leave, in the arm
taken where the row was not found, or beside an `||` is a read wherever the body runs. A guarded
part ends where another way into it begins: at a `case` or `default` label of the switch whose
block holds the `if` (a later case is entered without the question), and at a label that a `goto`
from outside the part reaches.

A helper of ours counts as a question only where it answers yes just when every row it names was
given: its body is `return Q1 && Q2 ...;` of questions alone, or every `return` of it answers
`false`, or `true` where each question it asks has answered yes (`if (Q) return true; return false;`).
"""

import re

import cpp_bodies as cb

LEAVE = re.compile(r'(?:return|break|continue|goto|throw)\b')
FATAL = re.compile(r'\b\w*fatal\w*\s*\(')


def _top_level(text, lo, hi):
    """The operators at depth 0 of text[lo:hi]: [(position, operator)] for `&&`, `||`, `?`, `:`,
    `,` and an assignment `=` (not `==`, `<=`, `>=`, `!=`)."""
    out = []
    depth = 0
    k = lo
    while k < hi:
        c = text[k]
        two = text[k:k + 2]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif depth == 0:
            if two in ('&&', '||'):
                out.append((k, two))
                k += 2
                continue
            if two == '::':
                k += 2
                continue
            if c in '?:,':
                out.append((k, c))
            elif c == '=' and text[k + 1:k + 2] != '=' and text[k - 1:k] not in ('=', '<', '>', '!'):
                out.append((k, '='))
        k += 1
    return out


def _open_paren(body, at):
    """The `(` whose group holds `at`, or the start of the statement (-1 and its start)."""
    depth = 0
    for k in range(at - 1, -1, -1):
        c = body[k]
        if c in ')]':
            depth += 1
        elif c in '([':
            if depth == 0:
                return k, k + 1
            depth -= 1
        elif c in ';{}' and depth == 0:
            return -1, k + 1
    return -1, 0


def _block_end(body, at):
    """The end of the innermost brace block holding `at` (just before its `}`)."""
    depth = 0
    for k in range(at - 1, -1, -1):
        c = body[k]
        if c == '}':
            depth += 1
        elif c == '{':
            if depth == 0:
                return cb.close_brace(body, k) - 1
            depth -= 1
    return len(body)


def _is_if(body, open_at):
    """Whether the `(` at `open_at` opens the condition of an `if` that stands as a statement of
    its block (not an `else if`, not the lone body of a loop or another `if`)."""
    head = body[:open_at].rstrip()
    if not re.search(r'(?<![\w.>])if$', head):
        return False
    before = head[:-2].rstrip()
    return not before or before[-1] in ';{}' or re.search(r'(?:case\b[^;:]*|default\s*):$', before) is not None


LABEL = re.compile(r'(?:^|(?<=[;{}]))\s*(\w+)\s*:(?!:)')
SWITCH_LABEL = re.compile(r'\b(?:case\b[^;:]*|default\s*):(?!:)')


def _depth0_case(body, lo, hi):
    """The first `case` or `default` label in body[lo:hi] outside any brace block opened there,
    or hi."""
    for m in SWITCH_LABEL.finditer(body, lo, hi):
        between = body[lo:m.start()]
        if between.count('{') == between.count('}'):
            return m.start()
    return hi


def _cut_at_other_ways(body, spans):
    """Each span ended before a label a `goto` from outside it reaches."""
    gotos = [(m.start(), m.group(1)) for m in re.finditer(r'\bgoto\s+(\w+)\s*;', body)]
    out = []
    for a, b in spans:
        end = b
        for m in LABEL.finditer(body, a, b):
            name = m.group(1)
            if name in ('case', 'default', 'public', 'private', 'protected'):
                continue
            at = m.start(1)
            if any(g == name and not (a <= pos < at) for pos, g in gotos):
                end = min(end, at)
                break
        if end > a:
            out.append((a, end))
    return out


def guard_spans(body, ask_at, ask_end):
    """The parts of `body` ([(start, end)]) that run only where the question at body[ask_at:ask_end]
    answered yes; none where the question does not stand in one of the shapes above."""
    return _cut_at_other_ways(body, _guard_spans(body, ask_at, ask_end))


def _guard_spans(body, ask_at, ask_end):
    k = ask_at
    while k > 0 and body[k - 1].isspace():
        k -= 1
    negated = k > 0 and body[k - 1] == '!'
    term_at = k - 1 if negated else ask_at
    open_at, lo = _open_paren(body, term_at)
    if open_at >= 0:
        close = cb.close_paren(body, open_at)
        if close < 0:
            return []
        hi = close - 1
    else:
        close = -1
        hi = cb.stmt_end(body, lo) - 1
        m = re.match(r'\s*return\b', body[lo:hi])
        if m:
            lo += m.end()
    ops = _top_level(body, lo, hi)
    # The part of a comma list or of an assignment that holds the question.
    for at, op in ops:
        if op in (',', '=') and at < term_at:
            lo = at + 1
        elif op == ',' and at > ask_end:
            hi = at
            break
    ops = [(at, op) for at, op in ops if lo <= at < hi and op not in (',', '=')]
    # The question must be a whole term: nothing but space between it and the operators beside it.
    left = max([at + len(op) for at, op in ops if at < term_at] + [lo])
    right = min([at for at, op in ops if at >= ask_end] + [hi])
    if body[left:term_at].strip() or body[ask_end:right].strip():
        return []
    quest = [at for at, op in ops if op == '?']
    if quest and quest[0] < term_at:
        return []   # the question stands in an arm of a `?:`: not followed
    cond_hi = quest[0] if quest else hi
    joins = {op for at, op in ops if at < cond_hi and op in ('&&', '||')}
    if joins == {'&&', '||'}:
        return []
    spans = []
    if quest:
        colon = next((at for at, op in ops if op == ':' and at > quest[0]), -1)
        if colon < 0 or len(quest) > 1:
            return []
        if not negated and joins <= {'&&'}:
            spans.append((quest[0] + 1, colon))
        elif negated and joins <= {'||'}:
            spans.append((colon + 1, hi))
        return spans
    if not negated:
        if joins - {'&&'}:
            return []
        spans.append((ask_end, hi))
        if open_at >= 0 and lo == open_at + 1 and hi == close - 1 and _is_if(body, open_at):
            spans.append((close, cb.part_end(body, close)))
        return spans
    if joins - {'||'} or open_at < 0 or lo != open_at + 1 or hi != close - 1 or not _is_if(body, open_at):
        return []
    arm_end = cb.part_end(body, close)
    arm = body[close:arm_end].strip()
    if arm.startswith('{'):
        arm = arm[1:-1].strip()
    last = arm.rstrip(';').rstrip()
    statements = [s.strip() for s in re.split(r'[;{}]', last)]
    if FATAL.search(arm) or not statements or not LEAVE.match(statements[-1]):
        return []
    block_end = _block_end(body, arm_end)
    return [(arm_end, _depth0_case(body, arm_end, block_end))]


def asks_every_row(text, at, end, ask, ask_param):
    """Whether the helper body text[at:end] (its braces included) answers yes just where the image
    gave every row it names: `return Q1 && Q2 ...;` of questions alone, or returns of `false` and of
    `true` where every question has answered yes (`ask`, `ask_param`: the patterns of a question of
    a row and of a parameter)."""
    inner = text[at + 1:end - 1].strip()
    m = re.fullmatch(r'return\s+(.*);', inner, re.S)
    if not m:
        return _returns_true_only_where_asked(text[at:end], ask, ask_param)
    expr = m.group(1)
    parts, depth, start = [], 0, 0
    for k, c in enumerate(expr):
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif depth == 0 and expr.startswith('&&', k):
            parts.append(expr[start:k])
            start = k + 2
    parts.append(expr[start:])
    for part in parts:
        part = part.strip()
        while part.startswith('(') and cb.close_paren(part, 0) == len(part):
            part = part[1:-1].strip()
        if not (ask.fullmatch(part) or ask_param.fullmatch(part)):
            return False
    return True


def _returns_true_only_where_asked(body, ask, ask_param):
    """Whether every `return` of the helper body answers `false`, or `true` where every question
    the body asks has answered yes (`if (Q) return true; ...; return false;`)."""
    questions = [(m.start(), m.end()) for m in ask.finditer(body)] + [(m.start(), m.end()) for m in ask_param.finditer(body)]
    if not questions or body.count('entry::') != len(ask.findall(body)):
        return False
    spans = [guard_spans(body, a, b) for a, b in questions]
    for m in re.finditer(r'\breturn\b', body):
        value = body[m.end():cb.stmt_end(body, m.end()) - 1].strip()
        if value == 'false':
            continue
        if value != 'true' or not all(inside(s, m.start()) for s in spans):
            return False
    return True


def inside(spans, at):
    return any(a <= at < b for a, b in spans)
