// The profile client's login: the start with its request record, the TCP connection to the
// service and its completion, the three reply steps (challenge, new user's ids, acceptance), the
// two outgoing messages and the challenge maker.
//
// Protocol notes, kept as the service expects them: the service's proof is compared in its first
// 32 characters only; a new user's password (and extra text) travels XOR-ed with a fixed-seed
// generator and Base64-encoded, which hides nothing from an onlooker; the client's challenge comes
// from the C library's generator, seeded with the millisecond clock at creation. None of these
// can change on this side alone.
#include <initializer_list>
#include "game/netlib/profile.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace lr = login_request;
namespace po = pending_op;

constexpr u32 TAG_LENGTH = 5, PROOF_LENGTH = 32, VALUE_ROOM = 512, PROOF_TEXT_ROOM = 1024, SCRAMBLE_ROOM = 128;
constexpr u32 CHALLENGE_CHARS = 62;
constexpr u16 PC_SERVICE_PORT = 29900;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }

void append(CpuContext& ctx, u32 handle, std::initializer_list<u32> texts) {
    const u32 sb = rd32(handle) + pc::send_buf;
    for (const u32 t : texts) gcall<entry::pc_buf_append_text>(ctx, handle, sb, t);
}
void append_int(CpuContext& ctx, u32 handle, u32 key, i32 value) {
    append(ctx, handle, {key});
    gcall<entry::pc_buf_append_int>(ctx, handle, rd32(handle) + pc::send_buf, (u32)value);
}

bool empty_text(u32 text) { return text == 0 || rd8(text) == 0; }

void fail(CpuContext& ctx, u32 handle, u32 code, u32 text, u32 klass) {
    gcall<entry::pc_set_error>(ctx, handle, code, text);
    gcall<entry::pc_raise_error_event>(ctx, handle, klass, 1u);
}

// The text that names the player in the login and in both digests: the identity text, else the
// unique name, else name and e-mail through their format (written into `room`).
u32 user_text(CpuContext& ctx, u32 inst, u32 req, u32 room, u32 room_size) {
    if (!empty_text(req + lr::identity)) return req + lr::identity;
    if (!empty_text(inst + pc::own_unique_name)) return inst + pc::own_unique_name;
    gcall<entry::libc_snprintf>(ctx, room, room_size, u32{entry::NAME_EMAIL_FORMAT}, inst + pc::own_name, inst + pc::own_email);
    return room;
}

// The proof digest over the password digest, the fixed text, the user text and the two
// challenges in the order given.
void proof_digest(CpuContext& ctx, u32 req, u32 user, u32 first, u32 second, u32 out) {
    GuestFrame frame(ctx, PROOF_TEXT_ROOM);
    const u32 text = frame.at(0);
    const u32 digest = req + lr::password_digest;
    gcall<entry::libc_snprintf>(ctx, text, PROOF_TEXT_ROOM, u32{entry::PROOF_FORMAT}, digest, u32{entry::PROOF_CONSTANT}, user, first,
                                second, digest);
    gcall<entry::net_md5_buffer_hex>(ctx, text, gcall<entry::libc_strlen>(ctx, text), out);
}

// XORs the text with the generator restarted at the fixed seed, then Base64 (variant 1) into out.
void scramble(CpuContext& ctx, u32 text, u32 out) {
    GuestFrame frame(ctx, SCRAMBLE_ROOM);
    const u32 bytes = frame.at(0);
    u32 n = gcall<entry::libc_strlen>(ctx, text);
    if (n > SCRAMBLE_ROOM - 1u) n = SCRAMBLE_ROOM - 1u;  // the callers' texts are at most 64 characters
    gcall<entry::net_rand_set_seed>(ctx, entry::pc_scramble_seed.get());
    for (u32 i = 0; i < n; ++i) {
        const u8 c = rd8(text + i);
        wr8(bytes + i, (u8)(c ^ (u8)gcall<entry::net_rand_range>(ctx, 0u, 255u)));
    }
    wr8(bytes + n, 0);
    gcall<entry::net_base64_encode>(ctx, bytes, out, n, 1u);
}

// Reads a key's value into `out` (room bytes); false when the key is absent.
bool value_of(CpuContext& ctx, u32 msg, u32 key, u32 out, u32 room) {
    return gcall<entry::pc_find_value>(ctx, msg, key, out, room) != 0;
}
i32 number(CpuContext& ctx, u32 text) { return (i32)gcall<entry::libc_strtol>(ctx, text, 0u, 10u); }
}  // namespace

// Makes socket s non-blocking and starts its connect to the named host on the given port; 0 once
// the connect is under way, else the text of the failure (`nonblocking_text` when the socket
// refused to become non-blocking). The text is the image's (its place read only on that failure)
// or one of ours.
u32 pc_start_connect(CpuContext& ctx, i32 s, u32 host_name, u16 port, const ImageData& nonblocking_text) {
    return pc_start_connect(ctx, s, host_name, port, &nonblocking_text, 0u);
}
u32 pc_start_connect(CpuContext& ctx, i32 s, u32 host_name, u16 port, u32 nonblocking_text) {
    return pc_start_connect(ctx, s, host_name, port, nullptr, nonblocking_text);
}
u32 pc_start_connect(CpuContext& ctx, i32 s, u32 host_name, u16 port, const ImageData* image_text, u32 own_text) {
    if (gcall<entry::net_socket_set_blocking>(ctx, (u32)s, 0u) == 0) return image_text != nullptr ? u32{*image_text} : own_text;
    const u32 host = gcall<entry::net_resolve_cached>(ctx, host_name);
    if (host == 0) return entry::pc_text_resolve_failure;
    const u32 address = rd32(rd32(get(host, host_entry::addr_list)));
    GuestFrame frame(ctx, net_sockaddr::size);
    const u32 sa = frame.at(0);
    guest_fill(sa, 0, net_sockaddr::size);
    set(sa, net_sockaddr::family, (u8)2);
    set(sa, net_sockaddr::port, __builtin_bswap16(port));
    set(sa, net_sockaddr::addr_low, (u16)address);
    set(sa, net_sockaddr::addr_high, (u16)(address >> 16));
    if ((i32)gcall<entry::net_connect>(ctx, (u32)s, sa, net_sockaddr::size) == -1) {
        const i32 err = (i32)gsyscall<sys::sceNetInetGetErrno>(ctx);
        if (err != PC_EWOULDBLOCK && err != PC_ETIMEDOUT && err != PC_EINPROGRESS) return entry::pc_text_connect_failure;
    }
    return 0;
}

// a0 = text, a1 = output (room for the Base64 form of up to 127 bytes): the text scrambled as
// the new-user message and the password update send it.
GUEST_FUNCTION_DIRECT(pc_scramble_text) { scramble(ctx, ctx.a0(), ctx.a1()); }

// a0 = handle, a1 = name, a2 = unique name, a3 = e-mail, t0 = password, t1 = identity text,
// t2 = alternative password, t3 = extra text (may be 0); on the stack: new-user flag, blocking
// flag, callback, user data. v0 = 0, 1 (no memory), 2 (already connected), the connection's
// failure, or with blocking the pass's result.
GUEST_FUNCTION_DIRECT(pc_login_start) {
    const u32 handle = ctx.a0(), name = ctx.a1(), unique = ctx.a2(), email = ctx.a3(), password = ctx.t0();
    const u32 identity = ctx.t1(), alternative = ctx.t2(), extra = ctx.t3();
    const u32 new_user = rd32(ctx.sp()), blocking = rd32(ctx.sp() + 4), callback = rd32(ctx.sp() + 8),
              user = rd32(ctx.sp() + 12);
    const u32 inst = rd32(handle);
    if (get(inst, pc::state) == pc::STATE_DISCONNECTED) {
        const u32 r = gcall<entry::pc_reset>(ctx, handle);
        if (r != 0) return void(ctx.v0() = r);
    }
    if (get(inst, pc::state) != pc::STATE_IDLE) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_already_connected});
        return void(ctx.v0() = PC_BAD_ARGS);
    }
    gcall<entry::pc_copy_text>(ctx, inst + pc::own_name, name, 31u);
    gcall<entry::pc_copy_text>(ctx, inst + pc::own_unique_name, unique, 21u);
    gcall<entry::pc_copy_text>(ctx, inst + pc::own_email, email, 51u);
    gcall<entry::net_str_lower>(ctx, inst + pc::own_email);
    gcall<entry::pc_copy_text>(ctx, inst + pc::own_password, password, 31u);
    const u32 req = gcall<entry::net_alloc_through_hook>(ctx, lr::size);
    if (req == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    guest_fill(req, 0, lr::size);
    set(req, lr::new_user, (i32)new_user);
    if (!empty_text(identity) && !empty_text(alternative)) {
        gcall<entry::pc_copy_text>(ctx, req + lr::identity, identity, 256u);
        gcall<entry::pc_copy_text>(ctx, req + lr::alternative_password, alternative, 256u);
    }
    if (extra != 0) gcall<entry::pc_copy_text>(ctx, req + lr::extra, extra, 65u);
    GuestFrame frame(ctx, 4);
    u32 r = gcall<entry::op_new>(ctx, handle, (u32)po::KIND_LOGIN, req, frame.at(0), blocking, callback, user);
    if (r != 0) {
        free_block(ctx, req);  // no operation owns it
        return void(ctx.v0() = r);
    }
    const u32 op = rd32(frame.at(0));
    r = gcall<entry::pc_open_connection>(ctx, handle, op);
    if (r != 0) {
        set(op, po::result, (i32)r);
        gcall<entry::op_fail>(ctx, handle, op);
        gcall<entry::pc_disconnect>(ctx, handle, 0u);
        return void(ctx.v0() = r);
    }
    ctx.v0() = blocking != 0 ? gcall<entry::pc_think>(ctx, handle, (u32)get(op, po::id)) : PC_OK;
}

// a0 = handle, a1 = login operation; v0 = 0 (connecting) or 3 (code 5, fatal event raised).
GUEST_FUNCTION_DIRECT(pc_open_connection) {
    const u32 handle = ctx.a0(), op = ctx.a1();
    const u32 inst = rd32(handle);
    set(inst, pc::listen_socket, -1);
    const auto failed = [&](u32 text) {
        fail(ctx, handle, 5u, text, 3u);
        ctx.v0() = PC_FAILED;
    };
    const i32 s = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 1u, 0u);
    set(inst, pc::socket, s);
    if (s == -1) return failed(entry::pc_text_socket_failure);
    if (const u32 text = pc_start_connect(ctx, s, entry::SERVICE_HOST, PC_SERVICE_PORT, entry::pc_text_option_failure))
        return failed(text);
    set(op, po::progress, 1);
    set(inst, pc::state, pc::STATE_CONNECTING);
    ctx.v0() = PC_OK;
}

// a0 = handle; v0 = 0, 3 (the check failed) or 4 (the connect failed: code 263, fatal class-4 event).
GUEST_FUNCTION_DIRECT(pc_connect_step) {
    const u32 handle = ctx.a0();
    const u32 inst = rd32(handle);
    GuestFrame frame(ctx, 4);
    const u32 r = gcall<entry::pc_connect_progress>(ctx, handle, (u32)get(inst, pc::socket), frame.at(0));
    if (r != 0) return void(ctx.v0() = r);
    const u32 outcome = rd32(frame.at(0));
    if (outcome == 4) {
        fail(ctx, handle, 263u, entry::pc_text_connect_failure, 4u);
        return void(ctx.v0() = PC_REFUSED);
    }
    if (outcome == 3) set(inst, pc::state, pc::STATE_CONNECTED);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = login operation, a2 = message; v0 = 0, 1, 3 or 4.
GUEST_FUNCTION_DIRECT(pc_handle_login_reply) {
    const u32 handle = ctx.a0(), op = ctx.a1(), msg = ctx.a2();
    const u32 inst = rd32(handle);
    const u32 req = get(op, po::argument);
    GuestFrame frame(ctx, VALUE_ROOM + 64 + 24);
    const u32 value = frame.at(0), proof = frame.at(VALUE_ROOM), unique = frame.at(VALUE_ROOM + 64);
    const auto malformed = [&](u32 text) {
        fail(ctx, handle, 1u, text, 3u);
        ctx.v0() = PC_FAILED;
    };
    if (gcall<entry::pc_check_error_reply>(ctx, handle, msg, 0u) != 0) {
        const i32 code = get(inst, pc::last_error);
        if (code == 262) {
            if (get(inst, pc::profile_id) != 0) gcall<entry::cache_remove>(ctx, handle, (u32)get(inst, pc::profile_id));
            set(inst, pc::user_id, 0);
            set(inst, pc::profile_id, 0);
        } else if (code == 513 && value_of(ctx, msg, entry::ERROR_PROFILE_KEY, value, VALUE_ROOM)) {
            set(inst, pc::profile_id, number(ctx, value));
        }
        gcall<entry::pc_raise_error_event>(ctx, handle, 4u, 1u);
        return void(ctx.v0() = PC_REFUSED);
    }
    const auto starts_with = [&](u32 tag) { return gcall<entry::libc_strncmp>(ctx, msg, tag, TAG_LENGTH) == 0; };
    switch (get(op, po::progress)) {
    case 1:  // the challenge
        if (!starts_with(entry::CHALLENGE_TAG)) return malformed(entry::pc_text_wrong_tag);
        if (!value_of(ctx, msg, entry::CHALLENGE_KEY, req + lr::server_challenge, lr::server_challenge_room))
            return malformed(entry::pc_text_missing_value);
        if (get(req, lr::new_user) != 0) {
            gcall<entry::pc_send_new_user>(ctx, handle, req);
            set(op, po::progress, 3);
        } else {
            gcall<entry::pc_send_login>(ctx, handle, req);
            set(op, po::progress, 2);
        }
        return void(ctx.v0() = PC_OK);
    case 2: {  // the acceptance
        if (!starts_with(entry::ACCEPT_TAG)) return malformed(entry::pc_text_wrong_tag);
        i32 ids[3];
        // The key texts, each looked up only once the one before it was found.
        const u32 keys[3] = {entry::SESSION_KEY_KEY, entry::USER_ID_KEY, entry::PROFILE_ID_KEY};
        for (u32 k = 0; k < 3; ++k) {
            if (!value_of(ctx, msg, keys[k], value, VALUE_ROOM)) return malformed(entry::pc_text_missing_value);
            ids[k] = number(ctx, value);
        }
        set(inst, pc::session_key, ids[0]);
        set(inst, pc::user_id, ids[1]);
        set(inst, pc::profile_id, ids[2]);
        if (!value_of(ctx, msg, entry::UNIQUE_NAME_KEY, unique, 21u)) wr8(unique, 0);
        if (!value_of(ctx, msg, entry::TICKET_KEY, inst + pc::login_ticket, 25u)) wr8(inst + pc::login_ticket, 0);
        GuestFrame digests(ctx, 256 + 36);
        const u32 user = user_text(ctx, inst, req, digests.at(0), 256u), expected = digests.at(256);
        proof_digest(ctx, req, user, req + lr::server_challenge, req + lr::client_challenge, expected);
        if (!value_of(ctx, msg, entry::PROOF_KEY, proof, 64u)) return malformed(entry::pc_text_missing_value);
        // Only the digest's 32 characters are compared: what follows them is not looked at.
        if (gcall<entry::libc_strncmp>(ctx, proof, expected, PROOF_LENGTH) != 0) {
            fail(ctx, handle, 264u, entry::pc_text_proof_mismatch, 3u);
            return void(ctx.v0() = PC_FAILED);
        }
        // The cache entry keyed by the own profile id (it has no room for the user id).
        if (get(inst, pc::cache_option) != 0) gcall<entry::cache_find_or_add>(ctx, handle, (u32)ids[2]);
        set(inst, pc::state, pc::STATE_LOGGED_IN);
        if (get(op, po::callback) != 0) {
            const u32 result = gcall<entry::net_alloc_through_hook>(ctx, login_result::size);
            if (result == 0) {
                gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
                return void(ctx.v0() = PC_NO_MEMORY);
            }
            guest_fill(result, 0, login_result::size);
            set(result, login_result::profile_id, ids[2]);
            gcall<entry::pc_copy_text>(ctx, result + login_result::unique_name, unique, 21u);
            const u32 r = gcall<entry::pc_queue_event>(ctx, handle, op + po::callback.offset, result, op, 0u);
            if (r != 0) {
                free_block(ctx, result);
                return void(ctx.v0() = r);
            }
        }
        gcall<entry::op_remove>(ctx, handle, op);
        return void(ctx.v0() = PC_OK);
    }
    case 3:  // the new user's ids
        if (!starts_with(entry::NEW_USER_TAG)) return malformed(entry::pc_text_wrong_tag);
        if (!value_of(ctx, msg, entry::USER_ID_KEY, value, VALUE_ROOM)) return malformed(entry::pc_text_missing_value);
        set(inst, pc::user_id, number(ctx, value));
        if (!value_of(ctx, msg, entry::PROFILE_ID_KEY, value, VALUE_ROOM)) return malformed(entry::pc_text_missing_value);
        set(inst, pc::profile_id, number(ctx, value));
        gcall<entry::pc_send_login>(ctx, handle, req);
        set(op, po::progress, 2);
        return void(ctx.v0() = PC_OK);
    default: return void(ctx.v0() = PC_OK);
    }
}

// a0 = handle, a1 = login request: the login message goes into the send buffer. v0 = 0.
GUEST_FUNCTION_DIRECT(pc_send_login) {
    const u32 handle = ctx.a0(), req = ctx.a1();
    const u32 inst = rd32(handle);
    gcall<entry::pc_make_challenge>(ctx, req + lr::client_challenge, PROOF_LENGTH);
    const u32 password =
        empty_text(req + lr::alternative_password) ? inst + pc::own_password : req + lr::alternative_password;
    gcall<entry::net_md5_buffer_hex>(ctx, password, gcall<entry::libc_strlen>(ctx, password), req + lr::password_digest);
    GuestFrame frame(ctx, 256 + 36 + 4);
    const u32 user = user_text(ctx, inst, req, frame.at(0), 256u), response = frame.at(256), found = frame.at(292);
    proof_digest(ctx, req, user, req + lr::client_challenge, req + lr::server_challenge, response);
    if (get(inst, pc::cache_option) != 0) {
        gcall<entry::cache_find_by_texts>(ctx, handle, inst + pc::own_name, inst + pc::own_email, found);
        if (rd32(found) != 0) set(inst, pc::profile_id, get(rd32(found), cache_entry::profile_id));
    }
    append(ctx, handle, {entry::LOGIN_COMMAND, entry::CHALLENGE_KEY, req + lr::client_challenge});
    if (!empty_text(req + lr::identity))
        append(ctx, handle, {entry::IDENTITY_KEY, req + lr::identity});
    else if (!empty_text(inst + pc::own_unique_name))
        append(ctx, handle, {entry::UNIQUE_NAME_KEY, inst + pc::own_unique_name});
    else
        append(ctx, handle, {entry::LOGIN_NAME_KEY, inst + pc::own_name, entry::LOGIN_EMAIL_SEPARATOR, inst + pc::own_email});
    if (get(inst, pc::user_id) != 0) append_int(ctx, handle, entry::USER_ID_KEY, get(inst, pc::user_id));
    if (get(inst, pc::profile_id) != 0) append_int(ctx, handle, entry::PROFILE_ID_KEY, get(inst, pc::profile_id));
    append(ctx, handle, {entry::RESPONSE_KEY, response, entry::NO_LISTEN_MARK});
    append_int(ctx, handle, entry::PORT_KEY, 0);
    append_int(ctx, handle, entry::SERVICE_ID1_KEY, get(inst, pc::service_id_1));
    append(ctx, handle, {entry::GAME_NAME_KEY, entry::net_game_name});
    append_int(ctx, handle, entry::SERVICE_ID2_KEY, get(inst, pc::service_id_2));
    append_int(ctx, handle, entry::LOGIN_CONSTANT_KEY, 3);
    append(ctx, handle, {entry::LOGIN_ID_TEXT, entry::PC_TERMINATOR});
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = login request: the new-user message goes into the send buffer. v0 = 0.
GUEST_FUNCTION_DIRECT(pc_send_new_user) {
    const u32 handle = ctx.a0(), req = ctx.a1();
    const u32 inst = rd32(handle);
    GuestFrame frame(ctx, 2 * SCRAMBLE_ROOM);
    const u32 encoded = frame.at(0);
    scramble(ctx, inst + pc::own_password, encoded);
    append(ctx, handle, {entry::NEW_USER_COMMAND, entry::EMAIL_KEY, inst + pc::own_email, entry::NAME_KEY, inst + pc::own_name,
                         entry::PASSWORD_KEY, encoded});
    append_int(ctx, handle, entry::SERVICE_ID1_KEY, get(inst, pc::service_id_1));
    append(ctx, handle, {entry::GAME_NAME_KEY, entry::net_game_name});
    append_int(ctx, handle, entry::SERVICE_ID2_KEY, get(inst, pc::service_id_2));
    append(ctx, handle, {entry::UNIQUE_NAME_KEY, inst + pc::own_unique_name});
    if (!empty_text(req + lr::extra)) {
        scramble(ctx, req + lr::extra, encoded);
        append(ctx, handle, {entry::EXTRA_KEY, encoded});
    }
    append(ctx, handle, {entry::LOGIN_ID_TEXT, entry::PC_TERMINATOR});
    ctx.v0() = PC_OK;
}

// a0 = buffer, a1 = count: that many characters of the challenge alphabet, then a NUL. The
// server must not be able to guess the challenge, so it comes from the host's secure generator
// (the game's own generator is left as it was).
GUEST_FUNCTION_DIRECT(pc_make_challenge) {
    const u32 buf = ctx.a0(), count = ctx.a1();
    for (u32 i = 0; i < count; ++i) wr8(buf + i, rd8(entry::CHALLENGE_ALPHABET + net_secure_below(CHALLENGE_CHARS)));
    wr8(buf + count, 0);
}
