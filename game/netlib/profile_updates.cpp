// The profile client's changes to the own profile: each change becomes a key and value appended
// to one of the two update buffers, which the next input pass sends as one message each; and
// the two reply handlers that answer an operation with a single number.
//
// Which field code selects which row is configuration read from the game's constant data
// (one row number per code); the rows themselves, with their conversions, keys and buffers, are
// the tables below.
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace tb = text_buffer;
namespace po = pending_op;

constexpr i32 INT_FIRST_CODE = 1798, INT_CODES = 25;
constexpr u32 TEXT_ROOM = 256, SCRAMBLE_ROOM = 256, VALUE_ROOM = 16;
constexpr u32 REPLY_TAG_LENGTH = 5;

enum class Conv : u8 { plain, non_negative, div16, div4, flag, choice };
enum class Buf : u8 { a, b };

// A key: one of the profile reply's keys (by number) or one the updates have alone (by index).
struct Key {
    bool info;
    u32 index;
    u32 address() const { return info ? profile_info_key(index) : profile_update_key(index); }
};

struct IntRow {
    Conv conv;
    Buf buf;
    Key key;
};
// Rows 1..18 of the integer setter; a code whose row number is 0 or outside is refused.
constexpr IntRow INT_ROWS[] = {
    {Conv::plain, Buf::a, {true, 6}},        {Conv::plain, Buf::a, {true, 17}},      {Conv::plain, Buf::a, {true, 18}},
    {Conv::plain, Buf::a, {true, 19}},       {Conv::plain, Buf::a, {true, 20}},      {Conv::plain, Buf::a, {true, 21}},
    {Conv::plain, Buf::a, {true, 22}},       {Conv::plain, Buf::a, {true, 23}},      {Conv::plain, Buf::b, {false, 0}},
    {Conv::plain, Buf::b, {false, 1}},       {Conv::plain, Buf::b, {false, 2}},      {Conv::plain, Buf::b, {false, 3}},
    {Conv::non_negative, Buf::a, {true, 8}}, {Conv::div16, Buf::b, {false, 4}},      {Conv::div4, Buf::b, {false, 5}},
    {Conv::div4, Buf::b, {false, 6}},        {Conv::flag, Buf::b, {false, 7}},       {Conv::choice, Buf::a, {true, 14}},
};
constexpr i32 INT_ROW_COUNT = (i32)(sizeof INT_ROWS / sizeof INT_ROWS[0]);

enum class TextRule : u8 { any, required, email, password, two_chars, letter, number };
enum Own : u8 { NONE, NAME, UNIQUE, EMAIL, PASSWORD };
struct TextRow {
    TextRule rule;
    u32 room;  // bytes with the terminator; for a number, the integer code it goes to
    Own own;
    Buf buf;
    Key key;  // unused by the password (its own key) and the numbers
};
// Rows 1..28 of the text setter.
constexpr TextRow TEXT_ROWS[] = {
    {TextRule::required, 31, NAME, Buf::a, {true, 1}},   {TextRule::required, 21, UNIQUE, Buf::a, {true, 2}},
    {TextRule::email, 51, EMAIL, Buf::b, {true, 3}},     {TextRule::password, 31, PASSWORD, Buf::b, {true, 0}},
    {TextRule::any, 31, NONE, Buf::a, {true, 4}},        {TextRule::any, 31, NONE, Buf::a, {true, 5}},
    {TextRule::any, 256, NONE, Buf::a, {true, 6}},       {TextRule::any, 76, NONE, Buf::a, {true, 7}},
    {TextRule::any, 11, NONE, Buf::a, {true, 8}},        {TextRule::two_chars, 3, NONE, Buf::a, {true, 9}},
    {TextRule::letter, 2, NONE, Buf::a, {true, 14}},     {TextRule::any, 51, NONE, Buf::a, {true, 16}},
    {TextRule::any, 256, NONE, Buf::a, {true, 17}},      {TextRule::any, 256, NONE, Buf::a, {true, 18}},
    {TextRule::any, 256, NONE, Buf::a, {true, 19}},      {TextRule::any, 256, NONE, Buf::a, {true, 20}},
    {TextRule::any, 256, NONE, Buf::a, {true, 21}},      {TextRule::any, 256, NONE, Buf::a, {true, 22}},
    {TextRule::any, 256, NONE, Buf::a, {true, 23}},      {TextRule::any, 256, NONE, Buf::a, {false, 8}},
    {TextRule::any, 256, NONE, Buf::a, {false, 9}},      {TextRule::any, 256, NONE, Buf::a, {false, 10}},
    {TextRule::number, 1805, NONE, Buf::a, {true, 0}},   {TextRule::number, 1806, NONE, Buf::a, {true, 0}},
    {TextRule::number, 1808, NONE, Buf::a, {true, 0}},   {TextRule::number, 1810, NONE, Buf::a, {true, 0}},
    {TextRule::number, 1812, NONE, Buf::a, {true, 0}},   {TextRule::number, 1813, NONE, Buf::a, {true, 0}},
};
constexpr i32 TEXT_ROW_COUNT = (i32)(sizeof TEXT_ROWS / sizeof TEXT_ROWS[0]);
constexpr u32 TEXT_CODES = 32;  // entries of the text setter's row table

u32 refuse(CpuContext& ctx, u32 handle, u32 text) {
    gcall<entry::pc_set_error_text>(ctx, handle, text);
    return PC_BAD_ARGS;
}

u32 append(CpuContext& ctx, u32 handle, Buf buf, u32 key, u32 value) {
    return buf == Buf::a ? gcall<entry::update_append_a>(ctx, handle, key, value)
                         : gcall<entry::update_append_b>(ctx, handle, key, value);
}

bool empty_text(u32 text) { return text == 0 || rd8(text) == 0; }

// The own copy a text row keeps, by its offset in the instance.
u32 own_field(Own own) {
    switch (own) {
    case NAME: return pc::own_name;
    case UNIQUE: return pc::own_unique_name;
    case EMAIL: return pc::own_email;
    case PASSWORD: return pc::own_password;
    default: return 0;
    }
}

// One reply handler: an error reply, then the tag (and the value's key) checked, then the
// callback's record {0, value} queued and the operation removed.
u32 reply_with_value(CpuContext& ctx, u32 handle, u32 op, u32 text, u32 tag, u32 key, i32 fixed) {
    if (gcall<entry::pc_check_error_reply>(ctx, handle, text, 1u) == 1) return PC_REFUSED;
    GuestFrame frame(ctx, VALUE_ROOM);
    const u32 value = frame.at(0);
    if (gcall<entry::libc_strncmp>(ctx, text, tag, REPLY_TAG_LENGTH) != 0 ||
        (key != 0 && gcall<entry::pc_find_value>(ctx, text, key, value, VALUE_ROOM) == 0)) {
        gcall<entry::pc_set_error>(ctx, handle, 1u, u32{entry::pc_text_bad_reply});
        gcall<entry::pc_raise_error_event>(ctx, handle, 3u, 1u);
        return PC_FAILED;
    }
    const i32 number = key != 0 ? (i32)gcall<entry::libc_strtol>(ctx, value, 0u, 10u) : fixed;
    if (get(op, po::callback) != 0) {
        const u32 record = gcall<entry::net_alloc_through_hook>(ctx, 8u);
        if (record == 0) {
            gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
            return PC_NO_MEMORY;
        }
        set(record, op_result::result, 0);
        set(record, op_result::value, number);
        const u32 r = gcall<entry::pc_queue_event>(ctx, handle, op + po::callback.offset, record, op, 0u);
        if (r != 0) {
            gcall<entry::net_free_through_hook>(ctx, record);
            return r;
        }
    }
    gcall<entry::op_remove>(ctx, handle, op);
    return PC_OK;
}
}  // namespace

// a0 = handle, a1 = field code, a2 = value; v0 = 0, 2 (unknown code or refused value) or 1.
GUEST_FUNCTION_DIRECT(profile_set_int) {
    const u32 handle = ctx.a0();
    const i32 code = (i32)ctx.a1(), value = (i32)ctx.a2();
    if (code < INT_FIRST_CODE || code >= INT_FIRST_CODE + INT_CODES)
        return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_unknown_field));
    const i32 row_number = (i32)rd32(entry::profile_int_field_rows + 4u * (u32)(code - INT_FIRST_CODE));
    if (row_number < 1 || row_number > INT_ROW_COUNT) return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_unknown_field));
    const IntRow& row = INT_ROWS[row_number - 1];
    i32 shown = value;
    switch (row.conv) {
    case Conv::plain: break;
    case Conv::non_negative:
        if (value < 0) return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_bad_value));
        break;
    case Conv::div16: shown = guest_div_i32(value, 16); break;
    case Conv::div4: shown = guest_div_i32(value, 4); break;
    case Conv::flag: shown = value != 0 ? 1 : 0; break;
    case Conv::choice: {
        if (value < 1280 || value > 1282) return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_bad_value));
        const u32 choice = profile_choice_text((u32)(value - 1280));
        return void(ctx.v0() = append(ctx, handle, row.buf, row.key.address(), choice));
    }
    }
    GuestFrame frame(ctx, VALUE_ROOM);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), VALUE_ROOM, u32{entry::pc_int_format}, (u32)shown);
    ctx.v0() = append(ctx, handle, row.buf, row.key.address(), frame.at(0));
}

// a0 = handle, a1 = field code, a2 = value text (may be 0); v0 = 0, 2 or 1 as for the integers.
GUEST_FUNCTION_DIRECT(profile_set_text) {
    const u32 handle = ctx.a0(), value = ctx.a2();
    const i32 index = (i32)ctx.a1() - entry::profile_text_first_code.get();
    if (index < 0 || index >= (i32)TEXT_CODES) return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_unknown_field));
    const i32 row_number = (i32)rd32(entry::profile_text_field_rows + 4u * (u32)index);
    if (row_number < 1 || row_number > TEXT_ROW_COUNT) return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_unknown_field));
    const TextRow& row = TEXT_ROWS[row_number - 1];
    const bool needs_text = row.rule == TextRule::required || row.rule == TextRule::email || row.rule == TextRule::password;
    if (needs_text && empty_text(value)) return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_bad_value));
    if (row.rule == TextRule::two_chars && (value == 0 || gcall<entry::libc_strlen>(ctx, value) != 2u))
        return void(ctx.v0() = refuse(ctx, handle, entry::pc_text_bad_value));
    if (row.rule == TextRule::number) {
        const i32 n = value == 0 ? 0 : (i32)gcall<entry::libc_atoi>(ctx, value);
        return void(ctx.v0() = gcall<entry::profile_set_int>(ctx, handle, row.room, (u32)n));
    }
    GuestFrame frame(ctx, TEXT_ROOM + SCRAMBLE_ROOM);
    const u32 copy = frame.at(0);
    wr8(copy, 0);
    if (row.rule == TextRule::letter) {
        const u8 c = value == 0 ? 0 : rd8(value);
        wr8(copy, c == 'M' || c == 'm' ? '0' : c == 'F' || c == 'f' ? '1' : '2');
        wr8(copy + 1, 0);
    } else if (value != 0) {
        gcall<entry::pc_copy_text>(ctx, copy, value, row.room);
    }
    if (row.rule == TextRule::email) gcall<entry::net_str_lower>(ctx, copy);
    const u32 inst = rd32(handle);
    if (row.own != NONE) gcall<entry::pc_copy_text>(ctx, inst + own_field(row.own), copy, row.room);
    if (row.rule == TextRule::password) {
        const u32 scrambled = frame.at(TEXT_ROOM);
        gcall<entry::pc_scramble_text>(ctx, inst + pc::own_password, scrambled);
        return void(ctx.v0() = append(ctx, handle, row.buf, entry::UPDATE_PASSWORD_KEY, scrambled));
    }
    ctx.v0() = append(ctx, handle, row.buf, row.key.address(), copy);
}

// a0 = handle, a1 = key, a2 = value; v0 = 0 or the append's code (the key may then stay alone).
GUEST_FUNCTION_DIRECT(update_append_a) {
    const u32 handle = ctx.a0(), key = ctx.a1(), value = ctx.a2(), buf = rd32(handle) + pc::update_a;
    u32 r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, key);
    if (r == 0) r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, value);
    ctx.v0() = r;
}

// a0 = handle, a1 = key, a2 = value: the same for buffer B.
GUEST_FUNCTION_DIRECT(update_append_b) {
    const u32 handle = ctx.a0(), key = ctx.a1(), value = ctx.a2(), buf = rd32(handle) + pc::update_b;
    u32 r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, key);
    if (r == 0) r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, value);
    ctx.v0() = r;
}

// a0 = handle, a1 = destination buffer: each update buffer that holds pairs goes out as one
// message (A before B) and is emptied. v0 = 0.
GUEST_FUNCTION_DIRECT(profile_updates_flush) {
    const u32 handle = ctx.a0(), dest = ctx.a1();
    const u32 inst = rd32(handle);
    const struct {
        u32 buf;
        u32 tag;
    } parts[] = {{inst + pc::update_a, entry::UPDATE_TAG_A}, {inst + pc::update_b, entry::UPDATE_TAG_B}};
    for (const auto& p : parts) {
        const i32 length = get(p.buf, tb::length);
        if (length <= 0) continue;
        gcall<entry::pc_buf_append_text>(ctx, handle, dest, p.tag);
        gcall<entry::pc_buf_append_int>(ctx, handle, dest, (u32)get(inst, pc::session_key));
        gcall<entry::pc_buf_append>(ctx, handle, dest, get(p.buf, tb::data), (u32)length);
        gcall<entry::pc_buf_append_text>(ctx, handle, dest, u32{entry::PC_TERMINATOR});
        set(p.buf, tb::length, 0);
        wr8(get(p.buf, tb::data), 0);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = operation, a2 = reply; v0 = 0, 1, 3 or 4. Answers {0, the reply's value}.
GUEST_FUNCTION_DIRECT(op_reply_value) {
    ctx.v0() = reply_with_value(ctx, ctx.a0(), ctx.a1(), ctx.a2(), entry::VALUE_REPLY_TAG, entry::VALUE_REPLY_KEY, 0);
}

// a0 = handle, a1 = operation, a2 = reply; v0 = 0, 1, 3 or 4. Answers {0, the own profile id}.
GUEST_FUNCTION_DIRECT(op_reply_ack) {
    const u32 handle = ctx.a0();
    ctx.v0() = reply_with_value(ctx, handle, ctx.a1(), ctx.a2(), entry::ACK_REPLY_TAG, 0u, get(rd32(handle), pc::profile_id));
}
