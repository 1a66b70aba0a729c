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
    deep: a host helper `f(..., u32 p, ...)` whose body writes through `p` (or hands it on to such
    a helper), a translated routine called as `gcall<entry::f>(ctx, ...)` whose body writes
    through the argument register (`ctx.a0()` ..., or a local set from it), and the C library's
    copying and formatting routines, which write through their first argument;
  - a class-table line (GUEST_TABLE_SLOT, GUEST_TABLE_WORD) of the row, or a start value.
Any other reference is a use. Run with --list for every row's verdict, --why NAME for how each
reference to a row was read. tools/image_data_known.txt lists the rows the check would refuse that
are settled by hand (a variable of ours written in a way the check does not follow) or not yet
(the image's data not marked yet); the check reports how many and fails on a line whose row it
no longer refuses.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
import gen_dispatch  # noqa: E402

REF = re.compile(r'\bentry::(\w+)\b')
# Helpers whose first argument is the place they write.
WRITE_FIRST = {'wr8', 'wr16', 'wr32', 'wrf', 'wr64', 'guest_write_bytes', 'guest_fill', 'set'}
HOST_COPY = re.compile(r'\b(?:std::)?(?:memcpy|memset|memmove|strcpy|strncpy|strcat|snprintf|sprintf)\s*\(\s*gptr(?:_first)?\s*\(')
# The C library's routines that write through their first argument (a0).
LIBC_WRITERS = re.compile(r'^(?:libc_)?(?:memset|memcpy|memmove|strcpy|strncpy|strcat|strncat|sprintf|snprintf|vsprintf|'
                          r'vsnprintf|wcscpy|wcsncpy|swprintf|text_printf|text_vprintf|format_text\w*)$')
CALL = re.compile(r'(?:gcall(?:_f|_64)?\s*<\s*entry::(\w+)\s*>|(?<![\w.>:])([A-Za-z_]\w*))\s*\(')
ARG_REG = re.compile(r'\bctx\.(a[0-3]|t[0-3])\(\)')
REGS = ['a0', 'a1', 'a2', 'a3', 't0', 't1', 't2', 't3']


def args_at(text, open_paren):
    """The argument texts of the call whose '(' is at open_paren (top-level commas)."""
    end = cb.close_paren(text, open_paren)
    inner = text[open_paren + 1:end - 1] if end else ''
    out, depth, cur = [], 0, ''
    for ch in inner:
        if ch in '([{':
            depth += 1
        if ch in ')]}':
            depth -= 1
        if ch == ',' and depth == 0:
            out.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return [a.strip() for a in out]


_CALLS = {}


def calls_in(body):
    """(callee name, guest?, [argument texts], at) for each call in a body (read once a body)."""
    got = _CALLS.get(id(body))
    if got is None or got[0] is not body:
        calls = []
        for m in CALL.finditer(body):
            name = m.group(1) or m.group(2)
            calls.append((name, m.group(1) is not None, args_at(body, m.end() - 1), m.start()))
        got = _CALLS[id(body)] = (body, calls)
    return got[1]


LEADING_CASTS = re.compile(r'^\s*(?:\(\s*u32\s*\)|(?:u32|auto)\s*\{|static_cast\s*<\s*u32\s*>\s*\(|\()*\s*')


def mentions(expr, names):
    """Whether the expression is an address based on one of the names: the name itself, maybe
    with an offset added (`p`, `p + 4`, `u32{p} + k`), not a value computed from it (`get(p, f)`,
    `n * p`, `p.size`)."""
    e = LEADING_CASTS.sub('', expr, count=1)
    for n in names:
        if e.startswith(n):
            rest = e[len(n):]
            if rest and (rest[0].isalnum() or rest[0] in '_.([') :
                continue
            if rest.lstrip().startswith(('->', '(', '[', '.')):
                continue
            return True
    return False


class Reader:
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
        self.spans = {}    # path -> [(at, end, index into bodies)], by start
        for path, text in self.texts.items():
            for m, at, end in cb.guest_bodies(text):
                self.spans.setdefault(path, []).append((at, end, len(self.bodies)))
                self.bodies.append((m.group(2), True, [], text[at:end], path))
            for m, name, at, end in cb.host_definitions(text, lambda n: n in cb.NOT_HOST or n.startswith('GUEST_')):
                params = []
                popen = m.end() - 1
                pend = cb.close_paren(text, popen)
                for p in args_at(text, popen) if pend else []:
                    w = re.findall(r'[A-Za-z_]\w*', p.split('=')[0])
                    params.append(w[-1] if w else '')
                self.spans.setdefault(path, []).append((at, end, len(self.bodies)))
                self.bodies.append((name, False, params, text[at:end], path))
        for v in self.spans.values():
            v.sort()
        self.writers = self.find_writers()

    def body_at(self, path, at):
        """(start, index) of the innermost body holding `at`, or None."""
        best = None
        for a, e, k in self.spans.get(path, []):
            if a <= at < e and (best is None or a >= best[0]):
                best = (a, k)
        return best

    def writes_through(self, body, names, path=None):
        """Whether a body writes through a name or a local set from it: directly, or by handing
        it to a writer."""
        names = self.closure(body, names)
        if self.written_direct(body, names):
            return True
        for callee, guest, args, _ in calls_in(body):
            if any(mentions(a, names) for a in self.args_for(guest, args, self.written_positions(callee, guest, path))):
                return True
        return False

    def written_places(self, body, names):
        """Whether the body writes through an expression that mentions one of `names` (directly)."""
        for callee, guest, args, _ in calls_in(body):
            if not args:
                continue
            if callee in WRITE_FIRST and mentions(args[0], names):
                return True
        for m in HOST_COPY.finditer(body):
            inner = args_at(body, m.end() - 1)
            if inner and mentions(inner[0], names):
                return True
        return False

    def find_writers(self):
        """{(name, guest?, path): set of argument positions written}: host positions count every
        parameter; guest positions are argument registers (0 = a0). Two levels deep. A host
        helper is looked up in the caller's own file first (many files have a `build` or a
        `fill` of their own), then among the definitions of every file."""
        self.defined = {(name, path) for name, guest, _, _, path in self.bodies if not guest}
        writers = {}
        aliases = []
        for name, guest, params, body, path in self.bodies:
            if guest:
                per = {k: {f'ctx.{r}()'} for k, r in enumerate(REGS)}
            else:
                per = {k: {p} for k, p in enumerate(params) if p and p != 'ctx'}
            per = {k: self.closure(body, names) for k, names in per.items()}
            aliases.append(per)
            hit = {k for k, names in per.items() if self.written_direct(body, names)}
            if hit:
                writers.setdefault((name, guest, path), set()).update(hit)
        self.writers = writers
        self.index_writers()
        # Two levels more: a parameter handed on to a writer's written position.
        for _ in range(2):
            for (name, guest, params, body, path), per in zip(self.bodies, aliases):
                for callee, cguest, args, _ in calls_in(body):
                    pos = self.written_positions(callee, cguest, path)
                    for k, names in per.items():
                        if any(mentions(a, names) for a in self.args_for(cguest, args, pos)):
                            writers.setdefault((name, guest, path), set()).add(k)
            self.writers = writers
            self.index_writers()
        return writers

    _assigns = {}

    @classmethod
    def closure(cls, body, names):
        """The names and every local the body sets from an address based on one of them
        (`const u32 s = table + i * 8;`, `slot = s;`), followed until nothing is added."""
        out = {n for n in names if n}
        assigns = cls._assigns.get(id(body))
        if assigns is None:
            assigns = []
            for m in re.finditer(r'(?<![\w.>])(\w+)\s*(?:=(?!=)|\{)\s*([^;,]*)[;,]', body):
                local, value = m.group(1), m.group(2)
                if local in ('return', 'if', 'case', 'u32', 'i32'):
                    continue
                # A choice gives either side.
                assigns.append((local, re.split(r'[?:]', value) if '?' in value else [value]))
            cls._assigns[id(body)] = assigns
        for _ in range(4):
            grew = False
            for local, sides in assigns:
                if local not in out and any(mentions(v, out) for v in sides):
                    out.add(local)
                    grew = True
            if not grew:
                break
        return out

    def written_direct(self, body, names):
        names = {n for n in names if n}
        if not names:
            return False
        if self.written_places(body, names):
            return True
        for n in names:
            if re.search(re.escape(n) + r'\s*\.\s*set\s*\(', body):
                return True
        return False

    def index_writers(self):
        """The written positions by name, whatever file defines it (rebuilt as they grow)."""
        by_name = {}
        for (n, g, _), v in self.writers.items():
            by_name.setdefault((n, g), set()).update(v)
        self.by_name = by_name

    def written_positions(self, callee, guest, path=None):
        if guest and LIBC_WRITERS.match(callee):
            return {0}
        if not hasattr(self, 'by_name'):
            return set()
        if not guest and path is not None and (callee, path) in self.defined:
            return self.writers.get((callee, False, path), set())
        return self.by_name.get((callee, guest), set())

    @staticmethod
    def args_for(guest, args, positions):
        # gcall<...>(ctx, a0, a1, ...): register k is argument k + 1.
        out = []
        for k in positions:
            i = k + 1 if guest else k
            if i < len(args):
                out.append(args[i])
        return out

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
        # A host helper that returns a row's address (`u32 slot(u32 i) { return entry::X + ...; }`)
        # stands for the row at each of its calls.
        proxies = {}   # helper name -> row
        refs = []      # (path, position, end, row)
        for path, text in self.texts.items():
            for m in REF.finditer(text):
                n = m.group(1)
                if n not in rows:
                    continue
                refs.append((path, m.start(), m.end(), n))
                b = self.body_at(path, m.start())
                if b and not self.bodies[b[1]][1]:
                    stmt = text[max(text.rfind(';', 0, m.start()), b[0]) + 1:m.start()]
                    if re.search(r'\breturn\b', stmt):
                        proxies[self.bodies[b[1]][0]] = n
        for path, text in self.texts.items():
            for helper, n in proxies.items():
                for m in re.finditer(r'(?<![\w.>:])' + re.escape(helper) + r'\s*\(', text):
                    b = self.body_at(path, m.start())
                    if b and self.bodies[b[1]][0] == helper:
                        continue
                    refs.append((path, m.start(), cb.close_paren(text, m.end() - 1) or m.end(), n))
        self.why = {}
        for path, at, end, n in refs:
            text = self.texts[path]
            it = rows[n][0]
            after = text[end:end + 24]
            line = text.count('\n', 0, at) + 1
            if re.match(r'\s*\.\s*set\s*\(', after):
                writes[n] += 1
                self.why.setdefault(n, []).append((path, line, 'write: set'))
            elif it.get('vtype') and re.match(r'\s*\.\s*addr\b', after):
                # A typed word whose address is handed on (a console variable, a callee that
                # fills it): whoever holds the address may write it.
                writes[n] += 1
                self.why.setdefault(n, []).append((path, line, 'write: address handed on'))
            elif self.is_written_at(text, at, path):
                writes[n] += 1
                self.why.setdefault(n, []).append((path, line, 'write: the place a call writes'))
            elif self.alias_written(path, text, at):
                writes[n] += 1
                self.why.setdefault(n, []).append((path, line, 'write: through a local'))
            else:
                uses[n] += 1
                self.why.setdefault(n, []).append((path, line, 'use'))
        return {n: (it, d, uses[n], writes[n]) for n, (it, d) in rows.items()}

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
            return self.writes_through(body, {m.group(1)}, path)
        stmt = text[max(text.rfind(';', 0, at), b[0]) + 1:at]
        # Comparisons and the value-passing forms (`u32{`, casts) are no assignment and no call.
        flat = re.sub(r'[<>!=]=', '  ', stmt)
        flat = re.sub(r'\b(?:u8|u16|u32|i32|auto)\s*\{', lambda x: ' ' * len(x.group(0)), flat)
        flat = re.sub(r'\b(?:static_cast|reinterpret_cast)\s*<[^<>]*>\s*\(|\(\s*u32\s*\)', lambda x: ' ' * len(x.group(0)), flat)
        targets = list(re.finditer(r'(?<![\w.>])(\w+)\s*(?:\[[^\]]*\]\s*)?(?:=(?!=)|\{)', flat))
        if not targets:
            return False
        t = targets[-1]
        between = flat[t.end():]
        # Inside a call's parentheses the value goes to the call, not to the local.
        if between.count('(') > between.count(')'):
            return False
        return self.writes_through(body, {t.group(1)}, path)

    def is_written_at(self, text, at, path=None):
        """Whether the reference at `at` is the written place of an enclosing call."""
        # Walk out through the enclosing calls: the innermost call's argument holding the
        # reference decides (an address computed from the row, then handed over).
        depth, i = 0, at
        while i > 0 and at - i < 600:
            i -= 1
            ch = text[i]
            if ch in ')]}':
                depth += 1
            elif ch in '([{':
                if depth == 0:
                    before = text[max(0, i - 80):i]
                    # A brace initialiser (`u32{...}`) or a cast (`static_cast<u32>(...)`) passes
                    # the value on: look further out.
                    if ch == '{' and re.search(r'\b(?:u8|u16|u32|i8|i16|i32|u64|float|auto)\s*$', before):
                        continue
                    if ch == '(' and re.search(r'\b(?:static_cast|reinterpret_cast)\s*<[^<>]*>\s*$|\b(?:u8|u16|u32|i32)\s*$', before):
                        continue
                    if ch != '(':
                        return False
                    m = re.search(r'(?:gcall(?:_f|_64)?\s*<\s*entry::(\w+)\s*>|([A-Za-z_]\w*))\s*$', text[max(0, i - 80):i])
                    if not m:
                        return False
                    callee, guest = (m.group(1), True) if m.group(1) else (m.group(2), False)
                    # Which argument holds the reference.
                    k, d2 = 0, 0
                    for j in range(i + 1, at):
                        c = text[j]
                        if c in '([{':
                            d2 += 1
                        elif c in ')]}':
                            d2 -= 1
                        elif c == ',' and d2 == 0:
                            k += 1
                    if not guest and callee in WRITE_FIRST:
                        return k == 0
                    if re.search(r'gsyscall\s*<\s*sys::\w*(?:Recv|Read|Get|Stat|Dread)\w*\s*>\s*$', text[max(0, i - 80):i]):
                        # A system call that fills the buffers it is handed.
                        return True
                    if not guest and callee in ('gptr', 'gptr_first'):
                        # gptr(ref) inside a host copy's destination.
                        before = text[max(0, i - 120):i]
                        return bool(re.search(r'(?:memcpy|memset|memmove|strcpy|strncpy|strcat|snprintf|sprintf)\s*\(\s*gptr(?:_first)?\s*$',
                                              before))
                    pos_set = self.written_positions(callee, guest, path)
                    kk = k - 1 if guest else k
                    return kk in pos_set
                depth -= 1
        return False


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
            verdict = 'a variable of ours'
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
