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
  GUEST_TABLE_SLOT_FROM_BASE(table, 0xOFF, base)  the class takes that word from its base: the
                                               start-up copies the word the image's table `base`
                                               (a data row with an image address) holds at OFF
                                               into it; a stub that says so stands until then
  GUEST_TABLE_SLOT_FROM_IMAGE(table, 0xOFF, own)  the same from the class's own table in the image,
                                               whose address the u32 constant `own` holds (its
                                               rule ends in `addr`)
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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The generator's parts. The other tools read the lists through Gen and the places below.
from dispatch_lists import (  # noqa: E402,F401
    IMAGE_BASE, IMAGE_END, RESERVED_BASE, RESERVED_END, VAR_SIZES, Gen,
)
from dispatch_rules import check_entry_rules, entry_rules_source, known_rows_source, rules_source  # noqa: E402
from dispatch_sources import (  # noqa: E402,F401
    case_tables_source, dir_header, image_slots_source, statics_in_table_order, statics_source, syscall_names,
    table_stubs_source, tables_source, unknown_entry_list, unreached_source, write_if_changed,
)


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
    def words(n):
        w = g.harmless.get(n)
        return '"' + w.replace('\\', '\\\\').replace('"', '\\"') + '"' if w is not None else 'nullptr'
    t += [f'    {{"{n}", 0x{(a or 0):08X}u, {words(n)}, {{}}, nullptr}},' for n, a in ph]
    t += ['    {nullptr, 0u, nullptr, {}, nullptr},', '};', f'const u32 guest_placeholder_count = {len(ph)}u;', '']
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
