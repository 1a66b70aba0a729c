"""Which references are writes of ours, for tools/check_image_data.py: the writing helpers, the
routines that write what they are handed, and the records that keep an address for a writer.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
from image_data_text import (  # noqa: E402
    ARRAY_INIT, HOST_COPY, LIBC_WRITERS, RECORD_ARRAY, REGS, SYSCALL_FILLS, WRITE_FIRST, args_at,
    calls_in, element_of, field_read, member_calls_in, mentions, split_top,
)


class Writes:
    """The part of the checker that finds what our code writes (a mixin of Reader)."""

    # ---- writes ------------------------------------------------------------------------------
    def writes_through(self, body, names, path=None, bi=None):
        """Whether a body writes through a name or a local set from it: directly, or by handing
        it to a writer."""
        names = self.closure(body, names)
        if self.written_direct(body, names):
            return True
        arrays = self.record_arrays(body, names, path)
        for callee, guest, args, _ in calls_in(body):
            if self.call_writes(self.written_positions(callee, guest, path), guest, args, names, arrays):
                return True
        if bi is not None:
            for obj, method, args, _ in member_calls_in(body):
                if self.call_writes(self.member_positions(bi, obj, method), False, args, names, arrays):
                    return True
        return False

    def call_writes(self, positions, guest, args, names, arrays=()):
        """Whether a call whose written positions are `positions` writes through one of `names`:
        an argument at a written position, or the element of a record list (a list in place, or an
        element of a local array of records) whose field the callee writes through."""
        for pos in positions:
            if isinstance(pos, int):
                i = pos + 1 if guest else pos
                if i < len(args) and mentions(args[i], names):
                    return True
                continue
            k, record, j, field = pos
            if k >= len(args):
                continue
            a = args[k]
            if a.startswith('{') and a.endswith('}'):
                e = element_of(split_top(a[1:-1]), j, field)
                if e is not None and mentions(e, names):
                    return True
            for arr, r2, j2 in arrays:
                if r2 == record and j2 == j and mentions(a, {arr + '[]'}):
                    return True
        return False

    _record_arrays = {}

    def record_arrays(self, body, names, path):
        """(array, record, element index) for each element of a local array of records whose
        field at that index is an address based on one of the names."""
        got = self._record_arrays.get(id(body))
        if got is None or got[0] is not body:
            rows = []
            for m in RECORD_ARRAY.finditer(body):
                if not self.fields_of(m.group(1), path):
                    continue
                outer = body.rfind('{', 0, m.end() - 1)
                end = cb.close_brace(body, outer)
                lists = [split_top(x.strip()[1:-1]) for x in split_top(body[outer + 1:end - 1]) if x.strip().startswith('{')]
                rows.append((m.group(2), m.group(1), lists))
            got = self._record_arrays[id(body)] = (body, rows)
        out = []
        for arr, record, lists in got[1]:
            for elems in lists:
                for j, e in enumerate(elems):
                    if mentions(e, names):
                        out.append((arr, record, j))
        return out

    def written_places(self, body, names):
        """Whether the body writes through an expression that mentions one of `names` (directly)."""
        for callee, guest, args, _ in calls_in(body):
            if not args:
                continue
            if callee in WRITE_FIRST and not guest and mentions(args[0], names):
                return True
        for m in HOST_COPY.finditer(body):
            inner = args_at(body, m.end() - 1)
            if inner and mentions(inner[0], names):
                return True
        return False

    def written_fields(self):
        """The record fields our code writes through: a place read from the field (`get(r, F)`)
        that a body writes through directly, and a field whose value is stored into such a field
        (`set(r, G, get(s, F))`)."""
        written, flows = set(), []
        for name, guest, params, body, path in self.bodies:
            if 'get' not in body:
                continue
            calls = calls_in(body)
            for callee, cguest, args, at in calls:
                if cguest:
                    continue
                if callee == 'set' and len(args) == 3:
                    src = field_read(args[2])
                    if src:
                        flows.append((src, args[1]))
                if callee in WRITE_FIRST and args:
                    f = field_read(args[0])
                    if f:
                        written.add(f)
                if callee == 'get' and len(args) == 2:
                    lead = body[max(body.rfind(';', 0, at), body.rfind('{', 0, at), body.rfind('}', 0, at)) + 1:at]
                    m = re.search(r'(?<![\w.>])(\w+)\s*(?:=(?!=)|\{)\s*(?:u32\s*\{|\(\s*u32\s*\)|static_cast\s*<\s*u32\s*>\s*\()?\s*$', lead)
                    if m and m.group(1) not in ('return', 'if', 'case') and args[1] not in written:
                        if self.written_direct(body, self.closure(body, {m.group(1)})):
                            written.add(args[1])
        for _ in range(4):
            grew = {src for src, dst in flows if dst in written and src not in written}
            if not grew:
                break
            written |= grew
        return written

    def stored_in_written(self, body, names, fields):
        """Whether the body stores an address based on one of the names into a field our code
        writes through (`set(r, F, p)`)."""
        for callee, guest, args, _ in calls_in(body):
            if callee == 'set' and not guest and len(args) == 3 and args[1] in fields and mentions(args[2], names):
                return True
        return False

    def find_writers(self):
        """{(name, guest?, path): set of argument positions written}: host positions count every
        parameter; guest positions are argument registers (0 = a0). A host parameter that is an
        aggregate record adds a position (parameter, record, field index, field) for each field
        written through. Two levels deep. A host helper is looked up in the caller's own file
        first (many files have a `build` or a `fill` of their own), then among the definitions of
        every file."""
        self.defined = {(name, path) for name, guest, _, _, path in self.bodies if not guest}
        self.body_pos = [set() for _ in self.bodies]
        fields = self.written_fields()
        aliases = []
        for bi, (name, guest, params, body, path) in enumerate(self.bodies):
            if guest:
                per = {k: {f'ctx.{r}()'} for k, r in enumerate(REGS)}
            else:
                per = {k: {p} for k, p in enumerate(params) if p and p != 'ctx'}
                for k, p in enumerate(params):
                    record = self.info[bi][1].get(p)
                    for j, f in enumerate(self.fields_of(record, path) or []) if record else []:
                        per[(k, record, j, f)] = {f'{p}.{f}', f'{p}->{f}'}
            per = {k: self.closure(body, names) for k, names in per.items()}
            aliases.append(per)
            self.body_pos[bi] = {k for k, names in per.items()
                                 if self.written_direct(body, names) or self.stored_in_written(body, names, fields)}
        self.index_writers()
        # Two levels more: a parameter handed on to a writer's written position.
        for _ in range(2):
            for bi, ((name, guest, params, body, path), per) in enumerate(zip(self.bodies, aliases)):
                for callee, cguest, args, _ in calls_in(body):
                    pos = self.written_positions(callee, cguest, path)
                    if not pos:
                        continue
                    for k, names in per.items():
                        if k not in self.body_pos[bi] and self.call_writes(pos, cguest, args, names):
                            self.body_pos[bi].add(k)
                    # A record parameter handed on whole to a callee that writes through its field.
                    for p in pos:
                        if isinstance(p, tuple) and p[0] < len(args) and args[p[0]] in params:
                            k = params.index(args[p[0]])
                            if self.info[bi][1].get(args[p[0]]) == p[1]:
                                self.body_pos[bi].add((k,) + p[1:])
            self.index_writers()
        return self.writers

    _assigns = {}
    _arrays = {}

    @classmethod
    def closure(cls, body, names):
        """The names and every local the body sets from an address based on one of them
        (`const u32 s = table + i * 8;`, `slot = s;`, an array `const u32 at[] = {a, b};` as
        `at[]`), followed until nothing is added."""
        out = {n for n in names if n}
        assigns = cls._assigns.get(id(body))
        if assigns is None or assigns[0] is not body:
            rows = []
            for m in re.finditer(r'(?<![\w.>])(\w+)\s*(?:=(?!=)|\{)\s*([^;,]*)[;,]', body):
                local, value = m.group(1), m.group(2)
                if local in ('return', 'if', 'case', 'u32', 'i32'):
                    continue
                # A choice gives either side.
                rows.append((local, re.split(r'[?:]', value) if '?' in value else [value]))
            for m in ARRAY_INIT.finditer(body):
                rows.append((m.group(1) + '[]', split_top(m.group(2))))
            assigns = cls._assigns[id(body)] = (body, rows)
        for _ in range(4):
            grew = False
            for local, sides in assigns[1]:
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
            if not n.endswith('[]') and re.search(re.escape(n) + r'\s*\.\s*set\s*\(', body):
                return True
        return False

    def index_writers(self):
        """The written positions by name, whatever file defines it (rebuilt as they grow)."""
        writers, by_name, exported = {}, {}, {}
        for bi, pos in enumerate(self.body_pos):
            if not pos:
                continue
            name, guest, _, _, path = self.bodies[bi]
            writers.setdefault((name, guest, path), set()).update(pos)
            by_name.setdefault((name, guest), set()).update(p for p in pos if isinstance(p, int))
            if not guest and not self.info[bi][3] and not self.info[bi][2]:
                exported.setdefault(name, {}).setdefault(path, set()).update(p for p in pos if not isinstance(p, int))
        self.writers, self.by_name, self.exported = writers, by_name, exported

    def written_positions(self, callee, guest, path=None):
        if guest and callee.startswith('sys:'):
            return SYSCALL_FILLS.get(callee[4:], set())
        if guest and LIBC_WRITERS.match(callee):
            return {0}
        if not hasattr(self, 'by_name'):
            return set()
        if not guest and path is not None and (callee, path) in self.defined:
            return self.writers.get((callee, False, path), set())
        got = self.by_name.get((callee, guest), set())
        if not guest:
            # A record's fields count only where one file outside defines the name.
            others = self.exported.get(callee, {})
            if len(others) == 1:
                got = got | next(iter(others.values()))
        return got
