"""When a name in a body counts as an edge of the fallback graph: every heuristic in one place.

The graph (built on the reading of the sources in cpp_bodies.py, which tools/coverage_table.py
shares): a node per translated function, placeholder row and C++ definition of game/ (any name,
any file). An edge is
  - a name the body uses: a function, a placeholder or a global of an entries.list, a helper of the
    same file, one a header defines, or one another file defines outside an anonymous namespace
    and without `static` (the linker would find it there);
  - a member call (`.name(`, `->name(`) to the definition of that name in the body's own file, else
    to every header's (a method of a class of this file, else of one a header declares);
  - a call through a class table by byte offset (gcall_virtual with a literal `0x.._vb` or a named
    VOff): every function our own tables (GUEST_TABLE_SLOT) and the image's tables we know
    (GUEST_IMAGE_SLOT) hold at that offset;
  - a table at namespace scope that the body names: every routine its initialiser holds
    (`run<entry::X>`, `entry::X`, `&entry::X`, `&X`, or `X` alone in the brace list), and every `= ?`
    constant and row of the image's data it names (`entry::X`, `&entry::X`; not `entry::X.addr`) is
    read by the body (the table of the body's own file, else those other files make visible), so a
    body that reads a row through the table or hands the table to a helper reads it;
  - a computed call of an address our code names (`gcall_addr(ctx, entry::X)`).
Other computed calls (gcall_addr, gcall_case, call_addr, gcall_virtual_at, a virtual call whose offset is not a
constant or no table of ours fills) are not followed: they are counted in the status, and each is a
keep reason (fallback_analysis.py), never taken as reaching nothing.

Which definition a name stands for (resolve): a function or placeholder of game/ first, except
where a C++ definition shares its name and the body writes the name without `entry::` (a call
`name(...)`, an address `&name`): that is the definition C++ finds, its own file's first (a
`static` one or one in an anonymous namespace, which only its file sees, included), then a
header's, then (a call of a name of several words) another file's the linker would find; the guest
routine only where none is near at hand. Otherwise: a name of
one word (`value`, `step`, `find`) counts only where it is called, and then only as the file's own
helper or one a header defines, since it is as often a local, a field or a type; another file's
definition is reached only by a call of a name of several words. A `= ?` constant a body names is
read where the body takes `.get(` of it or hands it to a helper of READS (a row of the image's data
also where the body takes its address, `u32{entry::X}` or `.addr()`, or `.set(`s it), handed over
otherwise, and is no read of the body where only a constant's `.addr` is taken, it goes to a helper
of NOT_READ, or it is the scale of a static initialiser's colours of ours (a table or three rows),
which wait for their value (FILL_BEFORE). A name the body binds to a lambda of its own (`auto NAME = [`)
is that lambda wherever the body writes it without `entry::`: no definition elsewhere (LAMBDA).

A read that stands where the body's question whether the image gave the row (ASK, or a call of a
helper of ours that only asks, as `if (named(entry::X))`) answered yes, by the shapes
fallback_guards.py accepts, is one the body makes only where the row was found: it stays a read of
the body (the record of the tests' reads holds it), but the body is no reader that stops
(Graph.guarded, sources), and the start-up walk takes no stop there.

A body's names are read once (scan_body): a name that stands where every run of the body passes is
a sure step of the start-up walk, one under a branch a possible one (cpp_bodies.run_marks).
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
import fallback_guards as fg  # noqa: E402
from cpp_bodies import enclosing_call, mark_at, run_marks, split_args  # noqa: E402

CALL = re.compile(r'(?<![.\w])(?<!->)([A-Za-z_]\w*)\s*(?:<[^;(){}<>]*>)?\s*\(')
MEMBER = re.compile(r'(?:\.|->)\s*([A-Za-z_]\w*)\s*(?:<[^;(){}<>]*>)?\s*\(')
VIRTUAL = re.compile(r'\bgcall_virtual(?:_f)?\s*\(')
CALLED = re.compile(r'\s*(?:<[^;(){}<>]*>)?\s*\(')
# A lambda the body binds to a name of its own: a call of that name is the lambda's, no definition's.
LAMBDA = re.compile(r'\bauto\s+([A-Za-z_]\w*)\s*=\s*\[')
COMPUTED = re.compile(r'\b(?:gcall_addr(?:_f)?|gcall_case|gcall_virtual_at|call_addr)\s*\(')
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
TABLE_ENTRY = re.compile(r'\bentry::(\w+)\b(?!\s*\.)|&\s*([A-Za-z_]\w*)\b(?!\s*(?:[.(\[]|::))|'
                         r'(?<=[{,])\s*([A-Za-z_]\w*)\s*(?=[,}])')
# What a table's initialiser names as a row (kept where the row is a `= ?` constant or a row of the
# image's data): `entry::X` or `&entry::X`, but not `entry::X.addr`, which hands on only the address.
TABLE_CONST = re.compile(r'\bentry::(\w+)\b(?!\s*\.\s*addr\b)')
NOT_HOST = cb.NOT_HOST | {'main'}


# A question whether the image has given a row: `entry::X.known()` (a row of the image's data) or
# `guest_constant_given(entry::X)` (a constant), and the same question of a parameter (a helper of
# ours that answers it for the row it is handed). A question is no read of the row.
ASK = re.compile(r'\bentry::(\w+)\s*\.\s*known\s*\(\s*\)|\bguest_constant_given\s*\(\s*entry::(\w+)\s*\)')
ASK_PARAM = re.compile(r'(?<![:\w])[A-Za-z_]\w*\s*\.\s*known\s*\(\s*\)|\bguest_constant_given\s*\(\s*(?!entry::)[A-Za-z_]\w*\s*\)')
KNOWN_AFTER = re.compile(r'\s*\.\s*known\s*\(')
BOOL_HEAD = re.compile(r'\s*(?:(?:static|inline|constexpr)\s+)*bool\b')


# Helpers handed a constant that do not read its value: the raw word copied into a field (its
# reader stops later), and the question whether the image has given it.
NOT_READ = {'constant_field_copy', 'guest_constant_given'}
# A static initialiser's fill of colours from a scale constant (game/engine/engine.h), one table
# or three rows: it reads the scale only where the colours lie in the image (one row there is
# enough); colours of ours wait for their value, and their reader's
# `scaled_colours(entry::TABLE, entry::SCALE)` or `scaled_colour(entry::ROW, ScaledColour::WHICH,
# entry::SCALE)` reads the scale where it needs it. FILL_BEFORE matches the text before the scale.
FILL_BEFORE = re.compile(r'\bstore_scaled_colours\s*\(\s*entry::(\w+)\s*,'
                         r'(?:\s*entry::(\w+)\s*,\s*entry::(\w+)\s*,)?\s*entry::$')
# Helpers that read what they are handed where every run of theirs passes: the colours' readers,
# and the class statics of the companions and of the board classes, whose construction registers
# the class with its descriptor (the image's data) before anything else.
READS = {'scaled_colours', 'scaled_colour', 'class_statics'}


def aggregate_call(body, at):
    """The call a braced list at `at` is an argument of (`f(ctx, {a, entry::X, b})`), or ''."""
    depth = 0
    for k in range(at - 1, max(-1, at - 400), -1):
        c = body[k]
        if c == '}':
            depth += 1
        elif c == '{':
            if depth == 0:
                before = body[:k].rstrip()
                return enclosing_call(body, k) if before.endswith(('(', ',')) else ''
            depth -= 1
        elif c == ';':
            return ''
    return ''


class Edges:
    """The edges of a body (mixed into fallback_analysis.Graph, which holds the nodes, the tables and
    the sets the methods read)."""

    def resolve(self, w, rel, member=False, call=False, plain=False):
        """The nodes a name of a body of file `rel` stands for. `plain`: the name is written without
        `entry::` (a C++ call or address), so where it is also a C++ definition's name it means the
        definition C++ would find (that of its own file, a header's, or another file's that the
        linker would find), not the guest routine or placeholder of that name."""
        if not member and (w in self.fns or w in self.placeholders):
            if plain and w in self.shadowed:
                found = self.resolve_host(w, rel, False, call)
                if found:
                    return found
            return {self.index[w]}
        return self.resolve_host(w, rel, member, call)

    def resolve_host(self, w, rel, member, call):
        """The C++ definitions a name stands for (resolve)."""
        out = set()
        defs = self.host.get(w, ())
        if not member:
            if not call and '_' not in w.strip('_'):
                return out   # a one-word name not called is a local, a field or a type
            if (rel, False) in defs or (rel, True) in defs:
                return {self.index[f'{w}@{rel}']}
            heads = [r for r, _ in defs if r.endswith('.h')]
            if heads:
                return {self.index[f'{w}@{r}'] for r in heads}
        if member:
            # A method of a class of this file first, else of a header's.
            near = [r for r, _ in defs if r == rel] or [r for r, _ in defs if r.endswith('.h')]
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

    def table_targets(self, w, rel, tables=None):
        """The routines a table named `w` holds (or, with `tables` the table_consts, the rows it
        names), as a body of file `rel` sees it: the table of its own file, else every table of that
        name another file makes visible (not static, not in an anonymous namespace)."""
        defs = (self.tables if tables is None else tables).get(w, ())
        own = [t for r, _, t in defs if r == rel]
        out = set()
        for t in own or [t for r, local, t in defs if not local]:
            out |= t
        return out

    def scan_body(self, i, rel, body):
        own = self.nodes[i].split('@')[0]
        # The body's own name as it writes it: a definition named like a guest routine calls itself
        # without `entry::`, and names the routine with it.
        own_key = '@' + own if '@' in self.nodes[i] and own in self.shadowed else own
        # Where each name first stands (for the graph), and for the walk of a run: where it is first
        # called (a call, a template's routine argument, or `.fn`), read (a constant named other than
        # for its `.addr`) or handed over, first anywhere and first where every run passes.
        marks = run_marks(body, construct=own in self.statics)
        first, called, read, maybe, named = {}, {}, {}, {}, {}
        # The rows the body reads or hands over somewhere: not one named only for its `.addr`, for a
        # helper that reads no value (NOT_READ) or as the scale of a colour table of ours that waits.
        counted = set()
        waits = set()   # scales of colour tables of ours that the body fills (no read)
        # How many places of a run name each routine (a call, or its address handed over): the
        # image's code of a routine that gives way must call a helper at as many places.
        places = {}
        sites = self.sites[i]
        keys = set()

        def count(targets):
            for t in targets:
                if t != i:
                    sites[t] = sites.get(t, 0) + 1
        # The parts of the body each question whether the image gave a row guards (the question asked
        # directly, or through a helper of ours that asks it, as `if (named(entry::X))` or
        # `if (!image_given())`): a read of the row there is one the body makes only where the row was
        # found.
        asked = {}   # row -> the parts of the body that run only where the image gave it
        helper_calls = {}   # the name of a C++ definition called -> where each call stands

        def ask(row, at, end):
            spans = fg.guard_spans(body, at, end)
            if spans:
                # The question's own words name the row without reading it.
                asked.setdefault(row, []).extend(spans + [(at, end)])
        for m in ASK.finditer(body):
            ask(m.group(1) or m.group(2), m.start(), m.end())
        lambdas = set(LAMBDA.findall(body))
        for m in CALL.finditer(body):
            if m.group(1) not in self.host or m.group(1) in lambdas:
                continue
            helper_calls.setdefault(m.group(1), []).append(m.start())
            for t in self.resolve(m.group(1), rel, call=True, plain=True):
                rows, param = self.askers.get(t, ((), False))
                if param:
                    rows = set(rows) | set(re.findall(r'\bentry::(\w+)', ' '.join(split_args(body, m.end() - 1))))
                end = cb.close_paren(body, m.end() - 1)
                for row in rows:
                    if end > 0:
                        ask(row, m.start(), end)
        unguarded = set()   # the rows the body reads somewhere before (or without) asking
        for m in cb.WORD.finditer(body):
            w, at, end = m.group(0), m.start(), m.end()
            first.setdefault(w, at)
            if w in lambdas and body[max(0, at - 7):at] != 'entry::':
                continue   # the body's own lambda
            if w in self.shadowed and body[max(0, at - 7):at] != 'entry::':
                w = '@' + w   # the C++ definition of that name where one is near at hand (resolve)
            keys.add(w)
            if w == own_key:
                continue
            if w not in self.consts and (w in self.fns or w in self.placeholders or w in self.host or w in self.tables or
                                         w[0] == '@') and mark_at(marks, at) != 'skip':
                places[w] = places.get(w, 0) + 1
            if w in self.consts:
                call = enclosing_call(body, at) or aggregate_call(body, at)
                image = self.const_type[w][1] == 0
                if body.startswith('.addr', end) and not image or call in NOT_READ or KNOWN_AFTER.match(body, end):
                    continue
                fill = FILL_BEFORE.search(body[max(0, at - 200):at]) if call == 'store_scaled_colours' else None
                if fill and all(n in self.waiting_tables for n in fill.groups() if n):
                    waits.add(w)
                    continue
                counted.add(w)
                if not fg.inside(asked.get(w, ()), at):
                    unguarded.add(w)
                # A row of the image's data is used where its address is taken (`u32{entry::X}`) as
                # where it is read or written through it: each stops while its place is not known.
                used = image and (body.startswith(('.set(', '.addr('), end) or body[max(0, at - 11):at] == 'u32{entry::')
                slot = read if body.startswith('.get(', end) or used or call in READS or \
                    call == 'store_scaled_colours' else maybe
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
        self.words[i] = set(first)
        self.asked[i] = asked
        self.helper_calls[i] = helper_calls
        # The rows the body reads only after asking for them (a row of a table the body names is read
        # wherever the table is: the loop below takes those out).
        self.guarded[i] = counted - unguarded
        # The names as the graph reads them: a plain name of a C++ definition named like a guest
        # routine as '@NAME' (where the body writes it so), beside NAME for `entry::NAME`.
        words = keys - {own_key}
        calls = set(CALL.findall(body))
        # What the body names, in the order it names them, each with whether every run of the body
        # passes there: ('read', constant) for a value read, ('maybe', constant) for one handed to a
        # helper, ('table', constant) for one a table the body names holds, ('call', targets),
        # ('hand', targets) for an address handed over, and ('computed', None) for a call the graph
        # does not follow.
        seq = []

        def put(where, kind, what):
            if where:
                at, sure, later = where
                seq.append((at, sure, kind, what))
                if later is not None:
                    seq.append((later, True, kind, what))
        for w in words:
            if w in self.consts:
                if w not in counted:
                    if w in waits:
                        self.fill_scales[i].add(w)   # named only as the scale of a fill that waits: no read
                    continue
                self.reads[i].add(w)
                if w in self.guarded[i]:
                    continue   # no stop on the way of a run: read only where the image gave it
                put(read.get(w), 'read', w)
                if w not in read:
                    put(maybe.get(w), 'maybe', w)
            elif w in self.state:
                self.shares[i].add(w)
            elif w in self.tables and self.table_targets(w, rel) or \
                    w in self.table_consts and self.table_targets(w, rel, self.table_consts):
                # A table at namespace scope: the body may read any row it names (through the table
                # or a helper it hands the table to) and call any routine it holds.
                for c in sorted(self.table_targets(w, rel, self.table_consts)):
                    self.reads[i].add(c)
                    self.guarded[i].discard(c)
                    put(named.get(w) or called.get(w), 'table', c)
                targets = self.table_targets(w, rel)
                if targets:
                    self.callees[i] |= targets
                    for _ in range(places.get(w, 0)):
                        count(targets)
                    put(named.get(w) or called.get(w), 'call', frozenset(targets - {i}))
            else:
                # '@NAME': a name a C++ definition shares with a guest routine, written without
                # `entry::` (resolve takes the definition near at hand).
                plain = w[0] == '@'
                name = w[1:] if plain else w
                targets = self.resolve(name, rel, call=name in calls, plain=plain)
                self.callees[i] |= targets
                for _ in range(places.get(w, 0)):
                    count(targets)
                if targets:
                    put(called.get(w), 'call', frozenset(targets - {i}))
                    if w not in called:
                        put(named.get(w), 'hand', frozenset(targets - {i}))
        for m in MEMBER.finditer(body):
            targets = self.resolve(m.group(1), rel, member=True, call=True)
            self.callees[i] |= targets
            mark = mark_at(marks, m.start())
            if mark != 'skip':
                count(targets)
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
                    # The address's word was counted among the body's names above.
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
            if what and mark != 'skip':
                count(what)
            if mark != 'skip':
                seq.append((m.start(), mark == 'sure', kind, what))
        self.unresolved[i] += computed
        self.callees[i].discard(i)
        seq.sort(key=lambda e: e[0])
        self.seq[i] = [(k, v, sure) for _, sure, k, v in seq]

    # ---- what the analysis concludes ---------------------------------------------------------
