#!/usr/bin/env python3
"""Runs tools/entry_rule_coverage.py on a small game tree written to a temporary directory: an
entry-unknown routine called by a routine with a known entry, or by one an entry rule finds, is
listed with its rule, with the reason the hand-kept list (tools/entry_rule_reasons.txt) names it in, or as having
neither; rules chain (a rule naming a found routine finds too, however many steps down), while
calls made only by an entry-unknown routine no rule finds, by one whose rule names such a routine,
or standing in a comment, do not count; a `table` clause counts only when its constant's rule
names found routines, and a `stores` clause, naming none, counts on its own; a placeholder without
an entry counts only where its own rule finds it; --constants lists the rules of constants and of
the image's data that wait on a routine; --detail gives the call's place counted from both ends,
marks a caller a rule finds, and tells a caller whose helper hides calls from a plain one."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'entry_rule_coverage.py')


def run(root, *flags):
    p = subprocess.run([sys.executable, TOOL, '--game', os.path.join(root, 'game'), '--reasons',
                        os.path.join(root, 'tools', 'entry_rule_reasons.txt'), *flags], capture_output=True, text=True)
    if p.returncode != 0:
        print('FAILED: the tool exited with ' + str(p.returncode) + '\n' + p.stderr)
        sys.exit(1)
    return p.stdout


SOURCE = '''
GUEST_FUNCTION(known_a, 0x08900000) {
    gcall<entry::ruled>(ctx);
    gcall_virtual(ctx, ctx.a0(), 8u);
    gcall<entry::reasoned>(ctx);
    // gcall<entry::in_comment>(ctx);
    gcall<entry::bare>(ctx);
}
GUEST_FUNCTION(known_b, 0x08900100) {
    helper(ctx);
    gcall<entry::bare>(ctx);
}
GUEST_ENTRY_RULE(ruled, call known_a 1, call known_a -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(ruled) { gcall<entry::step_two>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(reasoned) { gcall<entry::only_from_unknown>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(bare) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(in_comment) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(only_from_unknown) {}
GUEST_ENTRY_RULE(step_two, call ruled 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(step_two) { helper(ctx); gcall<entry::step_three>(ctx); }
GUEST_ENTRY_RULE(step_three, call step_two -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(step_three) { gcall<entry::three_down>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(three_down) {}
GUEST_ENTRY_RULE(stuck, calls bare)
GUEST_FUNCTION_ENTRY_UNKNOWN(stuck) { gcall<entry::below_stuck>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(below_stuck) {}
GUEST_ENTRY_RULE(loop_a, call known_b 1, calls loop_b)
GUEST_FUNCTION_ENTRY_UNKNOWN(loop_a) { gcall<entry::loop_b>(ctx); }
GUEST_ENTRY_RULE(loop_b, call loop_a 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(loop_b) { gcall<entry::below_loop>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(below_loop) {}
GUEST_ENTRY_RULE(method_live, table live_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(method_live) { gcall<entry::below_live>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(below_live) {}
GUEST_ENTRY_RULE(method_dead, table dead_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(method_dead) { gcall<entry::below_dead>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(below_dead) {}
GUEST_ENTRY_RULE(method_bare, table bare_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(method_bare) { gcall<entry::below_bare>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(below_bare) {}
GUEST_ENTRY_RULE(ctor_stores, stores this+4 0x7D1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ctor_stores) { gcall<entry::below_stores>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(below_stores) {}
GUEST_ENTRY_RULE(ph_found, call known_b 1)
GUEST_ENTRY_RULE(below_ph, call ph_found 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(below_ph) { gcall<entry::under_ph>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(under_ph) {}
GUEST_ENTRY_RULE(below_open, call ph_open 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(below_open) { gcall<entry::under_open>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(under_open) {}
'''
# Class tables found by their constructors' stores: one constructor known, one with no rule, and a
# table row without a rule at all.
LIST = '''live_table  -  data:u32  = ?   @ store known_a a0+0 addr
dead_table  -  data:u32  = ?   @ store stuck a0+0 addr
bare_table  -  data:u32  = ?   # no rule: nothing stores it
live_words  -  data 8 image   @ load known_a 1
dead_words  -  data 8 image   @ load stuck 1
ph_found    -  placeholder
ph_open     -  placeholder
'''
# A name on a comment line is no reason.
REASONS = ('# one item per routine, such as `bare`\n- `reasoned`: its caller steps in an order not known.\n'
           '  # `bare` is not listed either\n')

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/a/a.cpp', SOURCE)
    write(root, 'tools/entry_rule_reasons.txt', REASONS)
    write(root, 'game/a/entries.list', LIST)
    out = run(root)
    lines = out.splitlines()
    expect('rule   ruled  <- known_a' in lines, 'the routine with a rule', out)
    expect('reason reasoned  <- known_a' in lines, 'the routine with a listed reason', out)
    expect('none   bare  <- known_a known_b' in lines, 'the routine with neither, under both callers', out)
    expect('in_comment' not in out and 'only_from_unknown' not in out,
           'a call in a comment or from an entry-unknown routine no rule finds is not counted', out)
    # A chain of rules, each naming the routine found one step up; two rules that name each other
    # (a check list waits for its names too) find nothing, like one naming a routine without rule.
    expect('rule   step_two  <- ruled (found)' in lines, 'a routine one step below a found caller', out)
    expect('none   three_down  <- step_three (found)' in lines, 'a routine three steps down', out)
    expect('rule   step_three  <- step_two (found)' in lines, 'a routine two steps down', out)
    expect('below_stuck' not in out, 'a rule naming a routine nothing finds finds nothing', out)
    expect('below_loop' not in out and 'rule   loop_b' not in out, 'two rules waiting on each other find nothing', out)
    # A table clause counts only when the table constant's own rule names routines that are found.
    expect('none   below_live  <- method_live (found)' in lines, 'a method of a table its known constructor stores', out)
    expect('below_dead' not in out and 'below_bare' not in out,
           'a table whose constructor nothing finds, or whose constant has no rule, finds no method', out)
    # A stores clause searches the whole image and names no routine: its rule finds on its own.
    expect('none   below_stores  <- ctor_stores (found)' in lines, 'a routine called by one a stores rule finds', out)
    # A placeholder without an entry is found only by a rule of its own, and a rule may then name it.
    expect('none   under_ph  <- below_ph (found)' in lines, 'a routine below a placeholder its rule finds', out)
    expect('under_open' not in out, 'a placeholder without an entry or a rule finds nothing', out)
    expect(lines[-1].startswith('3 with a rule, 1 with a reason, 5 with neither (9 '), 'the counts', out)
    constants = run(root, '--constants').splitlines()
    # A row of the image's data is found as a constant is: its rule waits where it names a routine
    # no rule finds, and counts as found where every routine it names is.
    expect(constants == ['waits  dead_table  on stuck', 'waits  dead_words  on stuck',
                         "4 rows with a rule (2 constants, 2 of the image's data), 2 of them on routines with a known "
                         'entry or one a rule finds, 2 waiting on a routine no rule finds'],
           'the rows whose rules wait', '\n'.join(constants))
    detail = run(root, '--none', '--detail')
    expect('<- known_a call 4/-1 of 4  plain' in detail, 'the place of the call from both ends', detail)
    expect('<- known_b call 1/-1 of 1  hides: helper(ctx' in detail, 'a helper that hides calls', detail)
    expect('<- step_three (found) call 1/-1 of 1  plain' in detail, 'a found caller marked in the detail', detail)
    expect('reasoned' not in detail and '\nrule' not in detail, '--none leaves the others out', detail)
print('entry_rule_coverage: all cases pass')
