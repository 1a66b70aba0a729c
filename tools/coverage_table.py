#!/usr/bin/env python3
"""A coverage report: which of the functions the design documents describe are built, how the
game reaches them and which tests reach them. A report, not a check: it always exits 0 unless its
own arguments are wrong.

  python3 tools/coverage_table.py [--descriptions DIR] [--root REPO] [--out FILE]

--descriptions DIR  a folder of markdown design documents (NAME-NN.md); `nearby` looks for one
                    beside the checkout (a folder with entries.tsv and such documents). A section is a level-1
                    heading `# <Word> <N.M>: <title>`; sections with N = 0 (what a document needs
                    of another subsystem) are skipped; the folder's entries.tsv (name, address, …), when
                    there is one, adds entry addresses. Without it only the code side is reported.
--root REPO         the tree to read: REPO/game, REPO/runtime, REPO/tests (default: this tree)
--out FILE          write the markdown table there; without it only the summary is printed

What counts as a function a section defines (`name` is a backquoted identifier that starts with a
lower-case letter or `_`; capitalised names are classes and records, register and type names are
dropped):
  - a row of an interfaces table (a table whose header's first cell is function, routine, name,
    method, handler, operation, member or entry and whose header speaks of an entry, arguments,
    a result or a role, and not of a width): every `name` of a first cell that opens with a
    name, unless the cell is an operation on a field ("`max_rows` get");
  - in the Interfaces and Algorithms blocks of a section, a line or bullet that starts with
    `name` (optionally bold, optionally a list `a`, `b` and `c`) followed by `(` or `:`, a
    heading `### `name``, and an algorithm head `Word (args) — `a`, `b`:`;
  - in the Interfaces block, `name` followed by its entry address (0x08......), e.g.
    "`name` (guest 0x08812345)".
Not counted: numbered algorithm steps (they call things), a `name` right after which a clause
cites another section ("(… 12.104)"), the lists under an Interfaces paragraph that says the
functions are used or called rather than provided ("Operations used:", "Called here:"), and names
that turn out to be data rows of an entries.list (globals, tables, texts), and one-word names
found nowhere in the code (a class's operation named by its role: `size`, `update`). On this
project's documents a hand check of twelve sections (about a hundred names) found one name counted
wrongly (a step's sub-bullet calling another section's routine) and four missed (a numbered list
of hooks under Interfaces); both forms are handled now, and thirty counted names drawn at random
were all right. Names a section defines only in prose ("the first hook stores …") are missed.

Where a function is built, from the code: the game sources' declarations (read with
tools/gen_dispatch.py: GUEST_FUNCTION, GUEST_COPIES, GUEST_REGION, GUEST_FUNCTION_ENTRY_UNKNOWN,
GUEST_FUNCTION_DIRECT, GUEST_STATIC_INIT and its _ctor/_dtor), the runtime's system-function
handlers (hle_register, hle_register_name) and plain C++ definitions in runtime/ and game/ (host
form). An entries.list placeholder, callee, copies or labels row is not built. A name the code
gives a class-table offset (`VOff name = 0x..._vb`) is "slot": an operation each class fills with
a function of its own, not a finding. A name found nowhere is "not found", unless the documents
give it an entry address that the code declares under another name ("built as OTHER").
Classes may share a routine's name: a row of entries.tsv gives its address to the section it
names (and a summary row 0.N to the sections of subsystem N), never to another section that
defines the same name; and where the list puts a section's routine at an entry the code declares
under another name, that routine is the section's even when a routine of the section's name
exists without that entry: a host helper, one whose entry is not known, or one whose entries the
list gives only to other sections (another class's).

A section's function is built only where its own routine is: a guest declaration or a handler of
that name, the landed routine of its name line, or a host definition of that name in a folder that
owns the section's subsystem (a folder holding guest declarations of the functions its sections
define; for a subsystem with none, the runtime side, a folder under runtime/). A host name that
several files define (each file's own helper), or whose body is one call through the object's
class table (asking the operation, not being it), is no section's routine; nor is a helper of the
same name in another folder. A slot name counts the same way: only from a file in those folders. A section
with a function that is not built (placeholder, callee, not found) is a finding.

Entry of a built guest function: known (an address), rule (GUEST_ENTRY_RULE finds it in the
image), entry-unknown, direct (only our code calls it), static (a static initialiser's routine or
wrapper without an address); host and handler for the runtime's forms.

Tests that reach a function: a graph of name references over game/ and runtime/ (the body of a
function, or a table slot line of a class table, names another built function or table: an edge;
a member access `.name` or `->name` is no reference), rooted in the names each file of tests/
mentions. A host name defined in several files is each file's own helper: only that file's bodies
reach it (or a header's definition, from anywhere). Host definitions with one-word or capitalised
names (constructors, generic helpers) stay out of the graph. Each function gets the number of
test files that reach it and the first three by name.

Unreached: built functions with no known or rule-found entry whose name appears in the game
sources only in their declaration (no caller, no slot, no handed-out address), as the generated
list guest_unreached_functions, minus those an entry rule finds.

Names the code keeps apart from the documents' names are settled in tools/coverage_names.txt, one
line each: `doc_name = landed_name  # why` (the function landed under another name; the row then
reads "built as landed_name") or `doc_name - reason` (not built, with the reason: "listed"). A
listed function is no finding, unless its reason begins "not built yet" (a known gap with its
owner); a name line whose landed name is not built is reported.

An unreached function that only image code can reach (a method of a class table whose slots or
address the image alone holds, a routine that only unbuilt image code calls) carries its reason in
tools/unreached_reasons.txt: `KEY - reason`, where KEY is a function name, a name prefix ending in
`*`, or a source file (every unreached function declared there). The report splits the unreached
list into those with a reason and those without; a reason line that covers no unreached function
is counted as stale. tools/gen_status.py writes the same split (unreached_section) and the list of
placeholder and callee rows (rows_section) into game/status/ (unreached.md, not-built.md).

Every placeholder and callee row of every entries.list is listed with the sections that define
its name; a row that a section defines is a finding: "built as OTHER" when the documents give it
an address the code builds under another name, else "not built". A row that only the summary
sections (0.N: what one document needs of another subsystem) list is a service of that other
subsystem: the row line names those summaries, so the owner of each row left is on record.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_dispatch  # noqa: E402
# The C++ reading this file shares with the fallback graph; the names stay importable from here.
from cpp_bodies import (GUEST_DECL, HOST_HEAD, NOT_HOST, STRIP, WORD, close_brace, close_paren,  # noqa: E402,F401
                        guest_bodies, host_definitions, read_game, source_files, strip_code)

HEADING = re.compile(r'^# ([A-Za-z]+) (\d+)\.(\d+): (.*?)\s*$')
SUBHEAD = re.compile(r'^\*\*([^*]+)\*\*\s*$')
IDENT = r'[a-z_][A-Za-z0-9_]*'
TICKED = re.compile(r'`(' + IDENT + r')`')
ADDR = re.compile(r'0[xX]08[0-9A-Fa-f]{6}\b')
# `name` then, within its clause, an entry address: "`f` (guest 0x08...", "`f` at 0x08...", "`f` 0x08...".
NAME_ADDR = re.compile(r'`(' + IDENT + r')`\s*\(?\s*(?:(?:guest|entry|at|address|labels?|:)\s*)*(0[xX]08[0-9A-Fa-f]{6})\b')
# A line that opens with names: optional bullet and bold, then `a`[, `b`][ and `c`], then ( or :.
LEAD = re.compile(r'^\s*(?:(?:[-*+]|\d+\.)\s+)?(?:\*\*)?((?:`' + IDENT + r'`(?:\s*(?:,|and|or)\s*)?)+)(?:\*\*)?\s*[(:]')
HEAD3 = re.compile(r'^#{2,4}\s+(?:\d+\.\s*)?`(' + IDENT + r')`')
ALGO_HEAD = re.compile(r'^\s*(?:[-*+]\s+)?[A-Z][^`]*?\)\s*[—–-]+\s*((?:`' + IDENT + r'`(?:\s*(?:,|and|or)\s*)?)+)\s*:')
NUMBERED = re.compile(r'^\s*\d+\.\s')
# A citation of a section: a capitalised word and its number ("... 12.104", "...s 0.44, 0.47").
FOREIGN = re.compile(r'\b[A-Z][a-z]+\s+(\d+\.\d+)\b')
USED_NOTE = re.compile(r'\bused\b|\buses\b|called here|calls made|other subsystems|of another subsystem|'
                       r'provided by|services of', re.I)
FIELD_OP = re.compile(r'\b(get|set|getter|setter|option test)\b')
TABLE_FIRST = re.compile(r'^(function|routine|name|method|handler|operation|member|entry)s?\b', re.I)
TABLE_SAYS = re.compile(r'entry|argument|result|role|what it does|effect|label|purpose|behaviour', re.I)
NOT_NAMES = set('a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7 t8 t9 s0 s1 s2 s3 s4 s5 s6 s7 v0 v1 sp ra gp fp at '
                'zero hi lo k0 k1 this u8 u16 u32 u64 i8 i16 i32 i64 s8 s16 s32 f32 f64 float double int '
                'bool char void true false null nullptr none ctx entry'.split())
NOT_NAMES |= {f'f{i}' for i in range(32)}

# A class-table operation's name as the code gives it (a byte offset in the table, `_vb`).
VSLOT = re.compile(r'\b(?:VOff|auto)\s+(\w+)\s*=\s*(?:VOff\s*\{\s*)?0[xX][0-9A-Fa-f]+_vb\b|\bVOff\s+(\w+)\s*=')
SLOT_LINE = re.compile(r'^GUEST_(?:TABLE|IMAGE)_SLOT\(\s*(\w+)\s*,[^,]*,\s*(\w+)\s*\)', re.M)
REGISTER = re.compile(r'hle_register(?:_name)?\(\s*(?:[\w]+\s*,\s*)?"(\w+)"\s*,\s*(\w+)|'
                      r'\{\s*0[xX][0-9A-Fa-f]+[uU]?\s*,\s*"(\w+)"\s*,\s*(\w+)')
# A call through an object's class table: a one-statement body that makes one asks the class's
# operation of that name rather than being it.
TABLE_CALL = re.compile(r'\b(?:gcall_virtual|call_at_slot)\s*\(')
# ---- the documents ----------------------------------------------------------------------------
class Section:
    def __init__(self, doc, ident, title, line):
        self.doc, self.ident, self.title, self.line = doc, ident, title, line
        self.defined = {}   # name -> line where the section defines it
        self.addrs = {}     # name -> entry address the section gives it
        self.listed = {}    # name -> entry address the address list gives this section's name
        self.elsewhere = {}  # name -> entry addresses the list gives the name in other sections


def foreign_after(line, end, own):
    """Whether the clause right after a name cites another section (so the name is a reference)."""
    clause = re.split(r'[:;`|]', line[end:end + 80], maxsplit=1)[0]
    return any(c != own for c in FOREIGN.findall(clause))


# Names the summary sections (number 0.N) list, each with the sections that list it.
NEEDED_BY = {}


def read_documents(folder):
    """The sections (N > 0) of every markdown document in the folder, in document order, and a map
    of every name the documents give an entry address to that address."""
    docs = []
    for f in os.listdir(folder):
        m = re.fullmatch(r'[A-Za-z]+-(\d+)\.md', f)
        if m:
            docs.append((int(m.group(1)), f))
    sections, addr_of = [], {}
    NEEDED_BY.clear()
    for num, f in sorted(docs):
        with open(os.path.join(folder, f), encoding='utf-8') as fh:
            lines = fh.read().split('\n')
        cur, block, table, used, fenced = None, '', None, False, False
        for n, line in enumerate(lines, 1):
            if line.startswith('```'):
                fenced = not fenced
                continue
            if fenced:
                continue
            for m in NAME_ADDR.finditer(line):
                addr_of.setdefault(m.group(1), int(m.group(2), 16))
            h = HEADING.match(line)
            if h or line.startswith('# '):
                cur = None
                need = f'{num:02d}: {h.group(2)}.{h.group(3)} {h.group(4)}' if h and h.group(2) == '0' else None
                if h and h.group(2) != '0':
                    cur = Section(num, f'{h.group(2)}.{h.group(3)}', h.group(4), n)
                    sections.append(cur)
                block, table, used = '', None, False
                continue
            if cur is None:
                # What a document needs of another subsystem: the names its summary sections list
                # (one list line each), so a row of ours can say whose subsystem would build it.
                if need:
                    m = re.match(r'^\s*[-*+]\s+((?:`' + IDENT + r'`(?:\s*(?:,|/|and|or)\s*)?)+)', line)
                    if m:
                        for t in TICKED.finditer(m.group(1)):
                            NEEDED_BY.setdefault(t.group(1), []).append(need)
                continue
            s = SUBHEAD.match(line)
            if s:
                block, table, used = s.group(1).strip().lower(), None, False
                continue
            stripped = line.strip()
            if stripped.startswith('|'):
                cells = [c.strip() for c in stripped.strip('|').split('|')]
                if table is None:
                    first = re.sub(r'[`*]', '', cells[0])
                    header = ' '.join(cells)
                    table = bool(TABLE_FIRST.match(first)) and bool(TABLE_SAYS.search(header)) \
                        and 'width' not in header.lower() and not used
                    continue
                if not table or set(cells[0]) <= set('-: '):
                    continue
                # A cell that opens with names names functions ("`a` / `b`", "`f` (x) → y",
                # "`f`, deleting variant"), unless it is an operation on a field ("`max_rows` get")
                # or a description that mentions a function ("thunk to `f`").
                first = re.split(r'→|->', cells[0])[0].strip().strip('*')
                rest = re.sub(r'`[^`]*`|\([^()]*\)', ' ', first)
                if not first.startswith('`') or FIELD_OP.search(rest):
                    continue
                for m in TICKED.finditer(first):
                    name = m.group(1)
                    if name in NOT_NAMES or len(name) < 3:
                        continue
                    cur.defined.setdefault(name, n)
                    a = ADDR.search(' '.join(cells[1:3]))
                    if a and name not in cur.addrs:
                        cur.addrs[name] = int(a.group(0), 16)
                continue
            table = None
            if not stripped:
                continue
            listed = re.match(r'^\s*(?:[-*+]|\d+\.)\s', line)
            if block == 'interfaces' and not listed and not line.startswith('#'):
                # A paragraph of the interfaces block: it says whether what follows is provided here.
                used = bool(USED_NOTE.search(line)) and not LEAD.match(line)
            if used or block not in ('interfaces', 'algorithms', 'member table', 'inline methods'):
                continue
            if NUMBERED.match(line) and block != 'interfaces':
                continue
            found = []
            m = HEAD3.match(line)
            if m:
                found.append((m.group(1), m.end()))
            m = LEAD.match(line) or ALGO_HEAD.match(line)
            if m:
                for t in TICKED.finditer(line, m.start(1), m.end(1)):
                    found.append((t.group(1), m.end(1)))
            if block == 'interfaces':
                for t in NAME_ADDR.finditer(line):
                    found.append((t.group(1), t.end(1) + 1))
            for name, end in found:
                if name in NOT_NAMES or len(name) < 3 or foreign_after(line, end, cur.ident):
                    continue
                cur.defined.setdefault(name, n)
            for t in NAME_ADDR.finditer(line):
                if t.group(1) in cur.defined:
                    cur.addrs.setdefault(t.group(1), int(t.group(2), 16))
    # The folder's address list (entries.tsv: name, address, document, section), when it has one,
    # gives the entries the text names away from the function's own lines.
    # A row gives its address to the section it names, and to the sections of the subsystem a
    # summary row (0.N) names. Two classes may share a routine's name: a section whose name the
    # list gives only to other sections (N > 0) takes no address from it.
    tsv = os.path.join(folder, 'entries.tsv')
    by_section, claimed, rows_of_name = {}, set(), {}
    if os.path.exists(tsv):
        for line in open(tsv, encoding='utf-8'):
            cols = line.rstrip('\n').split('\t')
            if len(cols) >= 2 and re.fullmatch(IDENT, cols[0]) and ADDR.fullmatch(cols[1]):
                addr_of.setdefault(cols[0], int(cols[1], 16))
                if len(cols) >= 4 and re.fullmatch(r'\d+\.\d+', cols[3]):
                    by_section.setdefault((cols[0], cols[3]), int(cols[1], 16))
                    if not cols[3].startswith('0.'):
                        claimed.add(cols[0])
                        rows_of_name.setdefault(cols[0], set()).add((int(cols[1], 16), cols[3]))
    for s in sections:
        for name in s.defined:
            s.elsewhere[name] = {a for a, part in rows_of_name.get(name, ()) if part != s.ident}
            for key in ((name, s.ident), (name, '0.' + s.ident.split('.', 1)[0])):
                if key in by_section:
                    s.listed[name] = by_section[key]
                    s.addrs.setdefault(name, by_section[key])
                    break
            else:
                if name in claimed:
                    s.addrs.setdefault(name, None)
    return sections, addr_of


# ---- the code -------------------------------------------------------------------------------
class Code:
    """What the tree builds: guest declarations, list rows, host definitions, and the graph."""

    def read_row_notes(self, path):
        """A row's note says who builds the routine it waits for: the comment after the row, or
        the comment lines heading the row's group (a blank line or the next heading ends a group)."""
        heading, in_heading = [], False
        with open(path, encoding='utf-8') as f:
            for raw in f:
                line = raw.strip()
                if not line:
                    heading, in_heading = [], False
                elif line.startswith('#'):
                    if not in_heading:
                        heading, in_heading = [], True
                    heading.append(line.lstrip('#').strip())
                else:
                    in_heading = False
                    own = raw.split('#', 1)[1].strip() if '#' in raw else ''
                    own = re.split(r'#?\s*harmless:', own, maxsplit=1)[0].strip()  # the mark is no note
                    self.row_note[line.split()[0]] = own or ' '.join(heading)

    def __init__(self, root):
        self.root = root
        game = os.path.join(root, 'game')
        self.g = gen_dispatch.Gen(game)
        self.edges = {}       # node -> set of nodes its body or slot lines name
        self.host = {}        # host definition name -> the files that define it
        self.handlers = {}    # system-function name -> its handler's C++ name
        self.guest_where = {}
        self.row_note = {}    # list row name -> its own comment, or else its group's heading
        texts = read_game(game, self.g, self.read_row_notes)
        for p in source_files(os.path.join(root, 'runtime')):
            if p.endswith(('.cpp', '.h')):
                with open(p, encoding='utf-8') as f:
                    raw = f.read()
                for m in REGISTER.finditer(raw):
                    self.handlers[m.group(1) or m.group(3)] = m.group(2) or m.group(4)
                texts[p] = strip_code(raw)
        g = self.g
        self.listed = {n for n, (_, listed) in g.names.items() if listed}
        self.guest = {n for n, (_, listed) in g.names.items() if not listed}
        self.placeholders = {n for n, _ in g.placeholders}
        self.harmless = set(g.harmless)  # placeholders whose 0 is harmless
        self.callees, self.data, self.row_dir = set(), set(), {}
        for d, items in g.dirs.items():
            for it in items:
                if it['kind'] == 'callee':
                    self.callees.add(it['name'])
                elif it['kind'] == 'data':
                    self.data.add(it['name'])
                if it['name'] in self.listed:
                    self.row_dir[it['name']] = d
        self.ruled = {fn for fn, _, _ in g.entry_rules}
        self.unknown, self.direct = set(g.unknown), set(g.direct)
        self.known = {n for _, n in g.rows}
        statics = {n for _, _, n, _, _ in g.statics}
        self.static_members = statics | {n + '_ctor' for n in statics} | {n + '_dtor' for n in statics}
        for n, (where, listed) in g.names.items():
            if not listed:
                self.guest_where[n] = os.path.relpath(where.rpartition(':')[0], root) + ':' + where.rpartition(':')[2]
        # Bodies: (node, file, text). A host name defined in several files is a file's own helper
        # each time: its node carries the file, and only that file's bodies reach it by name.
        handler_fns = set(self.handlers.values())
        found = []
        self.slot_names = {}  # class-table operation name -> the files that name its offset
        self.host_wrapper = set()  # (name, file) of host definitions that only ask the class's operation
        for p, text in texts.items():
            rel = os.path.relpath(p, root)
            for m in VSLOT.finditer(text):
                self.slot_names.setdefault(m.group(1) or m.group(2), []).append(rel)
            for m, at, end in guest_bodies(text):
                found.append((m.group(2), rel, text[at:end], False))
            for m in SLOT_LINE.finditer(text):
                self.edges.setdefault(m.group(1), set()).add(m.group(2))
            # A type's constructor and a one-word helper say nothing about what a body reaches.
            for m, name, at, end in host_definitions(text, lambda name: name in NOT_HOST or name.startswith('GUEST_') or (
                    name not in handler_fns and ('_' not in name.strip('_') or not name[0].islower() or name.isupper()))):
                if rel not in self.host.setdefault(name, []):
                    self.host[name].append(rel)
                body = text[at:end]
                if body.count(';') == 1 and TABLE_CALL.search(body):
                    self.host_wrapper.add((name, rel))
                found.append((name, rel, body, True))
        self.host_node = {}   # (name, file) -> node of a host definition
        for name, rels in self.host.items():
            for rel in rels:
                self.host_node[(name, rel)] = name if len(rels) == 1 else f'{name}@{rel}'
        self.plain = self.guest | self.callees | self.placeholders | self.data | set(self.handlers) | \
            {n for n, rels in self.host.items() if len(rels) == 1}
        self.nodes = self.plain | set(self.host_node.values())
        for sysname, fn in self.handlers.items():
            if sysname != fn:
                self.edges.setdefault(sysname, set()).update(self.resolve({fn}, None))
        for name, rel, body, is_host in found:
            node = self.host_node[(name, rel)] if is_host else name
            words = set(WORD.findall(body))
            words.discard(name)
            self.edges.setdefault(node, set()).update(self.resolve(words, rel))
        for n in statics:
            self.edges.setdefault(n + '_ctor', set()).add(n)
            self.edges.setdefault(n + '_dtor', set()).add(n)

    def resolve(self, words, rel):
        """The nodes the names used in a file reach: its own helper first, then a guest name or a
        host name defined once, then a helper a header defines."""
        out = set()
        for w in words:
            if (w, rel) in self.host_node:
                out.add(self.host_node[(w, rel)])
            elif w in self.plain:
                out.add(w)
            elif w in self.host:
                out.update(self.host_node[(w, r)] for r in self.host[w] if r.endswith('.h'))
        return out

    def host_nodes(self, name):
        return [self.host_node[(name, r)] for r in self.host.get(name, [])]

    def built(self, name):
        return name in self.guest or name in self.host or name in self.handlers

    def own_host(self, name, owners):
        """The host definitions of a name that can be a section's own routine: the name's only
        definition (a name several files define is each file's own helper), not a one-statement
        call through the object's class table (that asks the operation), in a folder of
        `owners`; with owners None (a subsystem with no guest declaration: the runtime side),
        under runtime/."""
        files = self.host.get(name, [])
        if len(files) != 1 or (name, files[0]) in self.host_wrapper:
            return []
        if owners is None:
            return [f for f in files if f.startswith('runtime/')]
        return [f for f in files if os.path.dirname(f) in owners]

    def where(self, name, owners=False):
        """(where, how): the file and line of a guest declaration, the host file, or the row.
        With `owners` (a set of folders, or None for the runtime side) a host definition counts
        only where own_host allows it; without, any host definition does."""
        if name in self.guest:
            return self.guest_where[name], 'guest'
        if name in self.handlers:
            return (self.host.get(self.handlers[name]) or ['runtime'])[0], 'handler'
        own = self.host.get(name, []) if owners is False else self.own_host(name, owners)
        if own:
            return own[0], 'host'
        if name in self.placeholders:
            return f'game/{self.row_dir.get(name, "?")}/entries.list', 'placeholder'
        if name in self.callees:
            return f'game/{self.row_dir.get(name, "?")}/entries.list', 'callee'
        if name in self.data:
            return f'game/{self.row_dir.get(name, "?")}/entries.list', 'data'
        return '', 'not found'

    def entry(self, name):
        if not self.built(name):
            return ''   # a placeholder's row may carry an address, but nothing is built there
        if name in self.static_members:
            return 'static' if name not in self.known else 'known'
        if name in self.known:
            return 'known'
        if name in self.ruled:
            return 'rule'
        if name in self.unknown:
            return 'entry-unknown'
        if name in self.direct:
            return 'direct'
        if name in self.handlers:
            return 'handler'
        if name in self.host:
            return 'host'
        return ''

    def unreached(self):
        """Built guest functions nothing reaches (the generated list) that no entry rule finds."""
        uses = self.g.uses
        return sorted(n for n in self.unknown | self.direct
                      if n not in self.static_members and uses.get(n, 0) <= 1 and n not in self.ruled)


def test_reach(code, tests_dir):
    """name -> sorted list of test files (relative to tests/) whose mentions reach it."""
    files = [p for p in source_files(tests_dir) if p.endswith(('.cpp', '.h'))]
    rels = [os.path.relpath(p, tests_dir) for p in files]
    seeds = {}
    for i, p in enumerate(files):
        with open(p, encoding='utf-8', errors='replace') as f:
            words = code.resolve(set(WORD.findall(strip_code(f.read()))), None)
        for w in words:
            seeds[w] = seeds.get(w, 0) | (1 << i)
    # Strongly connected components of the graph (iteratively), then the sets flow from callers to callees.
    edges = code.edges
    index, low, comp, stack, on = {}, {}, {}, [], set()
    order = []  # components, callees before callers
    counter = 0
    for start in sorted(code.nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            pushed = False
            for w in it:
                if w not in code.nodes:
                    continue
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    pushed = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if pushed:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                members = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp[w] = len(order)
                    members.append(w)
                    if w == v:
                        break
                order.append(members)
    sets = [0] * len(order)
    for c, members in enumerate(order):
        for m in members:
            sets[c] |= seeds.get(m, 0)
    for c in range(len(order) - 1, -1, -1):   # callers come after their callees in `order`
        if not sets[c]:
            continue
        for m in order[c]:
            for w in edges.get(m, ()):
                d = comp.get(w)
                if d is not None and d != c:
                    sets[d] |= sets[c]
    out = {}
    for n in code.nodes:
        bits = sets[comp[n]]
        if bits:
            out[n] = [rels[i] for i in range(len(rels)) if bits >> i & 1]
    return out


# ---- the report ------------------------------------------------------------------------------
def read_names(path):
    """tools/coverage_names.txt: {doc name: landed name} and {doc name: reason}."""
    aliases, reasons = {}, {}
    if not os.path.exists(path):
        return aliases, reasons
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        text = line.split('#', 1)[0].strip() if ' = ' in line else line.strip()
        if not text or text.startswith('#'):
            continue
        m = re.match(r'^(' + IDENT + r')\s+=\s+(' + IDENT + r')\s*$', text)
        if m:
            aliases[m.group(1)] = m.group(2)
            continue
        m = re.match(r'^(' + IDENT + r')\s+-\s+(\S.*)$', text)
        if m:
            reasons[m.group(1)] = m.group(2)
            continue
        print(f'coverage_table: {path}:{n}: not a name line', file=sys.stderr)
    return aliases, reasons


def read_unreached_reasons(path):
    """tools/unreached_reasons.txt: [(key, reason, line number)]; key a name, a prefix with *, or a
    source path."""
    out = []
    if not os.path.exists(path):
        return out
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        text = line.strip()
        if not text or text.startswith('#'):
            continue
        m = re.match(r'^(\S+)\s+-\s+(\S.*)$', text)
        if m and re.fullmatch(IDENT + r'\*?|[\w./-]+\.(?:cpp|h)', m.group(1)):
            out.append((m.group(1), m.group(2), n))
            continue
        print(f'coverage_table: {path}:{n}: not a reason line', file=sys.stderr)
    return out


def unreached_reason(name, where, reasons):
    """The reason line that covers an unreached function, or None: its name, then a prefix, then
    its source file."""
    path = where.split(':', 1)[0]
    best = None
    for key, reason, line in reasons:
        if key == name:
            return key, reason
        if best is None and ((key.endswith('*') and name.startswith(key[:-1])) or key == path):
            best = (key, reason)
    return best


def unreached_split(code, reasons):
    """(unreached, {name: covering reason or None}, those with a reason, those without, the
    reason lines that cover nothing as (key, line))."""
    unreached = code.unreached()
    why = {n: unreached_reason(n, code.guest_where[n], reasons) for n in unreached}
    explained = [n for n in unreached if why[n]]
    unexplained = [n for n in unreached if not why[n]]
    used_keys = {w[0] for w in why.values() if w}
    stale_reasons = [(k, line) for k, _, line in reasons if k not in used_keys]
    return unreached, why, explained, unexplained, stale_reasons


def unreached_section(code, reasons):
    """The status list of built functions nothing reaches: each reason line of
    tools/unreached_reasons.txt with the functions it covers, then those without a reason."""
    unreached, why, explained, unexplained, stale = unreached_split(code, reasons)
    o = [f'{len(unreached)} functions ({len(explained)} with a reason line, {len(unexplained)} without; '
         f'{len(stale)} reason lines cover nothing).', '']
    by_key = {}
    for n in explained:
        by_key.setdefault(why[n], []).append(n)
    o += ['| key | reason | functions |', '| --- | --- | --- |']
    o += [f'| `{k}` | {cell(r)} | {", ".join(f"`{n}`" for n in ns)} |' for (k, r), ns in sorted(by_key.items())]
    if unexplained:
        o += ['', 'Without a reason line:', '', '| directory | functions |', '| --- | --- |']
        by_dir = {}
        for n in unexplained:
            by_dir.setdefault(code.guest_where[n].rpartition('/')[0], []).append(n)
        o += [f'| {d} | {", ".join(f"`{n}`" for n in ns)} |' for d, ns in sorted(by_dir.items())]
    return o + stale_reasons_lines(stale)


def stale_reasons_lines(stale):
    """The sentence that names the reason lines covering no unreached function, after a blank line
    (nothing where there are none). Named by their keys alone (a key stands on one line only), so
    that editing the reasons file above them leaves the sentence as it was."""
    if not stale:
        return []
    return ['', 'Reason lines that cover no unreached function: ' + ', '.join(f'`{k}`' for k, _ in stale) + '.']


def rows_section(code):
    """The status list of placeholder and callee rows: what waits to be built, with the
    row's note on who builds it."""
    rows = sorted(code.placeholders | code.callees, key=lambda n: (code.row_dir.get(n, ''), n))
    o = [f'{len(rows)} rows ({len(code.placeholders)} placeholders, {len(code.callees)} callees).', '',
         '| row | kind | list | note |', '| --- | --- | --- | --- |']
    for n in rows:
        kind = 'placeholder' if n in code.placeholders else 'callee'
        o.append(f'| `{n}` | {kind} | game/{code.row_dir.get(n, "?")}/entries.list | '
                 f'{cell(code.row_note.get(n) or "-")} |')
    return o


def subsystem(section):
    return section.ident.split('.', 1)[0]


def owner_folders(code, sections, aliases):
    """subsystem number -> the folders that hold guest declarations of the functions its sections
    define (under their own names or their landed names). A subsystem with none is a runtime
    one (no entry)."""
    out = {}
    for s in sections:
        for name in s.defined:
            for n in (name, aliases.get(name)):
                if n in code.guest:
                    out.setdefault(subsystem(s), set()).add(os.path.dirname(code.guest_where[n].split(':', 1)[0]))
    return out


def classify(code, sections, addr_of, names=({}, {})):
    """Rows (section, name, where, how, entry, built-as) for every defined function. A function
    is built where its own routine is: a guest declaration or a system-function handler of that
    name, a name line's landed routine, or a host definition of that name that own_host accepts
    for the folders owning the section's subsystem (a helper of the same name elsewhere is not it)."""
    aliases, reasons = names
    rows = []
    by_addr = {a: n for a, (n, _) in code.g.addrs.items()}
    own_addrs = {}
    for a, n in by_addr.items():
        own_addrs.setdefault(n, set()).add(a)
    owners = owner_folders(code, sections, aliases)
    for s in sections:
        mine = owners.get(subsystem(s))
        for name in sorted(s.defined, key=lambda k: s.defined[k]):
            where, how = code.where(name, mine)
            at = by_addr.get(s.listed.get(name), name)
            mine_at = own_addrs.get(name, set())
            other_class = how == 'guest' and (name not in code.known or
                                              (mine_at and mine_at <= s.elsewhere.get(name, set())))
            if at != name and at in code.guest and (how == 'host' or other_class):
                # The address list puts this section's routine where the code declares another
                # one: the routine of the same name without that address (a host helper, one
                # whose entry is not known, or one whose entries the list gives only to other
                # sections: another class's) is not this one.
                where, how = code.where(at)
                rows.append((s, name, where, how, code.entry(at), at))
                continue
            a = s.addrs[name] if name in s.addrs else addr_of.get(name)
            # A one-word name found nowhere is a class's operation named by its role ("size",
            # "update"): the class's own functions carry longer names.
            if how == 'data' or how == 'not found' and '_' not in name.strip('_') and name not in code.host:
                continue
            other = ''
            if how == 'not found':
                if a is not None and a in by_addr and by_addr[a] != name:
                    other = by_addr[a]
                    where, how = code.where(other)
                    if how == 'data':
                        # An address written beside the name in a call is an argument (a global or
                        # a table), not the function's entry.
                        other, where, how = '', '', 'not found'
            if how in ('not found', 'placeholder', 'callee') and not other and name in aliases:
                other = aliases[name]
                where, how = code.where(other)
                if how not in ('guest', 'host', 'handler'):
                    how = 'alias not built'
            if how in ('not found', 'placeholder', 'callee') and name in reasons:
                # "not built yet: …" names the gap and its owner; it stays a finding.
                where, how = reasons[name], ('not built yet' if reasons[name].startswith('not built yet') else 'listed')
            slots = [f for f in code.slot_names.get(name, []) if mine is None or os.path.dirname(f) in mine]
            if how == 'not found' and slots:
                # An operation of a class table: each class fills the slot with a function of its
                # own (a slot of the same name in another subsystem's class is not this one).
                where, how = slots[0], 'slot'
            rows.append((s, name, where, how, code.entry(other or name) if how in ('guest', 'host', 'handler') else '', other))
    return rows


def cell(text):
    return text.replace('|', '\\|')


def report(code, sections, addr_of, reach, out_path, names=({}, {}), reasons=()):
    rows = classify(code, sections, addr_of, names)

    def tests_of(name):
        files = set(reach.get(name, []))
        for node in code.host_nodes(name):
            files.update(reach.get(node, []))
        return sorted(files)
    built_how = ('guest', 'host', 'handler')
    settled = built_how + ('slot', 'listed')
    kept = {}
    for r in rows:
        kept.setdefault(id(r[0]), []).append(r)
    findings = [s for s in sections if any(r[3] not in settled for r in kept.get(id(s), []))]
    unreached, why, explained, unexplained, stale_reasons = unreached_split(code, reasons)
    rows_list = sorted(code.placeholders | code.callees)
    defined_by = {}
    for s in sections:
        for name in s.defined:
            defined_by.setdefault(name, []).append(s.ident)
    guest_built = len(code.guest)
    own_rows = {}
    for r in rows:
        own_rows.setdefault(r[1], []).append(r)

    def stale_reason(n):
        # A reason line is stale once the function is built as its own routine: a guest or
        # handler of that name, or a section's own host routine (a helper elsewhere is not it).
        if n in code.guest or n in code.handlers:
            return True
        if n in own_rows:
            return any(r[3] in built_how and not r[5] for r in own_rows[n])
        return code.built(n)
    summary = {
        'sections': len(sections),
        'functions defined': len(rows),
        'built': sum(1 for r in rows if r[3] in built_how),
        'built under another name': sum(1 for r in rows if r[5]),
        'placeholder or callee rows': sum(1 for r in rows if r[3] in ('placeholder', 'callee')),
        'not found': sum(1 for r in rows if r[3] == 'not found'),
        'listed with a reason': sum(1 for r in rows if r[3] == 'listed'),
        'listed as not built yet (findings)': sum(1 for r in rows if r[3] == 'not built yet'),
        'name lines whose landed name is not built': sum(1 for r in rows if r[3] == 'alias not built'),
        'reason lines for a built function (stale)': sum(1 for n in names[1] if stale_reason(n)),
        'class-table operations (slot names)': sum(1 for r in rows if r[3] == 'slot'),
        'reached by tests': sum(1 for r in rows if r[3] in built_how and tests_of(r[5] or r[1])),
        'sections with findings': len(findings),
        'guest functions built (all)': guest_built,
        'guest functions reached by tests (all)': sum(1 for n in code.guest if n in reach),
        'unreached': len(unreached),
        'unreached, image code alone (with a reason)': len(explained),
        'unreached without a reason': len(unexplained),
        'unreached reason lines that cover nothing (stale)': len(stale_reasons),
        'placeholder and callee rows (all)': len(rows_list),
        'rows some section defines': sum(1 for n in rows_list if n in defined_by),
        'rows only summary sections name (a service of another subsystem)':
            sum(1 for n in rows_list if n not in defined_by and n in NEEDED_BY),
        'rows no section names': sum(1 for n in rows_list if n not in defined_by and n not in NEEDED_BY),
        'rows no section names and no note says who owns': sum(
            1 for n in rows_list if n not in defined_by and n not in NEEDED_BY and not code.row_note.get(n)),
    }
    if out_path:
        o = ['# Coverage of the described functions', '',
             'Generated by tools/coverage_table.py; a report, not a gate.', '', '## Summary', '',
             '| count | value |', '| --- | --- |']
        o += [f'| {k} | {v} |' for k, v in summary.items()]
        if sections:
            o += ['', '## Sections with findings', '',
                  'A section with a function that is not built (a placeholder or callee row, or not found).', '',
                  '| doc | section | title | not built |', '| --- | --- | --- | --- |']
            for s in findings:
                miss = [f'`{r[1]}` ({r[3]})' for r in kept[id(s)] if r[3] not in settled]
                o.append(f'| {s.doc} | {s.ident} | {cell(s.title)} | {", ".join(miss)} |')
            o += ['', '## Functions by section', '',
                  '| doc | section | function | where built | entry | tests | test files |',
                  '| --- | --- | --- | --- | --- | --- | --- |']
            for s, name, where, how, entry, other in rows:
                shown = f'`{name}`' + (f' (built as `{other}`)' if other else '')
                place = f'{where} ({how})' if where else how
                t = tests_of(other or name) if how in built_how else []
                o.append(f'| {s.doc} | {s.ident} | {shown} | {place} | {entry} | {len(t)} | {", ".join(t[:3])} |')
        o += ['', '## Built functions nothing reaches', '',
              'No known entry and no entry rule, no caller, no slot line and no use outside the declaration,',
              'and no reason in tools/unreached_reasons.txt.', '',
              '| directory | functions |', '| --- | --- |']
        by_dir = {}
        for n in unexplained:
            d = code.guest_where[n].rpartition('/')[0]
            by_dir.setdefault(d, []).append(n)
        o += [f'| {d} ({len(ns)}) | {", ".join(f"`{n}`" for n in ns)} |' for d, ns in sorted(by_dir.items())]
        o += ['', '## Unreached functions only image code reaches', '',
              'Each reason line of tools/unreached_reasons.txt with the unreached functions it covers.', '',
              '| key | reason | functions |', '| --- | --- | --- |']
        by_key = {}
        for n in explained:
            by_key.setdefault(why[n], []).append(n)
        o += [f'| `{k}` | {cell(r)} | {", ".join(f"`{n}`" for n in ns)} |' for (k, r), ns in sorted(by_key.items())]
        o += stale_reasons_lines(stale_reasons)
        o += ['', '## Placeholder and callee rows', '',
              'A row that a section defines is a finding: the function is built under another name, or not built.', '',
              'A row no section defines but a summary section names is a service another subsystem owns:',
              'the summary sections that name it say which (document: 0.N title). For a row no section',
              'names, the row\'s note in its list (its own comment or its group\'s heading) says who builds it.', '',
              '| row | kind | list | defined by sections | finding | named by summary sections | note |',
              '| --- | --- | --- | --- | --- | --- | --- |']
        by_addr = {a: name for a, (name, _) in code.g.addrs.items()}
        for n in rows_list:
            kind = 'placeholder' if n in code.placeholders else 'callee'
            secs = defined_by.get(n, [])
            finding = '-'
            if secs:
                # The documents may give the routine another address, one the code builds.
                other = by_addr.get(addr_of.get(n), n)
                if other == n:
                    other = names[0].get(n, n)
                finding = f'built as `{other}`' if other != n and code.built(other) else 'not built'
                if finding == 'not built' and n in names[1]:
                    finding = f'listed: {cell(names[1][n])}'
            needs = sorted(set(NEEDED_BY.get(n, [])))
            o.append(f'| `{n}` | {kind} | game/{code.row_dir.get(n, "?")}/entries.list | '
                     f'{", ".join(secs) if secs else "-"} | {finding} | {cell("; ".join(needs)) if needs else "-"} | '
                     f'{cell(code.row_note.get(n) or "-")} |')
        os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
        with open(out_path, 'w', encoding='utf-8') as f:
            f.write('\n'.join(o) + '\n')
    for k, v in summary.items():
        if sections or k.endswith('(all)') or k.startswith('unreached'):
            print(f'{k}: {v}')
    return summary


def nearby_documents(root):
    """The design documents' folder when one sits beside the checkout (one or two levels up from
    its parent): a folder with an entries.tsv and numbered NAME-NN.md documents. None when there is
    none, as on a machine that has only the checkout."""
    parent = os.path.dirname(os.path.abspath(root))
    candidates = []
    def listing(d):
        try:
            return sorted(os.listdir(d)) if os.path.isdir(d) else []
        except OSError:
            return []
    for base in (parent, os.path.dirname(parent)):
        for a in listing(base):
            d = os.path.join(base, a)
            candidates.append(d)
            if os.path.abspath(d) != os.path.abspath(root):
                candidates += [os.path.join(d, b) for b in listing(d)]
    for d in candidates:
        if os.path.isfile(os.path.join(d, 'entries.tsv')) and \
                any(re.fullmatch(r'[A-Za-z]+-\d\d\.md', f) for f in listing(d)):
            return d
    return None


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument('--descriptions')
    ap.add_argument('--root', default=here)
    ap.add_argument('--out')
    ap.add_argument('--unreached', metavar='DIR',
                    help='also print the unreached functions without a reason declared under DIR')
    args = ap.parse_args(argv)
    sections, addr_of = ([], {})
    if args.descriptions == 'nearby':
        args.descriptions = nearby_documents(args.root)
        if not args.descriptions:
            print('coverage_table: no design documents beside the checkout; the code side only')
    if args.descriptions:
        if not os.path.isdir(args.descriptions):
            print(f'coverage_table: {args.descriptions} is not a folder', file=sys.stderr)
            return 2
        sections, addr_of = read_documents(args.descriptions)
    code = Code(args.root)
    reach = test_reach(code, os.path.join(args.root, 'tests'))
    names = read_names(os.path.join(args.root, 'tools', 'coverage_names.txt'))
    reasons = read_unreached_reasons(os.path.join(args.root, 'tools', 'unreached_reasons.txt'))
    summary = report(code, sections, addr_of, reach, args.out, names, reasons)
    if args.unreached is not None:
        for n in code.unreached():
            if code.guest_where[n].startswith(args.unreached) and \
                    not unreached_reason(n, code.guest_where[n], reasons):
                print(f'unreached: {n}  {code.guest_where[n]}')
    del summary
    return 0


if __name__ == '__main__':
    sys.exit(main())
