// What the game calls on the profile client: making and ending the instance, the per-frame pass,
// the callbacks, logging in, searches and the own list, and the messages sent on its behalf.
// Each checks the handle, its arguments and the instance's state first; a refusal stores its
// error text (where it has one) and returns 2. Texts the game hands over for a message are copied
// and their backslashes turned into '/', since the service splits keys and values at backslashes.
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace ce = cache_entry;
namespace ps = peer_status;
namespace le = list_entry_result;

constexpr u32 REQUEST_TEXT_ROOM = 1025, STATUS_ROOM = 256, UNIQUE_NAME_MAX = 20;

// The instance behind a handle, or 0 when there is none.
u32 instance(u32 handle) { return handle == 0 ? 0u : rd32(handle); }

u32 refuse(CpuContext& ctx, u32 handle, u32 text) {
    gcall<entry::pc_set_error_text>(ctx, handle, text);
    return PC_BAD_ARGS;
}
bool disconnected(u32 inst) { return get(inst, pc::state) == pc::STATE_DISCONNECTED; }
// The checks of the calls that need a connected instance: false, with the answer in v0, for a
// handle without one (bad arguments) or whose instance is disconnected (refused).
bool connected(CpuContext& ctx, u32 handle) {
    const u32 inst = instance(handle);
    if (inst == 0) {
        ctx.v0() = PC_BAD_ARGS;
        return false;
    }
    if (disconnected(inst)) {
        ctx.v0() = refuse(ctx, handle, entry::PC_ERR_DISCONNECTED);
        return false;
    }
    return true;
}
bool empty_text(u32 text) { return text == 0 || rd8(text) == 0; }

void slash_backslashes(u32 text) {
    for (u32 p = text;; ++p) {
        const u8 c = rd8(p);
        if (c == 0) break;
        if (c == '\\') wr8(p, '/');
    }
}

void append(CpuContext& ctx, u32 handle, u32 text) { gcall<entry::pc_buf_append_text>(ctx, handle, rd32(handle) + pc::send_buf, text); }
void append_int(CpuContext& ctx, u32 handle, i32 value) {
    gcall<entry::pc_buf_append_int>(ctx, handle, rd32(handle) + pc::send_buf, (u32)value);
}
void append_session(CpuContext& ctx, u32 handle) {
    append(ctx, handle, entry::SESSION_KEY_KEY);
    append_int(ctx, handle, get(rd32(handle), pc::session_key));
}

// Copies a status or location text into the frame room, backslashes replaced.
void status_copy(CpuContext& ctx, u32 room, u32 text) {
    gcall<entry::pc_copy_text>(ctx, room, text, STATUS_ROOM);
    slash_backslashes(room);
}

// Copies an owned text of the cache (or nothing) into a record's 256-byte field.
void copy_owned(CpuContext& ctx, u32 field, u32 text) {
    wr8(field, 0);
    if (text != 0) gcall<entry::pc_copy_text>(ctx, field, text, STATUS_ROOM);
}
// Every call of the game into the client runs inside one of these. The client's callbacks run
// game code, which may call in again; a destroy asked for then waits until the outermost call
// ends, since the code that ran the callback goes on using the instance (the rest of the event
// list, the pending operations, the disconnect flag). The game frees it at once and so reads a
// freed instance.
class ApiScope {
public:
    explicit ApiScope(CpuContext& ctx) : ctx_(ctx) { entry::pc_api_depth.set(entry::pc_api_depth.get() + 1); }
    ApiScope(const ApiScope&) = delete;
    ApiScope& operator=(const ApiScope&) = delete;
    ~ApiScope() noexcept(false) {
        const u32 depth = entry::pc_api_depth.get() - 1;
        entry::pc_api_depth.set(depth);
        const u32 handle = entry::pc_destroy_pending.get();
        if (depth != 0 || handle == 0) return;
        entry::pc_destroy_pending.set(0);
        const u32 v0 = ctx_.v0();
        entry::pc_api_depth.set(1);  // callbacks the destroy's disconnect runs count as nested
        if (instance(handle) != 0) gcall<entry::pc_instance_destroy>(ctx_, handle);
        entry::pc_api_depth.set(0);
        entry::pc_destroy_pending.set(0);
        ctx_.v0() = v0;
    }
    static bool nested() { return entry::pc_api_depth.get() > 1; }

private:
    CpuContext& ctx_;
};
}  // namespace

// a0 = handle, a1 = service id 1, a2 = service id 2; v0 = 0, 1 (no memory: the word stays 0) or
// 2 (no handle, or the online service is not available: the word is left alone).
GUEST_FUNCTION_DIRECT(pc_create) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (handle == 0 || entry::net_avail_status.get() != 1) return void(ctx.v0() = PC_BAD_ARGS);
    ctx.v0() = gcall<entry::pc_instance_create>(ctx, handle, ctx.a1(), ctx.a2());
}

// a0 = handle; v0 = 0 or 2. Called from one of the client's callbacks, the instance goes once
// the game's outermost call into the client returns.
GUEST_FUNCTION_DIRECT(pc_destroy) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (instance(handle) == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (ApiScope::nested()) {
        entry::pc_destroy_pending.set(handle);
    } else {
        gcall<entry::pc_instance_destroy>(ctx, handle);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = option code.
GUEST_FUNCTION_DIRECT(pc_option_off) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (instance(handle) == 0) return void(ctx.v0() = PC_BAD_ARGS);
    ctx.v0() = gcall<entry::pc_clear_option>(ctx, handle, ctx.a1());
}

// a0 = handle: one processing pass.
GUEST_FUNCTION_DIRECT(pc_process) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (instance(handle) == 0) return void(ctx.v0() = PC_BAD_ARGS);
    ctx.v0() = gcall<entry::pc_think>(ctx, handle, 0u);
}

// a0 = handle, a1 = slot (unsigned), a2 = callback, a3 = user data.
GUEST_FUNCTION_DIRECT(pc_set_callback) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), slot = ctx.a1();
    const u32 inst = instance(handle);
    if (inst == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (slot >= pc::callback_slots) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_SLOT));
    wr32(inst + pc::callback_pair(slot), ctx.a2());
    wr32(inst + pc::callback_pair(slot) + 4u, ctx.a3());
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = name, a2 = e-mail, a3 = password, t0 = (not used), t1 = blocking,
// t2 = callback, t3 = user data.
GUEST_FUNCTION_DIRECT(pc_login) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), name = ctx.a1(), email = ctx.a2(), password = ctx.a3();
    const u32 blocking = ctx.t1(), callback = ctx.t2(), user = ctx.t3();
    if (instance(handle) == 0 || empty_text(name) || empty_text(email) || empty_text(password))
        return void(ctx.v0() = PC_BAD_ARGS);
    if (callback == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_ARGUMENT));
    GuestFrame frame(ctx, 4);
    const u32 none = frame.at(0);
    wr8(none, 0);
    ctx.v0() = gcall<entry::pc_login_start>(ctx, handle, name, none, email, password, none, none, 0u, 0u, blocking, callback, user);
}

// a0 = handle, a1 = name, a2 = unique name (may be 0), a3 = e-mail, t0 = password, t1 = extra
// text (may be 0), t2 = (not used), t3 = blocking; on the stack: callback, user data.
GUEST_FUNCTION_DIRECT(pc_login_new_user) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), name = ctx.a1(), email = ctx.a3(), password = ctx.t0();
    const u32 blocking = ctx.t3(), callback = rd32(ctx.sp()), user = rd32(ctx.sp() + 4);
    if (instance(handle) == 0 || empty_text(name) || empty_text(email) || empty_text(password))
        return void(ctx.v0() = PC_BAD_ARGS);
    if (callback == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_ARGUMENT));
    GuestFrame frame(ctx, 4);
    const u32 none = frame.at(0);
    wr8(none, 0);
    const u32 unique = ctx.a2() != 0 ? ctx.a2() : none;
    const u32 extra = empty_text(ctx.t1()) ? 0u : ctx.t1();
    ctx.v0() = gcall<entry::pc_login_start>(ctx, handle, name, unique, email, password, none, none, extra, 1u, blocking, callback, user);
}

// a0 = handle: the logout message goes, then the instance is idle again.
GUEST_FUNCTION_DIRECT(pc_logout) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (instance(handle) == 0) return;
    gcall<entry::pc_disconnect>(ctx, handle, 1u);
    gcall<entry::pc_reset>(ctx, handle);
}

// a0 = handle, a1 = unique name (may be 0), a2 = blocking, a3 = callback, t0 = user data.
GUEST_FUNCTION_DIRECT(pc_lookup_unique_name) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), name = ctx.a1(), blocking = ctx.a2(), callback = ctx.a3(), user = ctx.t0();
    if (instance(handle) == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (callback == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_ARGUMENT));
    if (name != 0 && gcall<entry::libc_strlen>(ctx, name) > UNIQUE_NAME_MAX)
        return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_NAME_LENGTH));
    ctx.v0() = gcall<entry::query_type8>(ctx, handle, name, blocking, callback, user);
}

// a0 = handle, a1 = out word for the last error code.
GUEST_FUNCTION_DIRECT(pc_last_error_code) {
    const ApiScope scope(ctx);
    const u32 inst = instance(ctx.a0()), out = ctx.a1();
    if (inst == 0 || out == 0) return void(ctx.v0() = PC_BAD_ARGS);
    wr32(out, (u32)get(inst, pc::last_error));
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = name, a2 = unique name, a3 = e-mail, t0 = text 4, t1 = text 5 (each may be
// 0), t2 = number, t3 = blocking; on the stack: callback, user data. From the first match on.
GUEST_FUNCTION_DIRECT(pc_search) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), callback = rd32(ctx.sp()), user = rd32(ctx.sp() + 4);
    if (instance(handle) == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (callback == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_ARGUMENT));
    ctx.v0() = gcall<entry::query_search>(ctx, handle, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), 0u, ctx.t3(),
                                          callback, user);
}

// a0 = handle, a1 = profile id, a2 = cache mode, a3 = blocking, t0 = callback, t1 = user data.
GUEST_FUNCTION_DIRECT(pc_get_profile) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), id = ctx.a1(), callback = ctx.t0();
    const u32 inst = instance(handle);
    if (inst == 0 || id == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (callback == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_ARGUMENT));
    if (disconnected(inst)) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_DISCONNECTED));
    ctx.v0() = gcall<entry::profile_info_get>(ctx, handle, id, ctx.a2(), ctx.a3(), callback, ctx.t1());
}

// a0 = handle, a1 = profile id, a2 = request text: the add request is queued for the service.
GUEST_FUNCTION_DIRECT(pc_request_add) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), id = ctx.a1(), text = ctx.a2();
    if (!connected(ctx, handle)) return;
    if (text == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_NO_TEXT));
    GuestFrame frame(ctx, REQUEST_TEXT_ROOM);
    const u32 copy = frame.at(0);
    gcall<entry::pc_copy_text>(ctx, copy, text, REQUEST_TEXT_ROOM);
    slash_backslashes(copy);
    append(ctx, handle, entry::ADD_REQUEST_COMMAND);
    append_session(ctx, handle);
    append(ctx, handle, entry::ADD_REQUEST_PROFILE_KEY);
    append_int(ctx, handle, (i32)id);
    append(ctx, handle, entry::ADD_REQUEST_TEXT_KEY);
    append(ctx, handle, copy);
    append(ctx, handle, entry::PC_TERMINATOR);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = profile id: the player's request is granted.
GUEST_FUNCTION_DIRECT(pc_grant_request) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (!connected(ctx, handle)) return;
    ctx.v0() = gcall<entry::pc_authorize_peer>(ctx, handle, ctx.a1());
}

// a0 = handle, a1 = profile id: one of the player's requests is forgotten; its text and entry go
// with the last one (unless the cache option keeps them).
GUEST_FUNCTION_DIRECT(pc_drop_request) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), id = ctx.a1();
    const u32 inst = instance(handle);
    if (!connected(ctx, handle)) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::cache_find>(ctx, handle, id, frame.at(0));
    const u32 e = rd32(frame.at(0));
    if (e == 0) return void(ctx.v0() = PC_OK);
    const i32 left = get(e, ce::request_count) - 1;
    set(e, ce::request_count, left);
    if (get(inst, pc::cache_option) == 0 && left <= 0) {
        gcall<entry::net_free_through_hook>(ctx, get(e, ce::request_text));
        set(e, ce::request_text, 0u);
        if (gcall<entry::cache_entry_is_empty>(ctx, e) != 0) gcall<entry::cache_remove_entry>(ctx, handle, e);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = list index, a2 = record to fill (list_entry_result).
GUEST_FUNCTION_DIRECT(pc_get_list_entry) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), out = ctx.a2();
    const i32 index = (i32)ctx.a1();
    const u32 inst = instance(handle);
    if (inst == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (out == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_NO_RECORD));
    if (index < 0 || index >= get(inst, pc::list_count)) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_INDEX));
    const u32 e = gcall<entry::cache_find_by_list_index>(ctx, handle, (u32)index);
    const u32 st = e == 0 ? 0u : get(e, ce::status);
    if (st == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_INDEX));
    set(out, le::profile_id, get(e, ce::profile_id));
    set(out, le::status_code, get(st, ps::status_code));
    copy_owned(ctx, out + le::status_text, get(st, ps::status_text));
    copy_owned(ctx, out + le::location_text, get(st, ps::location_text));
    set(out, le::address, get(st, ps::address));
    set(out, le::port, (i32)get(st, ps::port));
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = profile id: the player leaves the own list (the service is told).
GUEST_FUNCTION_DIRECT(pc_remove_from_list) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0();
    if (!connected(ctx, handle)) return;
    ctx.v0() = gcall<entry::pc_remove_peer>(ctx, handle, ctx.a1(), 1u);
}

// a0 = handle, a1 = status code, a2 = status text, a3 = location text: sent only when one of
// the three differs from the own status last sent.
GUEST_FUNCTION_DIRECT(pc_set_status) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), text = ctx.a2(), location = ctx.a3();
    const i32 code = (i32)ctx.a1();
    const u32 inst = instance(handle);
    if (!connected(ctx, handle)) return;
    if (text == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_NO_STATUS_TEXT));
    if (location == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_NO_LOCATION));
    GuestFrame frame(ctx, 2 * STATUS_ROOM);
    const u32 status_copy_at = frame.at(0), location_copy_at = frame.at(STATUS_ROOM);
    status_copy(ctx, status_copy_at, text);
    status_copy(ctx, location_copy_at, location);
    if (code == get(inst, pc::own_status_code) &&
        gcall<entry::libc_strcmp>(ctx, status_copy_at, inst + pc::own_status_text) == 0 &&
        gcall<entry::libc_strcmp>(ctx, location_copy_at, inst + pc::own_location_text) == 0)
        return void(ctx.v0() = PC_OK);
    set(inst, pc::own_status_code, code);
    gcall<entry::pc_copy_text>(ctx, inst + pc::own_status_text, status_copy_at, STATUS_ROOM);
    gcall<entry::pc_copy_text>(ctx, inst + pc::own_location_text, location_copy_at, STATUS_ROOM);
    append(ctx, handle, entry::OWN_STATUS_COMMAND);
    append_int(ctx, handle, code);
    append_session(ctx, handle);
    append(ctx, handle, entry::OWN_STATUS_TEXT_KEY);
    append(ctx, handle, status_copy_at);
    append(ctx, handle, entry::OWN_STATUS_LOCATION_KEY);
    append(ctx, handle, location_copy_at);
    append(ctx, handle, entry::PC_TERMINATOR);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = profile id, a2 = message text: to the player over a link or the service.
GUEST_FUNCTION_DIRECT(pc_send_message) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), id = ctx.a1(), text = ctx.a2();
    if (!connected(ctx, handle)) return;
    if (text == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_NO_MESSAGE));
    const u32 copy = gcall<entry::net_strdup>(ctx, text);
    if (copy == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    slash_backslashes(copy);
    // The answer is held across the release: the free hook leaves v0 as it likes.
    const u32 result = gcall<entry::pc_send_to_peer>(ctx, handle, id, 1u, copy);
    gcall<entry::net_free_through_hook>(ctx, copy);
    ctx.v0() = result;
}

// a0 = handle, a1 = blocking, a2 = callback, a3 = user data: the own list from the query service.
GUEST_FUNCTION_DIRECT(pc_query_list) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), callback = ctx.a2();
    const u32 inst = instance(handle);
    if (inst == 0) return void(ctx.v0() = PC_BAD_ARGS);
    if (callback == 0) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_ARGUMENT));
    if (disconnected(inst)) return void(ctx.v0() = refuse(ctx, handle, entry::PC_ERR_DISCONNECTED));
    ctx.v0() = gcall<entry::query_type7>(ctx, handle, ctx.a1(), callback, ctx.a3());
}

// a0 = handle, a1 = profile id: the profile-id message is queued for the service.
GUEST_FUNCTION_DIRECT(pc_send_id_message) {
    const ApiScope scope(ctx);
    const u32 handle = ctx.a0(), id = ctx.a1();
    if (!connected(ctx, handle)) return;
    append(ctx, handle, entry::ID_MESSAGE_COMMAND);
    append_session(ctx, handle);
    append(ctx, handle, entry::ID_MESSAGE_PROFILE_KEY);
    append_int(ctx, handle, (i32)id);
    append(ctx, handle, entry::PC_TERMINATOR);
    ctx.v0() = PC_OK;
}
