#!/usr/bin/env python3
"""Which of our routines may give way to the image's own code: the call graph of game/ with what
each routine reads and calls, generated into the build for the start-up to apply on the image the
user gave.

  tools/fallback_graph.py --out GEN_DIR     write GEN_DIR/game_fallback.cpp (the build runs this)
  tools/fallback_graph.py --write           write the status list (game/status/fallback.md) and the
                                            start-up path's steps (tools/startup_path.txt) with what
                                            carries each (game/status/startup-path.md)
  tools/fallback_graph.py --check           exit 1, naming the file, when one of them is stale
  tools/fallback_graph.py --figures         print the counts of routines that give way on an image
                                            where no rule finds anything and where every rule does
                                            (a rule that waits on a routine nothing finds finds nothing)
  tools/fallback_graph.py --unresolved      print every computed call the graph cannot follow
  tools/fallback_graph.py --dump-walk       print the start-up's graph and this tool's choice on it

The graph (built on tools/coverage_table.py's reading of the sources): a node per translated
function, placeholder row and C++ definition of game/ (any name, any file). An edge is
  - a name the body uses: a function, a placeholder or a global of an entries.list, a helper of the
    same file, one a header defines, or one another file defines outside an anonymous namespace
    and without `static` (the linker would find it there);
  - a member call (`.name(`, `->name(`) to every definition of that name that may be a member;
  - a call through a class table by byte offset (gcall_virtual with a literal `0x.._vb` or a named
    VOff): every function our own tables (GUEST_TABLE_SLOT) and the image's tables we know
    (GUEST_IMAGE_SLOT) hold at that offset;
  - a table of routines at namespace scope that the body names: every routine its initialiser
    holds (`run<entry::X>`, `entry::X`, `&X`, or `X` alone in the brace list);
  - a computed call of an address our code names (`gcall_addr(ctx, entry::X)`).
Other computed calls (gcall_addr, call_addr, gcall_virtual_at, a virtual call whose offset is not a
constant or no table of ours fills) are not followed: they are counted in the status, and each is a
keep reason (below), never taken as reaching nothing.

What a node keeps ours for (the image's code could not see what it shares), carried from each
node to every caller whose run of the image's code would include it (a callee without a known
entry, which the image's code runs as its own):
  - a global of the state area that is no constant (a record, table or variable our code placed
    in the reserved area: the image's code uses its own address for it);
  - a static initialiser;
  - a computed call the graph does not follow ("a computed call in CALLER is not resolved"): in the
    image it may reach any routine, one that keeps its own copy of a global of ours among them;
  - a `keep` line of tools/fallback_state.txt (host-side state the image's records have no room
    for). A `notify` line names a host index's notice (`void NAME()`): a routine that gives way and
    whose run reaches it has the notice given after each run, so the index is made again.
"""
import argparse
import bisect
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage_table as ct  # noqa: E402
import entry_rule_coverage  # noqa: E402
import gen_dispatch  # noqa: E402
import status_files as sf  # noqa: E402

TOOL = 'tools/fallback_graph.py'

CALL = re.compile(r'(?<![.\w])(?<!->)([A-Za-z_]\w*)\s*(?:<[^;(){}<>]*>)?\s*\(')
MEMBER = re.compile(r'(?:\.|->)\s*([A-Za-z_]\w*)\s*(?:<[^;(){}<>]*>)?\s*\(')
VIRTUAL = re.compile(r'\bgcall_virtual(?:_f)?\s*\(')
CALLED = re.compile(r'\s*(?:<[^;(){}<>]*>)?\s*\(')
COMPUTED = re.compile(r'\b(?:gcall_addr(?:_f)?|gcall_virtual_at|call_addr)\s*\(')
VOFF_DEF = re.compile(r'\b(?:VOff|auto)\s+(\w+)\s*(?:=|\{)\s*(?:VOff\s*\{\s*)?(0[xX][0-9A-Fa-f]+)_vb\b')
VB_LIT = re.compile(r'^(0[xX][0-9A-Fa-f]+)_vb$')
WRITE = re.compile(r'\b(?:wr(?:8|16|32|f|64)|set|guest_fill|guest_zero|libc_memset|libc_memcpy)\w*\s*\(\s*(?:ctx\s*,\s*)?entry::(\w+)\b(?!\.)')
ANON_NS = re.compile(r'\bnamespace\s*\{')
# A table at namespace scope: `TYPE NAME[...] = {` or `TYPE NAME{` (a brace initialiser).
TABLE_HEAD = re.compile(r'^[ \t]*(?:(?:static|inline|constexpr|const|extern)\s+)*(?!(?:struct|class|union|enum|namespace|'
                        r'return|using|typedef|template)\b)[A-Za-z_][\w:]*(?:<[^;{}()]*>)?[\s*&]+(?:const\s+)?([A-Za-z_]\w*)\s*'
                        r'(?:\[[^\];{}]*\]\s*)*(?:=\s*)?\{', re.M)
# What a table's initialiser names as a routine: `entry::X` (in `run<entry::X>` or alone), `&X`, or
# a name standing alone between the list's commas and braces.
TABLE_ENTRY = re.compile(r'\bentry::(\w+)\b(?!\s*\.)|&\s*([A-Za-z_]\w*)\b(?!\s*[.(\[])|(?<=[{,])\s*([A-Za-z_]\w*)\s*(?=[,}])')
NOT_HOST = ct.NOT_HOST | {'main'}


# Helpers handed a constant that do not read its value: the raw word copied into a field (its
# reader stops later), and the question whether the image has given it.
NOT_READ = {'constant_field_copy', 'guest_constant_given'}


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
        return ct.close_brace(text, at)
    m = STMT_KW.match(text, at)
    if m and m.group(1) in ('if', 'for', 'while', 'switch', 'do'):
        return construct_end(text, at, m.group(1))
    return stmt_end(text, at)


def construct_end(text, at, kw):
    if kw == 'do':
        e = part_end(text, at + 2)
        return stmt_end(text, e)
    q = ct.close_paren(text, text.find('(', at))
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
                e = ct.close_brace(body, p)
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
                q = ct.close_paren(body, body.find('(', p))
                if q > 0 and 'GUEST_LABEL' in body[p:q]:
                    o = skip_space(body, q)
                    e = ct.close_brace(body, o)
                    c = CASE.search(body, o, e)
                    r = block(c.end(), e - 1) if c else 'break'
                    if r != 'break':
                        out.append((e, hi, 'branch'))
                        return r
                    p = e
                    continue
            if kw == 'if' and construct:
                q = ct.close_paren(body, body.find('(', p))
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
            k = body.find('{', p, g.start() if g else e)
            if k >= 0:
                out.append((k, e, 'branch'))
            p = max(e, p + 1)

    start = body.find('{')
    if start >= 0:
        block(start + 1, ct.close_brace(body, start) - 1)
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


def split_args(text, at):
    """The arguments of the call whose '(' is at `at`, split at top-level commas (at most 4)."""
    depth, start, out = 0, at + 1, []
    for i in range(at, min(len(text), at + 2000)):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                out.append(text[start:i].strip())
                return out
        elif c == ',' and depth == 1:
            out.append(text[start:i].strip())
            start = i + 1
            if len(out) >= 4:
                return out
    return out


class Graph:
    def __init__(self, root):
        self.root = root
        game = os.path.join(root, 'game')
        g = self.g = gen_dispatch.Gen(game)
        texts = {}
        for p in ct.source_files(game):
            if os.path.basename(p) == 'entries.list':
                g.scan_list(p)
            else:
                g.scan_source(p)
                with open(p, encoding='utf-8') as f:
                    texts[os.path.relpath(p, root)] = ct.strip_code(f.read())
        g.place_state()
        g.reserve_addresses()
        self.fns = {n for n, (_, listed) in g.names.items() if not listed}
        # A placeholder's image entry where its row gives one (not its reserved address).
        self.placeholders = {n: a if a and gen_dispatch.IMAGE_BASE <= a < gen_dispatch.IMAGE_END else None
                             for n, a in g.placeholders}
        self.consts, self.state, self.const_type = set(), set(), {}
        state = []
        for items in g.dirs.values():
            for it in items:
                if it['kind'] == 'data' and it['addr'] and not (gen_dispatch.IMAGE_BASE <= it['addr'] < gen_dispatch.IMAGE_END):
                    if it.get('start') == '?':
                        self.consts.add(it['name'])
                        self.const_type[it['name']] = (it['addr'], gen_dispatch.VAR_SIZES[it['vtype']])
                    elif it.get('start') is None:
                        state.append(it)
        # Shared state of the state area: a typed variable, a class table our code fills, or a
        # record our code writes in place. A record only read (a text, a constant table the image
        # holds at an address not known) is the image's own data to its code.
        tables = {t for t, _, _, _ in g.slots} | {t for t, _, _, _ in g.table_words}
        written = set()
        for text in texts.values():
            written.update(WRITE.findall(text))
        for it in state:
            if it.get('vtype') or it['name'] in tables or it['name'] in written:
                self.state.add(it['name'])
        self.ruled = {fn for fn, _, _ in g.entry_rules}
        self.rules, self.rule_finds, self.waits = entry_rule_coverage.findable(g)
        self.global_rules = list(g.global_rules)
        self.unknown, self.direct = set(g.unknown), set(g.direct)
        self.statics = set()
        for _, _, n, _, _ in g.statics:
            self.statics |= {n, n + '_ctor', n + '_dtor'}
        self.addrs = {}
        for a, n in g.rows:
            if not (gen_dispatch.RESERVED_BASE <= a < gen_dispatch.RESERVED_END):
                self.addrs.setdefault(n, []).append(a)
        for n in self.addrs:
            self.addrs[n].sort()
        self.reserved = dict(g.reserved)
        # Our own class tables: offset -> the functions they hold there.
        # A virtual call by offset is resolved among the tables described in the caller's own
        # directory (a subsystem calls the classes it defines); elsewhere it stays unresolved.
        self.slot_fns = {}
        for table, off, fn, where in g.slots + g.image_slots:
            if fn:
                d = os.path.dirname(os.path.relpath(where.rpartition(':')[0], root))
                self.slot_fns.setdefault((d, off), set()).add(fn)
        # Named offsets: the last part of a VOff's name -> its offsets.
        self.voff = {}
        for text in texts.values():
            for m in VOFF_DEF.finditer(text):
                self.voff.setdefault(m.group(1), set()).add(int(m.group(2), 16))
        # Bodies: guest declarations and every C++ definition.
        bodies = []   # (node, rel, body)
        self.host = {}   # name -> [(rel, local)]
        tables = []   # (rel, name, local, the initialiser's text)
        for rel, text in texts.items():
            anon = []
            spans = []
            for m in ANON_NS.finditer(text):
                at = m.end() - 1
                anon.append((at, ct.close_brace(text, at)))
            for m in ct.GUEST_DECL.finditer(text):
                at = text.find('{', m.end())
                nl = text.find('\n', m.end())
                if at < 0 or (nl >= 0 and at > nl):
                    continue
                spans.append((at, ct.close_brace(text, at)))
                bodies.append((m.group(2), rel, text[at:spans[-1][1]]))
            for m in ct.HOST_HEAD.finditer(text):
                name = m.group(1)
                if name in NOT_HOST or name.startswith('GUEST_') or name in self.fns:
                    continue
                end = ct.close_paren(text, m.end() - 1)
                if end < 0:
                    continue
                rest = re.match(r'\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:->\s*[\w:<>*& ]+?\s*)?\{', text[end:])
                if not rest:
                    continue
                at = end + rest.end() - 1
                local = rel.endswith('.cpp') and (re.match(r'\s*static\b', m.group(0)) is not None or
                                                  any(a <= m.start() < b for a, b in anon))
                defs = self.host.setdefault(name, [])
                if (rel, local) not in defs:
                    defs.append((rel, local))
                spans.append((at, ct.close_brace(text, at)))
                bodies.append((f'{name}@{rel}', rel, text[at:spans[-1][1]]))
            spans.sort()
            starts = [a for a, _ in spans]
            for m in TABLE_HEAD.finditer(text):
                k = bisect.bisect_right(starts, m.start()) - 1
                if k >= 0 and spans[k][0] <= m.start() < spans[k][1]:
                    continue   # a table inside a body is read with the body
                at = m.end() - 1
                local = rel.endswith('.cpp') and (re.match(r'\s*static\b', m.group(0)) is not None or
                                                  any(a <= m.start() < b for a, b in anon))
                tables.append((rel, m.group(1), local, text[at:ct.close_brace(text, at)]))
        self.nodes = sorted(self.fns) + sorted(self.placeholders) + \
            sorted({f'{n}@{rel}' for n, defs in self.host.items() for rel, _ in defs})
        self.index = {n: i for i, n in enumerate(self.nodes)}
        self.callees = [set() for _ in self.nodes]
        self.reads = [set() for _ in self.nodes]     # unknown constants a body names
        self.shares = [set() for _ in self.nodes]    # state-area globals a body names
        self.words = [set() for _ in self.nodes]     # every name a body uses (for the state lines)
        self.unresolved = [0] * len(self.nodes)
        self.seq = [()] * len(self.nodes)
        # Tables at namespace scope: the routines each holds, for the bodies that name the table.
        self.tables = {}   # name -> [(rel, local, targets)]
        for rel, name, local, init in tables:
            targets = set()
            for m in TABLE_ENTRY.finditer(init):
                w = m.group(1) or m.group(2) or m.group(3)
                if w in self.consts or w in self.state:
                    continue
                # A name alone in the list is taken only where it names a routine near at hand
                # (a guest routine, one of this file or of a header), as a body's names are.
                targets |= self.resolve(w, rel, call=not m.group(3))
            if targets:
                self.tables.setdefault(name, []).append((rel, local, frozenset(targets)))
        for node, rel, body in bodies:
            i = self.index.get(node)
            if i is None:
                continue
            self.scan_body(i, rel, body)

    def resolve(self, w, rel, member=False, call=False):
        out = set()
        defs = self.host.get(w, ())
        if not member:
            if w in self.fns or w in self.placeholders:
                return {self.index[w]}
            if not call and '_' not in w.strip('_'):
                return out   # a one-word name not called is a local, a field or a type
            if (rel, False) in defs or (rel, True) in defs:
                return {self.index[f'{w}@{rel}']}
            heads = [r for r, _ in defs if r.endswith('.h')]
            if heads:
                return {self.index[f'{w}@{r}'] for r in heads}
        if member:
            # A method of a class of this file or of a header first.
            near = [r for r, _ in defs if r == rel or r.endswith('.h')]
            if near:
                return {self.index[f'{w}@{r}'] for r in near}
        # Another file's definition only for a call by a name of several words: a one-word name
        # (value, step, find) is as often a local or a member of an unrelated class.
        if not call or '_' not in w.strip('_'):
            return out
        for r, local in defs:
            if not local or r == rel:
                out.add(self.index[f'{w}@{r}'])
        return out

    def table_targets(self, w, rel):
        """The routines a table named `w` holds, as a body of file `rel` sees it: the table of its own
        file, else every table of that name another file makes visible (not static, not in an
        anonymous namespace)."""
        defs = self.tables.get(w, ())
        own = [t for r, _, t in defs if r == rel]
        out = set()
        for t in own or [t for r, local, t in defs if not local]:
            out |= t
        return out

    def scan_body(self, i, rel, body):
        own = self.nodes[i].split('@')[0]
        # Where each name first stands (for the graph), and for the walk of a run: where it is first
        # called (a call, a template's routine argument, or `.fn`), read (a constant named other than
        # for its `.addr`) or handed over, first anywhere and first where every run passes.
        marks = run_marks(body, construct=own in self.statics)
        first, called, read, maybe, named = {}, {}, {}, {}, {}
        for m in ct.WORD.finditer(body):
            w, at, end = m.group(0), m.start(), m.end()
            first.setdefault(w, at)
            if w == own:
                continue
            if w in self.consts:
                if body.startswith('.addr', end) or enclosing_call(body, at) in NOT_READ:
                    continue
                slot = read if body.startswith('.get(', end) else maybe
            elif (body[at - 8:at] == '<entry::' or body.startswith('.fn', end) or CALLED.match(body, end) or
                  (body[at - 7:at] == 'entry::' and body.startswith('>', end))):
                slot = called
            else:
                slot = named
            have = slot.get(w)
            if have and (have[1] or have[2] is not None):
                continue   # first where every run passes is known already
            mark = mark_at(marks, at)
            if mark == 'skip':
                continue
            if have is None:
                slot[w] = (at, mark == 'sure', None)
            elif mark == 'sure':
                slot[w] = (have[0], False, at)
        first.pop(own, None)
        words = set(first)
        self.words[i] = words
        calls = set(CALL.findall(body))
        # What the body names, in the order it names them, each with whether every run of the body
        # passes there: ('read', constant) for a value read, ('maybe', constant) for one handed to a
        # helper, ('call', targets), ('hand', targets) for an address handed over, and
        # ('computed', None) for a call the graph does not follow.
        seq = []

        def put(where, kind, what):
            if where:
                at, sure, later = where
                seq.append((at, sure, kind, what))
                if later is not None:
                    seq.append((later, True, kind, what))
        for w in words:
            if w in self.consts:
                self.reads[i].add(w)
                put(read.get(w), 'read', w)
                if w not in read:
                    put(maybe.get(w), 'maybe', w)
            elif w in self.state:
                self.shares[i].add(w)
            elif w in self.tables and self.table_targets(w, rel):
                # A table of routines: the body may call any routine it holds.
                targets = self.table_targets(w, rel)
                self.callees[i] |= targets
                put(named.get(w) or called.get(w), 'call', frozenset(targets - {i}))
            else:
                targets = self.resolve(w, rel, call=w in calls)
                self.callees[i] |= targets
                if targets:
                    put(called.get(w), 'call', frozenset(targets - {i}))
                    if w not in called:
                        put(named.get(w), 'hand', frozenset(targets - {i}))
        for m in MEMBER.finditer(body):
            targets = self.resolve(m.group(1), rel, member=True, call=True)
            self.callees[i] |= targets
            mark = mark_at(marks, m.start())
            if targets and mark != 'skip':
                seq.append((m.start(), mark == 'sure', 'call', frozenset(targets - {i})))
        computed = 0
        for m in COMPUTED.finditer(body):
            mark = mark_at(marks, m.start())
            args = split_args(body, m.end() - 1)
            # An address our code names (`entry::X`) is a call of X; any other is not followed.
            named_at = re.fullmatch(r'entry::(\w+)(?:\.addr)?', args[1]) if len(args) >= 2 else None
            targets = self.resolve(named_at.group(1), rel, call=True) if named_at else set()
            if targets:
                self.callees[i] |= targets
                if mark != 'skip':
                    seq.append((m.start(), mark == 'sure', 'call', frozenset(targets - {i})))
                continue
            computed += 1
            if mark != 'skip':
                seq.append((m.start(), mark == 'sure', 'computed', None))
        for m in VIRTUAL.finditer(body):
            args = split_args(body, m.end() - 1)
            off = args[2] if len(args) >= 3 else ''
            offs = set()
            lit = VB_LIT.match(off)
            if lit:
                offs = {int(lit.group(1), 16)}
            elif re.fullmatch(r'[\w:]+', off):
                offs = self.voff.get(off.split('::')[-1], set())
            targets = set()
            for o in offs:
                targets |= self.slot_fns.get((os.path.dirname(rel), o), set())
            if targets:
                found = frozenset(self.index[t] for t in targets if t in self.index)
                self.callees[i] |= found
                kind, what = 'call', found - {i}
            else:
                self.unresolved[i] += 1
                kind, what = 'computed', None
            mark = mark_at(marks, m.start())
            if mark != 'skip':
                seq.append((m.start(), mark == 'sure', kind, what))
        self.unresolved[i] += computed
        self.callees[i].discard(i)
        seq.sort(key=lambda e: e[0])
        self.seq[i] = [(k, v, sure) for _, sure, k, v in seq]

    # ---- what the analysis concludes ---------------------------------------------------------
    def kind(self, n):
        name = n.split('@')[0]
        if '@' in n:
            return 'host'
        if n in self.placeholders:
            return 'placeholder'
        if n in self.statics:
            return 'static'
        if n in self.addrs:
            return 'known'
        if n in self.ruled:
            return 'rule'
        if name in self.unknown:
            return 'unknown'
        return 'direct'

    def state_lines(self, path):
        keep, notify = [], []
        if os.path.exists(path):
            for n, line in enumerate(open(path, encoding='utf-8'), 1):
                text = line.strip()
                if not text or text.startswith('#'):
                    continue
                m = re.match(r'^keep\s+(\w+)\s+-\s+(\S.*)$', text)
                if m:
                    keep.append((m.group(1), m.group(2)))
                    continue
                m = re.match(r'^notify\s+(\w+)$', text)
                if m:
                    notify.append(m.group(1))
                    continue
                print(f'fallback_graph: {path}:{n}: not a state line', file=sys.stderr)
                sys.exit(1)
        return keep, notify

    def analyse(self, state_path):
        n = len(self.nodes)
        self.callers = [[] for _ in range(n)]
        for i, cs in enumerate(self.callees):
            for c in cs:
                self.callers[c].append(i)
        for cs in self.callers:
            cs.sort()
        self.kinds = [self.kind(x) for x in self.nodes]
        keep_lines, self.notifiers = self.state_lines(state_path)
        own = [set() for _ in range(n)]
        for i, x in enumerate(self.nodes):
            name = x.split('@')[0]
            if self.kinds[i] == 'static':
                own[i].add(('why', 'a static initialiser'))
            own[i] |= {('state', s) for s in self.shares[i]}
            # A computed call the graph does not follow may reach any routine of the image, one
            # that writes its own copy of a global ours keeps among them (the call helpers of the
            # toolkit are not counted: each call through them is counted where it is made).
            if self.unresolved[i] and not x.partition('@')[2].startswith('game/toolkit/'):
                own[i].add(('computed', name))
            for key, why in keep_lines:
                if key in self.words[i] or key == name:
                    own[i].add(('why', why))
        # Every reason travels to each caller whose image run includes the node (no known entry);
        # a node keeps all the distinct reasons that reach it, in the order of their text.
        self.marks = self.spread(own)
        self.keep = [self.keep_reasons(r) for r in self.marks]
        # Where every rule finds: a global whose image address a rule finds (its clauses name
        # routines with a known or found entry) is the image's own variable, no split.
        self.global_finds = set()
        for gname, _, rule, _ in self.global_rules:
            named = set()
            for part in ' '.join(rule).split(','):
                toks = part.split()
                named |= {toks[1]} | ({toks[2]} if toks and toks[0] == 'arg' and len(toks) > 2 else set())
            if all(n.split(':')[0] in self.addrs or n in self.rule_finds for n in named):
                self.global_finds.add(gname)
        own_found = [{m for m in o if not (m[0] == 'state' and m[1] in self.global_finds)} for o in own]
        self.keep_found = [self.keep_reasons(r) for r in self.spread(own_found)]
        self.notify = [0] * n
        for k, name in enumerate(self.notifiers):
            mark = [{True} if name in self.words[i] else set() for i in range(n)]
            for i, v in enumerate(self.spread(mark)):
                if v:
                    self.notify[i] |= 1 << k

    def keeps(self, rules_find):
        """Each node's keep reasons where no rule finds anything, or where every rule does."""
        return self.keep_found if rules_find else self.keep

    def spread(self, seed):
        """Each node's set joined with those of the callees whose image run it would include."""
        out = [set(v) for v in seed]
        work = [i for i, v in enumerate(out) if v]
        while work:
            i = work.pop()
            if self.kinds[i] in ('known', 'placeholder'):
                continue   # ours runs there through dispatch: its callers' image code calls it
            for c in self.callers[i]:
                if not out[i] <= out[c]:
                    out[c] |= out[i]
                    work.append(c)
        return out

    @staticmethod
    def keep_reasons(marks):
        """A node's reasons, sorted: one for all the state-area globals its image run would use
        (the first six named), one for each other reason."""
        out = {w for k, w in marks if k == 'why'}
        computed = sorted(w for k, w in marks if k == 'computed')
        if len(computed) == 1:
            out.add(f'a computed call in {computed[0]} is not resolved')
        elif computed:
            more = f' and {len(computed) - 6} more' if len(computed) > 6 else ''
            out.add(f'computed calls in {", ".join(computed[:6])}{more} are not resolved')
        state = sorted(w for k, w in marks if k == 'state')
        if state:
            more = f' and {len(state) - 6} more' if len(state) > 6 else ''
            out.add(f'uses {", ".join(state[:6])}{more}, which our code placed in the state area')
        return tuple(sorted(out))

    def kept_text(self, kept, rules_find=False):
        """Every reason the kept nodes stay ours for: the routines with the same reasons together,
        each group with all its reasons, the groups in the order of their reasons' text."""
        by = {}
        for i in kept:
            by.setdefault(self.keeps(rules_find)[i], set()).add(i)
        return '; '.join(f'{self.short_names(by[r])} stays ours: {"; ".join(r)}' for r in sorted(by, key='; '.join))

    def short_names(self, xs):
        names = sorted({self.nodes[i].split('@')[0] for i in xs})
        return ', '.join(names[:6]) + (', …' if len(names) > 6 else '')

    def sources(self):
        """(name, kind, readers): every `= ?` constant and every placeholder row."""
        readers = {c: [] for c in self.consts}
        for i, rs in enumerate(self.reads):
            for c in rs:
                readers[c].append(i)
        out = [(c, 'constant', readers[c]) for c in sorted(self.consts)]
        out += [(p, 'placeholder', [self.index[p]]) for p in sorted(self.placeholders)]
        return out

    def reaching(self):
        """Every node from whose body some `= ?` constant or placeholder is reachable."""
        if getattr(self, '_reaching', None) is None:
            need = set()
            work = [i for _, _, d in self.sources() for i in d]
            need.update(work)
            while work:
                i = work.pop()
                for c in self.callers[i]:
                    if c not in need:
                        need.add(c)
                        work.append(c)
            self._reaching = need
        return self._reaching

    def walk(self, direct, entry_of):
        """The nearest nodes with an entry above `direct` on every path (stopping there), and the
        tops without one (no caller, no entry)."""
        seen, found, tops = set(direct), [], []
        work = list(direct)
        while work:
            i = work.pop()
            if entry_of(i):
                found.append(i)
                continue
            if not self.callers[i]:
                tops.append(i)
            for c in self.callers[i]:
                if c not in seen:
                    seen.add(c)
                    work.append(c)
        return sorted(found), sorted(tops)

    def entry_terms(self, rules_find):
        """Which nodes have an entry: a known one, or (rules_find) one an entry rule finds."""
        def entry(i):
            k = self.kinds[i]
            if k == 'placeholder':
                return self.placeholders[self.nodes[i]] is not None or rules_find and self.nodes[i] in self.rule_finds
            return k == 'known' or rules_find and k == 'rule' and self.nodes[i] in self.rule_finds
        return entry

    def give_way(self, rules_find):
        """The routines that give way when the constants with a rule are found (rules_find) or
        none is, and every entry the image holds is code: {node: [sources]}, and the sources' states."""
        entry_of = self.entry_terms(rules_find)
        gives, status = {}, {}
        for name, kind, direct in self.sources():
            if kind == 'constant' and rules_find and name in self.rules:
                status[name] = ('found', '')
                continue
            if not direct:
                status[name] = ('none', 'read by nothing built')
                continue
            found, tops = self.walk(direct, entry_of)
            keep = self.keeps(rules_find)
            kept = [i for i in found if keep[i]]
            for i in found:
                if not keep[i]:
                    gives.setdefault(i, []).append(name)
            by = ', '.join(self.nodes[i].split('@')[0] for i in direct[:4]) + (', …' if len(direct) > 4 else '')
            names = self.short_names
            verb = 'read by' if kind == 'constant' else 'called by'
            if kind == 'placeholder' and direct == found:
                verb = 'the placeholder'
            if not found:
                status[name] = ('open', f'{verb} {by}, reached only from routines without a known entry: {names(tops)}')
            elif len(kept) == len(found):
                status[name] = ('kept', self.kept_text(kept, rules_find))
            elif tops or kept:
                parts = []
                if tops:
                    parts.append(f'also reached from routines without a known entry: {names(tops)}')
                if kept:
                    parts.append(self.kept_text(kept, rules_find))
                status[name] = ('part', '; '.join(parts))
            else:
                status[name] = ('covered', '')
        return gives, status


# ---- outputs ------------------------------------------------------------------------------------
def c_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


KIND_CODE = {'known': 'known', 'rule': 'rule', 'unknown': 'unknown', 'direct': 'direct', 'host': 'host',
             'placeholder': 'placeholder', 'static': 'static_init'}


def ruled_keeps_source(gr, order, at):
    """The nodes kept ours only for state-area globals that all have a global rule: at start-up
    such a node gives way where every one of them was found (they are the image's variables then)."""
    index = {name: k for k, (name, _, _, _) in enumerate(sorted(gr.global_rules))}
    rows, globals_ = [], []
    for i in order:
        marks = gr.marks[i]
        state = sorted(w for k, w in marks if k == 'state')
        if not state or any(k != 'state' for k, _ in marks) or any(w not in index for w in state):
            continue
        rows.append(f'    {{{at[i]}u, {len(globals_)}u, {len(state)}u}},')
        globals_ += [index[w] for w in state]
    return (['', '// Nodes kept ours only for globals a rule may find (their indices in guest_global_addresses).',
             'const FallbackRuledKeep fallback_ruled_keeps[] = {'] + rows + ['    {0u, 0u, 0u},', '};',
            f'const u32 fallback_ruled_keep_count = {len(rows)}u;',
            'const u32 fallback_ruled_globals[] = {' + ''.join(f'{g}u, ' for g in globals_) + '0u};'])


def walk_dump(gr):
    """The graph the start-up walks, as text (`reason`, `node`, `source` lines, in the generated
    tables' order, with indices into them), then this tool's own choice where no rule finds
    anything: `give ROUTINE REASON` and `kept ROUTINE REASONS` (tab-separated), for a test that
    runs the start-up's walk on the same graph and compares."""
    order, at, reasons = graph_order(gr)
    rix = {r: k for k, r in enumerate(reasons)}
    out = [f'reason\t{r}' for r in reasons]
    for i in order:
        kind = gr.kinds[i]
        own = gr.addrs.get(gr.nodes[i], []) if kind not in ('host', 'placeholder') else []
        if kind == 'placeholder' and gr.placeholders[gr.nodes[i]]:
            own = [gr.placeholders[gr.nodes[i]]]
        out.append('\t'.join(['node', gr.nodes[i].split('@')[0], KIND_CODE[kind], ','.join(f'0x{a:08X}' for a in own),
                              ','.join(str(rix[r]) for r in gr.keep[i]), ','.join(str(at[c]) for c in gr.callers[i])]))
    srcs = gr.sources()
    for name, kind, d in srcs:
        out.append('\t'.join(['source', name, kind, ','.join(str(at[i]) for i in d)]))
    gives, _ = gr.give_way(False)
    entry_of = gr.entry_terms(False)
    kept = set()
    for _, _, d in srcs:
        if d:
            kept |= {i for i in gr.walk(d, entry_of)[0] if gr.keep[i]}
    kinds = {n: k for n, k, _ in srcs}
    for i in sorted(gives, key=lambda i: at[i]):
        first = gives[i][0]
        name = gr.nodes[i].split('@')[0]
        why = (f'reads {first}' if kinds[first] == 'constant' else
               'placeholder: not built here' if gr.kinds[i] == 'placeholder' and name == first else f'calls {first}')
        out.append(f'give\t{name}\t{why}')
    for i in sorted(kept, key=lambda i: at[i]):
        out.append(f'kept\t{gr.nodes[i].split("@")[0]}\t{"; ".join(gr.keep[i])}')
    return '\n'.join(out) + '\n'


def graph_order(gr):
    """The nodes the start-up's tables hold (those some constant or placeholder is reachable from),
    their places there, and the keep reasons' texts in the order of their indices."""
    srcs = gr.sources()
    need = set()
    work = [i for _, _, d in srcs for i in d]
    need.update(work)
    while work:
        i = work.pop()
        for c in gr.callers[i]:
            if c not in need:
                need.add(c)
                work.append(c)
    order = sorted(need)
    at = {i: k for k, i in enumerate(order)}
    reasons = sorted({r for i in order for r in gr.keep[i]})
    return order, at, reasons


def generated_source(gr):
    """The start-up's data: nodes (only those some constant or placeholder is reachable from) with
    their entries, callers and keep reasons; the sources with the nodes that read or call them."""
    srcs = gr.sources()
    order, at, reasons = graph_order(gr)
    rix = {r: k for k, r in enumerate(reasons)}
    keeps = []
    out = ['// Generated by tools/fallback_graph.py from game/: do not edit.', '#include "game/toolkit/fallback.h"', '']
    out += [f'void {n}();' for n in gr.notifiers]
    out += ['', 'void (*const fallback_notices[])() = {'] + [f'    &{n},' for n in gr.notifiers] + ['    nullptr,', '};']
    out += [f'const char* const fallback_notice_names[] = {{{", ".join(c_str(n) for n in gr.notifiers + [""])}}};']
    out += ['const char* const fallback_keep_reasons[] = {'] + [f'    {c_str(r)},' for r in reasons] + ['    nullptr,', '};']
    addrs, callers, rows = [], [], []
    for i in order:
        name = gr.nodes[i].split('@')[0]
        kind = gr.kinds[i]
        own = gr.addrs.get(gr.nodes[i], []) if kind not in ('host', 'placeholder') else []
        if kind == 'placeholder' and gr.placeholders[gr.nodes[i]]:
            own = [gr.placeholders[gr.nodes[i]]]
        a0 = len(addrs)
        addrs += own
        c0 = len(callers)
        callers += [at[c] for c in gr.callers[i]]
        res = gr.reserved.get(gr.nodes[i], 0) if '@' not in gr.nodes[i] else 0
        k0 = len(keeps)
        keeps += [rix[r] for r in gr.keep[i]]
        rows.append(f'    {{{c_str(name)}, FallbackKind::{KIND_CODE[kind]}, {a0}u, {len(own)}u, 0x{res:08X}u, {k0}u, {len(gr.keep[i])}u, '
                    f'0x{gr.notify[i]:X}u, {c0}u, {len(gr.callers[i])}u}},')
    out += ['', 'const FallbackNode fallback_nodes[] = {'] + rows + ['    {nullptr, FallbackKind::host, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},', '};']
    out += [f'const u32 fallback_node_count = {len(order)}u;']
    out += ['const u32 fallback_addrs[] = {'] + [f'    0x{a:08X}u,' for a in addrs] + ['    0u,', '};']
    out += ['const u32 fallback_keeps[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in keeps[k:k + 16]) + ',' for k in range(0, len(keeps), 16)] + ['    0u,', '};']
    out += ['const u32 fallback_callers[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in callers[k:k + 16]) + ',' for k in range(0, len(callers), 16)] + ['    0u,', '};']
    direct, srows = [], []
    for name, kind, d in srcs:
        d0 = len(direct)
        direct += [at[i] for i in d]
        if kind == 'constant':
            addr, size = gr.const_type[name]
            srows.append(f'    {{{c_str(name)}, false, 0x{addr:08X}u, {size}u, {d0}u, {len(d)}u}},')
        else:
            srows.append(f'    {{{c_str(name)}, true, 0u, 0u, {d0}u, {len(d)}u}},')
    out += ruled_keeps_source(gr, order, at)
    out += ['', 'const FallbackSource fallback_sources[] = {'] + srows + ['    {nullptr, false, 0u, 0u, 0u, 0u},', '};']
    out += [f'const u32 fallback_source_count = {len(srcs)}u;']
    out += ['const u32 fallback_direct[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in direct[k:k + 16]) + ',' for k in range(0, len(direct), 16)] + ['    0u,', '};']
    unresolved = sum(1 for i in order if gr.unresolved[i])
    out += [f'const u32 fallback_unresolved_routines = {unresolved}u;',
            f'const u32 fallback_unresolved_calls = {sum(gr.unresolved[i] for i in order)}u;']
    return '\n'.join(out) + '\n'


STATUS_TEXT = {'found': 'found by its rule', 'covered': 'covered: every path reaches a routine that gives way',
               'part': 'partly covered', 'kept': 'kept ours', 'open': 'no known entry above it',
               'none': 'nothing built reads it'}


def status_counts(gr):
    """The list's first lines: the rows, the routines that give way, and the rows of each kind and state."""
    gives, status = gr.give_way(False)
    gives_r, status_r = gr.give_way(True)
    counts = {}
    for name, kind, _ in gr.sources():
        counts.setdefault((kind, status[name][0]), 0)
        counts[(kind, status[name][0])] += 1
    srcs = gr.sources()
    o = [f'{len(srcs)} rows: {len(gr.consts)} `= ?` constants and {len(gr.placeholders)} placeholders. '
         f'Where the image holds code at every entry and no rule finds anything, {len(gives)} routines give way; '
         f'where every rule finds its value, {len(gives_r)}.', '',
         '| row kind | state | rows |', '| --- | --- | --- |']
    for (kind, st), c in sorted(counts.items()):
        o.append(f'| {kind} | {STATUS_TEXT[st]} | {c} |')
    return o


def status_list(gr):
    gives, status = gr.give_way(False)
    srcs = gr.sources()
    unresolved = sum(1 for i in range(len(gr.nodes)) if gr.unresolved[i])
    o = status_counts(gr)
    o += ['', f'Computed calls the analysis does not follow: {sum(gr.unresolved)} in {unresolved} routines '
          '(`tools/fallback_graph.py --unresolved` lists them).', '',
          'Rows not covered on every path (no rule finding them assumed), with the reason:', '',
          '| row | kind | state | reason |', '| --- | --- | --- | --- |']
    kinds = {n: k for n, k, _ in srcs}
    for name in sorted(status):
        st, why = status[name]
        if st in ('covered', 'found'):
            continue
        o.append(f'| `{name}` | {kinds[name]} | {STATUS_TEXT[st]} | {ct.cell(why)} |')
    return o


REASON_KIND = {'state': 'uses a global our code placed in the state area',
               'computed': 'makes a computed call the graph does not follow'}


def reason_groups(gr):
    """The reasons that keep the most rows from being covered, where no rule finds anything: for
    each kind of reason (a state-area global, a computed call, each other reason's text), the rows
    with a routine on their way kept ours for it, largest first; and the rows with no known entry
    above them at all."""
    entry_of = gr.entry_terms(False)
    _, status = gr.give_way(False)
    rows = {}
    for name, _, direct in gr.sources():
        if not direct or status[name][0] in ('covered', 'found'):
            continue
        found, _ = gr.walk(direct, entry_of)
        kinds = set()
        for i in found:
            if gr.keep[i]:
                kinds |= {REASON_KIND.get(k, w) for k, w in gr.marks[i]}
        if not found:
            kinds.add('no routine with a known entry above it')
        for k in kinds:
            rows.setdefault(k, set()).add(name)
    return sorted(((len(v), k) for k, v in rows.items()), key=lambda e: (-e[0], e[1]))


# ---- the start-up path ----------------------------------------------------------------------------


def read_steps(path, gr):
    """tools/startup_path.txt: `step TITLE: ROUTINE, ROUTINE` in call order, and `leave ROUTINE,
    ROUTINE - WHY` for routines a step calls whose runs are no part of the path read here. A routine
    is a function or placeholder of game/ or a C++ definition of one file (`name@game/dir/file.cpp`
    where the name has several); `statics` stands for every static initialiser."""
    steps, leave = [], set()

    def node(name, n):
        if name == 'statics':
            return sorted(gr.index[n] for _, _, n, _, _ in gr.g.statics if n in gr.index)
        if name in gr.index and '@' in name or name in gr.fns or name in gr.placeholders:
            return [gr.index[name]]
        defs = gr.host.get(name, [])
        if len(defs) == 1:
            return [gr.index[f'{name}@{defs[0][0]}']]
        where = 'several definitions: name the file' if defs else 'no such routine'
        print(f'fallback_graph: {path}:{n}: {name}: {where}', file=sys.stderr)
        sys.exit(1)

    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        text = line.strip()
        if not text or text.startswith('#'):
            continue
        m = re.match(r'^step\s+(.+):\s*([^:]+)$', text)
        if m:
            steps.append((m.group(1).strip(), [i for w in m.group(2).split(',') for i in node(w.strip(), n)]))
            continue
        m = re.match(r'^leave\s+(.+?)\s+-\s+\S.*$', text)
        if m:
            leave |= {i for w in m.group(1).split(',') for i in node(w.strip(), n)}
            continue
        print(f'fallback_graph: {path}:{n}: not a step line', file=sys.stderr)
        sys.exit(1)
    return steps, leave


class PathRun:
    """One step's run, as far as the graph knows it: from the step's routines, each body's calls in
    the order the body names them, depth first (with sure_only, only those every run of the body
    makes). Our code stops at a constant still unknown that it reads; a placeholder without an entry
    logs and returns, so the run goes on. A routine that gives way runs the image's code, which runs
    its callees without an entry as its own and reaches ours at every entry it calls. The run does
    not enter the routines of other steps nor those a `leave` line names."""

    def __init__(self, gr, starts, bound, rules_find, gives, sure_only=False):
        self.gr, self.bound, self.gives = gr, bound, gives
        self.rules_find, self.sure_only = rules_find, sure_only
        self.entry_of = gr.entry_terms(rules_find)
        self.stops = []      # (row, reader, path, what came before it unfollowed, sure, read or maybe)
        self.images = []     # routines that give way, in the order met
        self.placeholders = []   # placeholders without an entry met before the first stop
        self.handed = []     # routines that give way whose addresses the run hands over
        self.unsure = None   # the first thing met whose run the walk cannot place in order
        self.reaching = gr.reaching()
        self.seen = set()
        for i in starts:
            self.visit(i, 'ours', (), starts, True)

    def unknown(self, c):
        return not (self.rules_find and c in self.gr.rules)

    def stop(self, row, reader, path, sure, kind):
        if not any(s[0] == row for s in self.stops):
            self.stops.append((row, reader, path, self.unsure, sure, kind))

    def visit(self, i, mode, path, starts, sure):
        gr = self.gr
        if (i, mode) in self.seen or (i in self.bound and i not in starts):
            return
        if '@game/toolkit/' in gr.nodes[i] and i not in starts:
            return   # how a call is made (dispatch, frames, the image's rules), no step of the game
        self.seen.add((i, mode))
        path = path + (i,)
        if mode == 'ours':
            if gr.kinds[i] == 'placeholder':
                if i in self.gives:
                    self.note_image(i)
                elif not self.stops and i not in self.placeholders:
                    self.placeholders.append(i)   # logged once, returns 0: the run goes on
                return
            if i in self.gives:
                self.note_image(i)
                mode = 'image'
        for kind, what, here in gr.seq[i]:
            if self.sure_only and not here:
                continue
            on = sure and here
            if kind == 'computed':
                self.doubt(f'a call `{path_name(gr, i)}` makes through an address')
            elif kind in ('read', 'maybe'):
                if mode == 'ours' and self.unknown(what) and (kind == 'read' or not self.sure_only):
                    self.stop(what, i, path, on and kind == 'read', kind)
            elif kind == 'hand':
                # An address handed over (a handler registered, a callback given): not followed,
                # but the callee may run it there.
                for c in sorted(what):
                    if c in self.gives and c not in self.handed:
                        self.handed.append(c)
                for c in sorted(what):
                    if c in self.reaching:
                        self.doubt(f'`{path_name(gr, c)}`, whose address `{path_name(gr, i)}` hands over')
                        break
            else:
                if len(what) > 1 and what & self.reaching:
                    self.doubt(f'a call of `{path_name(gr, i)}` that {len(what)} routines may answer')
                for c in sorted(what):
                    if mode == 'image' and not self.entry_of(c):
                        if gr.kinds[c] != 'placeholder':
                            self.visit(c, 'image', path, starts, on)
                    else:
                        self.visit(c, 'ours', path, starts, on)

    def doubt(self, what):
        if not self.stops and self.unsure is None:
            self.unsure = what

    def note_image(self, i):
        if i not in self.images:
            self.images.append(i)


def routine_state(gr, i, rules_find, gives):
    """What carries routine i on its own: our code (kept, with its reasons) or the image's code."""
    kind = gr.kinds[i]
    if i in gives:
        rows = gives[i]
        more = f' and {len(rows) - 3} more' if len(rows) > 3 else ''
        return f'gives way (ours would reach {", ".join(f"`{r}`" for r in rows[:3])}{more})'
    if kind == 'placeholder':
        return 'a placeholder (logs once and returns 0)'
    name = gr.nodes[i]
    if rules_find and name in gr.waits:
        base = f'ours (its rule waits on {", ".join(f"`{w}`" for w in gr.waits[name])}, which nothing finds)'
    elif kind in ('unknown', 'rule') and not (rules_find and name in gr.rule_finds):
        base = 'ours (entry not known)'
    else:
        base = 'ours'
    if gr.keeps(rules_find)[i] and kind in ('known', 'rule'):
        return f'{base}, kept: {"; ".join(gr.keeps(rules_find)[i])}'
    return base


def path_name(gr, i):
    return gr.nodes[i].split('@')[0]


def listed(gr, xs, most):
    return ', '.join(f'`{path_name(gr, i)}`' for i in xs[:most]) + (f' and {len(xs) - most} more' if len(xs) > most else '')


def stop_text(gr, stop, how=None):
    """A stop: `row` with its reader and the calls that lead there, after `how` ('first' where no
    branch and nothing unfollowed comes before it, 'reaches' otherwise, '' for neither word)."""
    row, reader, path, unsure, sure, kind = stop
    if how is None:
        how = 'first' if sure and not unsure else 'reaches'
    verb = 'read by' if kind == 'read' else 'handed to a helper by'
    names = [path_name(gr, i) for i in path[:-1]]
    if len(names) > 8:
        names = names[:3] + [f'… {len(names) - 7} more …'] + names[-4:]
    via = f', through {" → ".join(names)}' if names else ''
    if how == 'reaches':
        via += f'; before it, {unsure}' if unsure else '; on a branch' if kind == 'read' else ''
    return f'{how} `{row}` ({verb} `{path_name(gr, reader)}`{via})'.lstrip()


def stops_text(gr, run, sure_run):
    """A step's two stop cells: the first row on the calls every run of the step makes (the run
    stops there at the latest), and the first row the walk meets on any branch before it."""
    def none(r):
        return 'none' + (f' the graph follows (it does not follow {r.unsure})' if r.unsure else '')
    latest = stop_text(gr, sure_run.stops[0], '') if sure_run.stops else none(sure_run)
    if not run.stops:
        return latest, none(run)
    first = run.stops[0]
    if sure_run.stops and first[0] == sure_run.stops[0][0] and first[4]:
        earlier = 'none' + (f' the graph follows (it does not follow {first[3]})' if first[3] else '')
    else:
        earlier = stop_text(gr, first)
    if len(run.stops) > 1:
        earlier += f'; {len(run.stops)} rows reached in all'
    return latest, earlier


def startup_section(gr, path, compact=False):
    """The start-up path's list as lines: for each case (no rule finds anything, every rule finds its
    value) a table of the steps, then a sentence each on where the run stops. With `compact`, one
    table of the steps with the latest stop of each case, and the same sentences (for the summary)."""
    steps, leave = read_steps(path, gr)
    named = {}
    for k, (_, rs) in enumerate(steps):
        for i in rs:
            named.setdefault(i, set()).add(k)
    o = []
    firsts = []
    short = [[] for _ in steps]
    for rules_find in (False, True):
        gives, _ = gr.give_way(rules_find)
        title = 'every rule finds its value' if rules_find else 'no rule finds anything'
        if not compact:
            o += [f'Where {title}:', '',
                  '| # | step | routines | routines that give way on the way | stops at the latest | may stop earlier | '
                  'placeholders every run meets first |',
                  '| --- | --- | --- | --- | --- | --- | --- |']
        first = latest = None
        for k, (name, rs) in enumerate(steps):
            bound = leave | {i for i, ks in named.items() if k not in ks}
            run = PathRun(gr, rs, bound, rules_find, gives)
            states = '; '.join(f'`{path_name(gr, i)}` {routine_state(gr, i, rules_find, gives)}' for i in rs)
            if len(rs) > 8:
                odd = [i for i in rs if routine_state(gr, i, rules_find, gives) != 'ours']
                states = f'{len(rs)} routines, ' + (f'{len(rs) - len(odd)} of them ours; ' if odd else 'all ours') + \
                    '; '.join(f'`{path_name(gr, i)}` {routine_state(gr, i, rules_find, gives)}' for i in odd)
            handed = [i for i in run.handed if i not in run.images]
            imgs = '; '.join(([listed(gr, run.images, 8)] if run.images else []) +
                             ([f'handed over: {listed(gr, handed, 8)}'] if handed else []))
            sure_run = PathRun(gr, rs, bound, rules_find, gives, sure_only=True)
            latest_text, earlier = stops_text(gr, run, sure_run)
            if run.stops and first is None:
                first = (k, name, run.stops[0])
            if sure_run.stops and latest is None:
                latest = (k, name, sure_run.stops[0])
            if sure_run.stops:
                row, reader = sure_run.stops[0][:2]
                short[k].append(f'`{row}` (read by `{path_name(gr, reader)}`)')
            else:
                short[k].append('none')
            holes = listed(gr, sure_run.placeholders, 6)
            if not compact:
                o.append(f'| {k + 1} | {ct.cell(name)} | {ct.cell(states)} | {ct.cell(imgs or "none")} | '
                         f'{ct.cell(latest_text)} | {ct.cell(earlier)} | {holes or "none"} |')
        if not compact:
            o.append('')
        firsts.append((title, first, latest))
    if compact:
        o += ['| # | step | stops at the latest where no rule finds anything | where every rule finds its value |',
              '| --- | --- | --- | --- |']
        o += [f'| {k + 1} | {ct.cell(name)} | {short[k][0]} | {short[k][1]} |'
              for k, (name, _) in enumerate(steps) if short[k] != ['none', 'none']]
        calm = sum(1 for k in range(len(steps)) if short[k] == ['none', 'none'])
        o += ['', f'The other {calm} steps stop at no row on the calls every run of them makes, in either case.', '']
    for n, (title, first, latest) in enumerate(firsts):
        if latest:
            k, name, stop = latest
            line = f'Where {title}, the run stops at step {k + 1} ({name}) at the latest, at {stop_text(gr, stop, "")}'
        else:
            line = f'Where {title}, no step stops on the calls every run makes'
        if first and not (latest and (latest[0], latest[2][0]) == (first[0], first[2][0])):
            k, name, stop = first
            line += f'; the first row the walk meets on any branch is at step {k + 1} ({name}): {stop_text(gr, stop)}'
        o += ([''] if n else []) + sf.wrap(line + '.')
    return o


FALLBACK_INTRO = [
    'Which `= ?` constants and placeholder rows the fallback to the image\'s code covers (game/README.md, '
    '"Routines that give way to the image\'s own code"), assuming the image holds code at every entry our '
    'routines reach: a row is covered when every way to it passes a routine that gives way.']

STARTUP_INTRO = [
    'What carries each step of a run\'s start, from the loaded image to the first level\'s load and the turn '
    'hub\'s Start state, from the call graph of [fallback.md](fallback.md) and the hand-kept list of steps in '
    'tools/startup_path.txt (their routines in call order). For each step: what each of its routines is (ours, '
    'kept ours with the reason, or giving way to the image\'s code with the rows our code would reach), the '
    'routines that give way in the step\'s run (those whose address the run hands over, a callback or a '
    'thread\'s entry, apart), and where our code stops at a named fatal.',
    'The walk reads each body\'s calls in the order the body writes them, depth first, and does not enter the '
    'routines of other steps, of the list\'s `leave` lines or of the toolkit (game/toolkit/: how a call is '
    'made). "Stops at the latest" is the first row on calls that every run of the step makes (no branch, loop, '
    '`?:`, `&&` or `||` guards them and nothing before them may leave): the run stops there unless it stopped '
    'earlier. "May stop earlier" is the first row the walk meets on any branch before that ("first" where no '
    'branch guards it, "reaches" otherwise), with what the walk cannot place in order before it: a call through '
    'an address, a call several routines may answer, or an address handed over (a registered handler), which '
    'the walk does not follow. A placeholder logs once and returns 0, so the run goes on past it; the last '
    'column names those the calls every run makes meet first. Where every rule finds its value, a rule that '
    'waits on a routine nothing finds (no entry, no rule that can find it) still finds nothing.']


def status_files(gr, root):
    """{path under the root: text}: the lists this tool writes into game/status/."""
    files = sf.list_files('fallback', TOOL, "Routines that give way to the image's own code", FALLBACK_INTRO,
                          status_list(gr))
    steps = os.path.join(root, 'tools', 'startup_path.txt')
    if os.path.exists(steps):
        files.update(sf.list_files('startup-path', TOOL, 'The start-up path of a real run', STARTUP_INTRO,
                                   startup_section(gr, steps)))
    return {os.path.join(sf.STATUS_DIR, f): t for f, t in files.items()}


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', default=here)
    ap.add_argument('--out')
    ap.add_argument('--write', action='store_true')
    ap.add_argument('--check', action='store_true')
    ap.add_argument('--figures', action='store_true')
    ap.add_argument('--unresolved', action='store_true')
    ap.add_argument('--dump-walk', action='store_true')
    args = ap.parse_args(argv)
    gr = Graph(args.root)
    gr.analyse(os.path.join(args.root, 'tools', 'fallback_state.txt'))
    if args.out:
        gen_dispatch.write_if_changed(os.path.join(args.out, 'game_fallback.cpp'), generated_source(gr))
    if args.write or args.check:
        r = sf.sync(args.root, status_files(gr, args.root), TOOL, args.check, 'fallback_graph')
        if r:
            return r
    if args.figures:
        for rules_find in (False, True):
            gives, status = gr.give_way(rules_find)
            counts = {}
            for st, _ in status.values():
                counts[st] = counts.get(st, 0) + 1
            print(f'{"every rule finds its value" if rules_find else "no rule finds anything"}: '
                  f'{len(gives)} routines give way; sources: ' + ', '.join(f'{k} {v}' for k, v in sorted(counts.items())))
        kept = sum(1 for i in range(len(gr.nodes)) if gr.keep[i] and gr.kinds[i] == 'known')
        print(f'routines with a known entry kept ours: {kept}; nodes {len(gr.nodes)}, edges {sum(map(len, gr.callees))}')
    if args.dump_walk:
        sys.stdout.write(walk_dump(gr))
    if args.unresolved:
        for i, n in enumerate(gr.nodes):
            if gr.unresolved[i]:
                print(f'{n}: {gr.unresolved[i]}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
