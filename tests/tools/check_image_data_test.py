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
line there whose row the check does not refuse fails.

Then one small tree per further form of write (a local array of parameters, a record's field, a
record handed to a routine of another file, a file-scope copy, a file-scope record, a lambda and a
helper that return the address, a console variable, a template routine, a member function, a receive
system call): with the write the row is ours, and the same tree without it refuses the row; rows the
form does not reach (another field, another file's helper, another class, another argument) are
refused in both."""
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


# ---- one tree per form: (what, rows, files with {W}, the write, no write, rows ours with the
# write, rows refused in both) ------------------------------------------------------------------
BASE_LIST = """# name              entry  kind
register_rec         0x08900000  callee
"""
BASE = """#include "game/toolkit/toolkit.h"
#include "game/low/entries.h"
GUEST_FUNCTION(register_rec, 0x08900000) {
    const u32 rec = ctx.a0();
    set(rec, some_field, ctx.a1());
}
"""
FORMS = [
    ('a local array of parameters, filled through a helper that hands its parameter on',
     ['arr_row'],
     {'game/low/a.cpp': """namespace {
void fill3(u32 a, u32 b, u32 c) {
    const u32 at[3] = {a, b, c};
    for (u32 k = 0; k < 3; ++k) {W}
}
void fill_file(u32 first) { fill3(first, first + 16, first + 32); }
}
GUEST_FUNCTION(user_a, 0x08900100) { fill_file(entry::arr_row); }
"""}, 'wrf(at[k] + 4, 1.0f);', '(void)rdf(at[k] + 4);', ['arr_row'], []),
    ('a field of a record list handed to a helper that writes it or hands it to a writer',
     ['rec_row', 'kind_row', 'colour_row'],
     {'game/low/b.cpp': """namespace {
struct Statics {
    u32 record, kind, colours;
};
void statics(CpuContext& ctx, const Statics& s) {
    {W}
    gcall<entry::register_rec>(ctx, s.record, s.kind);
}
}
GUEST_FUNCTION(user_b, 0x08900100) { statics(ctx, {entry::rec_row, entry::kind_row, entry::colour_row}); }
"""}, 'wrf(s.colours + 4, 1.0f);', '(void)rdf(s.colours);', ['colour_row'], ['kind_row']),
    ("a record list handed to another file's helper by its namespace, beside a file-local helper of that name",
     ['table_row', 'record_row'],
     {'game/low/comp.h': """namespace comp {
struct Rec {
    u32 table, record;
};
void statics(CpuContext& ctx, const Rec& r);
}
""", 'game/low/comp.cpp': """#include "game/low/comp.h"
namespace comp {
void statics(CpuContext& ctx, const Rec& r) {
    {W}
}
}
""", 'game/low/other.cpp': """namespace {
struct Other {
    u32 a, b;
};
void statics(CpuContext& ctx, const Other& o) { wr32(o.a, 1u); }
}
""", 'game/low/c.cpp': """#include "game/low/comp.h"
GUEST_FUNCTION(user_c, 0x08900100) { comp::statics(ctx, {entry::table_row, entry::record_row}); }
"""}, 'gcall<entry::register_rec>(ctx, r.record, 0u);', '(void)rd32(r.record);', ['record_row'], ['table_row']),
    ('a file-scope copy of the address (a body with a parameter of that name does not count)',
     ['copy_row', 'copy_row2'],
     {'game/low/d.cpp': """namespace {
const u32 reg = entry::copy_row;
constexpr u32 C = entry::copy_row2;
void other(u32 reg) { wr32(reg, 1u); }
}
GUEST_FUNCTION(user_d, 0x08900100) {
    {W}
    ctx.v0() = rd32(reg) + rd32(C + 4);
}
"""}, 'guest_fill(reg, 0, 8); wr32(C + 4, 1u);', '', ['copy_row', 'copy_row2'], []),
    ('a file-scope record holding the address, handed to a helper that writes that field',
     ['groups_row', 'cap_row'],
     {'game/low/e.cpp': """namespace {
struct Fam {
    u32 groups, cap;
};
const Fam FAM{entry::groups_row, entry::cap_row + 8};
void grow(CpuContext& ctx, const Fam& f) {
    {W}
    ctx.v0() = rd32(f.groups);
}
}
GUEST_FUNCTION(user_e, 0x08900100) { grow(ctx, FAM); }
"""}, 'set(f.cap, some_field, 1u);', '', ['cap_row'], ['groups_row']),
    ("a lambda and a file's own helper that return the address (another file's helper of that name returns another row)",
     ['lambda_row', 'helper_row', 'other_row'],
     {'game/low/f.cpp': """namespace {
u32 table() { return entry::helper_row; }
}
GUEST_FUNCTION(user_f, 0x08900100) {
    const auto slot = [](u32 i) { return entry::lambda_row + 4 * i; };
    {W}
    ctx.v0() = rd32(slot(1)) + rd32(table());
}
""", 'game/low/f2.cpp': """namespace {
u32 table() { return entry::other_row; }
}
GUEST_FUNCTION(user_f2, 0x08900200) { wr32(table(), 1u); }
"""}, 'wr32(slot(0), 1u); guest_fill(table(), 0, 4);', '', ['lambda_row', 'helper_row'], []),
    ('a console variable: its address kept in a record field that the setter writes through, given directly with an offset or through a table of items',
     ['switches_row', 'words_row', 'kinds_row'],
     {'game/low/g.cpp': """namespace blk {
constexpr Field<u32, 0> value;
}
namespace cvar {
constexpr Field<u32, 0> value;
constexpr Field<u32, 4> kind;
}
namespace {
u32 add_typed(CpuContext& ctx, u32 kind, u32 value) {
    GuestFrame f(ctx, 8);
    const u32 block = f.at(0);
    set(block, blk::value, value);
    return gcall<entry::add_var>(ctx, block, kind);
}
struct Item {
    u32 kind, address;
};
void add_item(CpuContext& ctx, const Item& it) { gcall<entry::add_flag>(ctx, it.kind, it.address); }
}
GUEST_FUNCTION(add_var, 0x08900100) {
    const u32 v = ctx.v0();
    set(v, cvar::value, get(ctx.a0(), blk::value));
    set(v, cvar::kind, ctx.a1());
}
GUEST_FUNCTION(add_flag, 0x08900200) { ctx.v0() = add_typed(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(set_var, 0x08900300) {
    const u32 value = get(ctx.a0(), cvar::value);
    {W}
    ctx.v0() = rd8(value) + rd8(get(ctx.a0(), cvar::kind));
}
GUEST_FUNCTION(user_g, 0x08900400) {
    gcall<entry::add_flag>(ctx, 0u, u32{entry::switches_row} + 2);
    const u32 words = u32{entry::words_row}, kinds = u32{entry::kinds_row};
    const Item items[] = {{kinds, words}, {kinds + 4, words + 4}};
    for (u32 i = 0; i < 2; ++i) add_item(ctx, items[i]);
}
"""}, 'wr8(value, 1u);', '', ['switches_row', 'words_row'], ['kinds_row']),
    ('a template routine that writes through its parameter, reached from a translated one',
     ['text_row'],
     {'game/low/h.cpp': """namespace {
template <class E>
u32 format(CpuContext& ctx, u32 dst, u32 n) {
    u32 out = dst;
    for (u32 i = 0; i < n; ++i) {W}
    return n;
}
}
GUEST_FUNCTION(printf_w, 0x08900100) { ctx.v0() = format<int>(ctx, ctx.a0(), ctx.a2()); }
GUEST_FUNCTION(user_h, 0x08900200) {
    const u32 buf = entry::text_row;
    gcall<entry::printf_w>(ctx, buf, 0u, 4u);
}
"""}, 'wr16(out + 2 * i, 0);', 'ctx.v0() += rd16(out + 2 * i);', ['text_row'], []),
    ("a member function through a local copy (another class's member of that name does not count)",
     ['member_row', 'peek_row'],
     {'game/low/i.cpp': """namespace {
class FileReader {
public:
    explicit FileReader(CpuContext& ctx) : ctx_(ctx) {}
    bool read(u32 dst, u32 n) {
        {W}
        return true;
    }

private:
    CpuContext& ctx_;
};
struct Peek {
    bool read(u32 dst, u32 n) const { return rd32(dst) == n; }
};
void load(FileReader& in) {
    const u32 values = entry::member_row;
    in.read(values + 4, 8);
}
void look(Peek& p) {
    const u32 v = entry::peek_row;
    p.read(v, 4);
}
}
GUEST_FUNCTION(user_i, 0x08900100) {
    FileReader r(ctx);
    load(r);
    Peek p;
    look(p);
}
"""}, 'guest_fill(dst, 0, n);', '(void)dst;', ['member_row'], ['peek_row']),
    ("a receive system call's buffer (its socket argument is only read)",
     ['recv_row', 'sock_row'],
     {'game/low/j.cpp': """GUEST_FUNCTION(user_j, 0x08900100) {
    {W}
    gsyscall<sys::sceNetInetRecvfrom>(ctx, u32{entry::sock_row}, 0u, 4u, 0u, 0u, 0u);
    ctx.v0() = rd32(entry::recv_row);
}
"""}, 'gsyscall<sys::sceNetInetRecvfrom>(ctx, 0u, entry::recv_row, 4u, 0u, 0u, 0u);', '', ['recv_row'], ['sock_row']),
]


def verdicts_of(files, rows):
    with tempfile.TemporaryDirectory() as root:
        write(root, 'game/low/entries.list', BASE_LIST + ''.join(f'{r:<20} -     data 16\n' for r in rows))
        write(root, 'game/low/base.cpp', BASE)
        write(root, 'runtime/core/empty.cpp', '')
        for rel, text in files.items():
            write(root, rel, text)
        p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check_image_data.py'), '--root', root, '--list'],
                           capture_output=True, text=True)
    got = {}
    for line in p.stdout.splitlines():
        f = line.split('\t')
        if len(f) == 5:
            got[f[1]] = f[4]
    return got, p.stdout + p.stderr


REFUSED = 'refused: used, but nothing of ours writes it'
for what, rows, files, with_write, without, ours, never in FORMS:
    got, out = verdicts_of({rel: text.replace('{W}', with_write) for rel, text in files.items()}, rows)
    for r in ours:
        expect(got.get(r) == 'a variable of ours', f'{what}: {r} is written', out)
    for r in never:
        expect(got.get(r, '').startswith(REFUSED), f'{what}: {r} is not reached by the write, refused', out)
    got, out = verdicts_of({rel: text.replace('{W}', without) for rel, text in files.items()}, rows)
    for r in ours + never:
        expect(got.get(r, '').startswith(REFUSED), f'{what}, without the write: {r} is refused', out)
print('check_image_data examples: ok')
