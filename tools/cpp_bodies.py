"""Reading the C++ sources of game/: comments and literals blanked, the bodies of the guest
declarations and of the C++ definitions found, and within a body the parts a run may pass over.
tools/coverage_table.py and the fallback graph (tools/fallback_graph.py and its modules) read the
sources through these; each keeps its own choice of which definitions count.
"""
import os
import re

# A name as the code uses it; a member access (.name, ->name) names no function of ours.
WORD = re.compile(r'(?<![.\w])(?<!->)[A-Za-z_]\w*')
STRIP = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
GUEST_DECL = re.compile(r'^(GUEST_FUNCTION|GUEST_COPIES|GUEST_REGION|GUEST_FUNCTION_ENTRY_UNKNOWN|GUEST_FUNCTION_DIRECT|'
                        r'GUEST_STATIC_INIT)\(\s*(\w+)', re.M)
# A C++ definition's head at (almost) the start of a line: attributes (`[[noreturn]]`), a return
# type, then the name and '('.
HOST_HEAD = re.compile(r'^[ \t]{0,4}(?:\[\[[^\]\n]*\]\][ \t]*)?'
                       r'(?!(?:return|if|for|while|switch|else|do|case|goto|using|typedef|delete|new|throw)\b)'
                       r'(?:[A-Za-z_][\w:<>,*&]*[ \t*&]+)+(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)\s*\(', re.M)
NOT_HOST = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'operator', 'defined', 'static_assert', 'alignof',
            'decltype', 'catch'}


# After a definition head's closing parenthesis: what may stand before its body's brace.
DEF_REST = re.compile(r'\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:->\s*[\w:<>*& ]+?\s*)?\{')


def strip_code(text):
    """The text without comments and with every literal emptied (braces in texts do not count)."""
    return STRIP.sub(lambda m: '' if m.group(0)[0] == '/' else m.group(0)[0] * 2, text)


def close_brace(text, at):
    """The index just past the brace that closes the one at `at` (or the end of the text)."""
    depth = 0
    for m in re.finditer(r'[{}]', text[at:]):
        depth += 1 if m.group(0) == '{' else -1
        if depth == 0:
            return at + m.end()
    return len(text)


def close_paren(text, at, semicolons=False):
    """Just past the `)` that closes the `(` at `at`; -1 where a statement ends first (a `;`, unless
    `semicolons` allows them, as a `for` head holds two, or a brace)."""
    depth = 0
    for i in range(at, min(len(text), at + 4000)):
        c = text[i]
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                return i + 1
        elif c in '{}' or c == ';' and not semicolons:
            return -1
    return -1


def source_files(root, exts=('.cpp', '.h')):
    out = []
    for d, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(exts) or f == 'entries.list':
                out.append(os.path.join(d, f))
    return out


def read_game(game, g, on_list=None):
    """Every source of game/ in order: its entries.list rows and declarations scanned into the
    gen_dispatch.Gen `g` (each list also handed to `on_list`), and {path: the stripped text} of the
    .cpp and .h files."""
    texts = {}
    for p in source_files(game):
        if os.path.basename(p) == 'entries.list':
            g.scan_list(p)
            if on_list:
                on_list(p)
        else:
            g.scan_source(p)
            with open(p, encoding='utf-8') as f:
                texts[p] = strip_code(f.read())
    return texts


def guest_bodies(text):
    """(match, start, end) of each guest declaration of a stripped text whose body opens on the
    declaration's own line: the body is text[start:end], its braces included."""
    for m in GUEST_DECL.finditer(text):
        at = text.find('{', m.end())
        nl = text.find('\n', m.end())
        if at < 0 or (nl >= 0 and at > nl):
            continue
        yield m, at, close_brace(text, at)


def host_definitions(text, skip):
    """(match, name, start, end) of each C++ definition with a body in a stripped text, less those
    whose name `skip` refuses (asked before the head is read further)."""
    for m in HOST_HEAD.finditer(text):
        name = m.group(1)
        if skip(name):
            continue
        end = close_paren(text, m.end() - 1)
        if end < 0:
            continue
        rest = DEF_REST.match(text[end:])
        if not rest:
            continue
        at = end + rest.end() - 1
        yield m, name, at, close_brace(text, at)


# ---- within a body: the calls' surroundings and the parts a run may pass over -------------------
def enclosing_call(text, at):
    """The name of the call whose parentheses hold the position `at` ('' outside any)."""
    depth = 0
    for k in range(at - 1, max(-1, at - 400), -1):
        c = text[k]
        if c in ')]':
            depth += 1
        elif c in '([':
            if depth == 0:
                if c == '[':
                    return ''
                m = re.search(r'([A-Za-z_]\w*)\s*(?:<[^;(){}<>]*>)?\s*$', text[max(0, k - 120):k])
                return m.group(1) if m else ''
            depth -= 1
        elif c in ';{}':
            return ''
    return ''


STMT_KW = re.compile(r'(if|for|while|switch|do|return|break|continue|goto|throw|case|default)\b')
LEAVES = re.compile(r'\b(?:return|break|continue|goto|throw)\b')
CASE = re.compile(r'(?:case\b[^;]*?[^:]|default\s*):(?!:)')
SHORT = re.compile(r'\?|&&|\|\|')


def stmt_end(text, at):
    """Just past the `;` that ends the simple statement at `at` (or the `}` that closes its block)."""
    depth = 0
    for m in re.finditer(r'[()\[\]{};]', text[at:]):
        c = m.group(0)
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth < 0:
                return at + m.start()
        elif depth == 0:
            return at + m.end()
    return len(text)


def skip_space(text, at):
    while at < len(text) and text[at].isspace():
        at += 1
    return at


def part_end(text, at):
    """The end of the statement or block at `at` (a branch's body)."""
    at = skip_space(text, at)
    if text.startswith('{', at):
        return close_brace(text, at)
    m = STMT_KW.match(text, at)
    if m and m.group(1) in ('if', 'for', 'while', 'switch', 'do'):
        return construct_end(text, at, m.group(1))
    return stmt_end(text, at)


def construct_end(text, at, kw):
    if kw == 'do':
        e = part_end(text, at + 2)
        return stmt_end(text, e)
    q = close_paren(text, text.find('(', at), semicolons=kw == 'for')
    if q < 0:
        return len(text)
    e = part_end(text, q)
    if kw == 'if':
        f = skip_space(text, e)
        if re.match(r'else\b', text[f:]):
            e = part_end(text, f + 4)
    return e


def run_marks(body, construct=None):
    """The parts of a body a run may pass over: [(start, end, 'branch' or 'skip')]. Code outside
    them runs whenever the body does: statements in order up to the first that may leave early,
    less what a branch, a loop, a `?:`, `&&` or `||` guards. A region's switch over its labels runs
    its entry's case; with `construct` (a static initialiser), `if (construct)` is taken as it is
    at start-up and the other branch skipped."""
    out = []

    def block(lo, hi):
        p = lo
        while True:
            p = skip_space(body, p)
            if p >= hi:
                return None
            if body[p] == '{':
                e = close_brace(body, p)
                r = block(p + 1, e - 1)
                if r:
                    out.append((e, hi, 'branch'))
                    return r
                p = e
                continue
            m = STMT_KW.match(body, p)
            kw = m.group(1) if m else None
            if kw in ('return', 'break', 'continue', 'goto', 'throw'):
                out.append((stmt_end(body, p), hi, 'branch'))
                return kw
            if kw in ('case', 'default'):
                c = CASE.match(body, p)
                p = c.end() if c else stmt_end(body, p)
                continue
            if kw == 'switch':
                q = close_paren(body, body.find('(', p))
                if q > 0 and 'GUEST_LABEL' in body[p:q]:
                    o = skip_space(body, q)
                    e = close_brace(body, o)
                    c = CASE.search(body, o, e)
                    r = block(c.end(), e - 1) if c else 'break'
                    if r != 'break':
                        out.append((e, hi, 'branch'))
                        return r
                    p = e
                    continue
            if kw == 'if' and construct:
                q = close_paren(body, body.find('(', p))
                cond = re.fullmatch(r'\(\s*(!?)\s*construct\s*\)', body[body.find('(', p):q])
                if cond:
                    t0 = skip_space(body, q)
                    t1 = part_end(body, q)
                    f = skip_space(body, t1)
                    e0, e1 = (f + 4, part_end(body, f + 4)) if re.match(r'else\b', body[f:]) else (t1, t1)
                    run, skip = ((e0, e1), (t0, t1)) if cond.group(1) else ((t0, t1), (e0, e1))
                    out.append((skip[0], skip[1], 'skip'))
                    lo2, hi2 = run
                    if body.startswith('{', skip_space(body, lo2)):
                        lo2, hi2 = skip_space(body, lo2) + 1, hi2 - 1
                    r = block(lo2, hi2) if hi2 > lo2 else None
                    p = max(t1, e1)
                    if r:
                        out.append((p, hi, 'branch'))
                        return r
                    continue
            if kw in ('if', 'for', 'while', 'switch', 'do'):
                e = construct_end(body, p, kw)
                out.append((p, e, 'branch'))
                inner = body[p:e]
                if re.search(r'\b(?:return|goto|throw)\b', inner) or kw == 'if' and LEAVES.search(inner):
                    out.append((e, hi, 'branch'))
                    return 'return'
                p = e
                continue
            e = stmt_end(body, p)
            g = SHORT.search(body, p, e)
            if g:
                out.append((g.start(), e, 'branch'))
            # A brace inside a statement opens a lambda's body (after its `]` or its parameters'
            # `)`), which may run later or not at all; a brace right after a name or a comma is a
            # value's initialiser (`u32{entry::x}`), which the statement passes.
            k = body.find('{', p, g.start() if g else e)
            while k >= 0 and body[:k].rstrip()[-1:] not in (')', ']'):
                k = body.find('{', k + 1, g.start() if g else e)
            if k >= 0:
                out.append((k, e, 'branch'))
            p = max(e, p + 1)

    start = body.find('{')
    if start >= 0:
        block(start + 1, close_brace(body, start) - 1)
    return out


def mark_at(marks, at):
    """'skip', 'branch' or 'sure' for the position `at`."""
    kind = 'sure'
    for a, b, k in marks:
        if a <= at < b:
            if k == 'skip':
                return 'skip'
            kind = 'branch'
    return kind


def arg_spans(text, at, most=None, reach=None):
    """[(start, end)] of the arguments of the call whose '(' is at `at`, split at top-level commas:
    at most `most` of them, read no further than `reach` characters from `at` (None: no bound). In
    a blanked text (literals blanked, so a comma inside one splits nothing) the same places hold them
    in the raw text."""
    depth, start, out = 0, at + 1, []
    for i in range(at, len(text) if reach is None else min(len(text), at + reach)):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                out.append((start, i))
                return out
        elif c == ',' and depth == 1:
            out.append((start, i))
            start = i + 1
            if most is not None and len(out) >= most:
                return out
    return out


def split_args(text, at):
    """The arguments of the call whose '(' is at `at`, split at top-level commas (at most 4)."""
    return [text[a:b].strip() for a, b in arg_spans(text, at, most=4, reach=2000)]

