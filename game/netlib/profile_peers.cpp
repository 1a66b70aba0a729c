// The profile client's requests about other players that expect no reply: the grant of a
// player's pending request, a player's removal from this player's list (later list positions
// move down), and a message sent over a direct link when there is one or one can be opened,
// else through the service.
#include <initializer_list>
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace ce = cache_entry;
namespace ps = peer_status;

constexpr u32 RELAY_TEXT_ROOM = 3501;  // 3500 characters and the terminator

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }

void append(CpuContext& ctx, u32 handle, std::initializer_list<u32> texts) {
    const u32 sb = rd32(handle) + pc::send_buf;
    for (const u32 t : texts) gcall<entry::pc_buf_append_text>(ctx, handle, sb, t);
}
void append_int(CpuContext& ctx, u32 handle, i32 value) {
    gcall<entry::pc_buf_append_int>(ctx, handle, rd32(handle) + pc::send_buf, (u32)value);
}

// The player's cache entry, or 0 with the unknown-profile text set.
u32 known_entry(CpuContext& ctx, u32 handle, u32 id) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::cache_find>(ctx, handle, id, frame.at(0));
    const u32 e = rd32(frame.at(0));
    if (e == 0) gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_unknown_profile});
    return e;
}
}  // namespace

// a0 = handle, a1 = cache entry: the grant message goes into the send buffer. v0 = 0.
GUEST_FUNCTION_DIRECT(pc_send_auth_reply) {
    const u32 handle = ctx.a0(), e = ctx.a1();
    append(ctx, handle, {entry::AUTH_REPLY_COMMAND, entry::SESSION_KEY_KEY});
    append_int(ctx, handle, get(rd32(handle), pc::session_key));
    append(ctx, handle, {entry::AUTH_PROFILE_KEY});
    append_int(ctx, handle, get(e, ce::profile_id));
    append(ctx, handle, {entry::AUTH_SIG_KEY, get(e, ce::request_text), entry::PC_TERMINATOR});
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = profile id; v0 = 0, or 2 for a player without a pending request.
GUEST_FUNCTION_DIRECT(pc_authorize_peer) {
    const u32 handle = ctx.a0(), id = ctx.a1();
    const u32 e = known_entry(ctx, handle, id);
    if (e == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (get(e, ce::request_text) == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_unknown_profile});
        return void(ctx.v0() = PC_BAD_ARGS);
    }
    gcall<entry::pc_send_auth_reply>(ctx, handle, e);
    set(e, ce::request_count, get(e, ce::request_count) - 1);
    if (get(rd32(handle), pc::cache_option) == 0 && get(e, ce::request_count) < 1) {
        free_block(ctx, get(e, ce::request_text));
        set(e, ce::request_text, 0u);
        if (gcall<entry::cache_entry_is_empty>(ctx, e) != 0) gcall<entry::cache_remove_entry>(ctx, handle, e);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = entry, a2 = the removed list index (as the cache walk passes them); v0 = 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(pc_renumber_list) {
    const u32 st = get(ctx.a1(), ce::status);
    const i32 removed = (i32)ctx.a2();
    if (st != 0 && get(st, ps::list_index) > removed) set(st, ps::list_index, get(st, ps::list_index) - 1);
    ctx.v0() = 1;
}

// a0 = handle, a1 = profile id, a2 = tell the service (1); v0 = 0, or 2 for an unknown player.
GUEST_FUNCTION_DIRECT(pc_remove_peer) {
    const u32 handle = ctx.a0(), id = ctx.a1(), tell = ctx.a2();
    const u32 e = known_entry(ctx, handle, id);
    if (e == 0) return void(ctx.v0() = PC_BAD_ARGS);
    const u32 inst = rd32(handle);
    if (tell == 1) {
        append(ctx, handle, {entry::REMOVE_COMMAND, entry::SESSION_KEY_KEY});
        append_int(ctx, handle, get(inst, pc::session_key));
        append(ctx, handle, {entry::REMOVE_PROFILE_KEY});
        append_int(ctx, handle, (i32)id);
        append(ctx, handle, {entry::PC_TERMINATOR});
    }
    const u32 st = get(e, ce::status);
    if (st == 0) return void(ctx.v0() = PC_OK);
    const i32 index = get(st, ps::list_index);
    free_block(ctx, get(st, ps::status_text));
    free_block(ctx, get(st, ps::location_text));
    free_block(ctx, st);
    set(e, ce::status, 0u);
    if (get(e, ce::info) == 0 && get(e, ce::signature) == 0 && get(e, ce::request_text) == 0)
        gcall<entry::net_hash_remove>(ctx, get(inst, pc::cache), e);
    set(inst, pc::list_count, get(inst, pc::list_count) - 1);
    gcall<entry::cache_for_each>(ctx, handle, guest_entry_address(entry::pc_renumber_list), (u32)index);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = receiving profile id, a2 = message type, a3 = text; v0 = 0, 1 (no link could
// be made), a link's failure, or the queue's code.
GUEST_FUNCTION_DIRECT(pc_send_to_peer) {
    const u32 handle = ctx.a0(), peer = ctx.a1(), type = ctx.a2(), text = ctx.a3();
    u32 link = gcall<entry::peer_link_find_established>(ctx, handle, peer);
    if (link != 0) return void(ctx.v0() = gcall<entry::peer_link_queue_message>(ctx, handle, link, type, text));
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::cache_find>(ctx, handle, peer, frame.at(0));
    const u32 e = rd32(frame.at(0));
    const u32 st = e == 0 ? 0u : get(e, ce::status);
    if (st != 0 && get(st, ps::port) != 0) {
        link = gcall<entry::peer_link_new>(ctx, handle, peer, 1u);
        if (link == 0) return void(ctx.v0() = PC_NO_MEMORY);
        const u32 r = get(e, ce::signature) == 0 ? gcall<entry::peer_link_request_signature>(ctx, handle, link)
                                                 : gcall<entry::peer_link_connect>(ctx, handle, link);
        if (r != 0) return void(ctx.v0() = r);
        return void(ctx.v0() = gcall<entry::peer_link_queue_message>(ctx, handle, link, type, text));
    }
    gcall<entry::pc_send_via_server>(ctx, handle, peer, type, text);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = receiving profile id, a2 = message type, a3 = text (its first 3500
// characters go): the relay message goes into the send buffer. v0 = 0.
GUEST_FUNCTION_DIRECT(pc_send_via_server) {
    const u32 handle = ctx.a0(), peer = ctx.a1(), type = ctx.a2(), text = ctx.a3();
    GuestFrame frame(ctx, RELAY_TEXT_ROOM + 3);
    gcall<entry::pc_copy_text>(ctx, frame.at(0), text, RELAY_TEXT_ROOM);
    append(ctx, handle, {entry::PEER_TYPE_KEY});
    append_int(ctx, handle, (i32)type);
    append(ctx, handle, {entry::SESSION_KEY_KEY});
    append_int(ctx, handle, get(rd32(handle), pc::session_key));
    append(ctx, handle, {entry::RELAY_TO_KEY});
    append_int(ctx, handle, (i32)peer);
    append(ctx, handle, {entry::PEER_TEXT_KEY, frame.at(0), entry::PC_TERMINATOR});
    ctx.v0() = PC_OK;
}
