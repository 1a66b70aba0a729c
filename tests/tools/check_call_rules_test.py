#!/usr/bin/env python3
"""Runs tools/check_call_rules.py on a small tree and checks what it reports: a rule whose clauses
count the same call from both ends passes; a clause that lands on another routine's call, or past
the caller's calls, is reported with the call it lands on; a caller whose calls are not all on the
way every run takes, or that hands work to a helper of ours, is not read."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', '..', 'tools')

CALLER = ('GUEST_FUNCTION(reset_all, 0x08900000) {\n'
          '    gcall<entry::first>(ctx);\n'
          '    gcall<entry::second>(ctx, entry::table.get());\n'
          '    gcall<entry::third>(ctx);\n'
          '}\n'
          'GUEST_FUNCTION(branchy, 0x08900100) {\n'
          '    if (ctx.a0() != 0u) gcall<entry::first>(ctx);\n'
          '    gcall<entry::second>(ctx);\n'
          '}\n'
          'GUEST_FUNCTION(helped, 0x08900200) {\n'
          '    helper(ctx);\n'
          '    gcall<entry::third>(ctx);\n'
          '}\n')
RULES = ('GUEST_ENTRY_RULE(second, call reset_all 2, call reset_all -2)\n'
         'GUEST_ENTRY_RULE(first, call reset_all 1, call reset_all -2)\n'
         'GUEST_ENTRY_RULE(third, call reset_all 4)\n'
         'GUEST_ENTRY_RULE(first, call branchy 2)\n'
         'GUEST_ENTRY_RULE(third, call helped 1)\n')

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/a/x.cpp', CALLER + RULES)
    p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check_call_rules.py'), '--root', root],
                       capture_output=True, text=True)
    out = p.stderr
    expect(p.returncode == 1, 'the bad clauses fail the check', out)
    expect('first: `call reset_all -2` is the call of second in our reset_all, which makes 3 calls' in out,
           'a clause counted from the end that lands on another call', out)
    expect('third: `call reset_all 4`: reset_all makes 3 calls' in out, 'a clause past the calls', out)
    expect('`call reset_all 2,' not in out and 'second:' not in out, 'agreeing clauses pass', out)
    expect('branchy' not in out and 'helped' not in out, 'callers not read straight are left alone', out)
    expect('2 clauses land on another call' in out, 'exactly the bad clauses', out)
print('check_call_rules examples: ok')
