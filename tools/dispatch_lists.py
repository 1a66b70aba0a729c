"""The generator's reading of the sources and the per-directory lists (tools/gen_dispatch.py):
the declarations, the list rows, the state area's places and the class tables' words.
"""
import hashlib
import math
import os
import re
import struct



# A text start value of a state-area record: `= "..."`.
TEXT_START = re.compile(r'=\s*(u?)"((?:[^"\\]|\\[\\"nt])*)"')


def float_problem(text):
    """Why the decimal number `text` has no 32-bit float of its own, '' where it has one: a value
    past the largest float (or past a double's range, which reads as infinity) or a value other
    than 0 that would round to 0. The compilers warn on such a literal, and packing it would
    change the value without a word."""
    value = float(text)
    try:
        packed = struct.unpack('<f', struct.pack('<f', value))[0]
    except OverflowError:
        packed = math.inf
    if math.isinf(packed):
        return 'lies outside the range of a 32-bit float'
    if packed == 0 and NONZERO_DIGITS.match(text):
        return 'is too small for a 32-bit float: it would be 0'
    return ''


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
               'GUEST_IMAGE_SLOT', 'GUEST_TABLE_SLOT_FROM_BASE', 'GUEST_TABLE_SLOT_FROM_IMAGE')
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
# A decimal number whose digits before the exponent are not all 0.
NONZERO_DIGITS = re.compile(r'[^eE]*[1-9]')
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
        # name -> why its 0 loses nothing (`# harmless: WHY`); every other placeholder stops a run
        self.harmless = {}
        self.state = []      # (name, size, item) of globals placed in the state area
        self.reserved = {}   # name -> reserved code address (functions without a known entry)
        self.slots = []      # (table, offset, function or None, where): GUEST_TABLE_SLOT forms
        self.table_stubs = []  # the generated stubs of GUEST_TABLE_SLOT_UNKNOWN words
        self.table_words = []  # (table, offset, value text, where): GUEST_TABLE_WORD forms
        self.before = {}     # name -> bytes a state-area table keeps before its address point
        self.image_slots = []  # (table, offset, function, where): GUEST_IMAGE_SLOT forms
        self.base_slots = []  # (table, offset, base table, where): GUEST_TABLE_SLOT_FROM_BASE forms
        self.own_image_slots = set()  # (table, offset) of those base_slots that are GUEST_TABLE_SLOT_FROM_IMAGE forms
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
            problem = float_problem(text)
            if problem:
                self.err(where, f'{name}: start value "{text}" {problem}')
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
            mark = re.search(r'#\s*harmless:\s*(.*?)\s*$', raw)
            if mark:
                if base_kind != 'placeholder' or not mark.group(1):
                    self.err(where, f'{name}: `# harmless: WHY` marks a placeholder row, with the words that make its 0 harmless')
                    continue
                self.harmless[name] = mark.group(1)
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
                    problems = [f'"{v}" {problem}' for v in vals if (problem := float_problem(v))]
                    if problems:
                        self.err(where, f'{name}: float start value {problems[0]}')
                        continue
                    data = struct.pack(f'<{len(vals)}f', *(float(v) for v in vals))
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
        if kind in ('GUEST_TABLE_SLOT_FROM_BASE', 'GUEST_TABLE_SLOT_FROM_IMAGE'):
            return self.table_slot_from_base(where, table, args, kind == 'GUEST_TABLE_SLOT_FROM_IMAGE')
        want = 1 if kind == 'GUEST_TABLE_SLOT_UNKNOWN' else 2
        if len(args) != want:
            self.err(where, f'{table}: {kind} takes the table, the byte offset of the slot'
                            + (' and the function' if want == 2 else ''))
            return
        off = self.byte_offset(where, table, args[0])
        if off is None:
            return
        fn = args[1] if want == 2 else None
        if fn is not None and not NAME.match(fn):
            self.err(where, f'{table}: "{fn}" is not a function name')
            return
        if kind == 'GUEST_IMAGE_SLOT':
            self.image_slots.append((table, off, fn, where))
        else:
            self.slots.append((table, off, fn, where))

    def byte_offset(self, where, table, text):
        """The byte offset a table line gives (a number, C suffix `u` allowed), or None with the error said."""
        try:
            return int(text.rstrip('uU'), 0)
        except ValueError:
            self.err(where, f'{table}: "{text}" is not a byte offset')
            return None

    # GUEST_TABLE_SLOT_FROM_BASE(table, 0xOFF, base): the class takes the slot from its base,
    # whose table the image holds (a data row with an image address): the start-up copies the
    # base table's word at the same offset into the slot once the image is in place. Until a word
    # of the image is there the slot holds a generated stub, like an unknown slot's, that says so.
    # GUEST_TABLE_SLOT_FROM_IMAGE(table, 0xOFF, constant) is the same for a slot the class's own table
    # in the image decides: `constant` holds that table's address, found by its constructor's store
    # (a u32 `= ?` row whose rule ends in `addr`), and the start-up copies the word at OFF of it.
    def table_slot_from_base(self, where, table, args, own=False):
        form = 'GUEST_TABLE_SLOT_FROM_IMAGE' if own else 'GUEST_TABLE_SLOT_FROM_BASE'
        if len(args) != 2:
            self.err(where, f'{table}: {form} takes the table, the byte offset of the slot and '
                            + ('the constant that holds the address of the class\'s table in the image' if own
                               else 'the base class\'s table'))
            return
        off = self.byte_offset(where, table, args[0])
        if off is None:
            return
        if not NAME.match(args[1]):
            self.err(where, f'{table}: "{args[1]}" is not a table name')
            return
        self.slots.append((table, off, None, where))
        self.base_slots.append((table, off, args[1], where))
        if own:
            self.own_image_slots.add((table, off))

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
        off = self.byte_offset(where, table, args[0])
        if off is None:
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
        for table, off, base, where in self.base_slots:
            if (table, off) in self.own_image_slots:
                if not any(name == base and vtype == 'u32' and toks and toks[-1] == 'addr' for name, vtype, toks, _ in self.rules):
                    self.err(where, f'{table}: {base} is no u32 constant whose rule finds the address of a table (= ? @ ... addr)')
                continue
            if base not in image_data:
                self.err(where, f'{table}: {base} has no image address, so the image holds no word of it to take '
                                '(a base table of ours: name the function with GUEST_TABLE_SLOT)' if base in state else
                         f'{table}: {base} is not a data row of an entries.list with an image address')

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
#   when CALLER WORD [after CALLEE] [before CALLEE2]  the first call (after the one to CALLEE) on
#                    CALLER's way where a word it loaded equals WORD, the way's last before it joins
#                    the others (with or without `after`: the engine checks both alike), or with
#                    `before` the one right before the way's call to CALLEE2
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


def table_stub_name(table, off):
    return f'table_slot_{table}_{off:02X}'
