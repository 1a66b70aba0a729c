#!/usr/bin/env python3
"""Generates everything the build derives from the guest entries of the translated game code.

Inputs
  --sources FILE   one path per line: the game sources (*.cpp, *.h) and the per-directory lists
                   of known entries (entries.list); a file's directory below --game-root names
                   the directory header it belongs to
  --game-root DIR  the game/ directory (paths below it give the directory names)
  --syscalls FILE  one runtime source path per line, scanned for the system functions the
                   runtime registers (optional)
  --out DIR        where the generated files go

Outputs (each written only when its text changed, so Ninja's restat skips unchanged users)
  DIR/game/<dir>/entries.h   prototypes and `entry::` constants of the directory, region label
                             enums, typed globals
  DIR/game/sys.h             `enum class sys` with the NID of every registered system function
  DIR/game_dispatch.cpp      the sorted dispatch table, the entry-unknown list, the placeholder
                             list and the placeholder functions, the start values of the state
                             area (`guest_state_start_values_install`) and the list of constants
                             whose value is not known (`guest_unknown_constants`)

Declarations recognised in sources (each at the start of a line):
  GUEST_FUNCTION(name, 0xADDR)                 one entry
  GUEST_COPIES(name, 0xADDR, 0xADDR...)        identical copies, entry ignored
  GUEST_REGION(name, 0xADDR, 0xADDR...)        one function with several labels (first = region)
  GUEST_FUNCTION_ENTRY_UNKNOWN(name)           reached by address, entry not known yet
  GUEST_FUNCTION_DIRECT(name)                  only our code calls it; needs no entry
  GUEST_STATIC_INIT(name[, 0xINIT, 0xCTOR, 0xDTOR[, 0xLABEL...]])  a source file's static
                                               initialiser; further addresses are labels inside
                                               the routine, each running the routine itself; `-`
                                               in place of one of the three: not known yet
  GUEST_TABLE_SLOT(table, 0xOFF, function)     the word at table + OFF holds the function's guest
                                               address (class tables and handler words in the
                                               state area; filled by game_tables_install)
  GUEST_TABLE_SLOT_UNKNOWN(table, 0xOFF)       which function sits in that word is not known: it
                                               holds a generated stub that stops with a fatal
  GUEST_TABLE_SLOTS_UNKNOWN(table, 0xFROM, 0xEND)  every slot from FROM up to (not including) END
                                               is such a word, each with its own stub
  GUEST_TABLE_WORD(table, OFF, value)          a data word of such a table: OFF may be negative (a
                                               word before the address point, which the table's
                                               row reserves with `before N`); value is a number or
                                               the name of a data global (its address)
  GUEST_IMAGE_SLOT(table, 0xOFF, function)     the word at table + OFF of a table the image holds
                                               (an entries.list data row with an image address)
                                               holds the image's own code address of `function`:
                                               the start-up step binds that address to it
  GUEST_ENTRY_RULE(function, clause, ...)      where the start-up finds an entry-unknown
                                               function's address in the image (also the
                                               routine of a static initialiser without its entry): call CALLER K,
                                               slot TABLE 0xOFF, calls A B ..., frame 0xN
List rows (entries.list): name  entry|-  kind  [extra addresses...]
  kinds: callee, placeholder, copies, labels, data, data:u8|u16|u32|i8|i16|i32|f32
  A table of the image that holds a switch's case labels:  name  0xADDR  data cases N  (N words).
  A table may keep words before its address point:  name  -  data BYTES  before N  reserves N
  bytes (a multiple of 4) below the address `entry::name` gives.
  A text of the image's own data:  name  -  data BYTES  text  image  (BYTES: the most room it takes).
  A global whose image address is not known yet: name  -  data:TYPE  or  name  -  data BYTES.
  The generator gives it a place in the state area below the image (STATE_BASE..IMAGE_BASE),
  in name order: a record on a 16-byte boundary, a typed global on a 4-byte one; once that area
  is full the rest go on after the image (STATE2_BASE..STATE2_END); both overflowing fails the
  build.
  A record of ours holding a text the start-up writes:  name  -  data BYTES  text  = "..."
  (8-bit) or  = u"..."  (UTF-16); escapes \\ \" \n \t; the text and its NUL fit BYTES.
  A record of ours holding floats the start-up writes:  name  -  data BYTES  floats = A B ...
  (little-endian, in order; they fit BYTES).
  A typed global in the state area may end in a start value:
    name  -  data:TYPE  = VALUE    the start-up step writes VALUE there (a decimal number for f32,
                                   a decimal or 0x integer in the type's range otherwise)
    name  -  data:TYPE  = ?        a constant of the image whose value is not known: the start-up
                                   step writes a marker there, its `entry::` name carries its own
                                   name, and reading it while the marker stands is fatal
    name  -  data:TYPE  = ? @ RULE else VALUE   the image's value where the rule finds it, else
                                   VALUE, ours (of the row's type): the start-up step writes VALUE
                                   and the rule's finding over it; never fatal
  Without one the global starts at zero (a variable of the game). A row with an image address
  takes its value from the image and accepts neither form.

Reserved addresses: every function the image reaches at an address not known yet (entry-unknown
functions, the three parts of a static initialiser declared without addresses, placeholders
without an entry) gets a code address of its own in a block no guest code or data uses
(RESERVED_BASE..RESERVED_END, in the kernel partition), with a dispatch row there. Its `entry::`
constant carries that address, so handing the function to the system or to guest code gives an
address call_addr reaches. The slot comes from a hash of the name: adding or removing a function
moves no other one unless two names meet in a slot.
"""
import argparse
import hashlib
import os
import re
import struct
import sys

# A text start value of a state-area record: `= "..."`.
TEXT_START = re.compile(r'=\s*(u?)"((?:[^"\\]|\\[\\"nt])*)"')


def text_bytes(literal, wide=False):
    """The bytes of a text start value written with the escapes \\\\ \\" \\n \\t, without its NUL:
    UTF-8, or UTF-16 (little-endian) for a u"..." text."""
    text = re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t'}.get(m.group(1), m.group(1)), literal)
    return text.encode('utf-16-le') if wide else text.encode('utf-8')


def c_bytes(data):
    """A C string literal of exactly these bytes."""
    return ''.join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\?' else f'\\{b:03o}' for b in data)

IMAGE_BASE = 0x08810000
IMAGE_END = 0x08DE9914
STUB_BEGIN = 0x08BFBD1C
STUB_END = 0x08BFC4CC
# Globals of the game whose image address is not known yet live here, below the image. Nothing
# else uses these 64 KB; they start zeroed like the image's own bss. Once they are full the
# globals go on in the gap between the image's end and the user partition, which nothing uses
# either (runtime/core/guest_memory.h).
STATE_BASE = 0x08800000
STATE2_BASE = 0x08DE9920
STATE2_END = 0x08DF0000
STATE_ALIGN = 16
WORD_ALIGN = 4
# Code addresses handed to functions whose entry is not known yet: 16384 word slots in a part of
# the kernel partition nothing maps (runtime/core/guest_memory.h says why). Kept at most half full
# so that names rarely meet in a slot and the addresses stay put as functions come and go.
RESERVED_BASE = 0x08100000
RESERVED_END = 0x08110000
VAR_SIZES = {'u8': 1, 'u16': 2, 'u32': 4, 'i8': 1, 'i16': 2, 'i32': 4, 'f32': 4}
# The start-up's mark of a value not known (GUEST_UNKNOWN_WORD; a smaller type has its low bytes).
UNKNOWN_WORD = 0x7FA5C0DE

FORMS = ('GUEST_FUNCTION', 'GUEST_COPIES', 'GUEST_REGION', 'GUEST_FUNCTION_ENTRY_UNKNOWN',
         'GUEST_FUNCTION_DIRECT', 'GUEST_STATIC_INIT')
# The words our code fills at start: class tables and handler words (see table_slot).
TABLE_FORMS = ('GUEST_TABLE_SLOT', 'GUEST_TABLE_SLOT_UNKNOWN', 'GUEST_TABLE_SLOTS_UNKNOWN', 'GUEST_TABLE_WORD',
               'GUEST_IMAGE_SLOT')
# Macros of the toolkit that are used inside bodies, not declarations.
USES = ('GUEST_LABEL', 'GUEST_LABEL_AT')
# The runtime's untyped call macros, which game code does not use.
RAW_CALLS = ('GUEST_CALL', 'GUEST_SYSCALL', 'GUEST_SYSCALL_NAME')
TOKEN = re.compile(r'\bGUEST_[A-Z_]+\b')
DECL = re.compile(r'^(GUEST_[A-Z_]+)\(\s*([A-Za-z_]\w*)\s*((?:,\s*[^,()]*)*)\)\s*(\{.*)?$')
HEX = re.compile(r'\b0[xX][0-9A-Fa-f]+[uU]?\b')
NAME = re.compile(r'^[A-Za-z_]\w*$')
WORD = re.compile(r'\b[A-Za-z_]\w*\b')
VAR_TYPES = {'u8': 'u8', 'u16': 'u16', 'u32': 'u32', 'i8': 'i8', 'i16': 'i16', 'i32': 'i32', 'f32': 'float'}
INT_RANGES = {'u8': (0, 0xFF), 'u16': (0, 0xFFFF), 'u32': (0, 0xFFFFFFFF), 'i8': (-0x80, 0x7F),
              'i16': (-0x8000, 0x7FFF), 'i32': (-0x80000000, 0x7FFFFFFF)}
DECIMAL = re.compile(r'^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$')
LIST_KINDS = ('callee', 'placeholder', 'copies', 'labels', 'data')


class Gen:
    def __init__(self, game_root):
        self.game_root = os.path.abspath(game_root)
        self.errors = []
        self.addrs = {}      # addr -> (name, where)
        self.names = {}      # name -> (where, listed?)
        self.dirs = {}       # dir -> list of items
        self.rows = []       # (addr, function name)
        self.unknown = []
        self.placeholders = []  # (name, addr or None)
        self.state = []      # (name, size, item) of globals placed in the state area
        self.reserved = {}   # name -> reserved code address (functions without a known entry)
        self.slots = []      # (table, offset, function or None, where): GUEST_TABLE_SLOT forms
        self.table_stubs = []  # the generated stubs of GUEST_TABLE_SLOT_UNKNOWN words
        self.table_words = []  # (table, offset, value text, where): GUEST_TABLE_WORD forms
        self.before = {}     # name -> bytes a state-area table keeps before its address point
        self.image_slots = []  # (table, offset, function, where): GUEST_IMAGE_SLOT forms
        self.statics = []    # (path, line, name, ctor known, dtor known): GUEST_STATIC_INIT forms
        self.static_labels = []  # the labels of the GUEST_STATIC_INIT routines, after their three entries
        self.uses = {}       # identifier -> times it appears in the game sources outside comments
        self.direct = []     # GUEST_FUNCTION_DIRECT functions
        self.entry_rules = []  # (function, clauses, where): GUEST_ENTRY_RULE forms
        self.rules = []      # (name, vtype, rule tokens, where): the `@ RULE` of `= ?` rows
        self.ours_bits = {}  # name -> the bits of our value after a rule's `else` (the rule finds nothing)
        self.no_rules = {}   # name -> why no strict rule can find the value (`# no rule: WHY`)
        self.global_rules = []  # (name, vtype, rule tokens, where): the `@ RULE` of a state-area global's row
        # (name, vtype, rule tokens or None, where, no-rule reason or None): rows marked `image`, the
        # image's own data (texts, tables, records, words) whose place in the image is not known
        self.image_rows = []
        self.case_tables = {}  # name -> (words, where): image tables of case labels (`data cases N`)

    def err(self, where, msg):
        self.errors.append(f'{where}: {msg}')

    def dir_of(self, path):
        rel = os.path.relpath(os.path.abspath(path), self.game_root)
        d = os.path.dirname(rel)
        if d.startswith('..') or d == '':
            return None
        return d.replace(os.sep, '/')

    def item(self, d, **kw):
        self.dirs.setdefault(d, []).append(kw)

    def define(self, name, where, listed):
        if name in self.names:
            prev, prev_listed = self.names[name]
            if listed != prev_listed:
                self.err(where, f'{name} is both built ({prev if listed else where}) and listed in '
                                f'entries.list ({where if listed else prev}): delete the list row')
            else:
                self.err(where, f'{name} already defined at {prev}')
            return False
        self.names[name] = (where, listed)
        return True

    def parse_addr(self, where, name, text, code=True):
        try:
            a = int(text.rstrip('uU'), 0)
        except ValueError:
            self.err(where, f'{name}: "{text}" is not an address')
            return None
        if not (IMAGE_BASE <= a < IMAGE_END):
            self.err(where, f'{name}: address {a:08X} outside the image')
            return None
        if code and a % 4:
            self.err(where, f'{name}: address {a:08X} misaligned')
            return None
        if STUB_BEGIN <= a < STUB_END:
            self.err(where, f'{name}: address {a:08X} lies in the import stub area')
            return None
        return a

    def start_value(self, where, name, vtype, text):
        """The C++ expression of a row's start value, '?' for an unknown one, None on an error."""
        if text == '?':
            return '?'
        if vtype == 'f32':
            if not DECIMAL.match(text):
                self.err(where, f'{name}: start value "{text}" is not a decimal number')
                return None
            try:
                struct.pack('<f', float(text))
            except OverflowError:
                self.err(where, f'{name}: start value "{text}" lies outside the range of a 32-bit float')
                return None
            if '.' not in text and 'e' not in text.lower():
                text += '.0'
            return text + 'f'
        try:
            v = int(text, 0)
        except ValueError:
            self.err(where, f'{name}: start value "{text}" is not an integer')
            return None
        lo, hi = INT_RANGES[vtype]
        if not lo <= v <= hi:
            self.err(where, f'{name}: start value {text} does not fit a {vtype}')
            return None
        return f'static_cast<{VAR_TYPES[vtype]}>({v})'

    def place_state(self):
        # In name order: a record (or table) on a 16-byte boundary, a typed global on its word; the
        # first area while a global still fits there, then the second.
        at, end, need = STATE_BASE, IMAGE_BASE, 0
        for name, size, it in sorted(self.state, key=lambda s: s[0]):
            align = WORD_ALIGN if it.get('vtype') else STATE_ALIGN
            below = self.before.get(name, 0)
            step = below + size
            need += step
            at = (at + align - 1) // align * align
            if at + step > end and end == IMAGE_BASE:
                at, end = STATE2_BASE, STATE2_END
            it['addr'] = at + below
            at += step
        if at > end:
            self.err('entries.list', f'globals without an address need {need} bytes; the state '
                                     f'area holds {IMAGE_BASE - STATE_BASE} + {STATE2_END - STATE2_BASE}')

    def index_globals(self):
        """Each global with a rule, then each row of the image's data, gets its word in
        guest_global_addresses: globals in name order, then the image's data in name order."""
        data_items = {it['name']: it for its in self.dirs.values() for it in its if it['kind'] == 'data'}
        for index, rule in enumerate(sorted(self.global_rules)):
            data_items[rule[0]]['global_index'] = index
        for index, row in enumerate(sorted(self.image_rows), len(self.global_rules)):
            data_items[row[0]]['global_index'] = index

    # ---- reserved addresses -----------------------------------------------------------------
    def reserve_addresses(self):
        """A reserved code address and a dispatch row for every function without a known entry
        that the image may reach by address: entry-unknown functions, unaddressed static
        initialisers and placeholders without an entry; also the stubs of the class-table words
        whose function is not known (check_tables names them)."""
        names = sorted(set(self.unknown) | {n for n, a in self.placeholders if a is None} | set(self.table_stubs))
        slots = (RESERVED_END - RESERVED_BASE) // 4
        if len(names) > slots // 2:
            self.err('reserved addresses', f'{len(names)} functions without a known entry; the reserved block '
                                           f'takes at most {slots // 2}')
            return
        taken = set()
        for n in names:
            s = int.from_bytes(hashlib.sha1(n.encode()).digest()[:4], 'little') % slots
            while s in taken:
                s = (s + 1) % slots
            taken.add(s)
            self.reserved[n] = RESERVED_BASE + 4 * s
            self.rows.append((self.reserved[n], n))
        for items in self.dirs.values():
            for it in items:
                if it['kind'] == 'fn' and it['name'] in self.reserved:
                    it['addr'] = self.reserved[it['name']]
        self.placeholders = [(n, a if a is not None else self.reserved.get(n)) for n, a in self.placeholders]

    def claim(self, where, name, addr):
        if addr in self.addrs:
            other = self.addrs[addr]
            self.err(where, f'{name}: address {addr:08X} already used by {other[0]} ({other[1]})')
            return False
        self.addrs[addr] = (name, where)
        return True

    # ---- sources -------------------------------------------------------------------------
    def scan_source(self, path):
        d = self.dir_of(path)
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        declared = set()
        regions = []
        text_uses = set()
        in_define = False
        for n, raw in enumerate(lines, 1):
            where = f'{path}:{n}'
            line = raw.split('//', 1)[0]
            stripped = line.strip()
            if in_define or stripped.startswith('#'):
                in_define = raw.rstrip().endswith('\\')
                continue
            # An entry rule reaches its function only where it finds it: no use of the names.
            if line.startswith('GUEST_ENTRY_RULE('):
                entry_rule_line(self, where, line.rstrip())
                continue
            for w in WORD.findall(line):
                self.uses[w] = self.uses.get(w, 0) + 1
            for m in re.finditer(r'\bGUEST_LABEL(?:_AT)?\s*\(\s*([A-Za-z_]\w*)', line):
                text_uses.add(m.group(1))
            tokens = [t for t in TOKEN.findall(line) if t not in USES]
            for t in tokens:
                if t in RAW_CALLS:
                    self.err(where, f'{t} is the runtime\'s own form: game code calls through '
                                    'gcall, gcall_addr, gcall_virtual and gsyscall')
            decl_tokens = [t for t in tokens if t in FORMS or t in TABLE_FORMS]
            if decl_tokens or (tokens and line.startswith('GUEST_')):
                m = DECL.match(line.rstrip())
                if not m or m.group(1) not in FORMS + TABLE_FORMS or len(tokens) != 1:
                    self.err(where, f'could not parse the declaration "{stripped}"')
                    continue
                if d is None:
                    self.err(where, 'translated functions live in a directory below game/')
                    continue
                kind, name = m.group(1), m.group(2)
                args = [a.strip() for a in m.group(3).split(',')[1:]] if m.group(3) else []
                if any(a == '' for a in args):
                    self.err(where, f'{name} has an empty guest address')
                    continue
                if kind in TABLE_FORMS:
                    self.table_slot(where, kind, name, args)
                    continue
                self.declare(d, where, kind, name, args, regions)
                declared.add(name)
                continue
            for h in HEX.findall(line):
                v = int(h.rstrip('uU'), 16)
                if IMAGE_BASE <= v < IMAGE_END:
                    self.err(where, f'guest address literal {h}: give it a name in entries.list '
                                    'or in its function\'s declaration')
                elif RESERVED_BASE <= v < RESERVED_END:
                    self.err(where, f'guest address literal {h} lies in the block of reserved code '
                                    'addresses: use the function\'s entry:: name')
        for name, where in regions:
            if name not in text_uses:
                self.err(where, f'{name} declares labels but never switches on GUEST_LABEL({name})')

    def declare(self, d, where, kind, name, args, regions):
        if not self.define(name, where, False):
            return
        want = {'GUEST_FUNCTION': (1, 1), 'GUEST_COPIES': (2, 999), 'GUEST_REGION': (2, 999),
                'GUEST_FUNCTION_ENTRY_UNKNOWN': (0, 0), 'GUEST_FUNCTION_DIRECT': (0, 0)}
        if kind == 'GUEST_STATIC_INIT':
            if 0 < len(args) < 3:
                self.err(where, f'{name}: a static initialiser takes no address or three '
                                '(routine, constructor wrapper, destructor wrapper), then its labels')
                return
            parts = [name, name + '_ctor', name + '_dtor']
            # Labels inside the routine: the image jumps there with the (phase, priority) pair
            # still in a0/a1, so each enters the routine, which tests the pair again.
            for a in args[3:]:
                v = self.parse_addr(where, name, a)
                if v is not None and self.claim(where, name, v):
                    self.rows.append((v, name))
                    self.static_labels.append(v)
            args = args[:3]
            path, _, line = where.rpartition(':')
            self.statics.append((os.path.relpath(os.path.abspath(path), self.game_root), int(line), name,
                                 bool(args) and args[1] != '-', bool(args) and args[2] != '-'))
            for i, fn in enumerate(parts):
                if i and not self.define(fn, where, False):
                    return
                # `-` for one of the three: that part's address is not known (reserved below).
                if args and args[i] != '-':
                    a = self.parse_addr(where, fn, args[i])
                    if a is None or not self.claim(where, fn, a):
                        continue
                    self.rows.append((a, fn))
                    self.item(d, kind='fn', name=fn, addr=a)
                else:
                    self.unknown.append(fn)
                    self.item(d, kind='fn', name=fn, addr=0)
            return
        lo, hi = want[kind]
        if len(args) < lo:
            self.err(where, f'{name} has no guest address' if lo == 1 and not args else
                     f'{name} needs at least {lo} guest addresses')
            return
        if len(args) > hi:
            hint = 'GUEST_COPIES for identical copies, GUEST_REGION for labels'
            self.err(where, f'{name}: several addresses need {hint}' if kind == 'GUEST_FUNCTION'
                     else f'{name} takes no address')
            return
        addrs = []
        for a in args:
            v = self.parse_addr(where, name, a)
            if v is not None and self.claim(where, name, v):
                addrs.append(v)
        for v in addrs:
            self.rows.append((v, name))
        if kind == 'GUEST_FUNCTION_ENTRY_UNKNOWN':
            self.unknown.append(name)
        if kind == 'GUEST_FUNCTION_DIRECT':
            self.direct.append(name)
        self.item(d, kind='fn', name=name, addr=addrs[0] if addrs and kind != 'GUEST_FUNCTION_DIRECT' else 0,
                  copies=addrs if kind == 'GUEST_COPIES' else [])
        if kind == 'GUEST_REGION':
            regions.append((name, where))
            self.item(d, kind='labels', name=name, labels=addrs)

    # ---- lists ---------------------------------------------------------------------------
    def scan_list(self, path):
        d = self.dir_of(path)
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        for n, raw in enumerate(lines, 1):
            where = f'{path}:{n}'
            # A text of ours as a record's start value: `= "..."` (escapes \\ \" \n \t only).
            text_start = None
            tm = TEXT_START.search(raw)
            if tm and '#' not in raw[:tm.start()]:
                text_start = (tm.group(2), tm.group(1) == 'u')
                raw = raw[:tm.start()] + raw[tm.end():]
            line = raw.split('#', 1)[0].split()
            if not line:
                continue
            if d is None:
                self.err(where, 'an entries.list lives in a directory below game/')
                return
            if len(line) < 3:
                self.err(where, f'could not parse the row "{raw.strip()}"')
                continue
            name, entry, kind, extra = line[0], line[1], line[2], line[3:]
            rule = None
            if '@' in extra:
                rule = extra[extra.index('@') + 1:]
                extra = extra[:extra.index('@')]
            # `else VALUE` after a constant's rule: the image's value where the rule finds it, else
            # this value of ours (the behaviour leaves the value to us where the image cannot give it).
            ours = None
            if rule is not None and 'else' in rule:
                ours = rule[rule.index('else') + 1:]
                rule = rule[:rule.index('else')]
            base_kind, _, vtype = kind.partition(':')
            if not NAME.match(name) or base_kind not in LIST_KINDS or (vtype and (base_kind != 'data' or vtype not in VAR_TYPES)):
                self.err(where, f'could not parse the row "{raw.strip()}"')
                continue
            if not self.define(name, where, True):
                continue
            start = None
            # `image` after the type or size: the row is the image's own data, not a variable of ours.
            image = 'image' in extra
            if image:
                if extra.count('image') > 1 or extra[-1] != 'image' or entry != '-' or base_kind != 'data':
                    self.err(where, f'{name}: `image` ends the row of a global without an address (name - data SIZE image, '
                                    'or name - data:TYPE image), before its rule')
                    continue
                extra = extra[:-1]
                if len(extra) >= 2 and extra[1] == 'floats':
                    self.err(where, f'{name}: a float start value belongs to a row "name - data BYTES floats = A B ..." '
                                    'of the state area, not the image\'s')
                    continue
            if text_start is not None and (image or vtype or entry != '-' or base_kind != 'data'):
                self.err(where, f'{name}: a text start value belongs to a row "name - data BYTES text = \\"...\\"" '
                                'of the state area, not the image\'s')
                continue
            if extra and extra[0].startswith('='):
                value = (extra[0][1:] + ''.join(extra[1:])).strip()
                if entry != '-' or not vtype:
                    self.err(where, f'{name}: only a typed global in the state area takes a start value '
                                    '(a global at an image address has the image\'s value)')
                    continue
                start = self.start_value(where, name, vtype, value)
                if start is None:
                    continue
                extra = []
            why = re.search(r'#\s*no rule:\s*(.*?)\s*$', raw)
            if why and start == '?' and rule is None:
                self.no_rules[name] = why.group(1)
            if ours is not None and (image or start != '?'):
                self.err(where, f'{name}: `else VALUE` ends the rule of a constant whose value is not known '
                                '(name - data:TYPE = ? @ RULE else VALUE), not of the image\'s data or a global')
                continue
            if image:
                if start is not None:
                    self.err(where, f'{name}: the image\'s data takes no start value (its contents are the image\'s)')
                    continue
                self.image_rows.append((name, vtype, rule, where, why.group(1) if why and rule is None else None))
            elif rule is not None and start is None and entry == '-' and vtype:
                # A variable of the state area whose image address the image's code gives.
                self.global_rules.append((name, vtype, rule, where))
            elif rule is not None:
                if start != '?':
                    self.err(where, f'{name}: a rule (@ ...) belongs to a constant whose value is not known (= ?) '
                                    'or to a typed global without an address and without a start value')
                    continue
                if ours is not None:
                    ours = self.fallback_value(where, name, vtype, rule, ours)
                    if ours is None:
                        continue
                self.rules.append((name, vtype, rule, where))
            if entry == '-' and base_kind == 'data':
                if extra[:1] == ['cases']:
                    self.err(where, f'{name}: a table of case labels is the image\'s: it needs its image address')
                    continue
                size = VAR_SIZES.get(vtype) if vtype else None
                if vtype and extra:
                    self.err(where, f'{name}: a typed global takes no size')
                    continue
                text = False
                if not vtype and len(extra) >= 3 and extra[1] == 'floats' and extra[2].startswith('='):
                    # `name - data BYTES floats = A B ...`: floats of ours the start-up writes there.
                    vals = ' '.join([extra[2][1:]] + extra[3:]).split()
                    if (not extra[0].isdigit() or not vals or not all(DECIMAL.match(v) for v in vals)
                            or 4 * len(vals) > int(extra[0])):
                        self.err(where, f'{name}: a float start value belongs to a row "name - data BYTES floats = A B ..." '
                                        'with decimal numbers that fit BYTES')
                        continue
                    try:
                        data = struct.pack(f'<{len(vals)}f', *(float(v) for v in vals))
                    except OverflowError:
                        self.err(where, f'{name}: a float start value lies outside the range of a 32-bit float')
                        continue
                    it = dict(kind='data', name=name, addr=0, vtype=vtype, start=('text', c_bytes(data), len(data)),
                              image=False, size=int(extra[0]), text=False)
                    self.item(d, **it)
                    self.state.append((name, int(extra[0]), self.dirs[d][-1]))
                    continue
                if text_start is not None:
                    # `name - data BYTES text = "..."`: a text of ours the start-up writes there.
                    if len(extra) != 2 or extra[1] != 'text' or not extra[0].isdigit() or int(extra[0]) == 0:
                        self.err(where, f'{name}: a text start value belongs to a row "name - data BYTES text = \"...\"" '
                                        'of the state area, not the image\'s')
                        continue
                    room = int(extra[0])
                    data = text_bytes(*text_start) + (b'\0\0' if text_start[1] else b'\0')
                    if len(data) > room:
                        self.err(where, f'{name}: the text ({len(data)} bytes with its NUL) does not fit its {room} bytes')
                        continue
                    start = ('text', c_bytes(data), len(data))
                    size = room
                elif not vtype:
                    # `text` after an image row's size: the bytes there are a NUL-ended text, the
                    # size the most room it takes.
                    if image and len(extra) == 2 and extra[1] == 'text':
                        text = True
                        extra = extra[:1]
                    if len(extra) == 3 and extra[1] == 'before':
                        if not extra[2].isdigit() or int(extra[2]) % 4 or int(extra[2]) == 0:
                            self.err(where, f'{name}: "before" takes a whole number of words in bytes')
                            continue
                        self.before[name] = int(extra[2])
                        extra = extra[:1]
                    if len(extra) != 1 or not extra[0].isdigit() or int(extra[0]) == 0:
                        self.err(where, f'{name}: a global without an address needs its size in bytes')
                        continue
                    size = int(extra[0])
                it = dict(kind='data', name=name, addr=0, vtype=vtype, start=start, image=image, size=size, text=text,
                          ours=ours)
                self.item(d, **it)
                self.state.append((name, size, self.dirs[d][-1]))
                continue
            if entry == '-':
                if base_kind != 'placeholder' or extra:
                    self.err(where, f'{name}: only a placeholder may leave its entry unknown')
                    continue
                self.placeholders.append((name, None))
                self.item(d, kind='fn', name=name, addr=0)
                continue
            if base_kind == 'data' and extra[:1] == ['cases']:
                if not self.case_table_row(where, name, vtype, extra):
                    continue
                extra = []
            code = base_kind != 'data'
            if (base_kind in ('copies', 'labels')) != bool(extra):
                self.err(where, f'{name}: further addresses belong to copies and labels rows only')
                continue
            addrs = []
            for a in [entry] + extra:
                v = self.parse_addr(where, name, a, code)
                if v is not None and self.claim(where, name, v):
                    addrs.append(v)
            if len(addrs) != 1 + len(extra):
                continue
            if base_kind == 'data':
                self.item(d, kind='data', name=name, addr=addrs[0], vtype=vtype)
            elif base_kind == 'placeholder':
                self.placeholders.append((name, addrs[0]))
                self.rows.append((addrs[0], name))
                self.item(d, kind='fn', name=name, addr=addrs[0], via_table=True)
            else:
                self.item(d, kind='callee', name=name, addr=addrs[0], extra=addrs[1:],
                          copies=addrs if base_kind == 'copies' else [])

    def fallback_value(self, where, name, vtype, rule, ours):
        """The C++ expression of the value of ours after a rule's `else`, None on an error."""
        if len(ours) != 1 or ours[0] == '?':
            self.err(where, f'{name}: `else` takes one value of ours, of the row\'s type (else VALUE)')
            return None
        if rule and rule[-1] == 'addr':
            self.err(where, f'{name}: an address of the image (addr) has no value of ours: it takes no `else`')
            return None
        if rule and rule[0] == 'vcall':
            self.err(where, f'{name}: a slot of the image\'s class table (vcall) has no value of ours: it takes no `else`')
            return None
        text = ours[0]
        value = self.start_value(where, name, vtype, text)
        if value is None:
            return None
        # Its bits, as the start-up writes them and the report prints them; an integer may not be
        # the mark of a value not known (the low bytes of the mark's word for a smaller type).
        mask = 0xFFFFFFFF >> (32 - 8 * VAR_SIZES[vtype])
        if vtype == 'f32':
            bits = struct.unpack('<I', struct.pack('<f', float(text)))[0]
        else:
            bits = int(text, 0) & mask
            if bits == UNKNOWN_WORD & mask:
                self.err(where, f'{name}: our value {text} is the mark of a value not known: choose another')
                return None
        self.ours_bits[name] = bits
        return value

    # `name 0xADDR data cases N`: a table of the image that holds the case labels of a switch, N
    # words. Its words are labels inside the image's routine, not entries of routines: our code
    # calls one only where it holds a routine of ours (game/toolkit/case_table.h).
    def case_table_row(self, where, name, vtype, extra):
        if vtype or len(extra) != 2 or not extra[1].isdigit() or int(extra[1]) == 0:
            self.err(where, f'{name}: a table of case labels is "data cases WORDS", WORDS its number of words')
            return False
        self.case_tables[name] = (int(extra[1]), where)
        return True

    # ---- class tables and handler words ----------------------------------------------------
    # GUEST_TABLE_SLOT(table, 0xOFF, function) and GUEST_TABLE_SLOT_UNKNOWN(table, 0xOFF): the
    # word at table + OFF is filled at start with the function's guest address, or with a
    # generated stub that stops with a fatal naming the table and the slot. A table is a global
    # of an entries.list without an image address (the image fills its own tables), and every
    # word of it is declared, so no slot is left at 0.
    def table_slot(self, where, kind, table, args):
        if kind == 'GUEST_TABLE_WORD':
            return self.table_word(where, table, args)
        if kind == 'GUEST_TABLE_SLOTS_UNKNOWN':
            return self.table_slot_range(where, table, args)
        want = 1 if kind == 'GUEST_TABLE_SLOT_UNKNOWN' else 2
        if len(args) != want:
            self.err(where, f'{table}: {kind} takes the table, the byte offset of the slot'
                            + (' and the function' if want == 2 else ''))
            return
        try:
            off = int(args[0].rstrip('uU'), 0)
        except ValueError:
            self.err(where, f'{table}: "{args[0]}" is not a byte offset')
            return
        fn = args[1] if want == 2 else None
        if fn is not None and not NAME.match(fn):
            self.err(where, f'{table}: "{fn}" is not a function name')
            return
        if kind == 'GUEST_IMAGE_SLOT':
            self.image_slots.append((table, off, fn, where))
        else:
            self.slots.append((table, off, fn, where))

    # GUEST_TABLE_SLOTS_UNKNOWN(table, 0xFROM, 0xEND): a run of slots whose functions are not
    # known, the same as one GUEST_TABLE_SLOT_UNKNOWN line for each word from FROM up to END (so
    # every check of a single slot holds for each of them).
    def table_slot_range(self, where, table, args):
        if len(args) != 2:
            self.err(where, f'{table}: GUEST_TABLE_SLOTS_UNKNOWN takes the table, the byte offset of the first '
                            'slot and the offset just past the last')
            return
        try:
            first, end = (int(a.rstrip('uU'), 0) for a in args)
        except ValueError:
            self.err(where, f'{table}: "{args[0]}, {args[1]}" are not byte offsets')
            return
        if first % 4 or end % 4:
            self.err(where, f'{table}: 0x{first:02X}..0x{end:02X} do not start and end on words')
            return
        if end <= first:
            self.err(where, f'{table}: 0x{first:02X}..0x{end:02X} holds no slot')
            return
        for off in range(first, end, 4):
            self.slots.append((table, off, None, where))

    # GUEST_TABLE_WORD(table, OFF, value): a data word of a table our code fills (a distance to a
    # part of the object kept before the address point, a table of tables): a number, or the
    # address of a data global named by its row.
    def table_word(self, where, table, args):
        if len(args) != 2:
            self.err(where, f'{table}: GUEST_TABLE_WORD takes the table, the byte offset of the word and its value')
            return
        try:
            off = int(args[0].rstrip('uU'), 0)
        except ValueError:
            self.err(where, f'{table}: "{args[0]}" is not a byte offset')
            return
        value = args[1]
        if not NAME.match(value):
            try:
                v = int(value.rstrip('uU'), 0)
            except ValueError:
                self.err(where, f'{table}: "{value}" is neither a number nor the name of a data global')
                return
            if not -0x80000000 <= v <= 0xFFFFFFFF:
                self.err(where, f'{table}: {value} does not fit a word')
                return
            if IMAGE_BASE <= v < IMAGE_END or RESERVED_BASE <= v < RESERVED_END:
                self.err(where, f'{table}: {value} is a guest address: name it in an entries.list')
                return
        self.table_words.append((table, off, value, where))

    def check_tables(self):
        state = {name: (size, it) for name, size, it in self.state}
        image_data = {it['name'] for items in self.dirs.values() for it in items
                      if it['kind'] == 'data' and it['name'] not in state}
        fns = {it['name']: it for items in self.dirs.values() for it in items if it['kind'] in ('fn', 'callee')}
        placeholders = {n for n, _ in self.placeholders}
        unknown = set(self.unknown)
        seen = {}
        first = {}
        datas = {it['name']: it for items in self.dirs.values() for it in items if it['kind'] == 'data'}
        for table, off, value, where in self.table_words:
            if table not in state:
                self.err(where, f'{table} lies in the image, which fills it: delete its GUEST_TABLE_WORD lines'
                         if table in image_data else
                         f'{table} is not a global of an entries.list (name - data BYTES)')
                continue
            size, it = state[table]
            if it['vtype']:
                self.err(where, f'{table} is a typed global, not a table')
                continue
            first.setdefault(table, where)
            if off % 4 or not -self.before.get(table, 0) <= off < size:
                self.err(where, f'{table}: word {off:#x} is not a word of its {size} bytes'
                                + (f' or the {self.before[table]} before them' if table in self.before else
                                   ' (words before the address point need "before N" in its row)'))
                continue
            if (table, off) in seen:
                self.err(where, f'{table}: word {off:#x} already declared at {seen[(table, off)]}')
                continue
            seen[(table, off)] = where
            if NAME.match(value) and value not in datas:
                self.err(where, f'{table}: {value} is not a data global of an entries.list (a function goes in '
                                'a GUEST_TABLE_SLOT)')
        for table, off, fn, where in self.slots:
            if table not in state:
                if table not in first:
                    self.err(where, f'{table} lies in the image, which fills it: delete its GUEST_TABLE_SLOT lines'
                             if table in image_data else
                             f'{table} is not a global of an entries.list (name - data BYTES or name - data:u32)')
                first.setdefault(table, where)
                continue
            first.setdefault(table, where)
            size, it = state[table]
            if it['vtype'] and it['vtype'] != 'u32':
                self.err(where, f'{table} is a data:{it["vtype"]} global: a handler word is data:u32')
                continue
            if size % 4:
                self.err(where, f'{table}: a class table is a whole number of words, not {size} bytes')
                continue
            if off % 4 or not 0 <= off < size:
                self.err(where, f'{table}: slot 0x{off:02X} is not a word inside its {size} bytes')
                continue
            if (table, off) in seen:
                self.err(where, f'{table}: slot 0x{off:02X} already declared at {seen[(table, off)]}')
                continue
            seen[(table, off)] = where
            if fn is None:
                self.table_stubs.append(table_stub_name(table, off))
                continue
            f = fns.get(fn)
            if f is None:
                self.err(where, f'{table}: {fn} is not a translated function or a placeholder')
            elif f['kind'] == 'callee':
                self.err(where, f'{table}: {fn} is not built: give it a placeholder row, or declare the slot '
                                'GUEST_TABLE_SLOT_UNKNOWN')
            elif f['addr'] == 0 and fn not in unknown and fn not in placeholders:
                self.err(where, f'{table}: {fn} is GUEST_FUNCTION_DIRECT, but a table slot reaches it by '
                                'address: declare it GUEST_FUNCTION_ENTRY_UNKNOWN')
        for table, where in first.items():
            if table not in state or state[table][0] % 4:
                continue
            missing = [o for o in range(0, state[table][0], 4) if (table, o) not in seen]
            if missing:
                self.err(where, f'{table}: slots {", ".join(f"0x{o:02X}" for o in missing)} are not declared '
                                '(every word of the table is a GUEST_TABLE_SLOT, GUEST_TABLE_SLOT_UNKNOWN or '
                                'GUEST_TABLE_WORD line, or inside a GUEST_TABLE_SLOTS_UNKNOWN run)')
        self.check_image_slots(state, image_data, fns, placeholders, unknown)

    # GUEST_IMAGE_SLOT(table, 0xOFF, function): a word of a table the image holds, whose value is
    # the image's own address of a routine built here. The start-up step binds that address.
    def check_image_slots(self, state, image_data, fns, placeholders, unknown):
        seen = {}
        for table, off, fn, where in self.image_slots:
            if table not in image_data:
                self.err(where, f'{table} has no image address, so the image holds no word of it: describe it with '
                                'GUEST_TABLE_SLOT' if table in state else
                         f'{table} is not a data row of an entries.list with an image address')
                continue
            if off % 4 or off > 0xFFFF:
                self.err(where, f'{table}: slot 0x{off:02X} is not a word offset')
                continue
            if (table, off) in seen:
                self.err(where, f'{table}: slot 0x{off:02X} already described at {seen[(table, off)]}')
                continue
            seen[(table, off)] = where
            if table in self.case_tables and off >= 4 * self.case_tables[table][0]:
                self.err(where, f'{table}: slot 0x{off:02X} lies past its {self.case_tables[table][0]} case words')
                continue
            f = fns.get(fn)
            if f is None:
                self.err(where, f'{table}: {fn} is not a translated function')
            elif f['kind'] == 'callee' or fn in placeholders:
                self.err(where, f'{table}: {fn} is not built: an image word reaches a built function only')
            elif f['addr'] == 0 and fn not in unknown:
                self.err(where, f'{table}: {fn} is GUEST_FUNCTION_DIRECT, but an image word reaches it by '
                                'address: declare it GUEST_FUNCTION_ENTRY_UNKNOWN')


# ---- Entry rules (GUEST_ENTRY_RULE) ----------------------------------------------------------
# GUEST_ENTRY_RULE(fn, clause[, clause ...]) beside an entry-unknown function says where the
# start-up finds its address in the image (game/toolkit/entry_rules.h):
#   call CALLER K    the target of call K of CALLER (K from 1, negative from the end); several
#                    call clauses must agree
#   slot TABLE 0xOFF the word at TABLE + OFF, TABLE a data row with an image address
#   calls A * B ...  the one routine of the image whose direct calls are exactly A, any one, B, ...
#   handed CALLEE REGW WORD REG  the address in REG at the one direct call to CALLEE with WORD in REGW
#   when CALLER WORD [after CALLEE]  the first call (after the one to CALLEE) on CALLER's way where a
#                    word it loaded equals WORD
#   frame 0xN        and the routine found opens a frame of N bytes
# Clauses combine: call clauses and a slot must agree, and a calls list beside either is checked
# on the routine they place.
ENTRY_RULE = re.compile(r'^GUEST_ENTRY_RULE\(\s*([A-Za-z_]\w*)\s*,(.*)\)\s*$')


def entry_rule_line(g, where, line):
    m = ENTRY_RULE.match(line)
    if not m:
        g.err(where, f'could not parse the entry rule "{line}"')
        return
    clauses = [c.split() for c in m.group(2).split(',')]
    if any(not c for c in clauses):
        g.err(where, f'{m.group(1)}: an empty clause in its entry rule')
        return
    g.entry_rules.append((m.group(1), clauses, where))


def check_entry_rules(g):
    """Checks every rule against the declarations and turns it into (function, kind, text, sites,
    table, offset, frame, data row, checks); sites are (name, k), checks the names of a calls
    list that checks a routine placed by call or slot clauses."""
    fns = {it['name']: it for items in g.dirs.values() for it in items if it['kind'] in ('fn', 'callee')}
    datas = {it['name']: it for items in g.dirs.values() for it in items if it['kind'] == 'data'}
    state = {name for name, _, _ in g.state}
    unknown = set(g.unknown)
    seen = {}
    checked = []
    # A static initialiser declared without its routine's entry may have a rule that finds that
    # routine; its wrappers never have one (the image's lists reach them, not the rules).
    inits = {n for _, _, n, _, _ in g.statics}
    wrappers = {n + s for n in inits for s in ('_ctor', '_dtor')}
    # A placeholder without an entry may have a rule: where it finds the routine, the image's code
    # runs there in place of the placeholder; one whose row gives the entry takes none.
    placeholders = {it['name']: it for items in g.dirs.values() for it in items if it['kind'] == 'fn'
                    and it['name'] in {n for n, _ in g.placeholders}}
    for fn, clauses, where in g.entry_rules:
        if fn in placeholders and placeholders[fn].get('via_table'):
            g.err(where, f'{fn}: the placeholder\'s row gives its entry: it takes no entry rule')
            continue
        if fn in wrappers:
            g.err(where, f'{fn}: an entry rule finds a static initialiser\'s routine, not its wrappers')
            continue
        if fn in inits and fn not in unknown:
            g.err(where, f'{fn}: the static initialiser\'s entry is given: it takes no entry rule')
            continue
        if fn not in unknown and fn not in placeholders:
            g.err(where, f'{fn}: an entry rule is for a GUEST_FUNCTION_ENTRY_UNKNOWN function, '
                         'the routine of a GUEST_STATIC_INIT without its entry or a placeholder without one')
            continue
        if fn in seen:
            g.err(where, f'{fn} already has an entry rule at {seen[fn]}')
            continue
        seen[fn] = where
        kinds, sites, listed, table, offset, frame, ok = set(), [], [], None, 0, 0, True
        callee, reg, handed, constant, word_reg = None, 0, 0, None, 0
        for c in clauses:
            word, rest = c[0], c[1:]
            try:
                if word == 'arg' and len(rest) == 4 and 0 < abs(int(rest[2], 0)) < 0x8000 and rest[3] in ENTRY_ARGS:
                    kinds.add('arg')
                    sites.append((rest[0], int(rest[2], 0)))
                    callee, reg = rest[1], ENTRY_ARGS[rest[3]]
                elif word == 'table' and len(rest) == 2:
                    kinds.add('table')
                    constant, offset = rest[0], int(rest[1], 0)
                elif word == 'passes' and len(rest) == 3 and rest[1] in ENTRY_ARGS and 0 <= int(rest[2], 0) <= 0xFFFFFFFF:
                    kinds.add('passes')
                    callee, reg, handed = rest[0], ENTRY_ARGS[rest[1]], int(rest[2], 0)
                elif (word == 'handed' and len(rest) == 4 and rest[1] in HANDED_ARGS and rest[3] in HANDED_ARGS
                      and rest[1] != rest[3] and 0 <= int(rest[2], 0) <= 0xFFFFFFFF):
                    kinds.add('handed')
                    callee, word_reg, handed, reg = rest[0], HANDED_ARGS[rest[1]], int(rest[2], 0), HANDED_ARGS[rest[3]]
                elif (word == 'stores' and len(rest) == 2 and rule_place(rest[0]) and rule_place(rest[0])[0] in range(4, 8)
                      and 0 <= rule_place(rest[0])[1] < 0x8000 and rule_place(rest[0])[1] % 4 == 0
                      and 0 <= int(rest[1], 0) <= 0xFFFFFFFF):
                    # The word stored at REG+OFF (a0..a3 or this, as the routine was entered).
                    kinds.add('stores')
                    reg, offset = rule_place(rest[0])
                    handed = int(rest[1], 0)
                elif (word == 'when' and len(rest) in (2, 4) and 0 <= int(rest[1], 0) <= 0xFFFFFFFF
                      and (len(rest) == 2 or rest[2] == 'after')):
                    # The first call (or the one after the call to CALLEE) on the caller's way
                    # where the word it loaded equals WORD.
                    kinds.add('when')
                    sites.append((rest[0], 0))
                    handed = int(rest[1], 0)
                    callee = rest[3] if len(rest) == 4 else None
                elif word == 'call' and len(rest) == 2 and int(rest[1], 0) != 0:
                    kinds.add('call')
                    sites.append((rest[0], int(rest[1], 0)))
                elif word == 'calls' and rest:
                    kinds.add('calls')
                    listed += [(n, 0) for n in rest]
                elif (word == 'ctors' and len(rest) == 3 and rest[1] in ENTRY_ARGS and
                      (RULE_WORD.match(rest[2]) or rest[2] in datas and IMAGE_BASE <= (datas[rest[2]].get('addr') or 0) < IMAGE_END)):
                    # The one routine of a static initialiser of the image's lists of constructors that
                    # calls this routine with the word (or the data row's image address) in REG.
                    kinds.add('ctors')
                    sites.append((rest[0], 0))
                    reg = ENTRY_ARGS[rest[1]]
                    handed = int(rest[2], 16) if RULE_WORD.match(rest[2]) else datas[rest[2]]['addr']
                elif word == 'ctors' and rest and '*' not in rest and not any(n in ENTRY_ARGS for n in rest):
                    # The one routine of a static initialiser of the image's lists of constructors that
                    # calls each of these routines.
                    kinds.add('ctors')
                    sites += [(n, 0) for n in rest]
                elif word == 'slot' and len(rest) == 2:
                    kinds.add('slot')
                    table, offset = rest[0], int(rest[1], 0)
                elif word == 'frame' and len(rest) == 1 and 0 < int(rest[0], 0) < 0x8000:
                    frame = int(rest[0], 0)
                else:
                    raise ValueError
            except ValueError:
                g.err(where, f'{fn}: "{" ".join(c)}" is no clause of an entry rule (call CALLER K, slot TABLE 0xOFF, '
                             'calls A B ..., arg CALLER CALLEE K REG, table CONSTANT 0xOFF, passes CALLEE REG WORD, '
                             'handed CALLEE REGW WORD REG, stores REG+OFF WORD, when CALLER WORD [after CALLEE], '
                             'ctors CALLEE ... or ctors CALLEE REG WORD, frame 0xN)')
                ok = False
        if not ok:
            continue
        if not kinds or any(len([c for c in clauses if c[0] == w]) > 1 for w in ('slot', 'calls')):
            g.err(where, f'{fn}: an entry rule has call clauses, at most one slot clause and at most one calls clause')
            continue
        placing = kinds & {'arg', 'table', 'passes', 'handed', 'stores', 'when', 'ctors'}
        if placing and (len([c for c in clauses if c[0] in placing]) > 1 or kinds - placing - {'calls'}):
            g.err(where, f'{fn}: an arg, table, passes, handed, stores, when or ctors clause stands alone (with frame and '
                         'a calls list to check)')
            continue
        if 'ctors' in kinds and fn not in inits:
            g.err(where, f'{fn}: a ctors clause finds the routine of a static initialiser (GUEST_STATIC_INIT)')
            continue
        # The clause that places the routine: an arg, table, passes, handed, stores, when or ctors clause, else
        # calls, else the slot, else the calls list alone.
        kind = (next(iter(placing)) if placing else 'call' if 'call' in kinds else 'slot' if 'slot' in kinds
                else 'calls')
        checks = listed if kind != 'calls' else []
        if kind == 'calls':
            sites = listed
            if all(n == '*' for n, _ in sites):
                g.err(where, f'{fn}: a calls rule lists at least one call by name')
                ok = False
        named = sites + checks + ([(callee, 0)] if callee else [])
        for i, (n, _) in enumerate(named):
            if n == '*' and (kind == 'calls' or len(sites) <= i < len(sites) + len(checks)):
                continue
            n, problem = copy_ref(fns, n, counted=callee is not None and i == len(named) - 1)
            if problem:
                g.err(where, f'{fn}: {problem}')
                ok = False
                continue
            f = fns.get(n)
            if f is None:
                g.err(where, f'{fn}: {n} is no function or callee')
                ok = False
            elif n == fn:
                g.err(where, f'{fn}: its entry rule names the function itself')
                ok = False
            elif f['addr'] == 0:
                g.err(where, f'{fn}: {n} has no guest address (GUEST_FUNCTION_DIRECT)')
                ok = False
        if table is not None:
            if table not in datas or table in state:
                g.err(where, f'{fn}: {table} is not a data row of an entries.list with an image address')
                ok = False
            elif offset % 4 or not 0 <= offset <= 0xFFFF:
                g.err(where, f'{fn}: slot 0x{offset:02X} is not a word offset')
                ok = False
        if constant is not None:
            if constant not in {name for name, vtype, _, _ in g.rules if vtype == 'u32'}:
                g.err(where, f'{fn}: {constant} is no u32 constant with a rule (= ? @ ...)')
                ok = False
            elif not any(name == constant and toks and toks[-1] == 'addr' for name, _, toks, _ in g.rules):
                g.err(where, f'{fn}: the rule of {constant} does not find an address (addr at its end)')
                ok = False
            elif offset % 4 or not 0 <= offset <= 0xFFFF:
                g.err(where, f'{fn}: slot 0x{offset:02X} is not a word offset')
                ok = False
        if ok:
            text = ', '.join(' '.join(c) for c in clauses)
            checked.append((fn, kind, text, sites, table, offset, frame, datas.get(table), [n for n, _ in checks],
                            (callee, reg, handed, constant, where, word_reg)))
    g.entry_rules_checked = checked
    g.copies_of = {n: f['copies'] for n, f in fns.items() if f.get('copies')}


COPY_REF = re.compile(r'^([A-Za-z_]\w*):([1-9]\d*)$')


def copy_ref(fns, n, counted):
    """(the function a rule's name stands for, problem): NAME:N names copy N of a function with
    identical copies; a plain name of one stands for all its copies, which a place that counts
    calls to one address (counted) cannot take."""
    m = COPY_REF.match(n)
    if m:
        copies = (fns.get(m.group(1)) or {}).get('copies') or []
        if not 1 <= int(m.group(2)) <= len(copies):
            return n, f'{n}: {m.group(1)} has no copy {m.group(2)}' + (
                f' (its copies: {", ".join(f"0x{a:08X}" for a in copies)})' if copies else ' (it has no copies)')
        return m.group(1), None
    copies = (fns.get(n) or {}).get('copies') or []
    if counted and copies:
        return n, (f'{n} has copies at {", ".join(f"0x{a:08X}" for a in copies)}: name the one called, '
                   f'{n}:1 to {n}:{len(copies)}')
    return n, None


def copy_site(g, n, k, copy_entries):
    """The GuestEntryRuleSite of a name in an entry rule: NAME:N at that copy's address alone, a
    plain name of a function with copies with the further copies a calls list accepts too."""
    m = COPY_REF.match(n)
    if m:
        base, idx = m.group(1), int(m.group(2))
        var = f'entry_rule_copy_{base}_{idx}'
        copy_entries.setdefault(var, f'constexpr GuestEntry {var}{{0x{g.copies_of[base][idx - 1]:08X}u, '
                                     f'entry::{base}.fn, entry::{base}.built}};')
        return f'{{"{n}", &{var}, {k}}}'
    if n in g.copies_of:
        var = f'entry_rule_copies_{n}'
        copy_entries.setdefault(var, f'constexpr u32 {var}[] = {{{", ".join(f"0x{a:08X}u" for a in g.copies_of[n][1:])}}};')
        return f'{{"{n}", &entry::{n}, {k}, {var}, {len(g.copies_of[n]) - 1}u}}'
    return f'{{"{n}", {"nullptr" if n == "*" else f"&entry::{n}"}, {k}}}'


def entry_rules_source(g):
    """The table of entry rules the start-up runs (game_entry_rules_run)."""
    rules = sorted(g.entry_rules_checked)
    out = ['', '// ---- Entry rules (GUEST_ENTRY_RULE) ----', '#include "game/toolkit/entry_rules.h"', 'namespace {']
    copy_entries = {}
    body = []
    for i, (fn, kind, text, sites, table, offset, frame, _, checks, (callee, _, _, _, _, _)) in enumerate(rules):
        if callee:
            body.append(f'const GuestEntryRuleSite entry_rule_callee_{i}[] = {{{copy_site(g, callee, 0, copy_entries)}}};')
        if sites:
            body.append(f'const GuestEntryRuleSite entry_rule_sites_{i}[] = {{')
            body += [f'    {copy_site(g, n, k, copy_entries)},' for n, k in sites]
            body.append('};')
        if checks:
            body.append(f'const GuestEntryRuleSite entry_rule_checks_{i}[] = {{')
            body += [f'    {copy_site(g, n, 0, copy_entries)},' for n in checks]
            body.append('};')
    out += list(copy_entries.values()) + body
    out += ['}  // namespace', 'const GuestEntryRule guest_entry_rules[] = {']
    for i, (fn, kind, text, sites, table, offset, frame, data, checks,
            (callee, reg, handed, constant, where, word_reg)) in enumerate(rules):
        at = '0u' if table is None else (f'entry::{table}.addr' if data['vtype'] else f'u32{{entry::{table}}}')
        table_rule = 'nullptr'
        if constant is not None:
            # The constant's own rule, as rules_source emitted it (an `addr` rule, checked above).
            if constant in g.rule_index:
                table_rule = f'&image_constant_rules[{g.rule_index[constant][0]}]'
        out.append(f'    {{"{fn}", &{fn}, EntryRuleKind::{kind}, "{text}", '
                   f'{f"entry_rule_sites_{i}" if sites else "nullptr"}, {len(sites)}u, {at}, 0x{offset:X}u, 0x{frame:X}u, '
                   f'{f"entry_rule_checks_{i}" if checks else "nullptr"}, {len(checks)}u, '
                   f'{f"entry_rule_callee_{i}" if callee else "nullptr"}, {reg}, 0x{handed:X}u, {table_rule}, {word_reg}}},')
    out += ['    {nullptr, nullptr, EntryRuleKind::call, nullptr, nullptr, 0u, 0u, 0u, 0u, nullptr, 0u, nullptr, 0, 0u, nullptr, 0},',
            '};',
            f'const u32 guest_entry_rule_count = {len(rules)}u;']
    return out


ENTRY_ARGS = {'a0': 4, 'a1': 5, 'a2': 6, 'a3': 7}
# A handed clause's registers: the first eight arguments, the fifth to eighth in t0..t3.
HANDED_ARGS = dict(ENTRY_ARGS, t0=8, t1=9, t2=10, t3=11)
RULE_REGS = {'zero': 0, 'at': 1, 'v0': 2, 'v1': 3, 'a0': 4, 'a1': 5, 'a2': 6, 'a3': 7, 'this': 4,
             's0': 16, 's1': 17, 's2': 18, 's3': 19, 's4': 20, 's5': 21, 's6': 22, 's7': 23, 'gp': 28, 'sp': 29, 'fp': 30}
RULE_ARGS = {'a0': 4, 'a1': 5, 'a2': 6, 'a3': 7, 'f12': 44, 'f13': 45, 'f14': 46, 'f15': 47}
RULE_INT_ARGS = {'a0': 4, 'a1': 5, 'a2': 6, 'a3': 7}
RULE_WORD = re.compile(r'^0[xX][0-9A-Fa-f]{1,8}$')  # a word the code hands over (an id, a hash)
RULE_OPS = {'add.s': 'add_s', 'sub.s': 'sub_s', 'mul.s': 'mul_s', 'div.s': 'div_s', 'c.s': 'c_cond_s'}
RULE_TYPES = {'u8': 'u8_', 'u16': 'u16_', 'u32': 'u32_', 'i8': 'i8_', 'i16': 'i16_', 'i32': 'i32_', 'f32': 'f32_'}
RULE_NTH = r'^-?[1-9]\d{0,3}$'  # which call: from 1 at the start, or -1 the last (at most 9999 either way)
RULE_PLACE = re.compile(r'^([a-z]\w*)([+-])(0[xX][0-9A-Fa-f]+|\d+)$')


def rule_place(text):
    """(register, offset) of REG+OFF, or None."""
    m = RULE_PLACE.match(text)
    if not m or m.group(1) not in RULE_REGS:
        return None
    off = int(m.group(3), 0)
    return RULE_REGS[m.group(1)], -off if m.group(2) == '-' else off


def global_rules_source(g, addr_of, copied):
    """The rules that find the image addresses of state-area globals (game/toolkit/image_rules.h),
    with the start-up's table of their addresses. The rows marked `image` follow the globals in the
    same tables: their places start unknown (0), and a rule, where they have one, finds them."""
    forms = 'arg FUNC CALLEE K REG; load FUNC K; store FUNC K; operand FUNC OP into CALLEE K FREG (clauses separated by commas)'
    image_forms = ('arg FUNC CALLEE K REG; load FUNC K [OFF]; store FUNC K [OFF]; store FUNC REG+OFF; '
                   'handed CALLEE REGW WORD REG; operand FUNC OP into CALLEE K FREG; beside FUNC CALLEE REGW WHAT REG; jumps FUNC REG+OFF '
                   '(clauses separated by commas)')
    data_at = {it['name']: it['addr'] for its in g.dirs.values() for it in its
               if it['kind'] == 'data' and IMAGE_BASE <= it.get('addr', 0) < IMAGE_END}
    items = {it['name']: it for its in g.dirs.values() for it in its if it['kind'] == 'data'}
    esc = lambda x: x.replace('\\', '\\\\').replace('"', '\\"')
    clauses, rules = [], []
    rows = [(name, vtype, rule, where, False, None) for name, vtype, rule, where in sorted(g.global_rules)]
    rows += [(name, vtype, rule, where, True, why) for name, vtype, rule, where, why in sorted(g.image_rows)]
    for index, (name, vtype, rule, where, image, why) in enumerate(rows):
        items[name]['global_index'] = index
        text = ' '.join(rule) if rule else ''
        first = len(clauses)
        for part in (text.split(',') if rule else []):
            toks = part.split()
            bad = f'{name}: the {"image data" if image else "global"} rule clause "{part.strip()}" is none of: ' + (
                image_forms if image else forms)
            if len(toks) < 2 or toks[1] not in addr_of:
                g.err(where, bad if len(toks) < 2 else f'{name}: the rule names {toks[1]}, which is no routine')
                continue
            fn = toks[1]
            if image and toks[0] == 'handed' and len(toks) == 5 and fn in copied:
                g.err(where, f'{name}: {fn} has copies: name the one called, {fn}:1 to {fn}:{len(copied[fn])}')
            elif (image and toks[0] == 'handed' and len(toks) == 5 and toks[2] in HANDED_ARGS and toks[4] in HANDED_ARGS
                  and toks[2] != toks[4] and RULE_WORD.match(toks[3])):
                # The address in REG at the one call of the image to CALLEE with WORD in REGW.
                clauses.append(f'    {{ImageGlobalForm::handed, nullptr, 0u, "{fn}", 0x{addr_of[fn]:08X}u, 0, '
                               f'{HANDED_ARGS[toks[4]]}, 0, {HANDED_ARGS[toks[2]]}, 0x{int(toks[3], 16):X}u}},')
            elif (image and toks[0] == 'beside' and len(toks) == 6 and toks[3] in RULE_INT_ARGS and toks[5] in RULE_INT_ARGS and
                  toks[3] != toks[5] and toks[2] in addr_of and toks[2] not in copied and (RULE_WORD.match(toks[4]) or toks[4] in data_at)):
                # The address in REG at the one call FUNC makes to CALLEE with WHAT in REGW (a word, or
                # a data row's image address).
                what = int(toks[4], 16) if RULE_WORD.match(toks[4]) else data_at[toks[4]]
                clauses.append(f'    {{ImageGlobalForm::beside, "{fn}", 0x{addr_of[fn]:08X}u, "{toks[2]}", 0x{addr_of[toks[2]]:08X}u, 0, '
                               f'{RULE_INT_ARGS[toks[5]]}, 0, {RULE_INT_ARGS[toks[3]]}, 0x{what:X}u}},')
            elif toks[0] == 'arg' and len(toks) == 5 and toks[2] in copied:
                g.err(where, f'{name}: {toks[2]} has copies: name the one called, {toks[2]}:1 to {toks[2]}:{len(copied[toks[2]])}')
            elif toks[0] == 'arg' and len(toks) == 5 and toks[4] in RULE_INT_ARGS and re.match(RULE_NTH, toks[3]) and toks[2] in addr_of:
                clauses.append(f'    {{ImageGlobalForm::arg, "{fn}", 0x{addr_of[fn]:08X}u, "{toks[2]}", 0x{addr_of[toks[2]]:08X}u, '
                               f'{int(toks[3])}, {RULE_INT_ARGS[toks[4]]}, 0}},')
            elif (toks[0] == 'operand' and len(toks) == 7 and toks[2] in RULE_OPS and toks[3] == 'into' and toks[4] in addr_of
                  and toks[4] not in copied and re.match(RULE_NTH, toks[5]) and toks[6] in ('f12', 'f13', 'f14', 'f15') and vtype == 'f32'):
                # The fixed place of the float the OP reads beside its constant, whose result FUNC
                # hands in FREG to its K-th call to CALLEE.
                clauses.append(f'    {{ImageGlobalForm::made, "{fn}", 0x{addr_of[fn]:08X}u, "{toks[4]}", 0x{addr_of[toks[4]]:08X}u, '
                               f'{int(toks[5])}, {RULE_ARGS[toks[6]]}, 0, 0, 0u, (u8)mips::Op::{RULE_OPS[toks[2]]}}},')
            elif toks[0] in ('load', 'store') and len(toks) == 3 and re.match(RULE_NTH, toks[2]):
                clauses.append(f'    {{ImageGlobalForm::{toks[0]}, "{fn}", 0x{addr_of[fn]:08X}u, nullptr, 0u, {int(toks[2])}, 0, 0}},')
            elif image and toks[0] in ('load', 'store') and len(toks) == 4 and re.match(RULE_NTH, toks[2]) and \
                    re.match(r'^(0[xX][0-9A-Fa-f]+|\d+)$', toks[3]):
                # The access reads or writes a word OFF bytes into the data: its place less OFF.
                clauses.append(f'    {{ImageGlobalForm::{toks[0]}, "{fn}", 0x{addr_of[fn]:08X}u, nullptr, 0u, {int(toks[2])}, 0, '
                               f'{int(toks[3], 0)}}},')
            elif image and toks[0] == 'jumps' and len(toks) == 3 and rule_place(toks[2]) and not vtype and items[name]['size'] % 4 == 0:
                # The table of case labels of FUNC's switch on the word at REG+OFF.
                reg, off = rule_place(toks[2])
                clauses.append(f'    {{ImageGlobalForm::jumps, "{fn}", 0x{addr_of[fn]:08X}u, nullptr, 0u, 0, {reg}, {off}}},')
            elif image and toks[0] == 'store' and len(toks) == 3 and rule_place(toks[2]):
                reg, off = rule_place(toks[2])
                clauses.append(f'    {{ImageGlobalForm::stored, "{fn}", 0x{addr_of[fn]:08X}u, nullptr, 0u, 0, {reg}, {off}}},')
            else:
                g.err(where, bad)
        size = VAR_SIZES[vtype] if vtype else items[name]['size']
        reason = f'"{esc(why)}"' if why else 'nullptr'
        place = f', 0x{items[name]["addr"]:08X}u' if image else ''
        rules.append(f'    {{"{name}", {index}u, {size}u, "{esc(text)}", &image_global_clauses[{first}], {len(clauses) - first}u, '
                     f'{str(image).lower()}, {str(bool(vtype)).lower()}, {reason}{place}'
                     f'{", true" if items[name].get("text") else ""}}},')
    t = ['', '// The rules that find where the image keeps state-area globals (the `@` forms of their rows),',
         '// then the rows of the image\'s own data.',
         'const ImageGlobalClause image_global_clauses[] = {'] + clauses + [
         '    {ImageGlobalForm::arg, nullptr, 0u, nullptr, 0u, 0, 0, 0},', '};',
         'const ImageGlobalRule image_global_rules[] = {'] + rules + [
         '    {nullptr, 0u, 0u, nullptr, nullptr, 0u, false, false, nullptr},', '};',
         f'const u32 image_global_rule_count = {len(rules)}u;',
         f'const u32 image_data_first = {len(g.global_rules)}u;',
         f'u32 guest_global_addresses[{len(rules) + 1}] = {{}};']
    return t


def known_rows_source(g):
    """The data rows whose image address is known, ascending, each with the bytes it is known to
    cover: its type's width, a table of case labels' words, and at least every word of it a
    GUEST_IMAGE_SLOT line or an entry rule's slot clause reads; its first byte where nothing says
    more. A place the start-up finds for a global or a row of the image's data may not lie there."""
    known = {}
    for items in g.dirs.values():
        for it in items:
            if it['kind'] == 'data' and IMAGE_BASE <= it.get('addr', 0) < IMAGE_END:
                size = VAR_SIZES[it['vtype']] if it.get('vtype') else 1
                if it['name'] in g.case_tables:
                    size = max(size, 4 * g.case_tables[it['name']][0])
                known[it['name']] = [it['addr'], size]
    words = [(table, off) for table, off, _, _ in g.image_slots]
    words += [(r[4], r[5]) for r in getattr(g, 'entry_rules_checked', []) if r[4] is not None]
    for table, off in words:
        if table in known:
            known[table][1] = max(known[table][1], off + 4)
    rows = sorted((a, n, size) for n, (a, size) in known.items())
    t = ['', '// The data rows whose image address is known, ascending, with the bytes each is known to cover.',
         'const ImageKnownRow guest_known_data_rows[] = {']
    t += [f'    {{0x{a:08X}u, {size}u, "{n}"}},' for a, n, size in rows]
    t += ['    {0u, 0u, nullptr},', '};', f'const u32 guest_known_data_row_count = {len(rows)}u;']
    return t


def rules_source(g):
    """The rule table of the image's constants: each `= ? @ RULE` row parsed (CONTRIBUTING.md,
    "Rules that find a constant in the image's code"), its routine's entry resolved (0 when not
    known yet)."""
    addr_of, data_at, data_vtype = {}, {}, {}
    for items in g.dirs.values():
        for it in items:
            if it['kind'] == 'data' and it.get('addr'):
                data_at[it['name']] = it['addr']
                data_vtype[it['name']] = it.get('vtype')
            if it['kind'] in ('fn', 'callee') and it['name'] not in addr_of:
                a = it.get('addr', 0)
                # A reserved address is ours, not the image's: the entry is not known yet.
                addr_of[it['name']] = 0 if RESERVED_BASE <= a < RESERVED_END else a
                # NAME:N: copy N of a function with identical copies, at its own address.
                for n, c in enumerate(it.get('copies') or [], 1):
                    addr_of[f"{it['name']}:{n}"] = c
    copied = {it['name']: it['copies'] for items in g.dirs.values() for it in items if it.get('copies')}
    g.rule_index = {}  # name -> (its index in the table, whether it finds an address)
    forms = ('store FUNC REG+OFF [some]', 'store FUNC GLOBAL [some]', 'store FUNC CALLEE K v0+OFF [some]', 'arg FUNC CALLEE K REG [set]',
             'operand FUNC OP REG+OFF', 'operand FUNC OP FREG', 'operand FUNC OP GLOBAL', 'operand FUNC OP CALLEE K',
             'operand FUNC OP any', 'return FUNC',
             'vcall FUNC K', 'beside FUNC CALLEE REGW WHAT REG', 'operand FUNC OP into CALLEE K FREG',
             'arg FUNC CALLEE K REG from REG2', 'scale FUNC K K ...', 'factors FUNC GLOBAL+OFF SCALE')
    factor_arrays = []  # the factor lists of the scale rules
    rows = global_rules_source(g, addr_of, copied)
    global_lines, rows = rows, []
    for name, vtype, rule, where in sorted(g.rules):
        toks = list(rule)
        address = bool(toks) and toks[-1] == 'addr'
        if address:
            toks = toks[:-1]
            if vtype != 'u32':
                g.err(where, f'{name}: only a u32 row holds an address (addr)')
                continue
        # `word`: the form finds a place in the image, and the constant is what is stored there.
        word = bool(toks) and toks[-1] == 'word'
        if word:
            toks = toks[:-1]
        # `set` after an arg form: the rule holds only with every `set` rule of its routine.
        in_set = len(toks) == 6 and toks[0] == 'arg' and toks[-1] == 'set'
        if in_set:
            toks = toks[:-1]
        bad = (f'{name}: the rule "{" ".join(rule)}" is none of: ' + '; '.join(forms) +
               ' (then word for the value stored at the address found, then addr for an address)')
        if len(toks) < 2 or toks[1] not in addr_of:
            g.err(where, bad if len(toks) < 2 else f'{name}: the rule names {toks[1]}, which is no routine')
            continue
        kind, fn = toks[0], toks[1]
        reg, off, callee, nth, op = 0, 0, None, 0, 'other'
        scale_factors, scale_at = None, 0
        beside_reg, beside_base, beside_what = 0, 0, 0
        source_reg = 0
        # `some` after a store form: paths that store nothing may pass; the stores still agree.
        some = kind == 'store' and len(toks) in (4, 6) and toks[-1] == 'some'
        if some:
            toks = toks[:-1]
        if kind == 'store' and len(toks) == 3 and rule_place(toks[2]):
            reg, off = rule_place(toks[2])
        elif kind == 'store' and len(toks) == 3 and toks[2] in data_at:
            # A global of the image: the store's address is a constant.
            reg, off = 255, data_at[toks[2]]
        elif kind == 'store' and len(toks) == 5 and re.match(RULE_NTH, toks[3]) and (rule_place(toks[4]) or (0,))[0] == 2:
            # A place in the object the K-th call to CALLEE returned (v0+OFF, as the call left it).
            callee, k = toks[2], toks[3]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            nth, (reg, off) = int(k), rule_place(toks[4])
        elif kind == 'operand' and len(toks) == 4 and toks[2] in RULE_OPS and vtype == 'f32' and toks[3] == 'any' and not word:
            # No other operand named: the one constant operand of every such OP in the routine.
            op, reg = RULE_OPS[toks[2]], 254
        elif kind == 'operand' and len(toks) == 4 and toks[2] in RULE_OPS and vtype == 'f32' and toks[3] in data_at:
            # A float variable of the image, loaded from its constant address.
            op, reg, off = RULE_OPS[toks[2]], 255, data_at[toks[3]]
        elif kind == 'operand' and len(toks) == 4 and toks[2] in RULE_OPS and vtype == 'f32' and (
                rule_place(toks[3]) or toks[3] in ('f12', 'f13', 'f14', 'f15')):
            op = RULE_OPS[toks[2]]
            # A float argument register as the routine was entered, or a field it loads.
            reg, off = (RULE_ARGS[toks[3]], 0) if toks[3] in ('f12', 'f13', 'f14', 'f15') else rule_place(toks[3])
        elif kind == 'operand' and len(toks) == 5 and toks[2] in RULE_OPS and re.match(RULE_NTH, toks[4]) and vtype == 'f32':
            # What the K-th call to CALLEE returns in f0.
            callee, k = toks[3], toks[4]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            op, nth = RULE_OPS[toks[2]], int(k)
        elif kind == 'operand' and len(toks) == 7 and toks[2] in RULE_OPS and toks[3] == 'into' and re.match(RULE_NTH, toks[5]) and \
                toks[6] in ('f12', 'f13', 'f14', 'f15') and vtype == 'f32' and not word:
            # The constant operand of the OP whose result is argument FREG of the K-th call to CALLEE.
            callee, k = toks[4], toks[5]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            kind, op, nth, reg = 'made', RULE_OPS[toks[2]], int(k), RULE_ARGS[toks[6]]
        elif kind == 'arg' and len(toks) == 7 and toks[4] in RULE_INT_ARGS and toks[5] == 'from' and toks[6] in RULE_INT_ARGS and \
                re.match(RULE_NTH, toks[3]) and vtype != 'f32':
            # Argument REG2 of the call whose answer is argument REG of the K-th call to CALLEE.
            callee, k = toks[2], toks[3]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            kind, nth, reg, source_reg = 'answer', int(k), RULE_INT_ARGS[toks[4]], RULE_INT_ARGS[toks[6]]
        elif kind == 'arg' and len(toks) == 5 and toks[4] in RULE_ARGS and re.match(RULE_NTH, toks[3]):
            callee, k = toks[2], toks[3]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            nth, reg = int(k), RULE_ARGS[toks[4]]
        elif kind == 'beside' and len(toks) == 6 and toks[3] in RULE_INT_ARGS and toks[5] in RULE_ARGS and (
                rule_place(toks[4]) or RULE_WORD.match(toks[4]) or toks[4] in data_at):
            # The one call to CALLEE whose REGW holds WHAT: a place relative to an entry register,
            # a hex word, or the image address of a data row.
            callee = toks[2]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            reg, beside_reg = RULE_ARGS[toks[5]], RULE_INT_ARGS[toks[3]]
            if rule_place(toks[4]):
                beside_base, beside_what = rule_place(toks[4])
                beside_what &= 0xFFFFFFFF
            else:
                beside_base = 255
                beside_what = int(toks[4], 16) if RULE_WORD.match(toks[4]) else data_at[toks[4]]
        elif kind == 'scale' and len(toks) >= 3 and vtype == 'f32' and not word and all(re.match(r'^\d{1,3}$', k) for k in toks[2:]):
            # The one float by which every mul.s of FUNC multiplies a factor of its colour fill.
            factors = sorted({int(k) for k in toks[2:]})
            if any(k > 255 for k in factors) or len(factors) != len(toks) - 2:
                g.err(where, f'{name}: the factors of a scale rule are whole numbers from 0 to 255, each named once')
                continue
            scale_factors = factors
        elif (kind == 'factors' and len(toks) == 4 and vtype == 'u32' and not word and not address and
              re.match(r'^(\w+)\+(0[xX][0-9A-Fa-f]+|\d+)$', toks[2]) and toks[2].split('+')[0] in data_at and
              toks[3] in data_at and data_vtype.get(toks[3]) == 'f32' and
              all(IMAGE_BASE <= data_at[n] < IMAGE_END for n in (toks[2].split('+')[0], toks[3]))):
            # The four whole factors of the products FUNC stores at GLOBAL+OFF on, times the float at SCALE.
            base, _, k = toks[2].partition('+')
            reg, off, scale_at = 255, data_at[base] + int(k, 0), data_at[toks[3]]
            if off % 4:
                g.err(where, f'{name}: the products of a factors rule lie at a word\'s place')
                continue
        elif kind == 'return' and len(toks) == 2:
            kind = 'ret'
        elif kind == 'vcall' and len(toks) == 3 and re.match(RULE_NTH, toks[2]) and vtype != 'f32' and not word and not address:
            # The table offset the K-th call through a register loads its target from.
            nth = int(toks[2])
        else:
            g.err(where, bad)
            continue
        if callee in copied:
            g.err(where, f'{name}: {callee} has copies at {", ".join(f"0x{a:08X}" for a in copied[callee])}: name the one '
                         f'called, {callee}:1 to {callee}:{len(copied[callee])}')
            continue
        c = f'"{callee}", 0x{addr_of[callee]:08X}u' if callee else 'nullptr, 0u'
        fill = kind in ('scale', 'factors')
        if scale_factors:
            factor_arrays.append(f'const u32 image_rule_factors_{len(rows)}[] = {{' +
                                 ', '.join(f'0x{struct.unpack("<I", struct.pack("<f", float(k)))[0]:08X}u' for k in scale_factors) + '};')
        g.rule_index[name] = (len(rows), address)
        rows.append(f'    {{"{name}", entry::{name}.addr, ImageValueType::{RULE_TYPES[vtype]}, {str(address).lower()}, '
                    f'"{" ".join(rule)}", ImageRuleKind::{kind}, "{fn}", 0x{addr_of[fn]:08X}u, {reg}, {off}, {c}, {nth}, '
                    f'(u8)mips::Op::{op}, {str(word).lower()}, {str(some).lower()}'
                    + (f', {beside_reg}, {beside_base}, 0x{beside_what:08X}u'
                       if kind in ('beside', 'answer') or in_set or name in g.ours_bits or fill else '')
                    + (f', {str(in_set).lower()}' if in_set or name in g.ours_bits or kind == 'answer' or fill else '')
                    + (f', true, 0x{g.ours_bits[name]:08X}u' if name in g.ours_bits else
                       ', false, 0u' if kind == 'answer' or fill else '')
                    + (f', {source_reg}' if kind == 'answer' else ', 0' if fill else '')
                    + (f', image_rule_factors_{len(rows)}, {len(scale_factors)}u, 0u' if scale_factors else
                       f', nullptr, 0u, 0x{scale_at:08X}u' if fill else '') + '},')
    t = ['', '// The factors of the colour fills the scale rules read.'] + factor_arrays
    t += ['', '// The rules that find the image\'s constants in its code (the `@` forms of the entries.list rows).',
         'const ImageConstantRule image_constant_rules[] = {']
    t += rows
    t += ['    {nullptr, 0u, ImageValueType::u32_, false, nullptr, ImageRuleKind::store, nullptr, 0u, 0, 0, nullptr, 0u, 0, 0, false, false},',
          '};', f'const u32 image_constant_rule_count = {len(rows)}u;', '',
          '// The constants no strict rule can find, with the reason their rows give.',
          'const ImageConstantNoRule image_constant_no_rules[] = {']
    esc = lambda x: x.replace('\\', '\\\\').replace('"', '\\"')
    t += [f'    {{"{n}", "{esc(w)}"}},' for n, w in sorted(g.no_rules.items())]
    t += ['    {nullptr, nullptr},', '};', f'const u32 image_constant_no_rule_count = {len(g.no_rules)}u;']
    return t + global_lines


def syscall_names(paths):
    """NIDs of the system functions the runtime registers: by name (SHA-1) or given explicitly."""
    consts, found = {}, {}
    texts = []
    for p in paths:
        with open(p, encoding='utf-8') as f:
            texts.append(f.read())
    for t in texts:
        for m in re.finditer(r'constexpr\s+u32\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+)', t):
            consts[m.group(1)] = int(m.group(2), 16)
    for t in texts:
        for m in re.finditer(r'hle_register_name\(\s*"(\w+)"', t):
            found.setdefault(m.group(1), int.from_bytes(hashlib.sha1(m.group(1).encode()).digest()[:4], 'little'))
        for m in re.finditer(r'\{\s*(0x[0-9A-Fa-f]+)u?\s*,\s*"(\w+)"\s*,', t):
            found[m.group(2)] = int(m.group(1), 16)
        for m in re.finditer(r'hle_register\(\s*(\w+)\s*,\s*"(\w+)"', t):
            if m.group(1) in consts:
                found[m.group(2)] = consts[m.group(1)]
            elif re.fullmatch(r'0[xX][0-9A-Fa-f]+[uU]?', m.group(1)):
                # a NID written as a literal at the registration
                found[m.group(2)] = int(m.group(1).rstrip('uU'), 16)
    return found


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(path + '.tmp', 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def dir_header(d, items):
    out = [f'// Generated by tools/gen_dispatch.py from game/{d}: do not edit.', '#pragma once',
           '#include "game/toolkit/entry.h"']
    if any(i.get('global_index') is not None for i in items):
        out.append('#include "game/toolkit/guest_global.h"')
    out.append('')
    fns = sorted(i['name'] for i in items if i['kind'] == 'fn')
    for n in fns:
        out.append(f'void {n}(CpuContext& ctx, u32 entry);')
    out += ['', 'namespace entry {']
    for i in sorted(items, key=lambda i: i['name']):
        n = i['name']
        if i['kind'] == 'fn':
            # A placeholder with an entry is reached through the dispatch table like an unbuilt
            # callee, so whatever stands at its address (a test double) is what runs.
            built = 'false' if i.get('via_table') else 'true'
            out.append(f'inline constexpr GuestEntry {n}{{0x{i["addr"]:08X}u, &::{n}, {built}}};')
        elif i['kind'] == 'callee':
            out.append(f'inline constexpr GuestEntry {n}{{0x{i["addr"]:08X}u, nullptr, false}};')
        elif i['kind'] == 'data':
            if i.get('image') and i['vtype']:
                # The image's own word: its place is the one a rule finds; using it before then is fatal.
                out.append(f'inline constexpr ImageGlobal<{VAR_TYPES[i["vtype"]]}> {n}{{{{{i["global_index"]}u, 0x{i["addr"]:08X}u}}}};')
            elif i.get('image'):
                out.append(f'inline constexpr ImageData {n}{{{i["global_index"]}u, 0x{i["addr"]:08X}u}};')
            elif i['vtype'] and i.get('global_index') is not None:
                # Its address is the start-up's: the image's where a rule finds it.
                out.append(f'inline constexpr GuestGlobal<{VAR_TYPES[i["vtype"]]}> {n}{{{i["global_index"]}u}};')
            elif i['vtype'] and i.get('start') == '?':
                # The name goes with it so that reading the constant before its value is known
                # can say which one it is.
                out.append(f'inline constexpr GuestVar<{VAR_TYPES[i["vtype"]]}> {n}{{0x{i["addr"]:08X}u, "{n}"}};')
            elif i['vtype']:
                out.append(f'inline constexpr GuestVar<{VAR_TYPES[i["vtype"]]}> {n}{{0x{i["addr"]:08X}u}};')
            else:
                out.append(f'inline constexpr u32 {n} = 0x{i["addr"]:08X}u;')
    out.append('}  // namespace entry')
    for i in items:
        if i['kind'] != 'labels':
            continue
        n, labels = i['name'], i['labels']
        out += ['', f'enum class {n}_label : u32 {{']
        out += [f'    at_{a:08X} = 0x{a:08X}u,' for a in labels]
        out += ['};', f'inline {n}_label {n}_label_of(CpuContext& ctx, u32 label) {{',
                '    switch (label & GUEST_ADDR_MASK) {']
        out += [f'    case 0x{a:08X}u:' for a in labels]
        out += [f'        return static_cast<{n}_label>(label & GUEST_ADDR_MASK);',
                f'    default: region_label_fatal(ctx, 0x{labels[0]:08X}u, label & GUEST_ADDR_MASK);', '    }', '}',
                '// A label of the region whose register state is not known: entering there is fatal.',
                f'[[noreturn]] inline void label_fatal(CpuContext& ctx, {n}_label at) {{',
                f'    region_label_fatal(ctx, 0x{labels[0]:08X}u, static_cast<u32>(at));', '}']
    return '\n'.join(out) + '\n'


def unknown_entry_list(g):
    """The functions declared entry-unknown, with the reserved address each is reached at."""
    t = ['const GuestUnknownEntry guest_unknown_entries[] = {']
    t += [f'    {{"{n}", 0x{g.reserved[n]:08X}u, &{n}}},' for n in sorted(g.unknown)]
    t += ['    {nullptr, 0u, nullptr},', '};', f'const u32 guest_unknown_entry_count = {len(g.unknown)}u;', '']
    return t


def table_stub_name(table, off):
    return f'table_slot_{table}_{off:02X}'


def table_stubs_source(g):
    """The stubs of the table words whose function is not known, each at its reserved code
    address (placed before the dispatch table, whose rows name them)."""
    out = ['', '// ---- Stubs of the class-table words whose function is not known (GUEST_TABLE_SLOT_UNKNOWN)',
           'namespace {', '[[noreturn]] void table_slot_not_known(const char* table, u32 offset) {',
           '    runtime_fatal("%s, slot 0x%02X: which function sits there is not known", table, offset);', '}']
    for t, o, fn, _ in sorted(g.slots, key=lambda s: (s[0], s[1])):
        if fn is None:
            n = table_stub_name(t, o)
            out.append(f'void {n}(CpuContext&, u32) {{ table_slot_not_known("{t}", 0x{o:02X}u); }}')
            out.append(f'constexpr GuestEntry {n}_entry{{0x{g.reserved[n]:08X}u, &{n}, true}};')
    return out + ['}  // namespace']


def tables_source(g):
    """The start-up step that fills the class tables and handler words, and the list of every
    slot (walked by the start-up test)."""
    state = {name: it for name, _, it in g.state}
    slots = sorted(g.slots, key=lambda s: (s[0], s[1]))
    out = ['', '// ---- Class tables and handler words (GUEST_TABLE_SLOT) ----', 'const GuestTableSlot guest_table_slots[] = {']
    for t, o, fn, _ in slots:
        at = f'entry::{t}.addr' if state[t]['vtype'] else f'entry::{t}'
        target = f'&entry::{fn}' if fn else f'&{table_stub_name(t, o)}_entry'
        out.append(f'    {{"{t}", {at}, 0x{o:02X}u, "{fn or ""}", {target}}},')
    out += ['    {nullptr, 0u, 0u, nullptr, nullptr},', '};', f'const u32 guest_table_slot_count = {len(slots)}u;', '',
            'const GuestTableWord guest_table_words[] = {']
    datas = {it['name']: it for items in g.dirs.values() for it in items if it['kind'] == 'data'}
    for t, o, v, _ in sorted(g.table_words, key=lambda w: (w[0], w[1])):
        at = f'entry::{t}'
        image = ''
        if NAME.match(v) and datas[v].get('image'):
            # The image's data has no address until the start-up finds it: resolved at install.
            value, shown, image = '0u', v, f', {datas[v]["global_index"] + 1}u'
        elif NAME.match(v):
            value, shown = (f'entry::{v}.addr' if datas[v]['vtype'] else f'u32{{entry::{v}}}'), v
        else:
            value, shown = f'0x{int(v.rstrip("uU"), 0) & 0xFFFFFFFF:08X}u', ''
        out.append(f'    {{"{t}", {at}, {o}, {value}, "{shown}"{image}}},')
    out += ['    {nullptr, 0u, 0, 0u, nullptr},', '};', f'const u32 guest_table_word_count = {len(g.table_words)}u;', '',
            'void game_tables_install() {',
            '    for (u32 i = 0; i < guest_table_slot_count; ++i) {',
            '        const GuestTableSlot& s = guest_table_slots[i];',
            '        wr32(s.table_addr + s.offset, guest_entry_address(*s.entry));',
            '    }',
            '    for (u32 i = 0; i < guest_table_word_count; ++i) {',
            '        const GuestTableWord& w = guest_table_words[i];',
            '        u32 value = w.value;',
            '        if (w.image_data != 0) {',
            '            value = guest_global_addresses[w.image_data - 1u];',
            '            if (value == 0) log_printf("start-up: %s word %d names %s, whose place in the image is not known", w.table, w.offset, w.named);',
            '        }',
            '        wr32(w.table_addr + static_cast<u32>(w.offset), value);',
            '    }',
            '}']
    return out


def image_slots_source(g):
    """The words of the image's own tables that hold code addresses of routines built here (walked
    by the start-up step, game_image_slots_bind)."""
    out = ['', '// ---- Words of the image\'s tables bound to built routines (GUEST_IMAGE_SLOT) ----',
           'const GuestImageSlot guest_image_slots[] = {']
    # A single handler word (data:u32) is a typed global: its address is the word's own.
    typed = {it['name'] for items in g.dirs.values() for it in items if it['kind'] == 'data' and it.get('vtype')}
    for t, o, fn, _ in sorted(g.image_slots, key=lambda s: (s[0], s[1])):
        where = f'entry::{t}.addr' if t in typed else f'entry::{t}'
        out.append(f'    {{"{t}", {where}, 0x{o:02X}u, "{fn}", &{fn}}},')
    out += ['    {nullptr, 0u, 0u, nullptr, nullptr},', '};',
            f'const u32 guest_image_slot_count = {len(g.image_slots)}u;']
    return out


def case_tables_source(g):
    """The image's tables of case labels (`data cases N` rows), by name."""
    out = ['', '// ---- The image\'s tables of case labels (entries.list rows `data cases N`) ----',
           'const GuestCaseTable guest_case_tables[] = {']
    out += [f'    {{"{t}", entry::{t}, {n}u}},' for t, (n, _) in sorted(g.case_tables.items())]
    out += ['    {nullptr, 0u, 0u},', '};', f'const u32 guest_case_table_count = {len(g.case_tables)}u;']
    return out


def statics_in_table_order(g):
    """The static initialisers in the order of the generated guest_static_inits: their sources'
    paths under game/, then their lines. The main thread's start-up runs those whose constructor
    wrapper has no known address in this order (game_statics_construct), before the image's own
    lists of constructors run the others (tools/fallback_startup.py walks them the same way)."""
    return sorted(g.statics)


def statics_source(g):
    """Every source file's static initialiser, in the order the start-up step runs those the image's
    constructor list cannot reach (their sources' paths, then their lines)."""
    out = ['', '// ---- Static initialisers (GUEST_STATIC_INIT), by source path and line ----',
           'const GuestStaticInit guest_static_inits[] = {']
    for path, line, n, ctor, dtor in statics_in_table_order(g):
        out.append(f'    {{"{n}", &{n}, &{n}_ctor, &{n}_dtor, entry::{n}_ctor.addr, entry::{n}_dtor.addr, entry::{n}.addr, '
                   f'{str(ctor).lower()}, {str(dtor).lower()}}},')
    out += ['    {nullptr, nullptr, nullptr, nullptr, 0u, 0u, 0u, false, false},', '};',
            f'const u32 guest_static_init_count = {len(g.statics)}u;']
    return out


def unreached_source(g):
    """Built functions nothing reaches: no known entry (entry-unknown or direct), and their name
    appears nowhere in the game sources but in their own declaration (no call, no table slot, no
    handing out of their address). Static initialisers' parts are reached by the start-up."""
    statics = {n for _, _, n, _, _ in g.statics}
    parts = statics | {n + '_ctor' for n in statics} | {n + '_dtor' for n in statics}
    names = sorted(n for n in set(g.unknown) | set(g.direct) if n not in parts and g.uses.get(n, 0) <= 1)
    out = ['', '// ---- Built functions that nothing reaches (no caller, no table slot, no known entry) ----',
           'const char* const guest_unreached_functions[] = {']
    out += [f'    "{n}",' for n in names]
    out += ['    nullptr,', '};', f'const u32 guest_unreached_function_count = {len(names)}u;']
    return out


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument('--sources', required=True)
    ap.add_argument('--game-root', required=True)
    ap.add_argument('--syscalls')
    ap.add_argument('--out', required=True)
    args = ap.parse_args(argv)

    with open(args.sources) as f:
        paths = [line.strip() for line in f if line.strip()]
    g = Gen(args.game_root)
    for p in paths:
        if os.path.basename(p) == 'entries.list':
            g.scan_list(p)
        else:
            g.scan_source(p)
    g.place_state()
    # The globals a rule may find, and the image's data, by name: each has its word in
    # guest_global_addresses.
    g.index_globals()
    g.check_tables()
    g.reserve_addresses()
    check_entry_rules(g)
    sys_nids = {}
    if args.syscalls:
        with open(args.syscalls) as f:
            sys_nids = syscall_names([line.strip() for line in f if line.strip()])
    if g.errors:
        for e in g.errors:
            print('gen_dispatch: error: ' + e, file=sys.stderr)
        sys.exit(1)

    for d, items in g.dirs.items():
        write_if_changed(os.path.join(args.out, 'game', d, 'entries.h'), dir_header(d, items))

    s = ['// Generated by tools/gen_dispatch.py from the runtime\'s registrations: do not edit.',
         '#pragma once', '#include "runtime/core/types.h"', '',
         '// Every system function the runtime registers, valued by its NID.', 'enum class sys : u32 {']
    s += [f'    {n} = 0x{v:08X}u,' for n, v in sorted(sys_nids.items())]
    s.append('};')
    write_if_changed(os.path.join(args.out, 'game', 'sys.h'), '\n'.join(s) + '\n')

    rule_lines = rules_source(g)
    if g.errors:
        for e in g.errors:
            print('gen_dispatch: error: ' + e, file=sys.stderr)
        sys.exit(1)
    t = ['// Generated by tools/gen_dispatch.py: the dispatch table of the translated game code.',
         '#include "runtime/core/dispatch.h"', '#include "runtime/core/log.h"', '#include "game/toolkit/entry.h"',
         '#include "game/toolkit/guest_global.h"',
         '#include "game/toolkit/image_rules.h"', '#include "game/toolkit/table_words.h"',
         '#include "game/toolkit/case_table.h"',
         '#include "runtime/core/mips_decoder.h"']
    t += [f'#include "game/{d}/entries.h"' for d in sorted(g.dirs)]
    t += table_stubs_source(g)
    t += ['', 'extern const DispatchEntry game_dispatch_table[];', 'extern const u32 game_dispatch_count;']
    t.append('const DispatchEntry game_dispatch_table[] = {')
    t += [f'    {{0x{a:08X}u, &{n}}},' for a, n in sorted(g.rows)]
    if not g.rows:
        t.append('    {0u, nullptr},')
    t += ['};', f'const u32 game_dispatch_count = {len(g.rows)}u;', '']
    t += unknown_entry_list(g)
    ph = sorted(g.placeholders)
    t.append('GuestPlaceholder guest_placeholders[] = {')
    t += [f'    {{"{n}", 0x{(a or 0):08X}u, {{}}, nullptr}},' for n, a in ph]
    t += ['    {nullptr, 0u, {}, nullptr},', '};', f'const u32 guest_placeholder_count = {len(ph)}u;', '']
    # A stand-in (tests and benchmarks) runs straight from the placeholder's own function.
    t += [f'void {n}(CpuContext& ctx, u32) {{ if (const GuestFn s = guest_placeholders[{k}].stand_in) s(ctx, 0x{(a or 0):08X}u); '
          f'else guest_placeholder_reached(ctx, {k}u); }}' for k, (n, a) in enumerate(ph)]
    t += tables_source(g)
    t += image_slots_source(g)
    t += case_tables_source(g)
    t += statics_source(g)
    t += unreached_source(g)
    t += entry_rules_source(g)
    starts = sorted(((it['addr'], it['name'], it['start']) for _, _, it in g.state if it.get('start')), key=lambda s: (s[0], s[1]))
    unknown_consts = sorted(n for _, n, v in starts if v == '?')
    t += ['', '// The start values of the state area: the values the image gives its constants, and a',
          '// marker in each constant whose value is not known yet.', 'void guest_state_start_values_install() {']
    ours = {it['name']: it['ours'] for _, _, it in g.state if it.get('ours')}
    t += [f'    entry::{n}.set({ours[n]});' if v == '?' and n in ours else
          f'    guest_constant_mark_unknown(entry::{n});' if v == '?' else
          f'    guest_write_bytes(entry::{n}, "{v[1]}", {v[2]}u);' if isinstance(v, tuple) else f'    entry::{n}.set({v});'
          for _, n, v in starts]
    # The globals a rule may find start at their state-area places.
    t += [f'    guest_global_addresses[{it["global_index"]}] = 0x{it["addr"]:08X}u;'
          for _, _, it in sorted(g.state, key=lambda s: s[0]) if it.get('global_index') is not None and not it.get('image')]
    # The image's data has no place until a rule finds one.
    t += [f'    guest_global_addresses[{it["global_index"]}] = 0u;'
          for _, _, it in sorted(g.state, key=lambda s: s[0]) if it.get('image')]
    t += ['}', '', 'const char* const guest_unknown_constants[] = {']
    t += [f'    "{n}",' for n in unknown_consts]
    t += ['    nullptr,', '};', f'const u32 guest_unknown_constant_count = {len(unknown_consts)}u;']
    labels = sorted([a for items in g.dirs.values() for it in items if it['kind'] == 'labels' for a in it['labels'][1:]] +
                    g.static_labels)
    t += ['', '// The labels of every region after its first address and of every static initialiser\'s routine after',
          '// its three entries, ascending (read by the fallback step).',
          'extern const u32 guest_region_labels[];', 'extern const u32 guest_region_label_count;',
          'const u32 guest_region_labels[] = {']
    t += [f'    0x{a:08X}u,' for a in labels]
    t += ['    0u,', '};', f'const u32 guest_region_label_count = {len(labels)}u;']
    t += rule_lines
    t += known_rows_source(g)
    # Every data row by its address (the image's where known, else its state-area place): the
    # fatal of a call through an empty table word names the table it read.
    rows = sorted((it['addr'], it['name']) for items in g.dirs.values() for it in items if it['kind'] == 'data' and it.get('addr'))
    t += ['', 'const GuestDataRow guest_data_rows[] = {']
    t += [f'    {{0x{a:08X}u, "{n}"}},' for a, n in rows]
    t += ['    {0u, nullptr},', '};', f'const u32 guest_data_row_count = {len(rows)}u;']
    # The class tables our start-up fills (their rows in the state area), by address with the
    # bytes each row holds before and from its address point: the bound a call through one is
    # checked against in the test programs.
    state = {name: it for name, _, it in g.state}
    ours = {name for name, _, _, _ in g.slots} | {name for name, _, _, _ in g.table_words}
    extents = sorted((state[n]['addr'], g.before.get(n, 0), state[n]['size'], n) for n in ours
                     if n in state and not state[n]['vtype'])
    t += ['', 'const GuestClassTableRow guest_class_table_rows[] = {']
    t += [f'    {{0x{a:08X}u, {b}u, {n}u, "{name}"}},' for a, b, n, name in extents]
    t += ['    {0u, 0u, 0u, nullptr},', '};', f'const u32 guest_class_table_row_count = {len(extents)}u;']
    write_if_changed(os.path.join(args.out, 'game_dispatch.cpp'), '\n'.join(t) + '\n')


if __name__ == '__main__':
    main()
