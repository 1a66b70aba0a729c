"""Reading our sources' text for tools/check_image_data.py: calls and their arguments, records'
fields, and the range of values an expression can take.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402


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
