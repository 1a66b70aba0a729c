"""The generator's image rules (tools/gen_dispatch.py): the entry rules of GUEST_ENTRY_RULE lines
and the rules of the lists' rows, checked and written as the tables the start-up reads.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dispatch_lists import (  # noqa: E402
    IMAGE_BASE, IMAGE_END, RESERVED_BASE, RESERVED_END, VAR_SIZES,
)


# ---- Checking the entry rules and writing the rules' tables ----------------------------------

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
        callee, reg, handed, constant, word_reg, before = None, 0, 0, None, 0, None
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
                elif (word == 'when' and len(rest) in (2, 4, 6) and 0 <= int(rest[1], 0) <= 0xFFFFFFFF
                      and [rest[k] for k in range(2, len(rest), 2)] in ([], ['after'], ['before'], ['after', 'before'])):
                    # The first call (or the one after the call to CALLEE) on the caller's way
                    # where the word it loaded equals WORD (with `before`, the one right before the
                    # way's call to that routine).
                    kinds.add('when')
                    sites.append((rest[0], 0))
                    handed = int(rest[1], 0)
                    named = dict(zip(rest[2::2], rest[3::2]))
                    callee, before = named.get('after'), named.get('before')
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
                             'handed CALLEE REGW WORD REG, stores REG+OFF WORD, when CALLER WORD [after CALLEE] [before CALLEE2], '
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
        named = sites + checks + ([(callee, 0)] if callee else []) + ([(before, 0)] if before else [])
        for i, (n, _) in enumerate(named):
            if n == '*' and (kind == 'calls' or len(sites) <= i < len(sites) + len(checks)):
                continue
            n, problem = copy_ref(fns, n, counted=callee is not None and i == len(sites) + len(checks))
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
                            (callee, reg, handed, constant, where, word_reg, before)))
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
    for i, (fn, kind, text, sites, table, offset, frame, _, checks, (callee, _, _, _, _, _, before)) in enumerate(rules):
        if callee:
            body.append(f'const GuestEntryRuleSite entry_rule_callee_{i}[] = {{{copy_site(g, callee, 0, copy_entries)}}};')
        if before:
            body.append(f'const GuestEntryRuleSite entry_rule_before_{i}[] = {{{copy_site(g, before, 0, copy_entries)}}};')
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
            (callee, reg, handed, constant, where, word_reg, before)) in enumerate(rules):
        at = '0u' if table is None else (f'entry::{table}.addr' if data['vtype'] else f'u32{{entry::{table}}}')
        table_rule = 'nullptr'
        if constant is not None:
            # The constant's own rule, as rules_source emitted it (an `addr` rule, checked above).
            if constant in g.rule_index:
                table_rule = f'&image_constant_rules[{g.rule_index[constant][0]}]'
        out.append(f'    {{"{fn}", &{fn}, EntryRuleKind::{kind}, "{text}", '
                   f'{f"entry_rule_sites_{i}" if sites else "nullptr"}, {len(sites)}u, {at}, 0x{offset:X}u, 0x{frame:X}u, '
                   f'{f"entry_rule_checks_{i}" if checks else "nullptr"}, {len(checks)}u, '
                   f'{f"entry_rule_callee_{i}" if callee else "nullptr"}, {reg}, 0x{handed:X}u, {table_rule}, {word_reg}'
                   f'{f", entry_rule_before_{i}" if before else ""}}},')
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
    GUEST_IMAGE_SLOT line, a GUEST_TABLE_SLOT_FROM_BASE line or an entry rule's slot clause reads; its first byte where nothing says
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
    words += [(base, off) for _, off, base, _ in g.base_slots]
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
    forms = ('store FUNC REG+OFF [some]', 'store FUNC GLOBAL [some]', 'store FUNC CALLEE K v0+OFF [some]', 'store FUNC REG+OFF below CALLEE K',
             'arg FUNC CALLEE K REG [set]',
             'operand FUNC OP REG+OFF', 'operand FUNC OP FREG', 'operand FUNC OP GLOBAL', 'operand FUNC OP CALLEE K',
             'operand FUNC OP any', 'return FUNC',
             'vcall FUNC K [OBJ]', 'beside FUNC CALLEE REGW WHAT REG', 'operand FUNC OP into CALLEE K FREG',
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
        elif kind == 'store' and len(toks) == 6 and toks[3] == 'below' and re.match(RULE_NTH, toks[5]) and vtype == 'f32' and \
                not word and (rule_place(toks[2]) or (2,))[0] != 2:
            # What FUNC stores at REG+OFF in place of the K-th call's f0 where that came out below a constant.
            callee, k = toks[4], toks[5]
            if callee not in addr_of:
                g.err(where, f'{name}: the rule names {callee}, which is no routine')
                continue
            kind, nth, (reg, off) = 'below', int(k), rule_place(toks[2])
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
        elif kind == 'vcall' and len(toks) in (3, 4) and re.match(RULE_NTH, toks[2]) and vtype != 'f32' and not word and not address and (
                len(toks) == 3 or (rule_place(toks[3]) and rule_place(toks[3])[0] in (4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) and
                                   0 <= rule_place(toks[3])[1] < 1024 and rule_place(toks[3])[1] % 4 == 0)):
            # The table offset the K-th call through a class table loads its target from; with
            # OBJ (REG+OFF as entered), the K-th through that object's table.
            nth = int(toks[2])
            if len(toks) == 4:
                reg, off = rule_place(toks[3])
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
