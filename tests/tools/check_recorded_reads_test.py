#!/usr/bin/env python3
"""Runs tools/check_recorded_reads.py on a small tree and records written for it.

Held: a routine's own read, a read in a host helper of its file (the helper marks nothing, so its
read is its caller's), a use of an image data row, and a pair recorded in two processes. Not held,
each named with its row, routine and test: a read the routine's body does not make, a read made
in a translated routine it calls (that routine marks itself, so the pair names the callee), and a
routine the graph has no node for. No record at all is an error of its own."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'check_recorded_reads.py')

LIST = '''# name        entry  kind
k_own         -   data:f32   = ?
k_helper      -   data:f32   = ?
k_callee      -   data:u32   = ?
k_elsewhere   -   data:u32   = ?
img_text      -   data 16 image
k_scale       -   data:f32   = ?
colours       -   data 48
'''

SOURCE = '''#include "game/toolkit/toolkit.h"
#include "game/a/entries.h"
namespace {
float helper_scale(CpuContext& ctx) { return entry::k_helper.get() * ctx.getf(12); }
}  // namespace
GUEST_FUNCTION(reads_own, 0x08900100) { ctx.setf(0, entry::k_own.get()); }
GUEST_FUNCTION(reads_through_helper, 0x08900200) { ctx.setf(0, helper_scale(ctx)); }
GUEST_FUNCTION(inner_reader, 0x08900300) { ctx.v0() = entry::k_callee.get(); }
GUEST_FUNCTION(outer_caller, 0x08900400) { gcall<entry::inner_reader>(ctx); }
GUEST_FUNCTION(uses_text, 0x08900500) { ctx.v0() = rd8(u32{entry::img_text}); }
GUEST_FUNCTION(reads_elsewhere, 0x08900600) { ctx.v0() = entry::k_elsewhere.get(); }
GUEST_STATIC_INIT(fills_colours) { store_scaled_colours(entry::colours, entry::k_scale); }
'''

TEST_A = '/build/tests/a/a_test.cpp A.One'
TEST_B = 'tests/b/b_test.cpp B.Two'


def run(root, *paths):
    p = subprocess.run([sys.executable, TOOL, '--root', root, *paths], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def main():
    with tempfile.TemporaryDirectory() as root:
        write(root, 'game/a/entries.list', LIST)
        write(root, 'game/a/x.cpp', SOURCE)
        write(root, 'tools/fallback_state.txt', '')
        write(root, 'tests/b/b_test.cpp', 'GUEST_FUNCTION_DIRECT(test_reader) { ctx.v0() = 1u; }\n')
        held = [('k_own', 'reads_own', TEST_A), ('k_helper', 'reads_through_helper', TEST_A),
                ('img_text', 'uses_text', TEST_B), ('k_callee', 'inner_reader', TEST_B),
                ('k_own', 'reads_own', TEST_B), ('k_elsewhere', 'test_reader', TEST_B),
                ('k_scale', 'fills_colours', TEST_A)]
        rec = os.path.join(root, 'rec')
        write(rec, 'reads-1.tsv', ''.join('\t'.join(p) + '\n' for p in held[:3]))
        write(rec, 'reads-2.tsv', ''.join('\t'.join(p) + '\n' for p in held[3:]))
        code, out = run(root, rec)
        expect(code == 0, 'every pair the graph holds passes', out)
        expect('all 5 recorded (row, routine) pairs from 2 processes are in the call graph of readers (1 of '
               'routines the tests declare left out)' in out, 'pairs are counted once, the tests\' own apart', out)

        bad = [('k_elsewhere', 'reads_own', TEST_B), ('k_callee', 'outer_caller', TEST_A),
               ('k_own', 'not_a_routine', TEST_A)]
        write(rec, 'reads-3.tsv', ''.join('\t'.join(p) + '\n' for p in bad))
        code, out = run(root, rec)
        expect(code == 1, 'a pair the graph lacks fails', out)
        lines = [l.strip() for l in out.splitlines() if l.startswith('  ')]
        expect(lines == [
            'k_callee read by outer_caller: the graph has no read of it there (recorded in tests/a/a_test.cpp A.One)',
            'k_elsewhere read by reads_own: the graph has no read of it there (recorded in tests/b/b_test.cpp B.Two)',
            'k_own read by not_a_routine: the routine is no node of the graph (recorded in tests/a/a_test.cpp A.One)',
        ], 'the missing pairs, sorted, with their row, routine and test', out)
        expect('3 of 8 recorded' in out, 'the count of missing pairs', out)

        empty = os.path.join(root, 'empty')
        os.makedirs(empty)
        code, out = run(root, empty)
        expect(code == 2 and 'no recorded reads' in out, 'no record at all is refused', out)
    print('check_recorded_reads: all cases passed')


if __name__ == '__main__':
    main()
