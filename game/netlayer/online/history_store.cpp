// The stored message history: the signed-in player's last 16 received messages kept on the
// player-data store (the tally link), fetched once per sign-in and written back whole after every
// change. The link is started and signed in here, stepped every frame by the presence client's
// keep-alive, and closed at sign-out.
//
// Two guards keep the stored history from being lost:
// - a fetched block is unpacked into scratch records and replaces the history only when the whole
//   block was accepted (a bad block leaves every record as it was);
// - nothing is written back until a fetch has succeeded in this sign-in, so a failed fetch cannot
//   replace the stored history with the few messages received since.
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/online.h"
#include "game/netlayer/online/presence.h"
#include "game/netlib/entries.h"
#include "game/session/online/entries.h"
#include "game/text/entries.h"
#include "runtime/core/log.h"

namespace {
using namespace presence;

enum : u32 { CLOSED = 0, STARTING = 1, SIGNING_IN = 2, READY = 3, REFUSED_SIGN_IN = 4, FETCHING = 5, WRITING = 6 };

constexpr u32 HISTORY_KEY = 0x0C50E7FE;
constexpr u32 HISTORY_TYPE = 1;
constexpr u32 SERVER_NAME_BYTES = 19;
constexpr u32 SETTING_BYTES = 256;  // the module's game-name and key settings
constexpr u32 RESPONSE_BYTES = 33;
constexpr u32 NAME_CHARS_MAX = NAME_UNITS - 1;  // 30
constexpr u32 TEXT_CHARS_MAX = MESSAGE_TEXT_BYTES - 1;
constexpr u32 BLOCK_HEAD = 8, RECORD_HEAD = 16;
constexpr u32 LINK_ID = 0;

u32 history_at(u32 i) { return entry::history.get() + i * message::size; }
u32 history_count() { return std::min(entry::history_count.get(), HISTORY_MAX); }
u32 profile_id() { return entry::net_handle_word.get(); }

// A bounded copy of a text into a module setting of `room` bytes (always terminated).
void setting_copy(u32 dst, u32 src, u32 room) {
    u32 i = 0;
    for (; src != 0 && i + 1 < room; ++i) {
        const u8 c = rd8(src + i);
        if (c == 0) break;
        wr8(dst + i, c);
    }
    wr8(dst + i, 0);
}

// Characters of a record's name (UTF-16 units before the terminator, at most 30) and its text.
u32 name_length(u32 rec) {
    u32 n = 0;
    while (n < NAME_CHARS_MAX && rd16(message::name.at(rec) + 2 * n) != 0) ++n;
    return n;
}
u32 text_length(u32 rec) {
    u32 n = 0;
    while (n < TEXT_CHARS_MAX && rd8(message::text.at(rec) + n) != 0) ++n;
    return n;
}

void put_u32(u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) wr8(at + i, (u8)(v >> 8 * i));
}

// Reads of a fetched block, each kept inside its length.
struct BlockReader {
    u32 data, length, at = 0;
    bool u32v(u32& v) {
        if (at > length || length - at < 4) return false;
        v = 0;
        for (u32 i = 0; i < 4; ++i) v |= (u32)rd8(data + at + i) << 8 * i;
        at += 4;
        return true;
    }
    bool bytes(u32 dst, u32 n) {
        if (at > length || n > length - at) return false;
        for (u32 i = 0; i < n; ++i) wr8(dst + i, rd8(data + at + i));
        at += n;
        return true;
    }
};

// One block record into the scratch record `rec`; false when the block does not hold it.
bool unpack_record(CpuContext& ctx, BlockReader& r, u32 rec, u32 name8) {
    u32 sender = 0, time = 0, n = 0, t = 0;
    if (!r.u32v(sender) || !r.u32v(time) || !r.u32v(n) || n > NAME_CHARS_MAX || !r.bytes(name8, n)) return false;
    wr8(name8 + n, 0);
    if (!r.u32v(t) || t > TEXT_CHARS_MAX || !r.bytes(message::text.at(rec), t)) return false;
    wr8(message::text.at(rec) + t, 0);
    set(rec, message::sender, sender);
    set(rec, message::time, time);
    gcall<entry::text_printf_alt>(ctx, message::name.at(rec), u32{entry::presence_narrow_to_wide_format}, NAME_UNITS, 1u, name8);
    wr16(message::name.at(rec) + 2 * NAME_CHARS_MAX, 0);
    return true;
}
}  // namespace

// v0 the index of the oldest record (the first of equal time stamps), 0 for an empty history.
GUEST_FUNCTION_DIRECT(history_oldest) {
    u32 best = 0;
    for (u32 i = 1; i < history_count(); ++i)
        if (get(history_at(i), message::time) < get(history_at(best), message::time)) best = i;
    ctx.v0() = best;
}

// v0 the bytes the packed history takes.
GUEST_FUNCTION_DIRECT(history_packed_size) {
    u32 n = BLOCK_HEAD;
    for (u32 i = 0; i < history_count(); ++i) n += RECORD_HEAD + name_length(history_at(i)) + text_length(history_at(i));
    ctx.v0() = n;
}

// a0 destination of history_packed_size bytes.
GUEST_FUNCTION_DIRECT(history_pack) {
    u32 at = ctx.a0();
    GuestFrame frame(ctx, NAME_UNITS + 1);
    const u32 name8 = frame.at(0);
    put_u32(at, 0), put_u32(at + 4, history_count());
    at += BLOCK_HEAD;
    for (u32 i = 0; i < history_count(); ++i) {
        const u32 rec = history_at(i), n = name_length(rec), t = text_length(rec);
        guest_fill(name8, 0, NAME_UNITS + 1);
        gcall<entry::text_printf>(ctx, name8, u32{entry::presence_wide_to_narrow_format}, NAME_UNITS, 1u, message::name.at(rec));
        put_u32(at, get(rec, message::sender)), put_u32(at + 4, get(rec, message::time)), put_u32(at + 8, n);
        at += 12;
        for (u32 k = 0; k < n; ++k) wr8(at + k, rd8(name8 + k));
        at += n;
        put_u32(at, t);
        at += 4;
        for (u32 k = 0; k < t; ++k) wr8(at + k, rd8(message::text.at(rec) + k));
        at += t;
    }
}

// a0 block, a1 its length: v0 1 when the whole block was read and replaced the history, else 0
// with the history as it was.
GUEST_FUNCTION_DIRECT(history_unpack) {
    BlockReader r{ctx.a0(), ctx.a1()};
    ctx.v0() = 0;
    u32 format = 0, count = 0;
    if (r.data == 0 || !r.u32v(format) || !r.u32v(count) || format != 0 || count > HISTORY_MAX) return;
    const u32 scratch = count != 0 ? gcall<entry::cxx_operator_new_array>(ctx, count * message::size) : 0u;
    GuestFrame frame(ctx, NAME_UNITS + 1);
    bool whole = true;
    for (u32 i = 0; i < count && whole; ++i) {
        guest_fill(scratch + i * message::size, 0, message::size);
        whole = unpack_record(ctx, r, scratch + i * message::size, frame.at(0));
    }
    if (whole) {
        if (count != 0) gcall<entry::libc_memcpy>(ctx, history_at(0), scratch, count * message::size);
        entry::history_count.set(count);
    } else {
        log_printf("presence: the stored message history was not accepted; the history stays as it was");
    }
    if (scratch != 0) gcall<entry::cxx_operator_delete_array>(ctx, scratch);
    ctx.v0() = whole ? 1u : 0u;
}

// ---- The store link ------------------------------------------------------------------------------

// v0 1 when the link's start is under way.
GUEST_FUNCTION_DIRECT(store_start) {
    if (gcall<entry::online_service_variant>(ctx) != 0)
        gcall<entry::libc_memcpy>(ctx, u32{entry::tally_host}, u32{entry::store_server_name}, SERVER_NAME_BYTES);
    setting_copy(entry::tally_game_name, gcall<entry::online_game_name>(ctx), SETTING_BYTES);
    setting_copy(entry::tally_secret, gcall<entry::online_secret_key>(ctx), SETTING_BYTES);
    entry::history_fetched.set(0);
    const u32 r = gcall<entry::tally_connect>(ctx, LINK_ID, 0u);
    ctx.v0() = 0;
    if (r != 0 && r != 6) return;
    entry::store_state.set(STARTING);
    ctx.v0() = 1;
}

// v0 1 while the link starts or runs, 0 once it is closed.
GUEST_FUNCTION_DIRECT(store_step) {
    const u32 state = entry::store_state.get();
    if (state == CLOSED) return void(ctx.v0() = 0);
    if (state == STARTING) {
        const u32 r = gcall<entry::tally_poll>(ctx);
        if (r == 6) return void(ctx.v0() = 1);
        if (r != 0) {
            entry::store_state.set(CLOSED);
            return void(ctx.v0() = 0);
        }
        GuestFrame frame(ctx, RESPONSE_BYTES + 3);
        const u32 response = frame.at(0);
        guest_fill(response, 0, RESPONSE_BYTES);
        gcall<entry::tally_login_hash>(ctx, gcall<entry::tally_token>(ctx, 0u), u32{entry::login_password}, response);
        entry::store_state.set(SIGNING_IN);
        gcall<entry::tally_auth_request>(ctx, LINK_ID, profile_id(), response, guest_entry_address(entry::store_login_cb), 0u);
    }
    const bool open = gcall<entry::tally_receive>(ctx) == 1;
    if (!open) entry::store_state.set(CLOSED);
    ctx.v0() = open ? 1u : 0u;
}

// The sign-in's answer: a2 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_login_cb) { entry::store_state.set(ctx.a2() != 0 ? READY : REFUSED_SIGN_IN); }

// a0 key, a1 callback, a2 storage type, a3 user value: v0 1 when the fetch was asked.
GUEST_FUNCTION_DIRECT(store_get) {
    const u32 key = ctx.a0(), cb = ctx.a1(), type = ctx.a2(), user = ctx.a3();
    ctx.v0() = 0;
    if (entry::store_state.get() != READY) return;
    entry::store_state.set(FETCHING);
    entry::store_get_cb.set(cb);
    gcall<entry::tally_get_data>(ctx, LINK_ID, profile_id(), type, key, guest_entry_address(entry::store_get_done), user);
    ctx.v0() = 1;
}

// a0 key, a1 data, a2 length, a3 callback, t0 storage type, t1 user value: v0 1 when the write
// was asked (the data is copied before the call returns).
GUEST_FUNCTION_DIRECT(store_put) {
    const u32 key = ctx.a0(), data = ctx.a1(), length = ctx.a2(), cb = ctx.a3(), type = ctx.t0(), user = ctx.t1();
    ctx.v0() = 0;
    if (entry::store_state.get() != READY) return;
    entry::store_state.set(WRITING);
    entry::store_put_cb.set(cb);
    gcall<entry::tally_set_data>(ctx, LINK_ID, profile_id(), type, key, data, length, guest_entry_address(entry::store_put_done), user);
    ctx.v0() = 1;
}

// The fetch's completion: a0..a3 request words, t0 success, t2 data, t3 length, stack word user.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_get_done) {
    if (entry::store_state.get() != FETCHING) return;
    const bool ok = ctx.t0() != 0;
    const u32 data = ok ? ctx.t2() : 0u, length = ok ? ctx.t3() : 0u, user = rd32(ctx.sp());
    entry::store_state.set(READY);
    if (const u32 cb = entry::store_get_cb.get()) gcall_addr(ctx, cb, ok ? 1u : 0u, data, length, user);
}

// The write's completion: a0..a3 request words, t0 success, t2 user.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_put_done) {
    if (entry::store_state.get() != WRITING) return;
    const bool ok = ctx.t0() != 0;
    const u32 user = ctx.t2();
    entry::store_state.set(READY);
    if (const u32 cb = entry::store_put_cb.get()) gcall_addr(ctx, cb, ok ? 1u : 0u, user);
}

GUEST_FUNCTION_DIRECT(store_close) {
    gcall<entry::tally_close>(ctx);
    entry::store_state.set(CLOSED);
    entry::history_fetched.set(0);
}

// The history written back whole; nothing is written before a fetch of this sign-in succeeded.
GUEST_FUNCTION_DIRECT(history_save) {
    if (entry::history_fetched.get() == 0) return;
    const u32 n = gcall<entry::history_packed_size>(ctx);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, n);
    gcall<entry::history_pack>(ctx, block);
    gcall<entry::store_put>(ctx, u32{HISTORY_KEY}, block, n, guest_entry_address(entry::history_saved_cb), HISTORY_TYPE, 0u);
    gcall<entry::cxx_operator_delete_array>(ctx, block);
}

// The write-back's completion: nothing to do.
GUEST_FUNCTION_ENTRY_UNKNOWN(history_saved_cb) {}

// The history fetch's completion: a0 success, a1 block, a2 its length. The messages received
// meanwhile join the history (the oldest give way once it is full), which is then written back.
GUEST_FUNCTION_ENTRY_UNKNOWN(history_loaded_cb) {
    const bool ok = ctx.a0() != 0;
    if (ok) {
        gcall<entry::history_unpack>(ctx, ctx.a1(), ctx.a2());
        entry::history_fetched.set(1);
    } else {
        log_printf("presence: the stored message history could not be fetched; it is not written back in this sign-in");
    }
    entry::history_loaded.set(1);
    const u32 waiting = std::min(entry::message_count.get(), MESSAGES_MAX);
    if (waiting == 0) return;
    const u32 count = history_count();
    u32 start = count;
    if (count >= HISTORY_MAX) start = gcall<entry::history_oldest>(ctx);
    else entry::history_count.set(std::min(count + waiting, HISTORY_MAX));
    for (u32 t = 0; t < waiting; ++t)
        gcall<entry::libc_memcpy>(ctx, history_at((start + t) % HISTORY_MAX), entry::messages.get() + t * message::size, message::size);
    gcall<entry::history_save>(ctx);
}
