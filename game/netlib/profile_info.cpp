// The profile client's look-ups of another player's profile: the request, the answer from the
// cache when the game allows it, and the reply: parsed into a profile record, kept in the cache,
// passed on to peer links that waited for the player's signature, and handed to the game.
#include <bit>
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace pi = profile_info;
namespace pr = profile_info_result;
namespace po = pending_op;

constexpr u32 REPLY_TAG_LENGTH = 4, SCRATCH = 64;
constexpr i32 KIND_INFO = 2;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }

void append(CpuContext& ctx, u32 handle, u32 text) {
    gcall<entry::pc_buf_append_text>(ctx, handle, rd32(handle) + pc::send_buf, text);
}
void append_int(CpuContext& ctx, u32 handle, i32 value) {
    gcall<entry::pc_buf_append_int>(ctx, handle, rd32(handle) + pc::send_buf, (u32)value);
}

// A result record for the game filled from a profile; 0 (out-of-memory text set) when none.
u32 make_result(CpuContext& ctx, u32 handle, u32 info, i32 id) {
    const u32 result = gcall<entry::net_alloc_through_hook>(ctx, pr::size);
    if (result == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return 0;
    }
    guest_fill(result, 0, pr::size);
    gcall<entry::pc_profile_info_copy>(ctx, info, result);
    set(result, pr::result, 0);
    set(result, pr::profile_id, id);
    return result;
}
}  // namespace

// a0 = handle, a1 = profile id, a2 = operation id: the request goes into the send buffer. v0 = 0.
GUEST_FUNCTION_DIRECT(profile_info_request) {
    const u32 handle = ctx.a0();
    const i32 id = (i32)ctx.a1(), op_id = (i32)ctx.a2();
    append(ctx, handle, entry::INFO_REQ_TAG);
    append_int(ctx, handle, get(rd32(handle), pc::session_key));
    append(ctx, handle, entry::PROFILE_ID_KEY);
    append_int(ctx, handle, id);
    append(ctx, handle, entry::INFO_OP_ID_KEY);
    append_int(ctx, handle, op_id);
    append(ctx, handle, entry::PC_TERMINATOR);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = profile id, a2 = cache mode (1 allows a cached answer), a3 = blocking,
// t0 = callback, t1 = user data; v0 = 0, 1, an operation's failure, or the blocking pass's result.
GUEST_FUNCTION_DIRECT(profile_info_get) {
    const u32 handle = ctx.a0(), id = ctx.a1(), mode = ctx.a2(), blocking = ctx.a3(), callback = ctx.t0(), user = ctx.t1();
    const u32 inst = rd32(handle);
    GuestFrame frame(ctx, 8);
    const u32 op_at = frame.at(0), entry_at = frame.at(4);
    i32 op_id = 0;
    wr32(entry_at, 0);
    if (get(inst, pc::cache_option) != 0 && mode == 1 && callback != 0) gcall<entry::cache_find>(ctx, handle, id, entry_at);
    const u32 cached = rd32(entry_at) != 0 ? get(rd32(entry_at), cache_entry::info) : 0u;
    if (cached != 0) {
        const u32 result = make_result(ctx, handle, cached, (i32)id);
        if (result == 0) return void(ctx.v0() = PC_NO_MEMORY);
        u32 r = gcall<entry::op_new>(ctx, handle, (u32)KIND_INFO, 0u, op_at, 1u, callback, user);
        if (r != 0) {
            free_block(ctx, result);
            return void(ctx.v0() = r);
        }
        const u32 op = rd32(op_at);
        op_id = get(op, po::id);
        r = gcall<entry::pc_queue_event>(ctx, handle, op + po::callback.offset, result, op, 0u);
        if (r != 0) {
            free_block(ctx, result);
            gcall<entry::op_remove>(ctx, handle, op);
            return void(ctx.v0() = r);
        }
        gcall<entry::op_remove>(ctx, handle, op);
    } else {
        const u32 r = gcall<entry::op_new>(ctx, handle, (u32)KIND_INFO, 0u, op_at, blocking, callback, user);
        if (r != 0) return void(ctx.v0() = r);
        op_id = get(rd32(op_at), po::id);
        gcall<entry::profile_info_request>(ctx, handle, id, (u32)op_id);
    }
    ctx.v0() = blocking != 0 ? gcall<entry::pc_think>(ctx, handle, (u32)op_id) : PC_OK;
}

// a0 = handle, a1 = operation, a2 = reply; v0 = 0, 1 (no memory), 2 (a date not accepted),
// 3 (a bad reply: code 1, fatal) or 4 (an error reply).
GUEST_FUNCTION_DIRECT(profile_info_handle_reply) {
    const u32 handle = ctx.a0(), op = ctx.a1(), msg = ctx.a2();
    const u32 inst = rd32(handle);
    // The parsed record and the texts it points at, all in this frame while parsing.
    constexpr u32 TEXTS = 31 + 21 + 51 + 31 + 31 + 76 + 51;
    GuestFrame frame(ctx, pi::size + TEXTS + 1 + SCRATCH + SCRATCH + 8);
    const u32 info = frame.at(0), texts = frame.at(pi::size), scratch = frame.at(pi::size + TEXTS + 1);
    const u32 sig = scratch + SCRATCH, entry_at = sig + SCRATCH;
    const auto bad_reply = [&] {
        gcall<entry::pc_set_error>(ctx, handle, 1u, u32{entry::pc_text_bad_reply});
        gcall<entry::pc_raise_error_event>(ctx, handle, 3u, 1u);
        ctx.v0() = PC_FAILED;
    };
    const auto value = [&](u32 key, u32 out, u32 room) { return gcall<entry::pc_find_value>(ctx, msg, key, out, room) != 0; };
    const auto strtol = [&](u32 text) { return (i32)gcall<entry::libc_strtol>(ctx, text, 0u, 10u); };
    if (gcall<entry::pc_check_error_reply>(ctx, handle, msg, 1u) != 0) return void(ctx.v0() = PC_REFUSED);
    if (gcall<entry::libc_strncmp>(ctx, msg, u32{entry::INFO_REPLY_TAG}, REPLY_TAG_LENGTH) != 0) return bad_reply();
    if (!value(entry::PROFILE_ID_KEY, scratch, SCRATCH)) return bad_reply();
    const i32 id = strtol(scratch);
    wr32(entry_at, 0);
    gcall<entry::cache_find>(ctx, handle, (u32)id, entry_at);
    u32 e = rd32(entry_at);

    guest_fill(info, 0, pi::size);
    // Text fields: each value straight into its own block of the frame (an absent key: empty).
    u32 next_text = texts;
    const auto text_field = [&](u32 key_no, u32 word, u32 room) {
        if (!value(profile_info_key(key_no), next_text, room)) wr8(next_text, 0);
        wr32(info + word, next_text);
        next_text += room;
    };
    const auto chars_field = [&](u32 key_no, u32 at, u32 room) {
        if (!value(profile_info_key(key_no), info + at, room)) wr8(info + at, 0);
    };
    const auto real_field = [&](u32 key_no, u32 at) {
        float f = 0.0f;
        if (value(profile_info_key(key_no), scratch, SCRATCH))
            f = f64_to_f32(std::bit_cast<double>(gcall_64<entry::libc_strtod>(ctx, scratch, 0u)));
        wr32(info + at, std::bit_cast<u32>(f));
    };
    text_field(1, pi::name.offset, 31);
    text_field(2, pi::unique_name.offset, 21);
    text_field(3, pi::email.offset, 51);
    text_field(4, pi::text_4.offset, 31);
    text_field(5, pi::text_5.offset, 31);
    set(info, pi::value_6,
        value(profile_info_key(6), scratch, SCRATCH) ? (i32)gcall<entry::libc_atoi>(ctx, scratch) : -1);
    text_field(7, pi::text_7.offset, 76);
    chars_field(8, pi::chars_8, 11);
    chars_field(9, pi::chars_9, 3);
    real_field(10, pi::real_10.offset);
    real_field(11, pi::real_11.offset);
    chars_field(12, pi::chars_12, 128);
    if (value(profile_info_key(13), scratch, SCRATCH)) {
        const u32 r = gcall<entry::pc_date_unpack>(ctx, handle, (u32)strtol(scratch), info + pi::day.offset,
                                                   info + pi::month.offset, info + pi::year.offset);
        if (r != 0) return void(ctx.v0() = r);
    }
    i32 choice = 1282;
    if (value(profile_info_key(14), scratch, SCRATCH)) choice = rd8(scratch) == '0' ? 1280 : rd8(scratch) == '1' ? 1281 : 1282;
    set(info, pi::choice_14, choice);
    set(info, pi::value_15, value(profile_info_key(15), scratch, SCRATCH) ? strtol(scratch) : -1);
    text_field(16, pi::text_16.offset, 51);
    for (u32 k = 0; k < 9; ++k)
        wr32(info + pi::values_17 + 4u * k, value(profile_info_key(17 + k), scratch, SCRATCH) ? (u32)strtol(scratch) : 0u);
    if (!value(entry::INFO_SIG_KEY, sig, SCRATCH)) return bad_reply();

    // Links that waited for this player's signature can connect now.
    bool waited = false;
    LoopBound bound("profile info: peer links", 1u << 20);
    for (u32 link = get(inst, pc::links); link != 0; link = get(link, peer_link::next)) {
        bound.step();
        if (get(link, peer_link::peer_id) != id || get(link, peer_link::state) != LINK_AWAIT_SIGNATURE) continue;
        set(link, peer_link::state, LINK_SIGNATURE_READY);
        if (!waited && e == 0) e = gcall<entry::cache_find_or_add>(ctx, handle, (u32)id);
        waited = true;
    }
    const bool keep = get(inst, pc::cache_option) != 0;
    if (e == 0 && keep) e = gcall<entry::cache_find_or_add>(ctx, handle, (u32)id);
    if ((keep || waited) && e != 0) {
        free_block(ctx, get(e, cache_entry::signature));
        set(e, cache_entry::signature, gcall<entry::net_strdup>(ctx, sig));
    }
    if (keep && e != 0) gcall<entry::cache_store_info>(ctx, handle, e, info);
    if (get(op, po::callback) != 0) {
        const u32 result = make_result(ctx, handle, info, id);
        if (result == 0) return void(ctx.v0() = PC_NO_MEMORY);
        const u32 r = gcall<entry::pc_queue_event>(ctx, handle, op + po::callback.offset, result, op, 0u);
        if (r != 0) {
            free_block(ctx, result);
            return void(ctx.v0() = r);
        }
    }
    gcall<entry::op_remove>(ctx, handle, op);
    ctx.v0() = PC_OK;
}
