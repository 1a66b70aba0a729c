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
# System calls that fill buffers handed to them: the argument registers they write through
# (0 = a0), as the system's interface defines them.
SYSCALL_FILLS = {
    'sceNetInetRecv': {1},               # socket, buffer, length, flags
    'sceNetInetRecvfrom': {1, 4, 5},     # ... then the sender's address record and its length word
    'sceNetAdhocPdpRecv': {1, 2, 3, 4},  # id, sender's MAC, sender's port, buffer, length word, ...
    'sceIoRead': {1},                    # descriptor, buffer, size
    'sceIoDread': {1},                   # descriptor, directory entry
    'sceIoGetstat': {1},                 # path, status record
}
# A call: a translated routine by entry, a system call by name, or a C++ function (namespace
# qualified or with template arguments; a member access is read apart).
CALLEE = (r'(?:gcall(?:_f|_64)?\s*<\s*entry::(\w+)\s*>|gsyscall\s*<\s*sys::(\w+)\s*>|'
          r'(?<![\w.>:])(?!std::)(?:\w+::)*([A-Za-z_]\w*)(?:\s*<[^<>;(){}]*>)?)')
CALL = re.compile(CALLEE + r'\s*\(')
CALL_BEFORE = re.compile(CALLEE + r'\s*$')
MEMBER_CALL = re.compile(r'(?<![\w.>:])([A-Za-z_]\w*)\s*(?:\.|->)\s*([A-Za-z_]\w*)\s*\(')
MEMBER_BEFORE = re.compile(r'(?<![\w.>:])([A-Za-z_]\w*)\s*(?:\.|->)\s*([A-Za-z_]\w*)\s*$')
ARG_REG = re.compile(r'\bctx\.(a[0-3]|t[0-3])\(\)')
REGS = ['a0', 'a1', 'a2', 'a3', 't0', 't1', 't2', 't3']
# A local array given by a flat list (`const u32 at[3] = {a, b, c};`).
ARRAY_INIT = re.compile(r'(?<![\w.>])(\w+)\s*\[[^\]]*\]\s*=?\s*\{([^{}]*)\}')
# A local array of records given by a list of lists (`const Item items[] = {{...}, ...};`).
RECORD_ARRAY = re.compile(r'(?<![\w.>:])(\w+)\s+(\w+)\s*\[[^\]]*\]\s*=?\s*\{\s*\{')
CLASS_HEAD = re.compile(r'(?<![\w])(?<!enum )(struct|class)\s+(\w+)\s*(?:final\s*)?(:\s*(?!:)[^{;]*)?\{')
BUILTIN = r'(?:u8|u16|u32|u64|i8|i16|i32|i64|float|double|bool|auto)'


def split_top(inner):
    """The parts of a list text at its top-level commas."""
    out, depth, cur = [], 0, []
    for ch in inner:
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
        if ch == ',' and depth == 0:
            out.append(''.join(cur))
            cur = []
        else:
            cur.append(ch)
    if ''.join(cur).strip():
        out.append(''.join(cur))
    return [a.strip() for a in out]


def call_end(text, open_paren):
    """Just past the ')' that closes the call's '(' at open_paren (lists and lambdas in its
    arguments included), or -1."""
    depth, braces = 0, 0
    for i in range(open_paren, min(len(text), open_paren + 4000)):
        c = text[i]
        if c in '([{':
            depth += 1
            braces += c == '{'
        elif c in ')]}':
            depth -= 1
            braces -= c == '}'
            if depth == 0:
                return i + 1 if c == ')' else -1
            if braces < 0:
                return -1
        elif c == ';' and braces == 0:
            return -1
    return -1


def args_at(text, open_paren):
    """The argument texts of the call whose '(' is at open_paren (top-level commas)."""
    end = call_end(text, open_paren)
    return split_top(text[open_paren + 1:end - 1]) if end > 0 else []


_CALLS = {}


def calls_in(body):
    """(callee name, guest?, [argument texts], at) for each call in a body (read once a body). A
    system call's name is `sys:NAME`."""
    got = _CALLS.get(id(body))
    if got is None or got[0] is not body:
        calls = []
        for m in CALL.finditer(body):
            if m.group(1):
                name, guest = m.group(1), True
            elif m.group(2):
                name, guest = 'sys:' + m.group(2), True
            else:
                name, guest = m.group(3), False
            calls.append((name, guest, args_at(body, m.end() - 1), m.start()))
        got = _CALLS[id(body)] = (body, calls)
    return got[1]


_MEMBER_CALLS = {}


def member_calls_in(body):
    """(object, member name, [argument texts], at) for each member call `obj.f(...)` of a body."""
    got = _MEMBER_CALLS.get(id(body))
    if got is None or got[0] is not body:
        got = _MEMBER_CALLS[id(body)] = (body, [(m.group(1), m.group(2), args_at(body, m.end() - 1), m.start())
                                                for m in MEMBER_CALL.finditer(body)])
    return got[1]


FIELD_AT = re.compile(r'(?:\w+::)*\w+\s*\.\s*at\s*\(')
LEADING_CASTS = re.compile(r'^\s*(?:\(\s*u32\s*\)|(?:u32|auto)\s*\{|static_cast\s*<\s*u32\s*>\s*\(|\()*\s*')


def _address_rest(rest):
    """Whether what follows a name keeps the expression an address based on it."""
    if rest and (rest[0].isalnum() or rest[0] in '_.(['):
        return False
    return not rest.lstrip().startswith(('->', '(', '[', '.'))


def mentions(expr, names):
    """Whether the expression is an address based on one of the names: the name itself, maybe
    with an offset added (`p`, `p + 4`, `u32{p} + k`), not a value computed from it (`get(p, f)`,
    `n * p`, `p.size`). A name `a[]` stands for any element of the local array `a` (`a[k] + 4`)."""
    e = LEADING_CASTS.sub('', expr, count=1)
    f = FIELD_AT.match(e)
    if f and not any(e.startswith(n) for n in names):
        # A field's address in the record at the name (`ns::f.at(p)`).
        close = cb.close_paren(e, f.end() - 1)
        return close > 0 and _address_rest(e[close:]) and mentions(e[f.end():close - 1], names)
    for n in names:
        if n.endswith('[]'):
            base = n[:-2]
            if not e.startswith(base):
                continue
            rest = e[len(base):].lstrip()
            if not rest.startswith('['):
                continue
            close = cb.close_brace(rest.replace('[', '{').replace(']', '}'), 0)
            if _address_rest(rest[close:]):
                return True
            continue
        if e.startswith(n) and _address_rest(e[len(n):]):
            return True
    return False


def record_fields(keyword, name, inner):
    """The fields of an aggregate record's body in order, or None for a record that is no
    aggregate (a base, access labels, a constructor): a list handed for it fills no fields by
    position then."""
    stmts, depth, cur = [], 0, []
    for k, ch in enumerate(inner):
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
        if ch == ';' and depth == 0:
            stmts.append(''.join(cur))
            cur = []
            continue
        cur.append(ch)
        if ch == '}' and depth == 0:
            text = ''.join(cur)
            # A member function's body ends its statement at its brace.
            if re.search(r'\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?\{', text):
                stmts.append(text)
                cur = []
    if keyword != 'struct':
        return None
    fields = []
    for s in stmts:
        s = s.strip()
        if not s:
            continue
        if re.match(r'(?:public|private|protected)\s*:', s) or re.search(r'(?<![\w:~])' + name + r'\s*\(', s):
            return None
        if re.match(r'(?:static|using|typedef|friend|enum|template|constexpr|struct|class|union)\b', s) or '(' in s:
            continue
        for piece in split_top(s):
            piece = re.sub(r'\{.*\}|=.*|\[[^\]]*\]', '', piece, flags=re.S)
            w = re.findall(r'[A-Za-z_]\w*', piece)
            if w:
                fields.append(w[-1])
    return fields


# ---- the bytes a reference reaches ------------------------------------------------------------------
# A reference's bytes: where the address is the row's own (maybe plus an offset the code fixes)
# and the access is one the check reads (a write or read helper, a record field by its
# descriptor, a fill or copy of a fixed length, a typed row's get and set), the bytes are those
# from the offset on, as wide as the access; an index the code bounds (a loop's range, an `if`
# around the access, a mask, a byte loaded) gives every place in its range. Anything else (the
# address handed to a helper, kept in a local, an index nothing bounds) reaches the whole row.
INF = float('inf')
WHOLE = (-INF, INF)
WRITERS = {'wr8', 'wr16', 'wr32', 'wrf', 'wr64', 'set', 'guest_fill', 'guest_write_bytes'}
ACCESSORS = WRITERS | {'rd8', 'rd16', 'rd32', 'rdf', 'rd64', 'get', 'guest_read_bytes'}
WIDTHS = {'8': 1, '16': 2, '32': 4, 'f': 4, '64': 8}
TYPE_WIDTH = {'u8': 1, 'i8': 1, 'bool': 1, 'char': 1, 'u16': 2, 'i16': 2, 'u32': 4, 'i32': 4, 'float': 4, 'f32': 4,
              'int': 4, 'unsigned': 4}
TYPE_RANGE = {'u8': (0, 255), 'i8': (-128, 127), 'bool': (0, 1), 'u16': (0, 65535), 'i16': (-32768, 32767),
              'char': (-128, 255)}
CAST_TYPES = r'(?:u8|u16|u32|u64|i8|i16|i32|i64|int|unsigned|size_t)'
TOKEN = re.compile(r'\s*(0[xX][0-9a-fA-F]+[uUlL]*|\d+\.\d*[fF]?|\d+[uUlL]*|[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*|'
                   r'<<|>>|&&|\|\||==|!=|<=|>=|->|[-+*/%&|^~()\[\]{}<>.,?:!=])')
# Constants a file defines: `constexpr u32 A = 1, B = A + 4;` and record fields by their descriptor.
CONST_DEF = re.compile(r'\bconstexpr\s+(?:static\s+)?(?:inline\s+)?' + CAST_TYPES + r'\s+([^;(){}]*?);')
FIELD_DEF = re.compile(r'\bconstexpr\s+(?:static\s+)?(?:inline\s+)?Field\s*<\s*(\w+)\s*,\s*([^;<>]*)>\s*(\w+)\s*(?:\{\s*\})?\s*;')
NAMESPACE_HEAD = re.compile(r'\bnamespace\s+(\w+)\s*\{')
ZERO = re.compile(r'\s*(?:\(\s*\w+\s*\)\s*)?(?:\w+\s*\{\s*)?(?:0[xX]0+|0+|0+\.0*|\.0+|0+\.0*[eE]0+)[uUlLfF]*\s*\}?\s*|\s*(?:false|nullptr)\s*')


def iv_add(a, b):
    return (a[0] + b[0], a[1] + b[1])


def iv_mul(a, b):
    def m(x, y):
        return 0 if x == 0 or y == 0 else x * y
    ps = [m(x, y) for x in a for y in b]
    return (min(ps), max(ps))


def iv_meet(a, b):
    return (max(a[0], b[0]), min(a[1], b[1]))


def iv_const(a):
    return a[0] == a[1] and abs(a[0]) != INF


def head_end(text, at, limit):
    """Just past the parenthesis that closes the one at `at` (a loop's head holds semicolons), or
    -1 where it does not close before `limit`."""
    depth = 0
    for i in range(at, limit):
        c = text[i]
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                return i + 1
        elif c in '{}':
            return -1
    return -1


def is_zero(expr):
    """Whether the value expression is a constant 0 (0, 0u, 0.0f, false, u8{0}, (u32)0)."""
    return bool(ZERO.fullmatch(expr))


class ExprReader:
    """An interval for an integer expression of the code: the smallest and largest value it may
    take, (-inf, inf) where that is not known."""

    def __init__(self, text, name_value):
        self.toks = [t for t in TOKEN.findall(text)]
        self.ok = ''.join(self.toks).replace(' ', '') == re.sub(r'\s+', '', text)
        self.k = 0
        self.name_value = name_value

    def value(self):
        if not self.ok or not self.toks:
            return WHOLE
        try:
            v = self.ternary()
        except (IndexError, ValueError, RecursionError):
            return WHOLE
        return v if self.k == len(self.toks) else WHOLE

    def peek(self, d=0):
        return self.toks[self.k + d] if self.k + d < len(self.toks) else ''

    def take(self, t=None):
        got = self.toks[self.k]
        if t is not None and got != t:
            raise ValueError(t)
        self.k += 1
        return got

    def ternary(self):
        c = self.binary(0)
        if self.peek() == '?':
            self.take('?')
            a = self.ternary()
            self.take(':')
            b = self.ternary()
            return (min(a[0], b[0]), max(a[1], b[1]))
        return c

    LEVELS = [('||',), ('&&',), ('|',), ('^',), ('&',), ('==', '!='), ('<', '>', '<=', '>='), ('<<', '>>'), ('+', '-'),
              ('*', '/', '%')]

    def binary(self, level):
        if level == len(self.LEVELS):
            return self.unary()
        a = self.binary(level + 1)
        while self.peek() in self.LEVELS[level]:
            op = self.take()
            b = self.binary(level + 1)
            a = self.apply(op, a, b)
        return a

    @staticmethod
    def apply(op, a, b):
        if op == '+':
            return iv_add(a, b)
        if op == '-':
            return (a[0] - b[1], a[1] - b[0])
        if op == '*':
            return iv_mul(a, b)
        if op in ('/', '>>') and iv_const(b) and b[0] > 0 and a[0] >= 0:
            d = b[0] if op == '/' else 1 << int(b[0])
            return (a[0] // d, a[1] // d if a[1] != INF else INF)
        if op == '<<' and iv_const(b) and 0 <= b[0] < 32:
            return iv_mul(a, (1 << int(b[0]), 1 << int(b[0])))
        if op == '%' and iv_const(b) and b[0] > 0 and a[0] >= 0:
            return (0, min(b[0] - 1, a[1]))
        if op == '&':
            masks = [x for x in (a, b) if iv_const(x) and x[0] >= 0]
            if masks:
                other = b if masks[0] is a else a
                hi = masks[0][0] if other[0] < 0 else min(masks[0][0], other[1])
                return (0, hi)
        if op in ('|', '^') and a[0] >= 0 and b[0] >= 0 and a[1] != INF and b[1] != INF:
            top = 1
            while top <= max(a[1], b[1]):
                top <<= 1
            return (0, top - 1)
        if op in ('==', '!=', '<', '>', '<=', '>=', '&&', '||'):
            return (0, 1)
        return WHOLE

    def unary(self):
        t = self.peek()
        if t in ('-', '+', '~', '!'):
            self.take()
            v = self.unary()
            if t == '-':
                return (-v[1], -v[0])
            if t == '+':
                return v
            return (0, 1) if t == '!' else WHOLE
        if t == '(' and re.fullmatch(CAST_TYPES, self.peek(1)) and self.peek(2) == ')':
            ty = self.peek(1)
            self.k += 3
            return self.cast(ty, self.unary())
        if t in ('static_cast', 'reinterpret_cast') and self.peek(1) == '<':
            self.k += 2
            ty = self.take()
            self.take('>')
            self.take('(')
            v = self.ternary()
            self.take(')')
            return self.cast(ty, v)
        return self.postfix()

    @staticmethod
    def cast(ty, v):
        if ty in TYPE_RANGE:
            r = TYPE_RANGE[ty]
            return v if r[0] <= v[0] and v[1] <= r[1] else r
        return v

    def skip_args(self):
        depth = 1
        while depth:
            t = self.take()
            if t in ('(', '[', '{'):
                depth += 1
            elif t in (')', ']', '}'):
                depth -= 1

    def postfix(self):
        t = self.take()
        if t == '(':
            v = self.ternary()
            self.take(')')
            return v
        if re.fullmatch(r'0[xX][0-9a-fA-F]+[uUlL]*', t):
            n = int(re.sub(r'[uUlL]+$', '', t), 16)
            return (n, n)
        if re.fullmatch(r'\d+[uUlL]*', t):
            n = int(re.sub(r'[uUlL]+$', '', t))
            return (n, n)
        if not re.fullmatch(r'[A-Za-z_][\w:\s]*', t):
            raise ValueError(t)
        name = re.sub(r'\s+', '', t)
        if re.fullmatch(CAST_TYPES, name) and self.peek() in ('{', '('):
            close = '}' if self.take() == '{' else ')'
            v = self.ternary()
            self.take(close)
            return self.cast(name, v)
        if self.peek() == '(':
            self.take('(')
            self.skip_args()
            m = re.fullmatch(r'rd(8|16)', name)
            return (0, 255) if m and m.group(1) == '8' else (0, 65535) if m else WHOLE
        if self.peek() == '.' and self.peek(1) == 'offset':
            self.k += 2
            f = self.name_value(name, True)
            return (f[0], f[0]) if f else WHOLE
        if self.peek() in ('.', '->', '['):
            raise ValueError(name)
        return self.name_value(name, False)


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
                    k, d2 = 0, 0
                    for j in range(i + 1, at):
                        c = text[j]
                        if c in '([{':
                            d2 += 1
                        elif c in ')]}':
                            d2 -= 1
                        elif c == ',' and d2 == 0:
                            k += 1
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
RETURNS = re.compile(r'\s*return\s*(?:[^;()]*[?:]\s*)?(?:u32\s*\{\s*|\(\s*u32\s*\)\s*|static_cast\s*<\s*u32\s*>\s*\(\s*|\(\s*)*')
# A local lambda whose body returns at once: `const auto slot = [](i32 i) { return `.
LAMBDA_RETURNS = re.compile(r'(?<![\w.>])(\w+)\s*=\s*\[[^\]]*\]\s*\([^()]*\)\s*(?:->\s*\w+\s*)?\{(?=\s*return\b)')
# A file-scope constant copy of an address: `const u32 NAME = ...` or `constexpr u32 NAME{...}`.
FILE_COPY = re.compile(r'\s*(?:static\s+|inline\s+)*(?:constexpr|const)\s+(?:u32|auto)\s+(?:const\s+)?(\w+)\s*'
                       r'(?:=\s*(.*?)|\{(.*)\})\s*', re.S)
# The head of a file-scope record's list: `const Rec NAME{` or `const Rec NAME = {`.
FILE_RECORD = re.compile(r'\s*(?:static\s+|inline\s+)*(?:constexpr\s+|const\s+)+([A-Za-z_]\w*)\s+(\w+)\s*=?\s*\{', re.S)


def element_of(elems, j, field):
    """The element of a record list that fills field `field` (index `j`): by its designator
    where the list names fields, else by place."""
    if any(re.match(r'\.\w+\s*=', e) for e in elems):
        for e in elems:
            d = re.match(r'\.(\w+)\s*=\s*(.*)', e, re.S)
            if d and d.group(1) == field:
                return d.group(2)
        return None
    return elems[j] if j < len(elems) else None


def field_read(expr):
    """The field F of an expression `get(r, F)` (maybe plus an offset), or None."""
    e = LEADING_CASTS.sub('', expr, count=1)
    m = re.match(r'get\s*\(', e)
    if not m:
        return None
    end = cb.close_paren(e, m.end() - 1)
    if end < 0 or not _address_rest(e[end:]):
        return None
    args = split_top(e[m.end():end - 1])
    return args[1] if len(args) == 2 else None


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
