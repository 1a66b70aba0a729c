#!/usr/bin/env python3
"""Runs tools/check_image_data.py on a small tree written to a temporary directory and checks its
verdicts: rows our code writes through each form it knows (a typed setter, the write helpers, a
record setter, a host copy into guest memory, a helper that writes its parameter and one that
hands it on, a translated routine that writes through its argument register or a local set from
it, a local our code writes through, a helper that returns the row's address, a typed word whose
address is handed on, a class-table line) are variables of ours; rows only read (a text handed to
a routine that only reads it, a table read by index, a typed word read) are refused unless marked
`image`; a row marked `image` that our code writes, or that nothing uses, is refused too; tests do
not count as our code; a refusal tools/image_data_known.txt lists is reported, not failed, and a
line there whose row the check does not refuse fails."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', '..', 'tools')


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def expect(cond, what, out):
    if not cond:
        print('FAILED: ' + what + '\n' + out)
        sys.exit(1)


LIST = '''# name              entry  kind
set_word             -     data:u32
wr_table             -     data 16
field_record         -     data 16
copied_text          -     data 16
helper_filled        -     data 16
helper_handed_on     -     data 16
guest_filled         -     data 16
guest_local_filled   -     data 16
local_filled         -     data 16
slot_filled          -     data 16
console_word         -     data:u8
class_table          -     data 8
read_text            -     data 16
read_table           -     data 16
read_word            -     data:u32
marked_text          -     data 16 image
marked_written       -     data 16 image
marked_unused        -     data 16 image
test_written         -     data 16
started              -     data:u32   = 3
read_callee          0x08900000  callee
'''

SOURCE = '''#include "game/toolkit/toolkit.h"
#include "game/low/entries.h"
namespace {
void fill_record(u32 rec) { wr32(rec + 4, 1u); }
void fill_on(u32 p) { fill_record(p); }
u32 slot(u32 i) { return entry::slot_filled + 4 * i; }
}
GUEST_FUNCTION(writer_fn, 0x08900100) {
    const u32 rec = ctx.a0(), other = ctx.a1();
    set(rec, some_field, 1u);
    wr32(other, 2u);
}
GUEST_FUNCTION(local_writer_fn, 0x08900200) {
    const u32 buf = ctx.a1();
    guest_fill(buf, 0, 4);
}
GUEST_TABLE_SLOT(class_table, 0x00, writer_fn)
GUEST_TABLE_SLOT(class_table, 0x04, local_writer_fn)
GUEST_FUNCTION(user, 0x08900300) {
    entry::set_word.set(1u);
    wr32(entry::wr_table + 8, 0u);
    set(entry::field_record, some_field, 2u);
    std::memcpy(gptr(entry::copied_text), "x", 2);
    fill_record(entry::helper_filled);
    fill_on(u32{entry::helper_handed_on});
    gcall<entry::writer_fn>(ctx, entry::guest_filled, 0u);
    gcall<entry::local_writer_fn>(ctx, 0u, entry::guest_local_filled);
    const u32 at = entry::local_filled;
    wr8(at, 1u);
    wr32(slot(2), 5u);
    gcall<entry::console_add_bool>(ctx, 0u, entry::console_word.addr);
    gcall<entry::read_callee>(ctx, u32{entry::read_text});
    ctx.v0() = rd32(entry::read_table + 4 * ctx.a0()) + entry::read_word.get() + entry::started.get();
    gcall<entry::read_callee>(ctx, u32{entry::marked_text});
    wr32(entry::marked_written, 1u);
    gcall<entry::read_callee>(ctx, u32{entry::test_written});
}
'''

TEST = '''TEST(X, Y) { wr32(entry::test_written, 1u); wr32(entry::read_table, 1u); }
'''

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/low/entries.list', LIST)
    write(root, 'game/low/low.cpp', SOURCE)
    write(root, 'tests/low/low_test.cpp', TEST)
    write(root, 'runtime/core/empty.cpp', '')
    p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check_image_data.py'), '--root', root, '--list'],
                       capture_output=True, text=True)
    out = p.stdout + p.stderr
    verdict = {}
    for line in p.stdout.splitlines():
        f = line.split('\t')
        if len(f) == 5:
            verdict[f[1]] = f[4]
    expect(p.returncode == 1, 'the bad rows fail the check', out)
    for name in ('set_word', 'wr_table', 'field_record', 'copied_text', 'helper_filled', 'helper_handed_on', 'guest_filled',
                 'guest_local_filled', 'local_filled', 'slot_filled', 'console_word', 'class_table'):
        expect(verdict.get(name) == 'a variable of ours', f'{name} is written by our code', out)
    for name in ('read_text', 'read_table', 'read_word', 'test_written'):
        expect(verdict.get(name, '').startswith('refused: used, but nothing of ours writes it'), f'{name} is refused', out)
    expect(verdict.get('marked_text') == "the image's data", 'a marked row only read passes', out)
    expect(verdict.get('marked_written', '').startswith("refused: marked as the image's data, but our code writes it"),
           'a marked row our code writes is refused', out)
    expect(verdict.get('marked_unused', '').startswith("refused: marked as the image's data, but nothing uses it"),
           'a marked row nothing uses is refused', out)
    expect('started' not in verdict, 'a row with a start value is the start-up\'s', out)
    expect('check_image_data: 6 rows refused' in p.stderr, 'exactly the bad rows are refused', out)

    # The hand-kept list: a refused row listed there is reported, not failed; a listed row the
    # check does not refuse fails as a stale line.
    write(root, 'tools/image_data_known.txt', '# header\nread_text - pending: a test\nset_word - ours: a stale line\n')
    p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check_image_data.py'), '--root', root], capture_output=True, text=True)
    out = p.stdout + p.stderr
    expect('read_text' not in out.replace('1 refused rows listed', ''), 'a listed refusal is not reported as a refusal', out)
    expect('1 refused rows listed in tools/image_data_known.txt' in p.stderr, 'the listed refusals are counted', out)
    expect('tools/image_data_known.txt: set_word: listed in tools/image_data_known.txt, but the check does not refuse it' in p.stderr,
           'a stale line fails', out)
    expect('check_image_data: 6 rows refused' in p.stderr, 'one refusal listed, one stale line', out)
print('check_image_data examples: ok')
