#!/usr/bin/env python3
"""Checks that every row of the state area is either a variable of ours or marked as the image's data.

A global of an entries.list without an image address (`name - data ...`) lives in the state area
below the image, which starts zeroed. Such a row is one of two things:
  - a variable of our code: our code (or the start-up: a start value, a class-table line) writes it
    before anything reads it; or
  - the image's own data (a text, table, record or word whose contents only the image holds): its
    row ends in `image`, and its place is the one a rule finds in the image, or it is unknown and
    using it is fatal.
A row that built code uses but nothing of ours writes would read as zeros in a real run: the check
refuses it unless it is marked `image`. It refuses, too, a row marked `image` that our code writes
(the image's data is not ours to write) and an `image` row nothing uses.

What counts as a write by our code (game/, runtime/ and main.cpp; tests do not count), for a
reference `entry::NAME` (possibly with an offset added):
  - `entry::NAME.set(...)`;
  - the first argument of a writing helper: wr8/wr16/wr32/wrf/wr64, guest_write_bytes, guest_fill,
    the record setter `set(base, field, value)`, a host memcpy/memset/memmove/strcpy into
    `gptr(...)`;
  - an argument handed to a routine that writes the parameter it takes there, followed two levels
    deep: a host helper `f(..., u32 p, ...)` (namespace-qualified or a template too) whose body
    writes through `p` (or hands it on to such a helper), a translated routine called as
    `gcall<entry::f>(ctx, ...)` whose body writes through the argument register (`ctx.a0()` ...,
    or a local set from it), a member function `obj.f(...)` of the class obj is declared with, the
    C library's copying and formatting routines, which write through their first argument, and
    the receive and read system calls, which fill the buffers their interface names;
  - inside such a body, a local array given by a list of those names (`const u32 at[] = {a, b};`
    then `wr32(at[k], ...)`), and an address stored into a record field that our code writes
    through (`set(r, F, p)` where some body writes through `get(x, F)`, or stores that field's value
    into such a field): a console variable's address kept by the registration for its setter;
  - an element of a list handed for an aggregate record parameter, `f(ctx, {..., entry::NAME, ...})`,
    whose field at that place the helper writes through (`r.field`); a local array of such lists
    handed element by element (`f(ctx, items[i])`) counts the same. The helper is the caller's
    file's own, else the one definition outside the files' unnamed namespaces;
  - a local set from the reference that its body writes through as above, and likewise a
    file-scope constant copy (`const u32 reg = entry::NAME;`, `constexpr u32 C = ...`) in every
    body of its file that has no parameter or local of that name, and a file-scope record
    (`const Rec R{..., entry::NAME, ...};`) handed whole to a helper that writes that field;
  - a call of a helper whose body is `return entry::NAME ...;` (seen in its own file, and where it
    is not file-local, in every file that defines no function of that name) or of a local lambda
    that returns it, later in the same body;
  - a class-table line (GUEST_TABLE_SLOT, GUEST_TABLE_WORD) of the row, or a start value.
Any other reference is a use.

A row is ours only for the bytes our code writes: each reference reaches some bytes of the row,
and a byte our code reads must be one some write of ours reaches with a value other than a
constant 0 (the state area is zeros already: a clear alone leaves what another module would set
unset). The bytes a reference reaches are known where the address is the row's own, or a local
set once from it, plus an offset the code fixes, and the access is one of wr8..wr64 and rd8..rd64,
a record field by its descriptor (`set`/`get` with `Field<T, OFF>`, `ns::f.at(p)`), guest_fill,
guest_write_bytes, guest_read_bytes or a host memcpy/memmove/memset of a length the code fixes, or
a typed row's get and set. An index in the offset takes every value the code allows it there: a
constant, a mask, a byte or half-word loaded, a loop's bounds, the `if` the access sits in, an
earlier `if (...) return;`. Where the analysis cannot tell (the address handed to a helper or a
routine, kept in a record, an index nothing bounds), a read reaches the whole row and a write
writes the whole row with a value that is not 0, as every write counted before. A typed row set
as one side of a choice (`(c ? entry::A : entry::B).set(v)`) is written. Run with --list for
every row's verdict, --why NAME for how each reference to a row was read and the bytes it
reaches. tools/image_data_known.txt lists the rows the check would refuse that are settled by
hand (a variable of ours written in a way the check does not follow, the image's data our code
writes in place as the image's code does) or not yet (the image's data not marked yet); the check
reports how many and fails on a line whose row it no longer refuses.

The checker's parts: image_data_text.py reads the sources' text (calls, arguments, records, the
values an expression can take), image_data_reach.py the bytes of a row each reference reaches, and
image_data_writes.py which references are writes of ours; this file scans the bodies, gives each
row its verdict and reports.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
import gen_dispatch  # noqa: E402
from image_data_text import (  # noqa: E402
    BUILTIN, CALL_BEFORE, CLASS_HEAD, FILE_COPY, FILE_RECORD, LAMBDA_RETURNS, MEMBER_BEFORE, REF,
    RETURNS, WRITE_FIRST, args_at, mentions, record_fields, split_top,
)
from image_data_reach import Reach  # noqa: E402
from image_data_writes import Writes  # noqa: E402


class Reader(Reach, Writes):
    def __init__(self, root):
        self.root = root
        game = os.path.join(root, 'game')
        g = self.g = gen_dispatch.Gen(game)
        self.texts = dict(cb.read_game(game, g))
        g.place_state()
        for sub in ('runtime',):
            for p in cb.source_files(os.path.join(root, sub)):
                with open(p, encoding='utf-8') as f:
                    self.texts[p] = cb.strip_code(f.read())
        main = os.path.join(root, 'main.cpp')
        if os.path.exists(main):
            with open(main, encoding='utf-8') as f:
                self.texts[main] = cb.strip_code(f.read())
        self.bodies = []   # (name, guest?, params, body, path)
        self.info = []     # per body: (start, {parameter: type word}, class or None, file-local?)
        self.spans = {}    # path -> [(at, end, index into bodies)], by start
        self.records = {}  # record name -> [(path, fields or None)]
        self.local_spans = {}  # path -> [(at, end)]: unnamed namespaces
        self.class_spans = {}  # path -> [(at, end, name)]
        for path, text in self.texts.items():
            self.scan_scopes(path, text)
            for m, at, end in cb.guest_bodies(text):
                self.spans.setdefault(path, []).append((at, end, len(self.bodies)))
                self.bodies.append((m.group(2), True, [], text[at:end], path))
                self.info.append((at, {}, None, False))
            for m, name, at, end in cb.host_definitions(text, lambda n: n in cb.NOT_HOST or n.startswith('GUEST_')):
                params, types = [], {}
                popen = m.end() - 1
                pend = cb.close_paren(text, popen)
                for p in args_at(text, popen) if pend else []:
                    w = re.findall(r'[A-Za-z_]\w*', re.sub(r'<[^<>]*>', '', p.split('=')[0]))
                    params.append(w[-1] if w else '')
                    kinds = [x for x in w[:-1] if x not in ('const', 'volatile', 'struct', 'unsigned')]
                    if w and kinds:
                        types[w[-1]] = kinds[-1]
                q = re.search(r'(\w+)::' + re.escape(name) + r'\s*\($', m.group(0))
                cls = q.group(1) if q else self.class_at(path, m.start())
                local = m.group(0).lstrip().startswith('static') or self.in_local(path, m.start())
                self.spans.setdefault(path, []).append((at, end, len(self.bodies)))
                self.bodies.append((name, False, params, text[at:end], path))
                self.info.append((at, types, cls, local))
        for v in self.spans.values():
            v.sort()
        self.methods = {}
        for k, (name, guest, _, _, path) in enumerate(self.bodies):
            if not guest and self.info[k][2]:
                self.methods.setdefault((self.info[k][2], name), []).append(k)
        self.writers = self.find_writers()

    # ---- scopes and records ---------------------------------------------------------------
    def scan_scopes(self, path, text):
        for m in re.finditer(r'\bnamespace\s*\{', text):
            self.local_spans.setdefault(path, []).append((m.end() - 1, cb.close_brace(text, m.end() - 1)))
        for m in CLASS_HEAD.finditer(text):
            at = m.end() - 1
            end = cb.close_brace(text, at)
            self.class_spans.setdefault(path, []).append((at, end, m.group(2)))
            fields = None if m.group(3) else record_fields(m.group(1), m.group(2), text[at + 1:end - 1])
            self.records.setdefault(m.group(2), []).append((path, fields))

    def in_local(self, path, at):
        return any(a <= at < e for a, e in self.local_spans.get(path, []))

    def class_at(self, path, at):
        best = None
        for a, e, n in self.class_spans.get(path, []):
            if a <= at < e and (best is None or a > best[0]):
                best = (a, n)
        return best[1] if best else None

    def fields_of(self, record, path):
        """The aggregate's fields by name: its definition in the file, else its one definition
        elsewhere (None where that is not one record)."""
        got = self.records.get(record)
        if not got:
            return None
        own = [f for p, f in got if p == path]
        if own:
            return own[0]
        shapes = {tuple(f) if f is not None else None for _, f in got}
        return list(next(iter(shapes))) if len(shapes) == 1 and None not in shapes else None

    def body_at(self, path, at):
        """(start, index) of the innermost body holding `at`, or None."""
        best = None
        for a, e, k in self.spans.get(path, []):
            if a <= at < e and (best is None or a >= best[0]):
                best = (a, k)
        return best

    def local_type(self, bi, name):
        """The type word of a parameter or a local record of body `bi`, or None."""
        t = self.info[bi][1].get(name)
        if t:
            return t
        m = re.search(r'(?<![\w.>:])([A-Za-z_]\w*)\s*[&*]?\s+' + re.escape(name) + r'\s*[({=;]', self.bodies[bi][3])
        return m.group(1) if m else None

    def member_positions(self, bi, obj, method):
        """The written positions of `obj.method(...)` in body `bi`: the member of obj's class,
        found by the class of the parameter or local it names (none when that is not one class)."""
        cls = self.local_type(bi, obj)
        if not cls:
            return set()
        found = self.methods.get((cls, method), [])
        own = [k for k in found if self.bodies[k][4] == self.bodies[bi][4]]
        out = set()
        for k in own or found:
            out |= self.body_pos[k]
        return out

    # ---- the rows' references ------------------------------------------------------------------
    def verdicts(self):
        """{row name: (item, directory, uses, writes)} for the state-area data rows that have no
        start value and are no class table of ours."""
        g = self.g
        rows = {}
        for d, items in g.dirs.items():
            for it in items:
                if it['kind'] == 'data' and not (gen_dispatch.IMAGE_BASE <= it['addr'] < gen_dispatch.IMAGE_END) \
                        and it.get('start') is None:
                    rows[it['name']] = (it, d)
        tables = {t for t, _, _, _ in g.slots} | {t for t, _, _, _ in g.table_words}
        uses = {n: 0 for n in rows}
        writes = {n: 0 for n in rows}
        for n in tables:
            if n in writes:
                writes[n] += 1
        # A table word naming a row holds its address: a use of it.
        for _, _, v, _ in g.table_words:
            if v in uses:
                uses[v] += 1
        refs = []      # (path, position, end, row, record place or None)
        proxies = {}   # (path, helper name) -> row: helpers that return a row's address
        for path, text in self.texts.items():
            for m in REF.finditer(text):
                n = m.group(1)
                if n not in rows:
                    continue
                refs.append((path, m.start(), m.end(), n, None))
                b = self.body_at(path, m.start())
                if b is None:
                    refs.extend(self.file_scope_copies(path, text, m, n))
                    continue
                stmt = text[max(text.rfind(';', 0, m.start()), b[0]) + 1:m.start()]
                tail = text[m.start():text.find(';', m.start())]
                if not mentions(tail, {m.group(0)}):
                    continue
                if not self.bodies[b[1]][1] and RETURNS.fullmatch(stmt):
                    # `u32 slot(u32 i) { return entry::X + 4 * i; }` stands for the row at each call.
                    proxies[(path, self.bodies[b[1]][0])] = (n, b[1])
                    continue
                lam = LAMBDA_RETURNS.search(stmt)
                if lam and RETURNS.fullmatch(stmt[lam.end():]):
                    # A local lambda that returns the row's address stands for it at its calls after it.
                    end_body = b[0] + len(self.bodies[b[1]][3])
                    after = cb.close_brace(text, text.rfind('{', 0, m.start()))
                    for c in re.finditer(r'(?<![\w.>:])' + re.escape(lam.group(1)) + r'\s*\(', text[after:end_body]):
                        s = after + c.start()
                        refs.append((path, s, cb.close_paren(text, after + c.end() - 1) or after + c.end(), n, None))
        refs.extend(self.proxy_calls(proxies))
        self.why = {}
        self.scan_constants()
        # The bytes each row's references reach: reads [(lo, hi)], writes [(lo, hi, a store of 0?)].
        self.reached = {n: ([], []) for n in rows}
        for n in tables:
            if n in rows:
                self.reached[n][1].append((0, rows[n][0]['size'], False))
        for _, _, v, _ in g.table_words:
            if v in rows:
                self.reached[v][0].append((0, rows[v][0]['size']))
        for path, at, end, n, place in refs:
            text = self.texts[path]
            it = rows[n][0]
            size = it['size']
            after = text[end:end + 24]
            line = text.count('\n', 0, at) + 1
            direct = text.startswith('entry::', at)

            choice = self.choice_set(text, at, end) if it.get('vtype') else None

            def reach(how, write):
                lo, hi, zero, form = self.access(path, text, at, end, size, it.get('vtype'), choice) if direct else \
                    (0, size, False, 'through a name that stands for it')
                if write:
                    writes[n] += 1
                    self.reached[n][1].append((lo, hi, zero))
                else:
                    uses[n] += 1
                    self.reached[n][0].append((lo, hi))
                where = f'bytes {lo}-{hi - 1}' if hi > lo else 'no bytes'
                self.why.setdefault(n, []).append(
                    (path, line, f'{how} ({form}: {where}{", a store of 0" if write and zero else ""})'))
            def through(got, write):
                # The uses of a local that holds the row's address, each by its bytes.
                if got is None:
                    self.reached[n][1 if write else 0].append((0, size, False) if write else (0, size))
                    self.why.setdefault(n, []).append((path, line, 'write: through a local (bytes 0-%d)' % (size - 1)
                                                       if write else 'use (whole)'))
                    return
                if not got:
                    self.why.setdefault(n, []).append((path, line, 'use: a local nothing reads'))
                for lo, hi, zero, w, form in got:
                    self.reached[n][1 if w else 0].append((lo, hi, zero) if w else (lo, hi))
                    where = f'bytes {lo}-{hi - 1}' if hi > lo else 'no bytes'
                    self.why.setdefault(n, []).append(
                        (path, line, f'{"write" if w else "use"}: {form} ({where}{", a store of 0" if w and zero else ""})'))
            if place is not None:
                if self.is_written_at(text, at, path, place):
                    writes[n] += 1
                    self.reached[n][1].append((0, size, False))
                    self.why.setdefault(n, []).append((path, line, 'write: a record holding it, handed to a writer of that field'))
                continue
            if re.match(r'\s*\.\s*set\s*\(', after):
                reach('write: set', True)
            elif choice is not None:
                reach('write: set, one side of a choice', True)
            elif it.get('vtype') and re.match(r'\s*\.\s*addr\b', after):
                # A typed word whose address is handed on (a console variable, a callee that
                # fills it): whoever holds the address may write it.
                writes[n] += 1
                self.reached[n][1].append((0, size, False))
                self.why.setdefault(n, []).append((path, line, 'write: address handed on'))
            elif self.is_written_at(text, at, path):
                reach('write: the place a call writes', True)
            elif self.alias_written(path, text, at):
                writes[n] += 1
                through(self.alias_reach(path, text, at, end, size) if direct else None, True)
            else:
                uses[n] += 1
                got = self.alias_reach(path, text, at, end, size) if direct else None
                if got is None:
                    uses[n] -= 1
                    reach('use', False)
                else:
                    through(got, False)
        return {n: (it, d, uses[n], writes[n]) for n, (it, d) in rows.items()}

    def proxy_calls(self, proxies):
        """The calls of the helpers that return a row's address, each as a reference to the row.
        A helper of the file's own (or one local to its file) is seen in its file only; one
        visible outside, in the files that define no function of that name."""
        own, shared = {}, {}
        for (path, helper), (n, bi) in proxies.items():
            own.setdefault(path, {})[helper] = n
            if not self.info[bi][3]:
                shared[helper] = n if shared.get(helper, n) == n else None
        out = []
        for path, text in self.texts.items():
            visible = {h: n for h, n in shared.items() if n is not None and (h, path) not in self.defined}
            visible.update(own.get(path, {}))
            if not visible:
                continue
            pat = re.compile(r'(?<![\w.>:])(' + '|'.join(re.escape(h) for h in sorted(visible)) + r')\s*\(')
            for m in pat.finditer(text):
                b = self.body_at(path, m.start())
                if b is None or self.bodies[b[1]][0] == m.group(1):
                    continue
                out.append((path, m.start(), cb.close_paren(text, m.end() - 1) or m.end(), visible[m.group(1)], None))
        return out

    def file_scope_copies(self, path, text, m, n):
        """References through a file-scope constant that holds the row's address: each use of
        `const u32 NAME = entry::X ...;` in the file's bodies stands for the row, and so does a
        file-scope record `const Rec NAME{..., entry::X, ...};` handed to a writer of that field."""
        start = max(text.rfind(';', 0, m.start()), text.rfind('{', 0, m.start()), text.rfind('}', 0, m.start()))
        semi = text.find(';', m.end())
        if semi < 0:
            return []
        decl = text[start + 1:semi]
        out = []
        s = FILE_COPY.fullmatch(decl)
        if s and mentions(s.group(2) if s.group(2) is not None else s.group(3), {m.group(0)}):
            name, place = s.group(1), None
        else:
            # The `{` the reference sits in directly.
            open_at = text.rfind('{', 0, m.start())
            head = text[max(0, text.rfind(';', 0, open_at), text.rfind('}', 0, open_at)) + 1:open_at + 1]
            r = FILE_RECORD.fullmatch(head)
            if not r or not self.fields_of(r.group(1), path) or text.find('}', m.end()) > semi:
                return []
            elems = split_top(text[open_at + 1:text.find('}', m.end())])
            js = [j for j, e in enumerate(elems) if mentions(e, {m.group(0)})]
            if len(js) != 1:
                return []
            name, place = r.group(2), (r.group(1), js[0])
        shadow = re.compile(r'\b' + BUILTIN + r'\s*&?\s+(?:const\s+)?' + re.escape(name) + r'\b')
        for u in re.finditer(r'(?<![\w.>:])' + re.escape(name) + r'\b(?!\s*::)', text):
            b = self.body_at(path, u.start())
            if b is None or name in self.bodies[b[1]][2] or shadow.search(self.bodies[b[1]][3]):
                continue   # outside the bodies, or a body with a parameter or local of that name
            if place is not None and not (re.match(r'\s*[,)]', text[u.end():]) and re.search(r'[(,]\s*$', text[:u.start()][-40:])):
                continue   # a record is handed on whole only as an argument of its own
            out.append((path, u.start(), u.end(), n, place))
        return out

    def alias_written(self, path, text, at):
        """Whether the reference at `at` starts a local (`u32 p = entry::X ...;`, one of several
        declared together, a choice `c ? entry::X : ...`, a range-for over a list holding it, an
        array of them) that its body then writes through."""
        b = self.body_at(path, at)
        if not b:
            return False
        body = self.bodies[b[1]][3]
        m = re.search(r'\bfor\s*\(\s*(?:const\s+)?(?:u32|auto)\s*&?\s*(\w+)\s*:[^;]*$', text[max(b[0], at - 200):at])
        if m:
            return self.writes_through(body, {m.group(1)}, path, b[1])
        stmt = text[max(text.rfind(';', 0, at), b[0]) + 1:at]
        # Comparisons and the value-passing forms (`u32{`, casts) are no assignment and no call.
        flat = re.sub(r'[<>!=]=', '  ', stmt)
        flat = re.sub(r'\b(?:u8|u16|u32|i32|auto)\s*\{', lambda x: ' ' * len(x.group(0)), flat)
        flat = re.sub(r'\b(?:static_cast|reinterpret_cast)\s*<[^<>]*>\s*\(|\(\s*u32\s*\)', lambda x: ' ' * len(x.group(0)), flat)
        targets = list(re.finditer(r'(?<![\w.>])(\w+)\s*(\[[^\]]*\]\s*)?(?:=(?!=)|\{)', flat))
        if not targets:
            return False
        t = targets[-1]
        between = flat[t.end():]
        # Inside a call's parentheses the value goes to the call, not to the local.
        if between.count('(') > between.count(')'):
            return False
        return self.writes_through(body, {t.group(1) + ('[]' if t.group(2) else '')}, path, b[1])

    def is_written_at(self, text, at, path=None, place=None):
        """Whether the reference at `at` is the written place of an enclosing call. With `place`
        (record, field index), the reference is a record holding the row at that field, and the
        call must write through that field of the argument."""
        # Walk out through the enclosing calls: the innermost call's argument holding the
        # reference decides (an address computed from the row, then handed over).
        depth, i = 0, at
        listed = None   # (element index, designated field) of a record list holding the reference
        while i > 0 and at - i < 600:
            i -= 1
            ch = text[i]
            if ch in ')]}':
                depth += 1
            elif ch in '([{':
                if depth == 0:
                    before = text[max(0, i - 120):i]
                    # A brace initialiser (`u32{...}`) or a cast (`static_cast<u32>(...)`) passes
                    # the value on: look further out.
                    if ch == '{' and re.search(r'\b(?:u8|u16|u32|i8|i16|i32|u64|float|auto)\s*$', before):
                        continue
                    if ch == '(' and re.search(r'\b(?:static_cast|reinterpret_cast)\s*<[^<>]*>\s*$|\b(?:u8|u16|u32|i32)\s*$', before):
                        continue
                    if ch == '{' and listed is None and place is None and re.search(r'[(,]\s*$', before):
                        # A record list handed as an argument: the element holding the reference.
                        elems = split_top(text[i + 1:at] + 'x')
                        d = re.match(r'\.(\w+)\s*=', elems[-1]) if elems else None
                        listed = (len(elems) - 1, d.group(1) if d else None)
                        continue
                    if ch != '(':
                        return False
                    # Which argument holds the reference.
                    k = self.arg_index(text, i, at)
                    mm = MEMBER_BEFORE.search(before)
                    b = self.body_at(path, i) if mm else None
                    m = CALL_BEFORE.search(before) or (mm and re.search(r'()()([A-Za-z_]\w*)\s*$', before))
                    if mm and b and self.local_type(b[1], mm.group(1)) in {c for c, _ in self.methods}:
                        # A member of a class of ours, found by the object's declared class.
                        pos_set, guest = self.member_positions(b[1], mm.group(1), mm.group(2)), False
                    elif m:
                        guest = m.group(3) is None
                        callee = m.group(1) or ('sys:' + m.group(2) if m.group(2) else m.group(3))
                        if not guest and callee in WRITE_FIRST:
                            return listed is None and place is None and k == 0
                        if not guest and callee in ('gptr', 'gptr_first'):
                            # gptr(ref) inside a host copy's destination.
                            return listed is None and place is None and bool(re.search(
                                r'(?:memcpy|memset|memmove|strcpy|strncpy|strcat|snprintf|sprintf)\s*\(\s*gptr(?:_first)?\s*$', before))
                        pos_set = self.written_positions(callee, guest, path)
                    else:
                        return False
                    kk = k - 1 if guest else k
                    if place is not None:
                        return any(not isinstance(p, int) and p[0] == kk and p[1:3] == place for p in pos_set)
                    if listed is not None:
                        j, field = listed
                        return any(not isinstance(p, int) and p[0] == kk and (p[3] == field if field else p[2] == j)
                                   for p in pos_set)
                    return kk in pos_set
                depth -= 1
        return False


# A `return` whose value is the reference (maybe cast, maybe one side of a choice).
def spans_union(spans):
    """The byte ranges [lo, hi) merged, in order."""
    out = []
    for lo, hi in sorted(x for x in spans if x[1] > x[0]):
        if out and lo <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def spans_minus(a, b):
    """The bytes of the merged ranges `a` that the merged ranges `b` do not hold."""
    out = []
    for lo, hi in a:
        for blo, bhi in b:
            if bhi <= lo or blo >= hi:
                continue
            if blo > lo:
                out.append((lo, blo))
            lo = max(lo, bhi)
            if lo >= hi:
                break
        if lo < hi:
            out.append((lo, hi))
    return out


def spans_text(spans, size):
    shown = ', '.join(f'{lo}-{hi - 1}' for lo, hi in spans[:6]) + (', ...' if len(spans) > 6 else '')
    return f'bytes {shown} of {size}'


def unwritten(reads, writes):
    """(bytes read that no write of ours reaches, those of them only a store of 0 reaches)."""
    need = spans_union(reads)
    written = spans_union((lo, hi) for lo, hi, zero in writes if not zero)
    cleared = spans_union((lo, hi) for lo, hi, zero in writes if zero)
    missing = spans_minus(need, written)
    return missing, spans_minus(missing, spans_minus(missing, cleared))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    ap.add_argument('--list', action='store_true', help='print every row with its verdict')
    ap.add_argument('--why', metavar='NAME', help="print how each reference to the row was read")
    args = ap.parse_args(argv)
    r = Reader(os.path.abspath(args.root))
    bad = []
    verdicts = r.verdicts()
    if args.why:
        for path, line, how in r.why.get(args.why, []):
            print(f'{os.path.relpath(path, args.root)}:{line}: {how}')
        return 0
    known = {}
    known_path = os.path.join(args.root, 'tools', 'image_data_known.txt')
    if os.path.exists(known_path):
        with open(known_path, encoding='utf-8') as f:
            for line in f:
                line = line.split('#', 1)[0].strip() if line.lstrip().startswith('#') else line.strip()
                if line:
                    name, _, why = line.partition(' - ')
                    known[name.strip()] = why.strip()
    listed_refusals = 0
    listed = set()
    for n, (it, d, uses, writes) in sorted(verdicts.items()):
        image = bool(it.get('image'))
        ruled = n in {x[0] for x in r.g.global_rules}
        if image and writes:
            verdict = 'refused: marked as the image\'s data, but our code writes it'
            bad.append((d, n, verdict))
        elif image and not uses:
            verdict = 'refused: marked as the image\'s data, but nothing uses it'
            bad.append((d, n, verdict))
        elif image:
            verdict = 'the image\'s data'
        elif ruled:
            verdict = 'a variable the image keeps (a global rule finds it)'
        elif writes:
            missing, cleared = unwritten(*r.reached[n])
            size = it['size']
            if not missing:
                verdict = 'a variable of ours'
            elif cleared == missing:
                verdict = (f'refused: our code reads {spans_text(missing, size)}, to which it only stores 0 (a clear): '
                           'find the write of ours, or mark it as the image\'s data (`image`)')
                bad.append((d, n, verdict))
            else:
                verdict = (f'refused: our code reads {spans_text(missing, size)}, which nothing of ours writes: '
                           'split the row, or mark it as the image\'s data (`image`)')
                bad.append((d, n, verdict))
        elif uses:
            verdict = 'refused: used, but nothing of ours writes it: mark it as the image\'s data (`image`)'
            bad.append((d, n, verdict))
        else:
            verdict = 'unused'
        if bad and bad[-1][1] == n and n in known:
            # Settled by hand, or not yet: reported, not failed.
            bad.pop()
            listed_refusals += 1
            listed.add(n)
            verdict = 'listed: ' + known[n]
        if args.list:
            print(f'{d}\t{n}\t{uses} uses\t{writes} writes\t{verdict}')
    # A listed row the check would no longer refuse: the line is stale.
    for n in sorted(set(known) - listed):
        bad.append(('?', n, 'listed in tools/image_data_known.txt, but the check does not refuse it: take the line off'))
    if listed_refusals:
        print(f'check_image_data: {listed_refusals} refused rows listed in tools/image_data_known.txt', file=sys.stderr)
    for d, n, why in bad:
        where = f'game/{d}/entries.list' if d != '?' else 'tools/image_data_known.txt'
        print(f'check_image_data: {where}: {n}: {why}', file=sys.stderr)
    if bad:
        print(f'check_image_data: {len(bad)} rows refused', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
