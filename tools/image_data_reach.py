"""The bytes of a row a reference reaches, for tools/check_image_data.py: the address's offset and
the values its index can take, and the access's width.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
from image_data_text import (  # noqa: E402
    ACCESSORS, CALL_BEFORE, CAST_TYPES, CONST_DEF, ExprReader, FIELD_DEF, INF, MEMBER_BEFORE,
    NAMESPACE_HEAD, TYPE_RANGE, TYPE_WIDTH, WHOLE, WIDTHS, WRITERS, args_at, head_end,
    is_zero, iv_add, iv_const, iv_meet, mentions, split_top,
)


class Reach:
    """The part of the checker that reads where each reference lands (a mixin of Reader)."""

    # ---- the bytes a reference reaches ---------------------------------------------------------
    def scan_constants(self):
        """The integer constants (`constexpr u32 A = 4;`) and record field descriptors
        (`constexpr Field<u32, 8> f;`) of every file, by name: (path, scope, value text) and
        (path, scope, type, offset text), the scope the innermost namespace or record."""
        self.const_defs, self.field_defs, self.includes, self.scopes = {}, {}, {}, {}
        for path, text in self.texts.items():
            scopes = [(m.end() - 1, cb.close_brace(text, m.end() - 1), m.group(1)) for m in NAMESPACE_HEAD.finditer(text)]
            scopes += self.class_spans.get(path, [])
            self.scopes[path] = scopes

            def scope_at(at):
                best = None
                for a, e, n in scopes:
                    if a <= at < e and (best is None or a > best[0]):
                        best = (a, n)
                return best[1] if best else None
            for m in CONST_DEF.finditer(text):
                if self.body_at(path, m.start()):
                    continue   # a function's own constants are read where they are used
                for piece in split_top(m.group(1)):
                    d = re.fullmatch(r'(\w+)\s*(?:=\s*(.*)|\{(.*)\})', piece.strip(), re.S)
                    if d:
                        value = d.group(2) if d.group(2) is not None else d.group(3)
                        self.const_defs.setdefault(d.group(1), []).append((path, scope_at(m.start()), value, m.start()))
            for m in FIELD_DEF.finditer(text):
                self.field_defs.setdefault(m.group(3), []).append((path, scope_at(m.start()), m.group(1), m.group(2), m.start()))
            try:
                with open(path, encoding='utf-8') as f:
                    raw = f.read()
            except OSError:
                raw = ''
            self.includes[path] = {os.path.join(self.root, x) for x in re.findall(r'#include\s+"([^"]+)"', raw)}
        self._named = {}

    def near(self, path, cands):
        """The candidates of a name a file can see: its own, else those of the headers it includes
        (and theirs), else all of them."""
        own = [c for c in cands if c[0] == path]
        if own:
            return own
        seen, frontier = set(), {path}
        for _ in range(3):
            frontier = set().union(*(self.includes.get(p, set()) for p in frontier)) - seen
            seen |= frontier
            got = [c for c in cands if c[0] in seen]
            if got:
                return got
        return cands

    def named(self, path, name, field, depth=0, at=None):
        """A constant's value (lo, hi) or a field descriptor's (offset, width) for a name as a file
        writes it at `at` (`A`, `ns::A`), or None where that is not one value. A bare name is one
        of the file or a header it includes, outside any named scope or in one the place is in."""
        inside = frozenset(n for a, e, n in self.scopes.get(path, []) if at is not None and a <= at < e)
        key = (path, name, field, inside)
        if key in self._named:
            return self._named[key]
        self._named[key] = None   # a constant defined through itself is no value
        parts = name.split('::')
        base, scope = parts[-1], (parts[-2] if len(parts) > 1 else None)
        cands = (self.field_defs if field else self.const_defs).get(base, [])
        if scope:
            cands = [c for c in cands if c[1] == scope]
        elif cands:
            # A bare name is a constant of the file itself or of a header it includes.
            cands = [c for c in self.near(path, cands) if (c[0] == path or c[0] in self.includes.get(path, set())) and
                     (c[1] is None or c[1] in inside)]
        values = set()
        for c in (self.near(path, cands) if scope else cands):
            if field:
                off = self.const_value(c[0], c[3], depth + 1, c[4])
                values.add((off[0], TYPE_WIDTH.get(c[2], 0)) if iv_const(off) and c[2] in TYPE_WIDTH else None)
            else:
                v = self.const_value(c[0], c[2], depth + 1, c[3])
                values.add(v if iv_const(v) else None)
        got = next(iter(values)) if len(values) == 1 else None
        self._named[key] = got
        return got

    def const_value(self, path, expr, depth, at=None):
        if depth > 6:
            return WHOLE

        def value(name, field):
            if field:
                return self.named(path, name, True, depth, at)
            got = self.named(path, name, False, depth, at)
            return got if got else WHOLE
        return ExprReader(expr, value).value()

    def expr_value(self, path, text, bi, at, expr, depth=0):
        """The interval of an expression written in body `bi` at `at`: constants by their value,
        a local or parameter by what bounds it there."""
        def value(name, field):
            if field:
                return self.named(path, name, True, at=at)
            if bi is not None and '::' not in name and self.is_local(text, bi, at, name):
                return self.var_range(path, text, bi, at, name, depth + 1) if depth < 4 else WHOLE
            got = self.named(path, name, False, at=at)
            return got if got else WHOLE
        return ExprReader(expr, value).value()

    def is_local(self, text, bi, at, name):
        """Whether a name is a parameter of body `bi` or declared in it before `at`."""
        if name in self.bodies[bi][2]:
            return True
        start = self.info[bi][0]
        return bool(re.search(r'(?:\b(?:' + CAST_TYPES + r'|bool|auto|float)\s*&?\s*(?:const\s+)?|,\s*)' + re.escape(name) +
                              r'\s*(?:=(?!=)|\{|;|,|:)', text[start:at]))

    def var_range(self, path, text, bi, at, var, depth):
        """What bounds a local or parameter at `at`: its type, a constant it is declared with, the
        loop that counts it, the `if`s the place sits in, and the early leaves before it."""
        start = self.info[bi][0]
        end = start + len(self.bodies[bi][3])
        r = WHOLE
        t = self.info[bi][1].get(var)
        if t in TYPE_RANGE:
            r = TYPE_RANGE[t]
        before = text[start:at]
        v = re.escape(var)
        decl = None
        for m in re.finditer(r'(?<![\w.>:])(?:(const|constexpr)\s+)?(' + CAST_TYPES + r'|bool|auto)\s+(?:const\s+)?' + v +
                             r'\s*(=(?!=)|\{)', before):
            decl = m
        if decl:
            if decl.group(2) in TYPE_RANGE:
                r = iv_meet(r, TYPE_RANGE[decl.group(2)])
            if decl.group(1):
                init_at = start + decl.end()
                close = cb.close_brace(text, init_at - 1) - 1 if decl.group(3) == '{' else None
                if close is None:
                    stop = init_at
                    depth2 = 0
                    while stop < end and not (depth2 == 0 and text[stop] in ',;'):
                        depth2 += text[stop] in '([{'
                        depth2 -= text[stop] in ')]}'
                        if depth2 < 0:
                            break
                        stop += 1
                    close = stop
                r = iv_meet(r, self.expr_value(path, text, bi, start + decl.start(), text[init_at:close], depth))
        # The loops counting it and the `if`s holding the place.
        for m in re.finditer(r'\b(for|if)\s*\(', before):
            open_at = start + m.end() - 1
            close = head_end(text, open_at, at)
            if close < 0:
                continue
            j = cb.skip_space(text, close)
            branch_end = cb.close_brace(text, j) if text[j:j + 1] == '{' else cb.stmt_end(text, j)
            head = text[open_at + 1:close - 1]
            if m.group(1) == 'for':
                parts = head.split(';')
                if len(parts) != 3 or at >= branch_end:
                    continue
                init = re.fullmatch(r'\s*(?:(?:const\s+)?' + CAST_TYPES + r'\s+)?' + v + r'\s*=\s*(.*)', parts[0], re.S)
                if not init:
                    continue
                lo = self.expr_value(path, text, bi, open_at, init.group(1), depth)
                r = iv_meet(r, (lo[0], INF))
                r = iv_meet(r, self.bounds(path, text, bi, open_at, parts[1], var, depth, True))
            elif at < branch_end:
                r = iv_meet(r, self.bounds(path, text, bi, open_at, head, var, depth, True))
            elif re.match(r'\s*(?:return|continue|break)\b', text[j:j + 12]) and self.same_block(text, branch_end, at):
                # `if (id < 50 || id > 254) return;`: what follows has the id in range.
                r = iv_meet(r, self.bounds(path, text, bi, open_at, head, var, depth, False))
        return r

    @staticmethod
    def same_block(text, frm, to):
        """Whether no block closes between frm and to (the place is in the block of frm or within)."""
        depth = 0
        for ch in text[frm:to]:
            if ch == '{':
                depth += 1
            elif ch == '}':
                depth -= 1
                if depth < 0:
                    return False
        return True

    def bounds(self, path, text, bi, at, cond, var, depth, holds):
        """The interval a condition gives var where it holds (a conjunction of comparisons), or
        where it fails (`holds` false: a disjunction of comparisons)."""
        sep = '&&' if holds else r'\|\|'
        if re.search(r'&&|\|\|', cond) and not re.search(sep, cond):
            return WHOLE
        r = WHOLE
        v = re.escape(var)
        for part in re.split(sep, cond):
            p = part.strip()
            while p.startswith('(') and p.endswith(')') and cb.close_paren(p, 0) == len(p):
                p = p[1:-1].strip()
            m = re.fullmatch(r'(?:\(\s*\w+\s*\)\s*)?' + v + r'\s*(<=|<|>=|>)\s*(.+)', p, re.S)
            flip = False
            if not m:
                m = re.fullmatch(r'(.+?)\s*(<=|<|>=|>)\s*(?:\(\s*\w+\s*\)\s*)?' + v, p, re.S)
                flip = True
                if not m:
                    continue
                op, other = m.group(2), m.group(1)
            else:
                op, other = m.group(1), m.group(2)
            if flip:
                op = {'<': '>', '<=': '>=', '>': '<', '>=': '<='}[op]
            if not holds:
                op = {'<': '>=', '<=': '>', '>': '<=', '>=': '<'}[op]
            b = self.expr_value(path, text, bi, at, other, depth)
            if op == '<':
                r = iv_meet(r, (-INF, b[1] - 1))
            elif op == '<=':
                r = iv_meet(r, (-INF, b[1]))
            elif op == '>':
                r = iv_meet(r, (b[0] + 1, INF))
            else:
                r = iv_meet(r, (b[0], INF))
        return r

    def field_of(self, path, expr, at=None):
        """(offset, width) of a field descriptor argument (`ns::f`, `f`, `Field<u32, 8>{}`)."""
        e = expr.strip()
        m = re.fullmatch(r'Field\s*<\s*(\w+)\s*,\s*([^<>]*)>\s*(?:\{\s*\}|\(\s*\))', e)
        if m:
            off = self.const_value(path, m.group(2), 0, at)
            return (off[0], TYPE_WIDTH[m.group(1)]) if iv_const(off) and m.group(1) in TYPE_WIDTH else None
        if re.fullmatch(r'[A-Za-z_]\w*(?:\s*::\s*\w+)*', e):
            return self.named(path, re.sub(r'\s+', '', e), True, at=at)
        return None

    def enclosing_call(self, text, at, lower):
        """(open paren, callee, argument index) of the innermost call whose argument holds the
        place at `at` (brace initialisers, casts and grouping parentheses passed through)."""
        depth, i = 0, at
        while i > lower:
            i -= 1
            ch = text[i]
            if ch in ')]}':
                depth += 1
            elif ch in '([{':
                if depth:
                    depth -= 1
                    continue
                before = text[max(lower, i - 120):i]
                qualified = re.search(r'(?<![\w:])std::(\w+)\s*$', before)
                if ch == '(' and qualified:
                    k = self.arg_index(text, i, at)
                    return i, qualified.group(1), k, False
                if ch == '{' and re.search(r'\b' + CAST_TYPES + r'\s*$', before):
                    continue
                if ch != '(':
                    return None
                if re.search(r'\b(?:static_cast|reinterpret_cast)\s*<[^<>]*>\s*$|\b' + CAST_TYPES + r'\s*$', before):
                    continue
                m = CALL_BEFORE.search(before)
                if not m or re.search(r'\b(?:if|for|while|switch|return)\s*$', before):
                    if re.search(r'(?:^|[^\w\s)\]])\s*$', before):
                        continue   # grouping parentheses
                    return None
                if MEMBER_BEFORE.search(before):
                    return None
                k = self.arg_index(text, i, at)
                callee = m.group(1) or ('sys:' + m.group(2) if m.group(2) else m.group(3))
                return i, callee, k, m.group(3) is None
            elif ch == ';':
                return None
        return None

    @staticmethod
    def arg_index(text, paren, at):
        k, d = 0, 0
        for j in range(paren + 1, at):
            c = text[j]
            if c in '([{':
                d += 1
            elif c in ')]}':
                d -= 1
            elif c == ',' and d == 0:
                k += 1
        return k

    @staticmethod
    def choice_set(text, at, end):
        """The '(' of the set call where the typed row at `at` is one side of a choice whose
        result is set (`(c ? entry::A : entry::B).set(v)`), or None."""
        open_at, depth = at, 0
        while open_at > max(0, at - 200):
            open_at -= 1
            c = text[open_at]
            if c == ')':
                depth += 1
            elif c == '(':
                if depth == 0:
                    break
                depth -= 1
            elif c in ';{}':
                return None
        if text[open_at] != '(':
            return None
        close = cb.close_paren(text, open_at)
        if close < 0:
            return None
        side = r'\s*(?:entry::\w+|u32\s*\{\s*entry::\w+\s*\})\s*'
        if not re.fullmatch(r'[^?;{}]*\?' + side + ':' + side, text[open_at + 1:close - 1]):
            return None
        m = re.match(r'\s*\.\s*set\s*\(', text[close:])
        return close + m.end() - 1 if m else None

    def access(self, path, text, at, end, size, vtype, set_at=None, base=(0, 0)):
        """(bytes [lo, hi) of the row, a store of a constant 0?, how) for a direct reference (or a
        local that holds the row's address plus `base`)."""
        after = text[end:end + 24]
        if vtype:
            m = re.match(r'\s*\.\s*set\s*\(', after)
            if m or set_at is not None:
                a = args_at(text, end + m.end() - 1 if m else set_at)
                return 0, size, bool(a) and is_zero(a[0]), 'set'
            return 0, size, False, 'get' if re.match(r'\s*\.\s*get\s*\(', after) else 'whole'
        off, width, zero, how = self.access_raw(path, text, at, end)
        if width is None or off == WHOLE:
            return 0, size, False, how + (' (bytes not known)' if width is None or how in ACCESSORS else '')
        off = iv_add(off, base)
        lo, hi = max(0, off[0]), min(size, off[1] + width)
        if lo >= hi:
            return 0, 0, zero, how
        return int(lo), int(hi), zero, how

    def field_at(self, path, text, at, end):
        """(start, end, field offset) where the address at `at` is the one argument of a field
        descriptor's `at` (`ns::f.at(p)`, the field's address), else None."""
        m = re.search(r'(?<![\w:])((?:\w+::)*\w+)\s*\.\s*at\s*\(\s*$', text[max(0, at - 120):at])
        close = re.match(r'\s*\)', text[end:end + 8])
        if not m or not close:
            return None
        f = self.named(path, m.group(1), True, at=at)
        return (at - len(m.group(0)), end + close.end(), f[0]) if f else None

    def access_raw(self, path, text, at, end):
        """(offset interval, width or None, a store of 0?, the access) of the address at `at`."""
        wrapped = self.field_at(path, text, at, end)
        if wrapped:
            off, width, zero, how = self.access_raw(path, text, wrapped[0], wrapped[1])
            return (iv_add(off, (wrapped[2], wrapped[2])) if off != WHOLE else off), width, zero, how
        b = self.body_at(path, at)
        found = self.enclosing_call(text, at, b[0]) if b else None
        if not found:
            return WHOLE, None, False, 'whole'
        paren, callee, k, guest = found
        args = args_at(text, paren)
        ref = text[at:end]
        if guest or k >= len(args) or not mentions(args[k], {ref}):
            return WHOLE, None, False, f'handed to {callee}'
        local = args[k].replace(ref, '0', 1)
        off = self.expr_value(path, text, b[1], at, local)
        width, zero, how = None, False, callee
        m = re.fullmatch(r'(?:wr|rd)(8|16|32|f|64)', callee)
        if m and k == 0:
            width = WIDTHS[m.group(1)]
            zero = callee.startswith('wr') and len(args) > 1 and is_zero(args[1])
        elif callee in ('set', 'get') and k == 0 and len(args) == (3 if callee == 'set' else 2):
            f = self.field_of(path, args[1], at)
            if f:
                off, width = iv_add(off, (f[0], f[0])), f[1]
                zero = callee == 'set' and is_zero(args[2])
        elif callee in ('guest_fill', 'guest_write_bytes', 'guest_read_bytes') and k == 0 and len(args) == 3:
            n = self.expr_value(path, text, b[1], at, args[2])
            width = n[1] if n[0] >= 0 and n[1] != INF else None
            zero = callee == 'guest_fill' and is_zero(args[1])
        elif callee in ('gptr', 'gptr_first') and k == 0:
            outer = self.enclosing_call(text, paren - len(re.search(r'\w+\s*$', text[:paren]).group(0)), b[0])
            how = f'handed to {callee}'
            if outer and outer[1] in ('memcpy', 'memmove', 'memset') and outer[2] in (0, 1):
                oargs = args_at(text, outer[0])
                if len(oargs) == 3 and (outer[2] == 0 or outer[1] != 'memset'):
                    n = self.expr_value(path, text, b[1], at, oargs[2])
                    width = n[1] if n[0] >= 0 and n[1] != INF else None
                    zero = outer[1] == 'memset' and outer[2] == 0 and is_zero(oargs[1])
                    how = outer[1]
        elif callee not in ACCESSORS or k != 0:
            how = f'handed to {callee}'   # the address is the value the call takes
        return off, width, zero, how

    def alias_reach(self, path, text, at, end, size):
        """The bytes reached through a local that the statement at `at` declares with the row's
        address (`const u32 in = entry::X + 8;`), one (lo, hi, a store of 0?, write?, how) per use
        of the local in its body; None where that is not such a local, or it is set again."""
        b = self.body_at(path, at)
        if not b:
            return None
        start = b[0]
        body_end = start + len(self.bodies[b[1]][3])
        stmt_at = max(text.rfind(';', 0, at), text.rfind('{', 0, at), text.rfind('}', 0, at), start) + 1
        m = re.match(r'\s*(?:const\s+|constexpr\s+)?(?:u32|auto)\s+(?:const\s+)?', text[stmt_at:at])
        if not m:
            return None
        # The declarator the reference starts: `name = ` or `name{` right before it, maybe cast.
        d = re.search(r'(?:^|,)\s*(\w+)\s*(?:=\s*|\{\s*)(?:u32\s*\{\s*|\(\s*u32\s*\)\s*)?$', text[stmt_at + m.end():at])
        if not d:
            return None
        name = d.group(1)
        stop = at
        depth = 0
        while stop < body_end:
            c = text[stop]
            if c in '([{':
                depth += 1
            elif c in ')]}':
                depth -= 1
                if depth < 0:
                    break
            elif c in ',;' and depth == 0:
                break
            stop += 1
        init = text[at:stop]
        if not mentions(init, {text[at:end]}):
            return None
        base = self.expr_value(path, text, b[1], at, init.replace(text[at:end], '0', 1))
        if base == WHOLE or '?' in init:
            return None
        v = re.escape(name)
        body = text[start:body_end]
        if name in self.bodies[b[1]][2] or len(re.findall(r'\b(?:u32|auto|u8|u16|i32|float)\s*&?\s*(?:const\s+)?' + v + r'\b', body)) != 1:
            return None
        rest = text[stop:body_end]
        if re.search(r'(?<![\w.>:])' + v + r'\s*(?:[-+*/|&^]?=(?!=)|\+\+|--)|(?:\+\+|--|&)\s*' + v + r'\b', rest):
            return None
        out = []
        for u in re.finditer(r'(?<![\w.>:])' + v + r'\b(?!\s*::)', rest):
            occ = stop + u.start()
            lo, hi, zero, how = self.access(path, text, occ, occ + len(name), size, None, base=base)
            write = how in WRITERS or (how == 'memcpy' or how == 'memmove' or how == 'memset') and \
                bool(re.search(r'(?:memcpy|memmove|memset)\s*\(\s*gptr(?:_first)?\s*\(\s*$', text[max(0, occ - 60):occ]))
            if how not in ACCESSORS and how not in ('memcpy', 'memmove', 'memset'):
                wrapped = self.field_at(path, text, occ, occ + len(name))
                place = wrapped[0] if wrapped else occ
                write = self.is_written_at(text, place, path) or self.alias_written(path, text, place)
                lo, hi, zero = 0, size, False
            out.append((lo, hi, zero, write, f'{how}, through the local {name}'))
        return out
