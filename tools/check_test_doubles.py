#!/usr/bin/env python3
"""Checks that tests take the path a real run takes.

Three checks over the game's declarations (game/**/*.{cpp,h}) and its entries.list rows, read
with the dispatch generator's own parser:

  doubles   a test or benchmark (tests/, bench/) that places a double (`stand_in`,
            `register_double`, or a `{entry::name, fn}` pair of a benchmark's table) at a
            function that is built. A double belongs only at an unbuilt callee (a `callee` or
            `placeholder` row). Doubles placed through a loop over a list or table of entries,
            a helper of the file or of a fixture header it includes, a macro naming an entry or a
            local name of an entry's address count too, and so do image words that hide one: a
            test's own routine put in an image-table slot the start-up binds to a built function
            (GUEST_IMAGE_SLOT), such a table's word stored with `entry::table.set(...)` (which
            skips the image-put helper, so the binding step never sees the image's word), and a
            built routine's case table (its GUEST_LABEL_AT words) written by hand instead of
            through image_table_put. In a class table whose address the image alone holds (a
            `u32 = ?` constant a test points at a table of its own), a test routine put where
            another test's image puts a built routine (at the same slot constant or plain offset)
            is a double at that routine, and a word written by hand instead of through
            image_table_put is found too. The few cases a real run cannot produce here (a peer's
            fault, a device error) are listed, each with its reason, in
            tools/test_doubles_allowed.txt.
  startup   a test or benchmark that writes a word the real start-up owns: a class table or
            handler word (GUEST_TABLE_SLOT, GUEST_TABLE_WORD), a table of the image's code addresses
            (GUEST_IMAGE_SLOT) in a file that never runs the step binding it, a constant with a
            start value (a `= VALUE` row the game only reads), a state table the start-up fills,
            or a word a static initialiser writes (or a construction it makes) in a file that
            never runs that initialiser; a loop over a list or a table of such globals that
            stores through its variable writes each of them. Cases a real run here cannot have are listed, each with
            its reason, in tools/startup_writes_allowed.txt.
  twins     a `placeholder` row whose name, or whose entry, is a built function's: the row
            should go and its callers call the built function.
  unknowns  a test or benchmark that sets a constant whose value is the image's (a `= ?` row),
            saying whether a rule reads it from the image's code: where none does, a real run
            never has the value (it stops naming it), so the test shows a path no run takes.

  --doubles report   prints the count and the list, and passes (the mode CI runs while the
                     older tests are being moved to the real path)
  --doubles fail     fails when any double stands at a built function
  --startup report   prints the count and the list of start-up writes, and passes (the default)
  --startup fail     fails when a test writes a start-up-owned word or an allow-list row allows
                     nothing (the mode CI runs)
  --twins fail       fails on any placeholder twin (the default)
  --unknowns report  prints the count and the list of such writes, and passes (the default)

Exit status 1 when a check in `fail` mode finds something.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_dispatch  # noqa: E402

SOURCE_EXT = ('.cpp', '.h')
# stand_in(entry::name, ...), register_double(entry::name[.addr], ...), and a benchmark's
# table pair {entry::name[.addr], fn} (fn a function's name: not a number, a constant in capitals
# or another entry, as in a pair of two entries or a table of words).
DOUBLE_CALL = re.compile(r'\b(stand_in|register_double)\s*\(\s*entry::(\w+)')
DOUBLE_PAIR = re.compile(r'\{\s*entry::(\w+)(?:\.addr)?\s*,\s*(?!entry::)(?:\w+::)?[a-z_][a-z0-9_]*\s*\}')


def source_files(root):
    out = []
    for d, _, files in os.walk(root):
        out += [os.path.join(d, f) for f in files if f.endswith(SOURCE_EXT)]
    return sorted(out)


def read_game(game_root):
    """The built functions (name -> addresses) and the placeholder rows (name, entry, where)."""
    g = gen_dispatch.Gen(game_root)
    lists = []
    for p in source_files(game_root):
        g.scan_source(p)
    for d, _, files in os.walk(game_root):
        if 'entries.list' in files:
            lists.append(os.path.join(d, 'entries.list'))
    built = {}
    for items in g.dirs.values():
        for it in items:
            if it['kind'] == 'fn':
                built.setdefault(it['name'], set())
    for addr, name in g.rows:
        if name in built:
            built[name].add(addr)
    placeholders = []
    for path in sorted(lists):
        with open(path, encoding='utf-8') as f:
            for n, raw in enumerate(f, 1):
                cols = raw.split('#', 1)[0].split()
                if len(cols) >= 3 and cols[2] == 'placeholder':
                    entry = None if cols[1] == '-' else int(cols[1].rstrip('uU'), 0)
                    placeholders.append((cols[0], entry, f'{path}:{n}'))
    return built, placeholders


def backlog_rows(path):
    """How many rows the allow-list has, and how many of them say "not moved yet": doubles whose
    case a real run can produce, kept until their test is moved (the list's second section)."""
    rows = backlog = 0
    if path and os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            for raw in f:
                text, _, reason = raw.partition('#')
                if text.split():
                    rows += 1
                    backlog += reason.strip().startswith('not moved yet')
    return rows, backlog


def read_allowed(path):
    """Rows `file name  # reason` of doubles a real run cannot produce; a row needs its reason."""
    allowed, errors = set(), []
    if not path or not os.path.exists(path):
        return allowed, errors
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            text, _, reason = raw.partition('#')
            cols = text.split()
            if not cols:
                continue
            if len(cols) != 2 or not reason.strip():
                errors.append(f'{path}:{n}: a row is "file name  # why a real run cannot produce it"')
                continue
            if (cols[0], cols[1]) in allowed:
                # Branches' rows merge side by side, so a row changed on two branches comes twice.
                errors.append(f'{path}:{n}: the row {cols[0]} {cols[1]} is listed twice: keep one')
            allowed.add((cols[0], cols[1]))
    return allowed, errors


# ---- doubles placed indirectly ------------------------------------------------------------------
# Besides the direct call, a double reaches a built function through a loop over a list of entries
# (`for (const GuestEntry* e : {&entry::a, ...}) stand_in(*e, ...)`), a loop over a table of the
# file (`for (const Step& s : steps) register_double(s.addr, ...)`), a local name of an entry's
# address, a macro naming one (`#define N(x) Named{#x, entry::x.addr}`) and a helper of the file
# (or of a fixture header it includes) that registers a double at what one of its parameters gives.
DOUBLE_FNS = ('stand_in', 'register_double')
ENTRY_MACRO = re.compile(r'^[ \t]*#[ \t]*define[ \t]+(\w+)\((\w+)\)([^\n]*)', re.M)
FOR_RANGE = re.compile(r'\bfor\s*\(([^;()]*?)\b(\w+)\s*:\s*')
FN_DEF = re.compile(r'^[ \t]*(?:(?:static|inline|virtual|constexpr)\s+)*[\w:<>,*&]+[\s*&]+(\w+)\s*\(([^()]*)\)\s*'
                    r'(?:const\s*)?(?:override\s*)?\{', re.M)
STRUCT_DEF = re.compile(r'\bstruct\s+(\w+)\s*\{([^{}]*)\}')
NOT_HELPERS = set(DOUBLE_FNS) | {'if', 'for', 'while', 'switch', 'return', 'sizeof'}


def closing(text, at):
    """The index just past the bracket that closes the one at `at`."""
    pairs = {'(': ')', '{': '}', '[': ']'}
    stack = []
    for i in range(at, len(text)):
        c = text[i]
        if c in pairs:
            stack.append(pairs[c])
        elif stack and c == stack[-1]:
            stack.pop()
            if not stack:
                return i + 1
    return len(text)


def split_top(text, start, end):
    """(start, end) of each comma-separated part of text[start:end] at bracket depth 0."""
    parts, depth, at = [], 0, start
    for i in range(start, end):
        c = text[i]
        if c in '({[':
            depth += 1
        elif c in ')}]':
            depth -= 1
        elif c == ',' and depth == 0:
            parts.append((at, i))
            at = i + 1
    if text[at:end].strip():
        parts.append((at, end))
    return parts


def call_args(text, paren):
    return split_top(text, paren + 1, closing(text, paren) - 1)


def expand_entry_macros(text):
    """Each use of a one-parameter macro whose body names `entry::<param>` becomes `entry::<arg>`
    (no newline is added or taken, so the lines stay)."""
    for m in ENTRY_MACRO.finditer(text):
        name, param, body = m.groups()
        if re.search(r'\bentry::' + param + r'\b', body):
            text = text[:m.start()] + ' ' * (m.end() - m.start()) + text[m.end():]
            text = re.sub(r'(?<![\w#])' + name + r'\s*\(\s*(\w+)\s*\)', lambda u: 'entry::' + u.group(1), text)
    return text


def statement_after(text, at):
    """(start, end) of the loop body that starts at `at`: a braced block or one statement."""
    while at < len(text) and text[at].isspace():
        at += 1
    if at < len(text) and text[at] == '{':
        return at, closing(text, at)
    i = at
    while i < len(text) and text[i] != ';':
        i = closing(text, i) if text[i] in '({[' else i + 1
    return at, i


def registered_use(body, var, helpers):
    """The field (None for the variable itself, '' when not used) through which `body` registers
    a double at `var`: `stand_in(*var`, `register_double(var.addr`, a helper handed `var`."""
    for m in re.finditer(r'\b(\w+)\s*\(', body):
        fn = m.group(1)
        if fn in DOUBLE_FNS:
            slots = {0}
        elif fn in helpers:
            slots = helpers[fn]
        else:
            continue
        for k, (a, b) in enumerate(call_args(body, m.end() - 1)):
            if k not in slots:
                continue
            u = re.fullmatch(r'\s*[*&]?\s*' + var + r'\s*(?:(?:\.|->)\s*(\w+))?\s*', body[a:b])
            if u:
                return u.group(1)
    return ''


def table_elements(text, name, before):
    """(start, end, type) of the braced initialiser of the table `name` the text defines last
    before the offset `before`."""
    last = None
    for m in re.compile(r'[\w>]\s+' + name + r'\s*(?:\[[^\]]*\])?\s*=?\s*\{').finditer(text, 0, before):
        last = m
    if not last:
        return None
    line = text[text.rfind('\n', 0, last.start()) + 1:last.start() + 1]
    return last.end() - 1, closing(text, last.end() - 1), line


def field_index(text, decl, field, before):
    """The place of `field` among the members of the struct the loop's declaration names (the
    last one of that name defined before the offset `before`)."""
    for m in reversed([m for m in STRUCT_DEF.finditer(text, 0, before)]):
        if re.search(r'\b' + m.group(1) + r'\b', decl):
            names = []
            for member in m.group(2).split(';'):
                for part in member.split(','):
                    w = re.findall(r'(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$', part.strip())
                    if w:
                        names.append(w[-1])
            return names.index(field) if field in names else None
    return None


def entries_of(text, start, end, field_at):
    """(offset, name) of the entries each element of the list text[start:end] names (only its
    `field_at` member where the elements are braced records and the member is known)."""
    out = []
    for a, b in split_top(text, start, end):
        part = text[a:b]
        brace = part.find('{')
        if field_at is not None and brace >= 0 and not part[:brace].strip().startswith(('u32', 'GuestEntry')):
            inner = call_args(text, a + brace)
            if field_at < len(inner):
                a, b = inner[field_at]
        out += [(u.start(1), u.group(1)) for u in ENTRY_NAME.finditer(text, a, b)]
    return out


def loop_doubles(text, helpers):
    out = []
    for m in FOR_RANGE.finditer(text):
        decl, var = m.group(1), m.group(2)
        paren = text.rfind('(', 0, m.start(2))
        head_end = closing(text, paren)
        at = m.end()
        if text[at] == '{':
            rng = (at + 1, closing(text, at) - 1, None)
        else:
            r = re.match(r'(\w+)\s*\)', text[at:])
            t = r and table_elements(text, r.group(1), m.start())
            if not t:
                continue
            rng = (t[0] + 1, t[1] - 1, t[2])
        b0, b1 = statement_after(text, head_end)
        field = registered_use(text[b0:b1], var, helpers)
        if field == '':
            continue
        field_at = field_index(text, decl + ' ' + (rng[2] or ''), field, m.start()) if field else None
        out += entries_of(text, rng[0], rng[1], field_at)
    return out


def registering_helpers(text, known=None):
    """name -> the places of the parameters at which a helper defined in the text registers a
    double (directly, through a loop over the parameter, or through another such helper)."""
    defs = []
    for m in FN_DEF.finditer(text):
        if m.group(1) in NOT_HELPERS:
            continue
        params = [re.findall(r'(\w+)\s*(?:=.*)?$', p.strip()) for p in m.group(2).split(',')]
        body = text[m.end() - 1:closing(text, m.end() - 1)]
        defs.append((m.group(1), [p[-1] if p else '' for p in params], body))
    found = dict(known or {})
    while True:
        more = False
        for name, params, body in defs:
            for k, p in enumerate(params):
                if not p or k in found.get(name, set()):
                    continue
                uses = registered_use(body, p, found) != ''
                for u in FOR_RANGE.finditer(body):
                    if not uses and re.match(p + r'\s*\)', body[u.end():]):
                        s0, s1 = statement_after(body, closing(body, body.rfind('(', 0, u.start(2))))
                        uses = registered_use(body[s0:s1], u.group(2), found) != ''
                if uses:
                    found.setdefault(name, set()).add(k)
                    more = True
        if not more:
            return found


def helper_doubles(text, helpers):
    out = []
    for name, slots in helpers.items():
        for m in re.finditer(r'(?<![\w.>:])' + name + r'\s*\(', text):
            line_start = text.rfind('\n', 0, m.start()) + 1
            if FN_DEF.match(text, line_start) and FN_DEF.match(text, line_start).group(1) == name:
                continue  # the helper's own definition
            for k, (a, b) in enumerate(call_args(text, m.end() - 1)):
                if k in slots:
                    out += [(u.start(1), u.group(1)) for u in ENTRY_NAME.finditer(text, a, b)]
    return out


def alias_doubles(text):
    """Direct calls at a local name the file declares for an entry's address (a loop's name is
    the loop's, counted once at its list)."""
    alias = {}
    for d in ALIAS_DECL.finditer(text):
        for part in d.group(1).split(','):
            m = ALIAS.match(part)
            if m:
                alias.setdefault(m.group(1), set()).add(m.group(2))
    out = []
    for m in re.finditer(r'\b(stand_in|register_double)\s*\(\s*(\w+)\s*[,)]', text):
        out += [(m.start(), n) for n in sorted(alias.get(m.group(2), ()))]
    return out


# A u32 constant of the file given as a plain number: a double placed at it is placed at whatever
# function that address is the entry of.
ADDRESS_CONST = re.compile(r'\bconstexpr\s+(?:u32|uint32_t|unsigned)\s+(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?\s*;')
ADDRESS_DOUBLE = re.compile(r'\b(?:stand_in|register_double)\s*\(\s*(0[xX][0-9A-Fa-f]+[uU]?|[A-Za-z_]\w*)\s*,')


def address_doubles(text, by_addr):
    """Doubles placed at a number, or at a constant of the file holding one, that is the entry
    of a built function."""
    consts = {m.group(1): int(m.group(2), 0) for m in ADDRESS_CONST.finditer(text)}
    out = []
    for m in ADDRESS_DOUBLE.finditer(text):
        a = m.group(1)
        value = int(a.rstrip('uU'), 0) if a[0].isdigit() else consts.get(a)
        if value is not None and value in by_addr:
            out.append((m.start(), by_addr[value]))
    return out


def double_sites(text, included_helpers=None, by_addr=None):
    """(offset, name) of every double the text places at an entry, with the helpers of its fixture
    headers (`included_helpers`) taken as its own; with `by_addr` (entry address -> built name)
    also those placed at a built function's entry given as a number."""
    text = expand_entry_macros(strip_comments(text))
    hits = [(m.start(), m.group(2)) for m in DOUBLE_CALL.finditer(text)]
    hits += [(m.start(), m.group(1)) for m in DOUBLE_PAIR.finditer(text)]
    helpers = registering_helpers(text, included_helpers)
    hits += loop_doubles(text, helpers)
    hits += helper_doubles(text, helpers)
    hits += alias_doubles(text)
    if by_addr:
        hits += address_doubles(text, by_addr)
    return text, sorted(set(hits))


def doubles_at_built(scan_roots, root, built, allowed, used=None):
    files = {}
    for scan in scan_roots:
        for p in source_files(scan):
            with open(p, encoding='utf-8', errors='replace') as f:
                files[os.path.relpath(p, root).replace(os.sep, '/')] = f.read()
    own = {rel: registering_helpers(expand_entry_macros(strip_comments(t))) for rel, t in files.items()}
    own = {rel: hs for rel, hs in own.items() if hs}
    by_addr = {a: n for n, addrs in built.items() for a in addrs}
    found = []
    for rel, raw in sorted(files.items()):
        extra = {}
        for inc in re.findall(r'#include\s+"([^"]+)"', raw):
            near = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
            for other, hs in own.items():
                if other != rel and (other == inc or other.endswith('/' + inc) or other == near):
                    for h, ks in hs.items():
                        extra.setdefault(h, set()).update(ks)
        text, hits = double_sites(raw, extra, by_addr)
        for at, name in hits:
            if name in built and (rel, name) in allowed and used is not None:
                used.add((rel, name))
            elif name in built:
                found.append((rel, text.count('\n', 0, at) + 1, name))
    return sorted(set(found))


# ---- image words that hide doubles -------------------------------------------------------------
# A table of the image's code addresses whose slot the start-up binds to a built function
# (GUEST_IMAGE_SLOT): a test that puts its own routine's address there (through image_table_put or
# a word store) stands a double at that function. An in-function case table (the label words a
# built routine switches on, read through GUEST_LABEL_AT or a `label_of` of a word it reads) holds
# the image's words: a test writing them by hand decides where the built routine goes instead of
# the image; they go in through image_table_put.
LABEL_AT = re.compile(r'\bGUEST_LABEL_AT\s*\(\s*(\w+)\s*,\s*entry::(\w+)')
LABEL_OF = re.compile(r'\b(\w+)_label_of\s*\(\s*ctx\s*,\s*(\w+)\s*\)')
IMAGE_TABLE_PUT = re.compile(r'\bimage_table_put\s*\(\s*entry::(\w+)(?:\s*\.\s*addr)?\s*(?:\+\s*([^,{}]+?))?\s*,\s*\{')
# A store into such a table through its variable (`entry::table.set(word)`): whatever the word is,
# the slot then holds what the test chose rather than the image's word the start-up binds.
SLOT_SET = re.compile(r'\bentry::(\w+)\s*\.\s*set\s*\(')
WORD_PUT = re.compile(r'(?<![.\w])(put_word|put_words|wr32)\s*\(\s*(?:u32\s*\{\s*)?entry::(\w+)(?:\s*\.\s*addr)?\s*\}?'
                      r'\s*(?:\+\s*([^,{}]+?))?\s*,\s*')


def read_image_words(game_root):
    """((table, offset) -> the built function the start-up binds there, case table -> the built
    routine that switches on its words)."""
    g = gen_dispatch.Gen(game_root)
    texts = []
    for p in source_files(game_root):
        g.scan_source(p)
        with open(p, encoding='utf-8', errors='replace') as f:
            texts.append(strip_comments(f.read()))
    slots = {(t, o): fn for t, o, fn, _ in g.image_slots if fn}
    cases = {}
    for t in texts:
        for m in LABEL_AT.finditer(t):
            cases.setdefault(m.group(2), m.group(1))
        for m in LABEL_OF.finditer(t):
            read = None
            for r in re.finditer(r'\b' + m.group(2) + r'\s*=\s*rd32\s*\(\s*entry::(\w+)', t, 0):
                if r.start() < m.start():
                    read = r
            if read and t.count('\n', read.start(), m.start()) <= 12:
                cases.setdefault(read.group(1), m.group(1))
    return slots, cases


def byte_offset(expr):
    """The value of a plain offset (numbers, + and *), or None."""
    e = (expr or '0').strip()
    e = re.sub(r'(0[xX][0-9A-Fa-f]+|\d+)[uU]', r'\1', e)
    if not re.fullmatch(r'[0-9A-Fa-fxX\s+*()]+', e):
        return None
    try:
        return int(eval(e, {'__builtins__': {}}))  # only numbers, + and * get here
    except Exception:  # noqa: BLE001 (a malformed offset is simply not known)
        return None


DOUBLE_AT = re.compile(r'\b(?:stand_in|register_double)\s*\(')


def double_targets(text):
    """The addresses (as written, without spaces) at which the text registers doubles."""
    out = set()
    for m in DOUBLE_AT.finditer(text):
        args = call_args(text, m.end() - 1)
        if args:
            out.add(re.sub(r'\s+', '', text[args[0][0]:args[0][1]]))
    return out


def own_routine(word, targets):
    """True when a table word is the address of one of the test's own routines (a double the
    file registers there); a stand-in code address of the image, which the start-up binds to the
    slot's function, is none."""
    return re.sub(r'\s+', '', word) in targets


def image_word_sites(text, slots, cases, built, by_addr):
    """(offset, kind, name, detail) of the image words a test puts where they hide a double:
    ('slot', fn, 'table+0x..') for its own routine in a bound slot, ('case', fn, table) for a
    case table written by hand."""
    out = []
    targets = double_targets(text)
    for m in IMAGE_TABLE_PUT.finditer(text):
        table, base = m.group(1), byte_offset(m.group(2))
        if base is None:
            continue
        brace = m.end() - 1
        for k, (a, b) in enumerate(split_top(text, brace + 1, closing(text, brace) - 1)):
            fn = slots.get((table, base + 4 * k))
            if fn in built and own_routine(text[a:b], targets):
                out.append((m.start(), 'slot', fn, f'{table}+0x{base + 4 * k:02X}'))
    slot_tables = {}
    for (t, o), fn in sorted(slots.items()):
        slot_tables.setdefault(t, fn)
    for m in SLOT_SET.finditer(text):
        fn = slot_tables.get(m.group(1))
        if fn in built:
            out.append((m.start(), 'set', fn, m.group(1)))
    for m in WORD_PUT.finditer(text):
        store, table = m.group(1), m.group(2)
        if table in cases and cases[table] in built:
            out.append((m.start(), 'case', cases[table], table))
            continue
        base = byte_offset(m.group(3))
        if base is None:
            continue
        at = m.end()
        if store == 'put_words' and at < len(text) and text[at] == '{':
            words = [text[a:b] for a, b in split_top(text, at + 1, closing(text, at) - 1)]
        else:
            end = closing(text, text.rfind('(', 0, at)) - 1
            words = [text[at:end]]
        for k, w in enumerate(words):
            fn = slots.get((table, base + 4 * k))
            if fn in built and own_routine(w, targets):
                out.append((m.start(), 'slot', fn, f'{table}+0x{base + 4 * k:02X}'))
    return out


def image_word_doubles(scan_roots, root, slots, cases, built, allowed, used=None):
    """(file, line, message, name) of every image word of the tests that hides a double."""
    by_addr = {a: n for n, addrs in built.items() for a in addrs}
    found = []
    for scan in scan_roots:
        for p in source_files(scan):
            rel = os.path.relpath(p, root).replace(os.sep, '/')
            with open(p, encoding='utf-8', errors='replace') as f:
                text = strip_comments(f.read())
            for at, kind, fn, where in image_word_sites(text, slots, cases, built, by_addr):
                # A row names the function, or for a store through the table's variable the table.
                key = (rel, where) if kind == 'set' else (rel, fn)
                if key in allowed:
                    if used is not None:
                        used.add(key)
                    continue
                line = text.count('\n', 0, at) + 1
                if kind == 'set':
                    msg = (f'the image slot word {where} set by hand, which the start-up binds to the built '
                           f'function {fn}: put the image\'s word with image_table_put')
                elif kind == 'slot':
                    msg = f'a double at the built function {fn}: a test routine in the image slot {where}, which the start-up binds to it'
                else:
                    msg = f'the case table {where} of the built function {fn} written by hand: put the image\'s words with image_table_put'
                found.append((rel, line, msg, fn))
    return sorted(set(found))


# ---- class tables of a test's image --------------------------------------------------------------
# A class table whose address the image alone holds is a `u32` constant (`= ?`) that a test gives a
# place of its own (`entry::widget_vtable.set(TABLE)`) and whose words it puts in place through
# image_table_put, as the image holds them. Two faults hide there: a word of such a table written
# by hand (wr32, put_word), past the helper and the binding step; and a test's own routine put at
# a place of such a table where the test image of another test (or of the same one) puts a built
# routine: there the image holds that routine, so the routine is no unbuilt callee and the double
# stands at built code. A place is the table with a slot constant the test gives
# (`entry::widget_load_slot.set(LOAD_SLOT)`), or a plain number no slot constant of the file takes.
VTABLE_FIELD_STORE = re.compile(r'\bset\s*\([^;]*?::vtable\s*,\s*entry::(\w+)\s*\.\s*get\s*\(\s*\)')
CONST_SET = re.compile(r'\bentry::(\w+)\s*\.\s*set\s*\(\s*([A-Za-z_]\w*|0[xX][0-9A-Fa-f]+[uU]?|\d+[uU]?)\s*\)')
TABLE_LOOP = re.compile(r'\bfor\s*\(\s*(?:const\s+)?(?:u32|auto)\s+(\w+)\s*:\s*\{([^{}]*)\}\s*\)')
TABLE_PUT = re.compile(r'(?<![.\w])(image_table_put|wr32|put_word|put_words|wrf)\s*\(\s*([A-Za-z_]\w*)\s*(\+\s*([^,{}()]+?))?\s*,\s*')
NUMBER = re.compile(r'(0[xX][0-9A-Fa-f]+|\d+)[uU]?')


def class_table_names(game_root):
    """The `u32` constants that hold the address of a class table: a constructor stores them as an
    object's first word (their rule says so, or our code stores them in a `vtable` field)."""
    names = set()
    for d, _, files in os.walk(game_root):
        for f in files:
            path = os.path.join(d, f)
            with open(path, encoding='utf-8', errors='replace') as fh:
                text = fh.read()
            if f == 'entries.list':
                for raw in text.split('\n'):
                    cols = raw.split('#', 1)[0].split()
                    if len(cols) >= 3 and cols[2] == 'data:u32' and re.search(r'@\s*store\s+\w+\s+a0\+0\s+addr\b', raw):
                        names.add(cols[0])
            elif f.endswith(SOURCE_EXT):
                names.update(VTABLE_FIELD_STORE.findall(strip_comments(text)))
    return names


def test_image_maps(text, tables):
    """(local name -> class tables, local name -> slot constant, numbers some slot constant takes)
    of a test's text (its own with its fixture headers')."""
    named, slots, numbers = {}, {}, set()
    for m in CONST_SET.finditer(text):
        target, value = m.group(1), m.group(2)
        if target in tables and not value[0].isdigit():
            named.setdefault(value, set()).add(target)
        elif target not in tables:
            if value[0].isdigit():
                numbers.add(int(value.rstrip('uU'), 0))
            else:
                slots.setdefault(value, set()).add(target)
    consts = {m.group(1): int(m.group(2), 0) for m in ADDRESS_CONST.finditer(text)}
    for m in re.finditer(r'\bconstexpr\s+u32\s+([^;]*);', text):
        for part in m.group(1).split(','):
            u = re.fullmatch(r'\s*(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?\s*', part)
            if u:
                consts[u.group(1)] = int(u.group(2), 0)
    numbers.update(consts[n] for n in slots if n in consts)
    slots = {n: s for n, s in slots.items() if len(s) == 1}
    # Only a constant of the file names a table everywhere: a parameter or a local of one function
    # is some other table in the next.
    defined = set(re.findall(r'\b(\w+)\s*=', ' '.join(m.group(1) for m in re.finditer(r'\bconstexpr\s+u32\s+([^;]*);', text))))
    named = {n: t for n, t in named.items() if n in defined}
    # The slot constant each number of the file names (only where one constant takes it).
    by_value = {}
    for n, s in slots.items():
        if n in consts:
            by_value.setdefault(consts[n], set()).update(s)
    values = {n: consts[n] for n in slots if n in consts}
    # A loop over tables names them only inside its own body.
    loops = []
    for m in TABLE_LOOP.finditer(text):
        found = [n for n in re.findall(r'\w+', m.group(2)) if n in named]
        if found:
            b0, b1 = statement_after(text, m.end())
            loops.append((m.group(1), found, b0, b1))
    return named, slots, numbers, loops, values, by_value


def table_places(text, own_end, maps):
    """(offset, fn, table, place, words, table name) of every put or write at a class table of the
    test image in text[:own_end]: place is ('slot', constant, value or None) or ('at', number),
    each word its text."""
    named, slots, numbers, loops, values, _ = maps
    out = []
    for m in TABLE_PUT.finditer(text, 0, own_end):
        var = m.group(2)
        bases = []
        for v, found, b0, b1 in loops:
            if v == var and b0 <= m.start() < b1:
                bases += found
        if not bases and var in named and not any(v == var for v, _, _, _ in loops):
            bases = [var]
        if not bases:
            continue
        expr = (m.group(4) or '0').strip()
        if expr in slots:
            place = ('slot', next(iter(slots[expr])), values.get(expr))
        else:
            value = byte_offset(expr)
            if value is None or value in numbers:
                place = None
            else:
                place = ('at', value)
        start = m.end()
        if m.group(1) == 'image_table_put' or m.group(1) == 'put_words':
            if start >= len(text) or text[start] != '{':
                words = []
            else:
                words = [text[a:b].strip() for a, b in split_top(text, start + 1, closing(text, start) - 1)]
        else:
            args = call_args(text, text.find('(', m.start()))
            words = [text[args[1][0]:args[1][1]].strip()] if len(args) > 1 else []
        for base in bases:
            for t in sorted(named[base]):
                out.append((m.start(), m.group(1), t, place, words, base))
    return out


def place_key(table, place, k, by_value):
    """The place of word k from `place` on: a later word of a slot is the slot constant of the file
    that takes its offset (none where the file's slots do not say)."""
    if place[0] == 'at':
        return (table, 'at', place[1] + 4 * k)
    if k == 0:
        return (table, 'slot', place[1])
    if place[2] is None or len(by_value.get(place[2] + 4 * k, ())) != 1:
        return None
    return (table, 'slot', next(iter(by_value[place[2] + 4 * k])))


def place_text(key):
    table, kind, where = key
    return f'{table}+{where}' if kind == 'slot' else f'{table}+0x{where:02X}'


def built_word(word, built):
    m = re.fullmatch(r'(?:guest_entry_address\s*\(\s*)?entry::(\w+)(?:\s*\.\s*addr)?\s*\)?', word)
    return m.group(1) if m and m.group(1) in built else None


def class_table_findings(scan_roots, root, tables, built, allowed, used=None):
    """(file, line, message, name) of the class-table words tests write by hand and of the doubles
    they put where a test image holds a built routine."""
    files = {}
    for scan in scan_roots:
        for p in source_files(scan):
            with open(p, encoding='utf-8', errors='replace') as f:
                files[os.path.relpath(p, root).replace(os.sep, '/')] = strip_comments(f.read())

    by_base = {}
    for other in files:
        by_base.setdefault(other.rsplit('/', 1)[-1], []).append(other)
    includes = {rel: re.findall(r'#include\s+"([^"]+)"', t) for rel, t in files.items()}

    def headers(rel, seen):
        for inc in includes[rel]:
            for other in by_base.get(inc.rsplit('/', 1)[-1], ()):
                if other not in seen and (other == inc or other.endswith('/' + inc)):
                    seen.add(other)
                    headers(other, seen)
        return seen
    sites, holds = [], {}
    for rel in sorted(files):
        own = files[rel]
        text = own + '\n' + '\n'.join(files[h] for h in sorted(headers(rel, set())) if h != rel)
        maps = test_image_maps(text, tables)
        named = maps[0]
        if not named:
            continue
        targets = double_targets(text)
        for at, fn, table, place, words, base in table_places(text, len(own), maps):
            line = own.count('\n', 0, at) + 1
            if fn != 'image_table_put':
                sites.append((rel, line, 'write', table, base, None))
            # A table the test gives several classes at once holds no one class's words.
            if place is None or len(named[base]) > 1:
                continue
            for k, w in enumerate(words):
                key = place_key(table, place, k, maps[5])
                if key is None:
                    continue
                b = built_word(w, built)
                if b:
                    holds.setdefault(key, set()).add((b, rel, line))
                elif own_routine(w, targets):
                    sites.append((rel, line, 'double', key, re.sub(r'\s+', '', w), None))
    found = []
    for rel, line, kind, a, b, _ in sites:
        if kind == 'write':
            if (rel, a) in allowed:
                if used is not None:
                    used.add((rel, a))
                continue
            found.append((rel, line, f'a word of the class table {a} (at {b}) written by hand: put the image\'s word '
                          'with image_table_put', a))
            continue
        for fn, where, wline in sorted(holds.get(a, ())):
            if (rel, fn) in allowed:
                if used is not None:
                    used.add((rel, fn))
                continue
            found.append((rel, line, f'a double at the built function {fn}: the test routine {b} at {place_text(a)}, '
                          f'where the test image of {where}:{wline} holds {fn}', fn))
    return sorted(set(found))


def placeholder_twins(built, placeholders):
    by_addr = {a: n for n, addrs in built.items() for a in addrs}
    found = []
    for name, entry, where in placeholders:
        if name in built:
            found.append(f'{where}: placeholder {name} is built under the same name: delete the row')
        elif entry is not None and entry in by_addr:
            found.append(f'{where}: placeholder {name} has the entry 0x{entry:08X} of the built '
                         f'{by_addr[entry]}: delete the row and call {by_addr[entry]}')
    return found


# ---- writes of start-up-owned words -------------------------------------------------------
# A write in a test: a fixture helper, a guest-memory store or a Field store whose first argument
# (the address) is entry::name (or a local name given its value), or a typed global's `.set`.
WRITE_CALL = re.compile(r'(?<![.\w])(put_word|put_words|put_float|put_vtable|put_bytes|put_string|'
                        r'wr8|wr16|wr32|wr64|wrf|set|std::memset|std::memcpy|memset|memcpy)\s*\(\s*'
                        r'(?:guest_ptr\s*\(\s*)?(?:u32\s*\{\s*)?(?:entry::(\w+)|([A-Za-z_]\w*))'
                        r'(?:\s*\.\s*addr)?\s*\}?\s*([+-]\s*[^,()]+)?\s*\)?\s*,\s*([\w:]+)?')
WRITE_SET = re.compile(r'\bentry::(\w+)\s*\.\s*set\s*\(')
WHOLE = ('put_words', 'put_vtable', 'put_bytes', 'put_string', 'std::memset', 'std::memcpy', 'memset', 'memcpy')
# A call that hands a global to a constructor: (callee, global).
CONSTRUCT_CALL = re.compile(r'\b(\w+)(?:\s*<\s*entry::(\w+)\s*>)?\s*\(\s*ctx\s*,\s*(?:entry::(\w+)|([A-Za-z_]\w*))\s*[,)]')
ALIAS_DECL = re.compile(r'\b(?:const|constexpr)\s+u32\s+([^;(]*);')
ALIAS = re.compile(r'^\s*(\w+)\s*(?:=|\{)\s*(?:u32\s*\{\s*)?entry::(\w+)\b')
# A helper of a test file that writes at the address its first parameter gives (`void slot(u32
# vt, u32 off, GuestFn fn) { ... put_word(vt + off, at); }`): a call of it handing it a global
# writes that global.
HELPER = re.compile(r'^[ \t]*(?:static\s+)?(?:inline\s+)?(?:void|u32|bool|auto)\s+(\w+)\s*\(\s*(?:const\s+)?u32\s+(\w+)\s*[,)]',
                    re.M)
ALIAS_LOOP = re.compile(r'\bfor\s*\(\s*const\s+u32\s+(\w+)\s*:\s*\{([^}]*)\}')
ENTRY_NAME = re.compile(r'\bentry::(\w+)')
IMAGE_PUT = re.compile(r'\bimage_table_put\s*\(\s*entry::(\w+)')
BODY_START = re.compile(r'^(?:GUEST_STATIC_INIT\(\s*(\w+)|void\s+(\w+)\s*\()')


def strip_comments(text):
    return re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), re.sub(r'//[^\n]*', '', text), flags=re.S)


def aliases_of(text):
    """Local names a file gives an entry:: global's address (`const u32 VT = entry::x;`, a loop
    over a list of them)."""
    out = {}
    for d in ALIAS_DECL.finditer(text):
        # One declaration may name several: `const u32 vt = entry::a, sim = entry::b;`.
        for part in d.group(1).split(','):
            m = ALIAS.match(part)
            if m:
                out.setdefault(m.group(1), set()).add(m.group(2))
    for m in ALIAS_LOOP.finditer(text):
        names = set(ENTRY_NAME.findall(m.group(2)))
        if names:
            out.setdefault(m.group(1), set()).update(names)
    return out


# A loop that writes every global of a list or table: `for (const GuestVar<float>* k : {&entry::a,
# &entry::b}) k->set(0.0f);`, or over pairs of a global and its value, written in the loop's
# header or as a table the file declares (`for (const auto& [var, v] : consts) var->set(v);`).
# Each global a list names, or each pair's first, is written where the loop's body stores through
# the loop's variable (the pair's first name).
LOOP_HEAD = re.compile(r'\bfor\s*\(\s*(?:const\s+)?(?:auto|GuestVar\s*<[^>]*>)\s*[*&]?\s*'
                       r'(?:(\w+)|\[\s*(\w+)\s*,[^\]]*\])\s*:\s*')
LOOP_PAIR_FIRST = re.compile(r'\{\s*&?\s*entry::(\w+)\b')


def loop_writes(text):
    """(offset, name) of each global a loop writes through its variable."""
    out = []
    for m in LOOP_HEAD.finditer(text):
        single, first = m.group(1), m.group(2)
        var = single or first
        at = m.end()
        brace = re.match(r'[^;{}()]*?\{', text[at:])
        if brace and '(' not in text[at:at + brace.end()]:
            # The list itself, after any type that names it.
            start = at + brace.end() - 1
            listed = body_at(text, start)
            after = start + len(listed)
        else:
            table = re.match(r'(\w+)\s*\)', text[at:])
            if not table:
                continue
            decl = re.search(r'\b' + table.group(1) + r'\s*(?:\[\s*\w*\s*\])?\s*=?\s*\{', text[:m.start()])
            if not decl:
                continue
            listed = body_at(text, decl.end() - 1)
            after = at + table.end() - 1
        close = re.match(r'\s*\)', text[after:])
        if not close:
            continue
        after += close.end()
        body = body_at(text, after) if re.match(r'\s*\{', text[after:]) else text[after:text.find(';', after) + 1]
        if not re.search(r'(?<![.\w])' + var + r'\s*(?:->|\.)\s*set\s*\(', body):
            continue
        inner = listed[1:-1]
        names = LOOP_PAIR_FIRST.findall(inner) if first or inner.lstrip().startswith('{') else ENTRY_NAME.findall(inner)
        out += [(m.start(), n) for n in names]
    return out


def body_at(text, at):
    """The text of the braced block that starts at the first `{` from `at` on."""
    start = text.find('{', at)
    depth = 0
    for i in range(start, len(text)):
        depth += {'{': 1, '}': -1}.get(text[i], 0)
        if depth == 0:
            return text[start:i + 1]
    return text[start:]


def writing_helpers(text):
    """Names of the helpers defined in the text that write at the address of their first
    parameter (directly or through another such helper of the text)."""
    defs = [(m.group(1), m.group(2), body_at(text, m.end())) for m in HELPER.finditer(text)]
    found = set()
    while True:
        more = set()
        for name, param, body in defs:
            if name in found:
                continue
            calls = WRITE_CALL.pattern.replace('wr8|', '|'.join(sorted(found)) + '|wr8|') if found else WRITE_CALL.pattern
            if any(m.group(3) == param for m in re.finditer(calls, body)):
                more.add(name)
        if not more:
            return found
        found |= more


def writes_in(text, helpers=()):
    """(offset, name, word) of every write of an entry:: global in the text; the word says which
    part: a Field's name, the `+ offset` written, '' for the global itself, '*' for a whole record,
    ('call', callee) for a constructor handed the global. `helpers` name more calls that write at
    their first argument (a test file's own helpers)."""
    alias = aliases_of(text)
    out = [(m.start(), m.group(1), '') for m in WRITE_SET.finditer(text)]
    out += [(at, n, '') for at, n in loop_writes(text)]
    write_call = re.compile(WRITE_CALL.pattern.replace('wr8|', ''.join(h + '|' for h in sorted(helpers)) + 'wr8|'))

    def names(direct, local):
        return [direct] if direct else sorted(alias.get(local, ()))
    for m in write_call.finditer(text):
        fn, plus, field = m.group(1), m.group(4), m.group(5)
        at = re.sub(r'\s+', '', plus or '')
        word = ('+*' + at if at else '*') if fn in WHOLE else field or '' if fn == 'set' else at
        out += [(m.start(), n, word) for n in names(m.group(2), m.group(3))]
    for m in CONSTRUCT_CALL.finditer(text):
        callee = m.group(2) or m.group(1)
        out += [(m.start(), n, ('call', callee)) for n in names(m.group(3), m.group(4))]
    return out


def bodies(text):
    """name -> text of every top-level function body (from its first line to the `}` in column 0)."""
    out, lines, at = {}, text.split('\n'), 0
    while at < len(lines):
        m = BODY_START.match(lines[at])
        end = at
        if m and not lines[at].rstrip().endswith('}'):
            while end + 1 < len(lines) and lines[end] != '}':
                end += 1
        if m:
            out[m.group(1) or m.group(2)] = '\n'.join(lines[at:end + 1])
        at = end + 1
    return out


def read_startup_owned(game_root):
    """name -> (what, the step that owns it, the tokens a test names when it runs that step) of the
    words the real start-up writes: the class tables and handler words (game_tables_install), the
    image's tables of code addresses (bound by game_image_slots_bind), the constants with a start
    value (guest_state_start_values_install: a start-valued row the game itself only reads), the
    state tables the start-up fills (game_state_tables_fill) and what the static initialisers
    construct."""
    g = gen_dispatch.Gen(game_root)
    sources = source_files(game_root)
    for p in sources:
        g.scan_source(p)
    for d, _, files in os.walk(game_root):
        if 'entries.list' in files:
            g.scan_list(os.path.join(d, 'entries.list'))
    data = {it['name']: it for items in g.dirs.values() for it in items if it['kind'] == 'data'}
    owned = {}
    for table, _, _, _ in g.slots + g.table_words:
        owned[table] = ('a class table the start-up fills', 'game_tables_install', (), None)
    for table, _, _, _ in g.image_slots:
        owned[table] = ('a table of the image\'s code addresses', 'game_image_slots_bind',
                        ('game_image_slots_bind', 'game_image_loaded', 'image_loaded'), None)
    texts = {}
    for p in sources:
        with open(p, encoding='utf-8', errors='replace') as f:
            texts[p] = strip_comments(f.read())
    written = {n for t in texts.values() for _, n, _ in writes_in(t)}
    addressed = {n for t in texts.values() for n in re.findall(r'\bentry::(\w+)\s*\.\s*addr\b', t)}
    for name, it in data.items():
        if it.get('start') not in (None, '?') and name not in written and name not in addressed:
            owned.setdefault(name, ('a constant with a start value', 'guest_state_start_values_install', (), None))
    fns = {}
    for t in texts.values():
        fns.update(bodies(t))
    for step in re.findall(r'\b(\w+)\s*\(\s*\)\s*;', fns.get('game_state_tables_fill', '')):
        for _, n, _ in writes_in(fns.get(step, '')):
            if n in data:
                owned.setdefault(n, ('a state table the start-up fills', 'game_state_tables_fill', (), None))
    # A static initialiser owns the words its body writes and the constructions it makes, not the
    # rest of the record (which the game fills later, as a test may), and not a word the game's
    # own code writes again outside the initialisers (a list head or a cursor the game moves: that
    # is the game's state, as a start-valued variable is).
    inits = {name for _, _, name, _, _ in g.statics}
    played = set()
    for t in texts.values():
        for fn, body in bodies(t).items():
            if fn in inits:
                t = t.replace(body, '')
        played.update((n, w) for _, n, w in writes_in(t) if isinstance(w, str))
    for name in inits:
        for _, n, word in writes_in(fns.get(name, '')):
            if n not in data or (n in owned and owned[n][3] is None):
                continue
            if isinstance(word, str) and (n, word) in played:
                continue
            what = (f'what the static initialiser {name} constructs', name + '_ctor',
                    (name, name + '_ctor', 'game_statics_construct', 'libc_start'), set())
            owned.setdefault(n, what)[3].add(word)
    return owned


def startup_writes(scan_roots, root, owned, allowed, used=None):
    """(file, line, name, what) of every test write of a start-up-owned word outside its step: a
    write is left alone where the file (or a file that includes it) runs the step that owns the
    word after putting the image's words in place."""
    files = {}
    for scan in scan_roots:
        for p in source_files(scan):
            with open(p, encoding='utf-8', errors='replace') as f:
                files[os.path.relpath(p, root).replace(os.sep, '/')] = f.read()
    includers, included = {}, {}
    for rel, text in files.items():
        for inc in re.findall(r'#include\s+"([^"]+)"', text):
            includers.setdefault(inc, set()).add(rel)
            included.setdefault(rel, set()).add(inc)
    tokens = {rel: set(re.findall(r'\w+', strip_comments(text))) for rel, text in files.items()}
    helpers = {rel: writing_helpers(strip_comments(text)) for rel, text in files.items()}
    found = []
    for rel, text in sorted(files.items()):
        clean = strip_comments(text)
        # The image-table helper plays the image's own tables only: handed any other start-up
        # word (a class table our start-up fills, a static initialiser's), it is a write too.
        for m in IMAGE_PUT.finditer(clean):
            name = m.group(1)
            if name in owned and owned[name][1] != 'game_image_slots_bind' and (rel, name) not in allowed:
                what, step, _, _ = owned[name]
                found.append((rel, clean.count('\n', 0, m.start()) + 1, name, f'{what} ({step}), through image_table_put'))
        # The step runs where the file, a file that includes it or a fixture header it includes
        # (whose set-up the file's tests run first) names it.
        near = includers.get(rel, set()) | included.get(rel, set())
        runs = tokens[rel].union(*(tokens.get(i, set()) for i in near))
        # The file's own writing helpers and those of the fixture headers it includes.
        own = helpers[rel].union(*(helpers.get(i, set()) for i in included.get(rel, set())))
        for at, name, word in sorted(set(writes_in(clean, own)), key=lambda w: (w[0], w[1], str(w[2]))):
            if name not in owned:
                continue
            if (rel, name) in allowed:
                if used is not None:
                    used.add((rel, name))
                continue
            what, step, ran, words = owned[name]
            if ran and runs & set(ran):
                continue
            if step == 'game_image_slots_bind' and isinstance(word, str) and word.startswith('-'):
                continue  # a data word before the image table's address point: no code address the step binds
            if words is not None and word not in words and not (word == '*' and any(isinstance(w, str) for w in words)):
                # A whole-block write at an offset reaches the words the initialiser writes only
                # where it writes at offsets too.
                if not (isinstance(word, str) and word.startswith('+*') and any(isinstance(w, str) and w.startswith('+') for w in words)):
                    continue
            if words is None and isinstance(word, tuple):
                continue
            found.append((rel, clean.count('\n', 0, at) + 1, name, f'{what} ({step})'))
    return found


def read_unknown_constants(game_root):
    """name -> True where a rule may find it, False where none does: the constants whose value is
    the image's and not known to us (`= ?` rows)."""
    g = gen_dispatch.Gen(game_root)
    for p in source_files(game_root):
        g.scan_source(p)
    for d, _, files in os.walk(game_root):
        if 'entries.list' in files:
            g.scan_list(os.path.join(d, 'entries.list'))
    ruled = {name for name, _, _, _ in g.rules}
    return {it['name']: it['name'] in ruled for items in g.dirs.values() for it in items
            if it['kind'] == 'data' and it.get('start') == '?'}


def unknown_writes(scan_roots, root, unknown):
    """(file, line, name) of every test write of a constant whose value is the image's: a real run
    has such a value only where a rule reads it from the image's code (else it stops naming it),
    so a test that sets one stands in for what the start-up would find or never has."""
    found = []
    for scan in scan_roots:
        for p in source_files(scan):
            with open(p, encoding='utf-8', errors='replace') as f:
                clean = strip_comments(f.read())
            rel = os.path.relpath(p, root).replace(os.sep, '/')
            for at, name, _ in sorted(set(writes_in(clean)), key=lambda w: (w[0], w[1], str(w[2]))):
                if name in unknown:
                    found.append((rel, clean.count('\n', 0, at) + 1, name))
    return found


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', default=here, help='the checkout (game/, tests/, bench/ below it)')
    ap.add_argument('--scan', action='append', help='a directory of tests (default tests/ and bench/)')
    ap.add_argument('--allowed', help='the allow-list (default tools/test_doubles_allowed.txt)')
    ap.add_argument('--doubles', choices=('report', 'fail', 'off'), default='report')
    ap.add_argument('--twins', choices=('fail', 'off'), default='fail')
    ap.add_argument('--startup', choices=('report', 'fail', 'off'), default='report')
    ap.add_argument('--startup-allowed', help='its allow-list (default tools/startup_writes_allowed.txt)')
    ap.add_argument('--unknowns', choices=('report', 'fail', 'off'), default='report',
                    help='test writes of constants whose value is the image\'s (`= ?` rows)')
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    built, placeholders = read_game(os.path.join(root, 'game'))
    failed = False

    if args.doubles != 'off':
        allowed_path = args.allowed or os.path.join(here, 'tools', 'test_doubles_allowed.txt')
        allowed, errors = read_allowed(allowed_path)
        rows, backlog = backlog_rows(allowed_path)
        print(f'check_test_doubles: {rows} allow-list rows, {backlog} of them not moved yet')
        for e in errors:
            print('check_test_doubles: ' + e)
        failed |= bool(errors)
        scans = args.scan or [os.path.join(root, 'tests'), os.path.join(root, 'bench')]
        used = set()
        found = doubles_at_built([os.path.abspath(s) for s in scans], root, built, allowed, used)
        for rel, line, name in found:
            print(f'{rel}:{line}: a double at the built function {name}')
        slots, cases = read_image_words(os.path.join(root, 'game'))
        hidden = image_word_doubles([os.path.abspath(s) for s in scans], root, slots, cases, built, allowed, used)
        for rel, line, msg, _ in hidden:
            print(f'{rel}:{line}: {msg}')
        found += [(rel, line, name) for rel, line, _, name in hidden]
        tabled = class_table_findings([os.path.abspath(s) for s in scans], root,
                                      class_table_names(os.path.join(root, 'game')), built, allowed, used)
        for rel, line, msg, _ in tabled:
            print(f'{rel}:{line}: {msg}')
        found += [(rel, line, name) for rel, line, _, name in tabled]
        # A row whose double has gone (moved to the real path) goes too.
        for rel, name in sorted(allowed - used):
            print(f'check_test_doubles: the allow-list row {rel} {name} allows no double; remove it')
        if args.doubles == 'fail' and allowed - used:
            failed = True
        print(f'check_test_doubles: {len(found)} doubles at built functions '
              f'in {len({r for r, _, _ in found})} files')
        if args.doubles == 'fail' and found:
            failed = True

    if args.startup != 'off':
        allowed, errors = read_allowed(args.startup_allowed
                                       or os.path.join(here, 'tools', 'startup_writes_allowed.txt'))
        for e in errors:
            print('check_test_doubles: ' + e)
        failed |= bool(errors)
        scans = args.scan or [os.path.join(root, 'tests'), os.path.join(root, 'bench')]
        owned = read_startup_owned(os.path.join(root, 'game'))
        used = set()
        found = startup_writes([os.path.abspath(s) for s in scans], root, owned, allowed, used)
        for rel, line, name, what in found:
            print(f'{rel}:{line}: writes {name}, {what}')
        # A row that allows nothing any more goes: the list stays as short as what needs it.
        for rel, name in sorted(allowed - used):
            print(f'check_test_doubles: the start-up allow-list row {rel} {name} allows no write; remove it')
        if args.startup == 'fail' and allowed - used:
            failed = True
        print(f'check_test_doubles: {len(found)} writes of start-up-owned words '
              f'in {len({r for r, _, _, _ in found})} files')
        if args.startup == 'fail' and found:
            failed = True

    if args.unknowns != 'off':
        scans = args.scan or [os.path.join(root, 'tests'), os.path.join(root, 'bench')]
        unknown = read_unknown_constants(os.path.join(root, 'game'))
        found = unknown_writes([os.path.abspath(s) for s in scans], root, unknown)
        for rel, line, name in found:
            how = 'a rule reads it from the image\'s code' if unknown[name] else 'no rule reads it'
            print(f'{rel}:{line}: sets {name}, a constant the image holds ({how})')
        names = {n for _, _, n in found}
        print(f'check_test_doubles: {len(found)} writes of {len(names)} constants the image holds '
              f'({sum(1 for n in names if unknown[n])} of them with a rule) in {len({r for r, _, _ in found})} files')
        if args.unknowns == 'fail' and found:
            failed = True

    if args.twins != 'off':
        twins = placeholder_twins(built, placeholders)
        for t in twins:
            print('check_test_doubles: ' + t)
        print(f'check_test_doubles: {len(placeholders)} placeholder rows, {len(twins)} with a built twin')
        failed |= bool(twins)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
