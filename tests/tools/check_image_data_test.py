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
refused in both.

Then the check by bytes: a record of which our code writes one field and reads another, a table
whose writes an `if` bounds to some indices while a loop, an early leave or a mask lets the reads
reach others, a record read whole by a helper, a text shorter than its row, clears that are the
only store to what is read, locals holding the row's address and a field's address, and a typed
row set as one side of a choice: each is refused for exactly the bytes nothing of ours writes, or
ours where every byte read is written."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', '..', 'tools')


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

# ---- by bytes: a row is ours for the bytes our code writes, and a store of 0 alone writes none --
# (what, rows as (name, kind), the source, {row: the verdict's start}); a row the table does not
# name is not expected in the listing. OURS marks a row all of whose bytes read are written.
OURS = 'a variable of ours'
UNWRITTEN = 'refused: our code reads {}, which nothing of ours writes'
CLEARED = 'refused: our code reads {}, to which it only stores 0 (a clear)'
BYTE_FORMS = [
    ('record fields by their descriptors: one written, the other only read',
     [('registry_row', 'data 8'), ('both_row', 'data 8')],
     """namespace reg {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> current;
}
GUEST_FUNCTION(user_k, 0x08900100) {
    if (get(entry::registry_row, reg::count) != 0) return;
    set(entry::registry_row, reg::current, ctx.a0());
    set(entry::both_row, reg::count, 1u);
    set(u32{entry::both_row}, reg::current, 2u);
    ctx.v0() = get(entry::registry_row, reg::current) + get(entry::both_row, reg::count);
}
""", {'registry_row': UNWRITTEN.format('bytes 0-3 of 8'), 'both_row': OURS}),
    ('an index bounded by an if, a loop, an early leave and a mask',
     [('names_row', 'data 1024'), ('own_names_row', 'data 1024')],
     """namespace {
constexpr u32 FIRST_OWN = 50, LAST_OWN = 254;
u32 name_of(u32 id) { return rd32(entry::names_row + 4u * (id & 0xFFu)); }
}
GUEST_FUNCTION(name_set, 0x08900100) {
    const u32 id = ctx.a0();
    if (id >= FIRST_OWN && id <= LAST_OWN) wr32(entry::names_row + 4u * id, ctx.a1());
    if (id >= FIRST_OWN && id <= LAST_OWN) wr32(entry::own_names_row + 4u * id, ctx.a1());
}
GUEST_FUNCTION(name_reserved, 0x08900200) {
    for (u32 id = 31; id <= 32; ++id) ctx.v0() += rd32(entry::names_row + 4u * id);
    ctx.v0() += name_of(ctx.a0());
}
GUEST_FUNCTION(name_own, 0x08900300) {
    const u32 id = ctx.a0();
    if (id < 60 || id > 99) return;
    ctx.v0() = rd32(entry::own_names_row + 4 * id);
}
""", {'names_row': UNWRITTEN.format('bytes 0-199, 1020-1023 of 1024'), 'own_names_row': OURS}),
    ('a record copied whole by a helper while our code writes one field of it; a text of a fixed length',
     [('template_row', 'data 92'), ('text_row', 'data 12')],
     """namespace fx {
constexpr Field<u32, 20> texture_key;
constexpr u32 size = 92;
}
namespace {
void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}
}
GUEST_STATIC_INIT(template_init) { set(entry::template_row, fx::texture_key, ctx.a0()); }
GUEST_FUNCTION(user_l, 0x08900100) {
    copy_words(ctx.a0(), entry::template_row, fx::size / 4);
    guest_write_bytes(entry::text_row, "\\end\\", 6);
    ctx.v0() = rd8(entry::text_row + 5) + rd8(entry::text_row + 8);
}
""", {'template_row': UNWRITTEN.format('bytes 0-19, 24-91 of 92'), 'text_row': UNWRITTEN.format('bytes 8-8 of 12')}),
    ('clears: a flag, a fill and a word only ever stored 0 are refused; a flag also set, and the bytes a fill clears that a later store sets, are ours',
     [('cleared_flag', 'data:u8'), ('set_flag', 'data:u8'), ('cleared_record', 'data 8'), ('zero_word', 'data 4'),
      ('padding_row', 'data 16')],
     """GUEST_FUNCTION(user_m, 0x08900100) {
    entry::cleared_flag.set(0);
    entry::set_flag.set(false);
    if (ctx.a0() != 0) entry::set_flag.set(1);
    guest_fill(entry::cleared_record, 0, 8);
    wr32(entry::zero_word, 0u);
    guest_fill(entry::padding_row, 0, 16);
    wr8(entry::padding_row, 0x80);
}
GUEST_FUNCTION(user_n, 0x08900200) {
    ctx.v0() = entry::cleared_flag.get() + entry::set_flag.get() + rd32(entry::cleared_record + 4) + rd32(entry::zero_word) +
               rd8(entry::padding_row) + rd8(entry::padding_row + 2);
}
""", {'cleared_flag': CLEARED.format('bytes 0-0 of 1'), 'set_flag': OURS, 'cleared_record': CLEARED.format('bytes 4-7 of 8'),
      'zero_word': CLEARED.format('bytes 0-3 of 4'), 'padding_row': CLEARED.format('bytes 2-2 of 16')}),
    ("a local that holds the row's address, by the bytes each of its uses reaches (a field's address `f.at(p)` too)",
     [('local_row', 'data 8'), ('local_ok_row', 'data 8'), ('field_at_row', 'data 8')],
     """namespace reg {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> current;
}
GUEST_FUNCTION(user_o, 0x08900100) {
    const u32 r = entry::local_row, ok = entry::local_ok_row + 4;
    set(r, reg::current, 1u);
    wr32(ok, 2u);
    const u32 q = entry::field_at_row;
    wr32(reg::current.at(q), 3u);
    ctx.v0() = get(r, reg::count) + rd32(entry::local_ok_row + 4) + rd32(entry::field_at_row + 4) + rd32(reg::count.at(q));
}
""", {'local_row': UNWRITTEN.format('bytes 0-3 of 8'), 'local_ok_row': OURS, 'field_at_row': UNWRITTEN.format('bytes 0-3 of 8')}),
    ('a typed row set as one side of a choice (beside a clear of it)',
     [('choice_a', 'data:f32'), ('choice_b', 'data:f32'), ('choice_c', 'data:f32')],
     """GUEST_FUNCTION(user_p, 0x08900100) {
    entry::choice_a.set(0.0f);
    entry::choice_c.set(0.0f);
    (ctx.a0() != 0 ? entry::choice_a : entry::choice_b).set(ctx.getf(12));
    ctx.setf(0, entry::choice_a.get() + entry::choice_b.get() + entry::choice_c.get());
}
""", {'choice_a': OURS, 'choice_b': OURS, 'choice_c': CLEARED.format('bytes 0-3 of 4')}),
]
for what, rows, source, want in BYTE_FORMS:
    with tempfile.TemporaryDirectory() as root:
        write(root, 'game/low/entries.list', BASE_LIST + ''.join(f'{r:<20} -     {k}\n' for r, k in rows))
        write(root, 'game/low/base.cpp', BASE)
        write(root, 'runtime/core/empty.cpp', '')
        write(root, 'game/low/k.cpp', source)
        p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check_image_data.py'), '--root', root, '--list'],
                           capture_output=True, text=True)
    got = {f[1]: f[4] for f in (line.split('\t') for line in p.stdout.splitlines()) if len(f) == 5}
    for r, v in want.items():
        expect(got.get(r, '').startswith(v), f'{what}: {r} gives "{v}", not "{got.get(r)}"', p.stdout + p.stderr)
print('check_image_data examples: ok')
