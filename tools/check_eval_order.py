#!/usr/bin/env python3
"""Finds expressions in game/ and runtime/ whose result depends on an evaluation order that C++
leaves to the compiler: the arguments of a call (in parentheses) and the two sides of an
arithmetic or comparison operator are evaluated in an unspecified order, so when one of them
calls guest code, logs or otherwise acts on the machine, and another one also acts or reads
what the first may change (guest memory, registers, any call), GCC and clang can give different
results. Such places are written as separate statements instead.

What counts as acting: a call of the guest call, system-call and log helpers, of a routine of
the tree whose body acts (worked out over every definition in game/ and runtime/, lambdas
included, and member functions defined out of line as `Class::name` in any file, where Class is
a class or struct the tree defines: a namespace's `ns::name` is no member), and of a routine
without a definition in the tree that is handed a CPU context.
What counts as reading: a use of a CPU context's registers, a guest-memory accessor, a routine
whose body reads, and `entry::name.get()` of a word of the image: once a routine gives way, the
image's own code may write any word of it. Only a constant the image holds (a row of an
entries.list with a start value, `= VALUE` or `= ?`, that no code of ours writes) counts as
no read, and so does a routine that never returns (a fatal), which ends the run.
Code that only the test builds' record of reads compiles (`#ifdef ONDREL_RECORD_READS`, up to its
`#else` or `#endif`) is not read: it writes its record and changes nothing the game computes.
Braced initialiser lists, &&, ||, ?:, the comma operator and shifts are evaluated left to right
(C++17), and an assignment evaluates its right side before its left (C++17), so none of them is
reported.

What it does not see: a call through a callable parameter (a function that calls the `F fn` or
`std::function` it was handed acts only as far as its own body says, not as far as what its
callers hand it), the body of a macro (a macro's name is no call of a routine), and a member
function whose name is also a member of the standard containers (STD_NAMES), which counts as
the standard library's.

Places not yet rewritten are listed in tools/eval_order_known.txt (file and the text of the
line): they are reported as known and do not fail the check; any other place fails it, and so does
a listed one that no longer stands in the tree (take it off the list).

Usage: check_eval_order.py [--root DIR] [--known FILE] [--write-known] [paths...]
"""
import argparse
import os
import re
import sys

# Calls that act on the machine whatever their arguments are.
ACTING_NAMES = {
    'gcall', 'gcall_f', 'gcall_64', 'gcall_fn', 'gcall_addr', 'gcall_addr_f', 'gcall_case', 'gcall_virtual',
    'gcall_virtual_f', 'gcall_virtual_at', 'gsyscall', 'call_addr', 'call_addr_slow', 'reach',
    'run', 'hle_dispatch', 'runtime_log', 'log_line', 'log_info', 'log_warn', 'log_error', 'LOG',
    'log_printf', 'guest_log', 'hle_log', 'printf', 'fprintf', 'puts',
}
ASSIGN_OPS = {'=', '+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=', '<<=', '>>='}
# Operators whose operands are unsequenced with respect to each other.
UNSEQ_OPS = {'+', '-', '*', '/', '%', '&', '|', '^', '==', '!=', '<', '>', '<=', '>=', '<=>'}
# Operators that sequence (or separate) what stands on their two sides.
SEQ_OPS = {'&&', '||', '?', ':', ',', ';', '<<', '>>'} | ASSIGN_OPS
KEYWORDS = {'return', 'case', 'else', 'do', 'throw', 'co_return', 'new', 'delete', 'const', 'constexpr',
            'auto', 'static', 'inline', 'typename', 'template', 'operator', 'this'}

TOKEN_RE = re.compile(r'''
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<str>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op><=>|<<=|>>=|->\*|\.\.\.|::|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^!~=<>]=?|[(){}\[\];,?:.#])
  | (?P<other>.)
''', re.S | re.X)


class Tok:
    __slots__ = ('kind', 'text', 'line', 'nospace')

    def __init__(self, kind, text, line, nospace):
        self.kind, self.text, self.line, self.nospace = kind, text, line, nospace


def without_record_blocks(src):
    """The source with the code only the test builds' record of reads compiles (`#ifdef
    ONDREL_RECORD_READS` up to its `#else` or `#endif`) blanked, its line breaks kept: writing a
    record line changes nothing the game computes, so it neither acts nor reads."""
    out, depth, skip_at = [], 0, None
    for line in src.split('\n'):
        d = line.strip()
        if d.startswith('#if'):
            depth += 1
            if skip_at is None and re.match(r'#\s*ifdef\s+ONDREL_RECORD_READS\b', d):
                skip_at = depth
        elif d.startswith('#endif'):
            if skip_at == depth:
                skip_at = None
            depth -= 1
        elif re.match(r'#\s*el', d) and skip_at == depth:
            skip_at = None
        elif skip_at is not None:
            line = ''
        out.append(line)
    return '\n'.join(out)


def tokenize(src):
    # Preprocessor lines (with their continuations) carry no expressions we check.
    src = without_record_blocks(src)
    src = re.sub(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', lambda m: '\n' * m.group(0).count('\n'), src, flags=re.M)
    toks, line, prev_ws = [], 1, True
    for m in TOKEN_RE.finditer(src):
        kind = m.lastgroup
        text = m.group(0)
        if kind == 'ws' or kind == 'comment':
            prev_ws = True
            line += text.count('\n')
            continue
        if kind == 'delim':
            kind = 'str'
        elif kind == 'other':
            kind = 'op'
        toks.append(Tok(kind, text, line, not prev_ws))
        prev_ws = False
        if kind == 'str':
            line += text.count('\n')
    return toks


class Group:
    __slots__ = ('open', 'items', 'line', 'nospace')

    def __init__(self, open_, line, nospace):
        self.open, self.items, self.line, self.nospace = open_, [], line, nospace


CLOSE = {'(': ')', '[': ']', '{': '}'}


def build_tree(toks):
    root = Group('{', 1, False)
    stack = [root]
    for t in toks:
        if t.kind == 'op' and t.text in CLOSE:
            g = Group(t.text, t.line, t.nospace)
            stack[-1].items.append(g)
            stack.append(g)
        elif t.kind == 'op' and t.text in (')', ']', '}'):
            if len(stack) > 1 and CLOSE[stack[-1].open] == t.text:
                stack.pop()
        else:
            stack[-1].items.append(t)
    return root


def is_tok(x, text=None):
    return isinstance(x, Tok) and (text is None or x.text == text)


def fold_templates(items):
    """Drops template argument lists (name<...>) so that their angle brackets are not read as
    comparisons; the name stays."""
    out, i = [], 0
    while i < len(items):
        x = items[i]
        out.append(x)
        if isinstance(x, Tok) and x.kind == 'id' and i + 1 < len(items) and is_tok(items[i + 1], '<') \
                and items[i + 1].nospace:
            depth, j = 0, i + 1
            while j < len(items):
                y = items[j]
                if is_tok(y, '<'):
                    depth += 1
                elif is_tok(y, '>'):
                    depth -= 1
                elif is_tok(y, '>>'):
                    depth -= 2
                elif is_tok(y, ';') or is_tok(y, '&&') or is_tok(y, '||') or (isinstance(y, Group) and y.open == '{'):
                    break
                if depth <= 0:
                    break
                j += 1
            if depth <= 0 and j < len(items):
                i = j + 1
                continue
        i += 1
    return out


def fold_tree(group):
    """Template argument lists dropped once, in every group of the tree."""
    group.items = fold_templates(group.items)
    for x in group.items:
        if isinstance(x, Group):
            fold_tree(x)


def split(items, seps):
    parts, cur = [], []
    for x in items:
        if isinstance(x, Tok) and x.kind == 'op' and x.text in seps:
            parts.append(cur)
            cur = []
        else:
            cur.append(x)
    parts.append(cur)
    return parts


class _StdMark:
    std = True
    text = '::'


STD_MARK = _StdMark()
# Member functions of the standard containers and strings: host state only.
STD_NAMES = {'begin', 'end', 'rbegin', 'rend', 'size', 'length', 'empty', 'data', 'c_str', 'front', 'back',
             'push_back', 'emplace_back', 'pop_back', 'insert', 'erase', 'find', 'count', 'substr', 'clear',
             'resize', 'reserve', 'append', 'compare', 'value', 'has_value', 'value_or', 'first', 'second'}
DEF_TAIL = {'const', 'noexcept', 'override', 'final', 'mutable', '->', '::', '&', '&&', '*', ','}
NOT_FUNCTIONS = {'if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'decltype', 'alignas', 'static_assert'}


def definitions(items, out):
    """(name, body, qualified, member_only) of every function, member function and named lambda
    defined in items; qualified: the qualifier of a name defined out of line (`Scope::name`, not
    `std::`); member_only: an out-of-line definition with a tail word after its parameters."""
    for k, x in enumerate(items):
        if not (isinstance(x, Group) and x.open == '{'):
            continue
        j = k - 1
        while j >= 0 and (isinstance(items[j], Tok) and (items[j].text in DEF_TAIL or items[j].kind == 'id')
                          and not (isinstance(items[j - 1], Group) and items[j - 1].open == '(' if j > 0 else False)):
            j -= 1
        if j >= 4 and isinstance(items[j], Tok) and isinstance(items[j - 1], Group) and items[j - 1].open == '(' \
                and is_tok(items[j - 3], '::') and isinstance(items[j - 4], Tok) and items[j - 4].kind == 'id' \
                and items[j - 4].text != 'std':
            # An out-of-line member with a tail word after its parameters (`Class::name() const {`):
            # counted for member calls only (a const member defined in a class body is not read, so
            # that its name does not stand for the free functions that share it).
            out.append((items[j - 2].text, x, items[j - 4].text, True))
            continue
        # items[j] should now be the parameter list, items[j - 1] the name (or a capture list).
        if j >= 1 and isinstance(items[j], Group) and items[j].open == '(':
            name = items[j - 1]
            if isinstance(name, Tok) and name.kind == 'id' and name.text not in NOT_FUNCTIONS:
                if name.text.startswith('GUEST_'):
                    first = next((t for t in items[j].items if isinstance(t, Tok) and t.kind == 'id'), None)
                    if first is not None:
                        out.append((first.text, x, '', False))
                else:
                    qualified = j >= 3 and is_tok(items[j - 2], '::') and isinstance(items[j - 3], Tok) \
                        and items[j - 3].kind == 'id' and items[j - 3].text != 'std'
                    out.append((name.text, x, items[j - 3].text if qualified else '', False))
            elif isinstance(name, Group) and name.open == '[' and j >= 3 and is_tok(items[j - 2], '=') \
                    and isinstance(items[j - 3], Tok) and items[j - 3].kind == 'id':
                out.append((items[j - 3].text, x, '', False))
        elif j >= 0 and isinstance(items[j], Group) and items[j].open == '[' and j >= 2 and is_tok(items[j - 1], '=') \
                and isinstance(items[j - 2], Tok) and items[j - 2].kind == 'id':
            out.append((items[j - 2].text, x, '', False))
    for x in items:
        if isinstance(x, Group):
            definitions(x.items, out)
    return out


class Knowledge:
    """What the tree's own functions do, by name: act on the machine, read guest state, or
    neither. Worked out from the leaves (guest calls, the memory accessors, uses of a CPU
    context) up through every definition, until nothing changes. A name defined in the file
    at hand means that file's definition (lambdas and file-local helpers share common names);
    otherwise a header's definition, else any file's."""

    def __init__(self):
        self.local = {}  # (file, name) -> [body]
        self.acting, self.reading = set(), set()  # of (file, name), ('h', name) and ('', name)
        self.header_names, self.any_names = set(), set()
        self.written_entries = set()
        self.constants = set()   # rows of the entries lists with a start value (`= VALUE` or `= ?`)
        self.member_names = set()  # member functions defined out of line (Class::name)
        self.qualified, self.class_names = [], set()
        self.noreturn = {'runtime_fatal', 'abort', '_exit'}

    def add_file(self, rel, src, tree):
        # A routine that never returns ends the run: whatever stood beside it no longer matters.
        self.noreturn.update(re.findall(r'\[\[\s*(?:gnu::)?noreturn[^\]]*\]\][^;{(]*?\b(\w+)\s*\(', src))
        for name, body, qualified, member_only in definitions(tree.items, []):
            if name in self.noreturn:
                continue
            if member_only:
                self.local.setdefault(('m:' + rel, name), []).append(body)
                self.qualified.append((qualified, name))
                continue
            self.local.setdefault((rel, name), []).append(body)
            (self.header_names if rel.endswith('.h') else self.any_names).add(name)
            if qualified:
                self.qualified.append((qualified, name))
        self.class_names.update(re.findall(r'\b(?:struct|class)\s+(\w+)\s*(?:final\s*)?[:{]', src))
        for m in re.finditer(r'entry::(\w+)\.set\b|\b(?:wr\w*|set|guest_fill|put_\w+|\w+_put)\(\s*entry::(\w+)', src):
            self.written_entries.add(m.group(1) or m.group(2))

    def add_constants(self, text):
        for m in re.finditer(r'^(\w+)\s+\S+\s+data\S*\s+=', text, re.M):
            self.constants.add(m.group(1))

    def _status(self, rel, name, member, table, leaves):
        if name in self.noreturn:
            return False
        if name in leaves:
            return True
        if (rel, name) in self.local:
            return (rel, name) in table
        if name in self.header_names:
            return ('h', name) in table
        # A member function is declared in a header and defined there or out of line
        # (`Class::name`) in any file; the standard library's are not ours at all.
        if member:
            return name in self.member_names and ('m', name) in table
        return ('', name) in table

    def defined(self, rel, name, member=False):
        return (rel, name) in self.local or name in self.header_names or (
            name in self.member_names if member else name in self.any_names)

    def acts(self, rel, name, member=False):
        return self._status(rel, name, member, self.acting, ACTING_NAMES | WRITE_LEAVES)

    def reads(self, rel, name, member=False):
        return self._status(rel, name, member, self.reading, READ_LEAVES)

    def solve(self, checks):
        # A name defined out of line in a class of the tree (not a namespace) is a member function.
        self.member_names = {n for q, n in self.qualified if q in self.class_names}
        by_file = {c.rel: c for c in checks}
        changed = True
        while changed:
            changed = False
            for c in checks:
                c.cache = {}
            for (rel, name), bodies in self.local.items():
                member_only = rel.startswith('m:')
                c = by_file[rel[2:] if member_only else rel]
                for table, test in ((self.acting, c._acts), (self.reading, c._reads)):
                    if (rel, name) in table or not any(test(b.items) for b in bodies):
                        continue
                    table.add((rel, name))
                    if not member_only:
                        table.add(('h' if rel.endswith('.h') else '', name))
                    if name in self.member_names:
                        table.add(('m', name))
                    changed = True


WRITE_LEAVES = {'wr8', 'wr16', 'wr32', 'wrf', 'wr64', 'set', 'guest_fill', 'guest_copy', 'memstream_open'}
READ_LEAVES = {'rd8', 'rd16', 'rd32', 'rdf', 'rd64', 'gptr', 'guest_string', 'guest_str'}


class FileCheck:
    def __init__(self, path, rel, know):
        self.rel = rel
        self.know = know
        with open(path, encoding='utf-8', errors='replace') as f:
            src = f.read()
        self.lines = src.split('\n')
        self.ctx_names = set(re.findall(r'CpuContext\s*&\s*(\w+)', src)) | {'ctx'}
        self.tree = build_tree(tokenize(src))
        fold_tree(self.tree)
        self.findings = []
        self.cache = {}
        know.add_file(rel, src, self.tree)

    # ---- what an expression does -------------------------------------------------------------
    def _lambda_end(self, items, i):
        """Index after a lambda expression starting with the capture list at i, or None."""
        if i > 0 and (isinstance(items[i - 1], Group) or (isinstance(items[i - 1], Tok) and items[i - 1].kind in ('id', 'num', 'str'))):
            return None  # a subscript
        j = i + 1
        if j < len(items) and isinstance(items[j], Group) and items[j].open == '(':
            j += 1
        while j < len(items) and not (isinstance(items[j], Group) and items[j].open == '{'):
            if is_tok(items[j], ';') or is_tok(items[j], ',') or isinstance(items[j], Group) and items[j].open == '(':
                return None
            j += 1
        return j + 1 if j < len(items) else None

    def _top_calls(self, items):
        """(index, name, args group, token before the name) of the calls at the top level of
        items, and the groups to look into (lambda expressions are skipped: they are not called
        where they stand)."""
        calls, groups = [], []
        i = 0
        while i < len(items):
            x = items[i]
            if isinstance(x, Group):
                if x.open == '[':
                    end = self._lambda_end(items, i)
                    if end is not None:
                        i = end
                        continue
                if x.open == '(':
                    name = None
                    if i > 0 and isinstance(items[i - 1], Tok) and items[i - 1].kind == 'id':
                        name = items[i - 1].text
                    elif i > 0 and (isinstance(items[i - 1], Group) or is_tok(items[i - 1], '>')):
                        name = ''
                    if name is not None and name not in KEYWORDS:
                        before = items[i - 2] if i > 1 else None
                        if is_tok(before, '::') and i > 2 and is_tok(items[i - 3], 'std'):
                            before = STD_MARK
                        calls.append((i, name, x, before))
                groups.append(x)
            i += 1
        return calls, groups

    def _scan(self, items):
        """(acts, reads) of evaluating items: acting is calling guest code, logging or writing;
        reading is reading guest state another party may change (registers, guest memory other
        than the image's constants)."""
        calls, groups = self._top_calls(items)
        acts = reads = False
        for k, x in enumerate(items):
            if not isinstance(x, Tok):
                continue
            after = items[k + 1] if k + 1 < len(items) else None
            if x.text == 'g_guest_mem' or x.text in self.ctx_names and (
                    getattr(after, 'text', None) in ('.', '->') or isinstance(after, Group) and after.open == '['):
                reads = True
        for i, name, args, before in calls:
            if name in STD_NAMES or self._std(before):
                continue
            member = self._member(before)
            if self.know.acts(self.rel, name, member):
                return True, True
            if self.know.reads(self.rel, name, member) and not (name == 'get' and self._constant_entry(items, i, args)):
                reads = True
            if self.know.defined(self.rel, name, member):
                continue  # its own body said
            for arg in split(args.items, {','}):
                arg = [a for a in arg if not is_tok(a, '*')]
                if len(arg) == 1 and isinstance(arg[0], Tok) and arg[0].text in self.ctx_names:
                    return True, True
        for g in groups:
            key = id(g)
            if key not in self.cache:
                self.cache[key] = self._scan(g.items)
            a, r = self.cache[key]
            if a:
                return True, True
            reads = reads or r
        return acts, reads

    def _acts(self, items):
        return self._scan(items)[0]

    def _reads(self, items):
        return self._scan(items)[1]

    @staticmethod
    def _member(before):
        return isinstance(before, Tok) and before.text in ('.', '->')

    @staticmethod
    def _std(before):
        return getattr(before, 'std', False)

    def _constant_entry(self, items, i, args):
        """entry::name.get() of a constant the image holds: a row of the entries lists with a start
        value that no code of ours writes (any other word of the image its own code may write, once
        a routine gives way to it)."""
        if args.items or i < 5:
            return False
        if not (is_tok(items[i - 2], '.') and is_tok(items[i - 4], '::') and is_tok(items[i - 5], 'entry')):
            return False
        name = items[i - 3].text
        return name in self.know.constants and name not in self.know.written_entries

    def _flat(self, items):
        for x in items:
            if isinstance(x, Group):
                yield from self._flat(x.items)
            else:
                yield x

    # ---- where the order is unspecified ------------------------------------------------------
    def _report(self, line, kind, operands, why):
        self.findings.append((self.rel, line, kind, len(operands), why))

    def line_text(self, line):
        return ' '.join(self.lines[line - 1].split()) if 0 < line <= len(self.lines) else ''

    def _check_operands(self, line, kind, operands):
        operands = [o for o in operands if o]
        if len(operands) < 2:
            return
        acting = [self._acts(o) for o in operands]
        if not any(acting):
            return
        if sum(acting) >= 2:
            self._report(line, kind, operands, 'two of them act on the machine')
            return
        for i, o in enumerate(operands):
            if acting[i] and any(self._reads(operands[j]) for j in range(len(operands)) if j != i):
                self._report(line, kind, operands, 'one acts on the machine and another reads what it may change')
                return

    def _first_line(self, items, default):
        for x in self._flat(items):
            return x.line
        return default

    def _statements(self, items):
        """items split at sequencing operators and at blocks (a brace group that is not an
        initialiser or a lambda body)."""
        parts, cur = [], []
        for k, x in enumerate(items):
            if isinstance(x, Tok) and x.kind == 'op' and x.text in SEQ_OPS:
                parts.append(cur)
                cur = []
                continue
            if isinstance(x, Group) and x.open == '{':
                prev = items[k - 1] if k else None
                # A namespace's body (`namespace {`, `namespace name {`) is a block, not a list.
                opens_namespace = any(isinstance(y, Tok) and y.text == 'namespace' for y in items[max(0, k - 2):k])
                init = prev is not None and not opens_namespace and (
                    isinstance(prev, Tok) and (prev.kind == 'id' and prev.text not in KEYWORDS | {'else', 'try', 'const', 'override', 'final', 'mutable', 'noexcept'}
                                               or prev.text in ('=', '(', ',', 'return'))
                    or isinstance(prev, Group) and prev.open == '[')
                if not init and not (isinstance(prev, Group) and prev.open == '(' and self._is_lambda_params(items, k - 1)):
                    parts.append(cur)
                    cur = []
                    continue
            cur.append(x)
        parts.append(cur)
        return parts

    def _is_lambda_params(self, items, k):
        return k > 0 and isinstance(items[k - 1], Group) and items[k - 1].open == '['

    def _check_expression(self, items, default_line):
        """The operands of unsequenced binary operators in items (already split at sequencing
        operators by the caller or here)."""
        for part in self._statements(items):
            if not part:
                continue
            operands, cur, prev_operand = [], [], False
            for x in part:
                if isinstance(x, Tok) and x.kind == 'op' and x.text in UNSEQ_OPS:
                    if prev_operand:  # binary, not unary
                        operands.append(cur)
                        cur = []
                        prev_operand = False
                        continue
                    cur.append(x)
                    continue
                cur.append(x)
                prev_operand = not (isinstance(x, Tok) and (x.kind == 'op' and x.text not in (')', ']', '++', '--')
                                                           or x.text in KEYWORDS))
            operands.append(cur)
            if len([o for o in operands if o]) >= 2:
                self._check_operands(self._first_line(part, default_line), 'operands', operands)

    def walk(self, items):
        items_f = items
        self._check_expression(items, 0)
        i = 0
        while i < len(items_f):
            x = items_f[i]
            if isinstance(x, Group):
                if x.open == '(' and i > 0 and (
                        (isinstance(items_f[i - 1], Tok) and items_f[i - 1].kind == 'id'
                         and items_f[i - 1].text not in KEYWORDS | NOT_FUNCTIONS)
                        or isinstance(items_f[i - 1], Group) and items_f[i - 1].open in '(['):
                    args = split(x.items, {','})
                    self._check_operands(x.line, 'arguments', args)
                self.walk(x.items)
            i += 1

    def run(self):
        self.walk(self.tree.items)
        seen, out = set(), []
        for f in self.findings:
            key = (f[0], f[1])
            if key not in seen:
                seen.add(key)
                out.append(f)
        return out


def source_files(root, paths):
    for p in paths:
        base = os.path.join(root, p)
        if os.path.isfile(base):
            yield base
            continue
        for d, dirs, files in os.walk(base):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(('.cpp', '.h', '.cc', '.hpp')):
                    yield os.path.join(d, f)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    ap.add_argument('--known', help='list of places not rewritten yet (default: tools/eval_order_known.txt under the root)')
    ap.add_argument('--write-known', action='store_true', help='write every place found to the list')
    ap.add_argument('paths', nargs='*', default=['game', 'runtime'])
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    known_path = a.known or os.path.join(root, 'tools', 'eval_order_known.txt')
    know = Knowledge()
    for d, dirs, files in os.walk(os.path.join(root, 'game')):
        dirs.sort()
        if 'entries.list' in files:
            with open(os.path.join(d, 'entries.list'), encoding='utf-8') as f:
                know.add_constants(f.read())
    checks = [FileCheck(path, os.path.relpath(path, root), know) for path in source_files(root, a.paths)]
    know.solve(checks)
    for c in checks:
        c.cache = {}
    found = []
    for c in checks:
        found += [(rel, line, kind, n, why, c.line_text(line)) for rel, line, kind, n, why in c.run()]
    if a.write_known:
        os.makedirs(os.path.dirname(known_path), exist_ok=True)
        with open(known_path, 'w', encoding='utf-8') as f:
            f.write('# Places whose evaluation order is left to the compiler, not rewritten yet: file | line text.\n'
                    '# tools/check_eval_order.py reports them as known; take a line off once its place is rewritten.\n')
            for rel, line, kind, n, why, text in found:
                f.write(f'{rel} | {text}\n')
        print(f'{len(found)} place(s) written to {known_path}')
        return 0
    known = []
    if os.path.exists(known_path):
        with open(known_path, encoding='utf-8') as f:
            known = [l.rstrip('\n') for l in f if l.strip() and not l.startswith('#')]
    remaining = list(known)
    new, listed = [], 0
    for rel, line, kind, n, why, text in found:
        key = f'{rel} | {text}'
        if key in remaining:
            remaining.remove(key)
            listed += 1
        else:
            new.append((rel, line, kind, n, why))
    for rel, line, kind, n, why in new:
        print(f'{rel}:{line}: the order of these {n} {kind} is left to the compiler, and {why}')
    for key in remaining:
        print(f'{os.path.relpath(known_path, root)}: listed but no longer found: {key}')
    if listed:
        print(f'{listed} listed place(s) still to rewrite')
    if new or remaining:
        print(f'{len(new)} new place(s), {len(remaining)} stale list line(s): write each place as separate '
              f'statements in the routine\'s order')
        return 1
    print('check_eval_order: no new call or operator depends on the compiler\'s evaluation order')
    return 0


if __name__ == '__main__':
    sys.exit(main())
