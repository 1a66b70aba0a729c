// The session settings object (type 0x8009 on the loader's side): the side definition key of each
// of the four team codes, a mask of which of those definitions carry one property, two words that
// travel in the session state record, its saved form and the session-level messages it takes.
//
// Trust: the message bodies come from whichever machine sent them. Two of them let any peer act:
// the side-key message stores a key for any object's team, and the spawn message creates a
// type-0x8018 object at the sender's own position (the sender id is the message's own id word).
// That is the game's behaviour and stays; every body is read only when the message carries the
// bytes read, and a short one changes nothing.
#include "game/sides/entries.h"
#include "game/sides/objects/session_settings.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/math/geometry.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/sides/objects/entries.h"

namespace {
using namespace settings8009;
constexpr u32 SIDE_CATEGORY = 0x203E217Du;   // the registry category of side definitions
constexpr u32 SIDE_PROPERTY = 0x2B5AC8BAu;   // the property the mask records
constexpr u32 VERSION0_KEYS[KEY_COUNT] = {0x90E8BF3Au, 0x31A4AD3Eu, 0x295234F4u, 0x8D5B865Du};
constexpr u32 TEAM_MODE_CURRENT = 2;         // team code lookups with the session's own mode
constexpr u32 KIND_FIRST = 0x8002, KIND_CASES = 64;
constexpr u32 TEAM_WORD = 132;               // an object's team, 0..3 for the four sides
constexpr u32 SPAWN_FIRST_DEFAULT = 4;
constexpr VOff BODY_POSITION = 0x14_vb;      // on a unit's body base: () -> three floats
constexpr u32 ENTITY_WORD = 4;               // the word of the sender's entity passed to the spawn

// The message bodies: the round outcome (a flag saying whether the two session words follow, the
// winning side, the two words), the side key (an object id and the key) and the bodies whose two
// words at +4 and +8 go on as they are (the spawn's values, the slot word, the side state).
namespace outcome_body {
constexpr Field<u32, 0> has_words;
constexpr Field<u32, 4> side;
constexpr Field<u32, 8> word_a;
constexpr Field<u32, 12> word_b;
}  // namespace outcome_body
namespace key_body {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> key;
}  // namespace key_body
namespace words_body {
constexpr Field<u32, 4> first;
constexpr Field<u32, 8> second;
}  // namespace words_body
// The answer of the table lookup (12 bytes): the value word.
namespace find_answer {
constexpr Field<u32, 4> value;
}  // namespace find_answer
// The unit's body base word +4: its box, whose three pairs of floats the spawn takes the middle of.
// Word +16 (the second float of y) is tested as a word for whether the box is there.
namespace unit_box {
constexpr Field<u32, 4> box;
constexpr Field<float, 4> x_a;
constexpr Field<float, 8> x_b;
constexpr Field<float, 12> y_a;
constexpr Field<float, 16> y_b;
constexpr Field<u32, 16> y_b_word;
constexpr Field<float, 20> z_a;
constexpr Field<float, 24> z_b;
}  // namespace unit_box

u32 key_at(u32 o, u32 i) { return o + keys + 4 * i; }

void ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::object_base_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::session_settings_vtable});
    set(o, session_word_c, 1u);
    set(o, session_word_b, 0u);
    for (u32 i = 0; i < KEY_COUNT; ++i) wr32(key_at(o, i), 0);
    set(o, side_flags, 0u);
    entry::session_settings_instance.set(o);
    set(o, oroot::type_id, TYPE_ID);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::session_settings_vtable});
    entry::session_settings_instance.set(0);
    gcall<entry::object_dtor>(ctx, o);
}

u32 make(CpuContext& ctx, u32 id) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);
    ctor(ctx, o, id);
    return o;
}

void refresh_flags(CpuContext& ctx, u32 o) {
    set(o, side_flags, 0u);
    GuestFrame frame(ctx, 16);
    const u32 found = frame.at(0), result = frame.at(4);
    for (u32 i = 0; i < KEY_COUNT; ++i) {
        wr32(found, 0);
        if (gcall<entry::registry_find>(ctx, SIDE_CATEGORY, rd32(key_at(o, i)), found) == 0) continue;
        guest_fill(result, 0, 12);
        if (gcall<entry::table_find>(ctx, rd32(found), SIDE_PROPERTY, result) != 0 && get(result, find_answer::value) != 0)
            set(o, side_flags, get(o, side_flags) | (1u << i));
    }
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, KEY_COUNT);
    for (u32 i = 0; i < KEY_COUNT; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(key_at(o, i)));
    gcall<entry::stream_write_u32>(ctx, s, get(o, session_word_b));
    gcall<entry::stream_write_u32>(ctx, s, get(o, session_word_c));
}

// The key count comes from the save: the words are read until the count or the stream's end,
// whichever comes first, and only the first four are kept.
void load(CpuContext& ctx, u32 o, u32 s) {
    FieldReader in(ctx, s);
    const i32 version = (i32)in.word();
    gcall<entry::object_base_read>(ctx, o, s);
    if (version <= 0) {
        for (u32 i = 0; i < KEY_COUNT; ++i) wr32(key_at(o, i), VERSION0_KEYS[i]);
    } else {
        const u32 n = in.word();
        for (u32 i = 0; i < n; ++i) {
            u32 key = 0;
            if (!in.next_word(key)) break;
            if (i < KEY_COUNT) wr32(key_at(o, i), key);
        }
    }
    refresh_flags(ctx, o);
    if (version >= 2) set(o, session_word_b, in.word());
    if (version >= 3) set(o, session_word_c, in.word());
}

u32 side_key(CpuContext& ctx, u32 o, u32 team) {
    const u32 index = gcall<entry::team_code_for_side>(ctx, team, TEAM_MODE_CURRENT);
    return index < KEY_COUNT ? rd32(key_at(o, index)) : 0u;
}

// The body of message m when it carries at least `need` bytes, else 0.
u32 body(u32 m, u32 need) { return netmsg::payload_holds(m, need) ? get(m, netmsg::payload) : 0u; }

// The session's round outcome and two words.
void outcome(CpuContext& ctx, u32 m) {
    const u32 p = body(m, 8);
    if (p == 0) return;
    gcall<entry::round_winner_declare>(ctx, gcall<entry::team_code_for_side>(ctx, get(p, outcome_body::side), TEAM_MODE_CURRENT));
    if (get(p, outcome_body::has_words) == 0 || body(m, 16) == 0) return;
    entry::session_message_word_a.set(get(p, outcome_body::word_a));
    entry::session_message_word_b.set(get(p, outcome_body::word_b));
}

// A carried item (type 0x8018) made at the sender: at its unit's position (raised to the middle of
// its box when it has one), with the sender's entity word as the item's team code (4 when the
// sender has none), no owner and the two resource keys of the body.
void spawn_at_sender(CpuContext& ctx, u32 m) {
    const u32 p = body(m, 12);
    if (p == 0) return;
    const u32 sender = get(m, netmsg::id);
    GuestFrame frame(ctx, 16);
    const u32 v = frame.at(0);
    guest_fill(v, 0, 12);
    u32 first = SPAWN_FIRST_DEFAULT;
    if (sender != OBJECT_ID_NONE) {
        if (const u32 unit = id_table_find(entry::replicated_objects_by_id, sender, true, Flavour::id_vbase)) {
            const u32 b = object_root_of(unit, Flavour::shared);
            vec3_put(v, vec3_at(gcall_virtual(ctx, b, BODY_POSITION)));
            const u32 box = get(b, unit_box::box);
            if (box != 0 && get(box, unit_box::y_b_word) != 0) {
                const float c = entry::session_box_middle.get();
                set(v, vec3f::x, get(v, vec3f::x) + c * (get(box, unit_box::x_a) + get(box, unit_box::x_b)));
                set(v, vec3f::y, get(v, vec3f::y) + c * (get(box, unit_box::y_a) + get(box, unit_box::y_b)));
                set(v, vec3f::z, get(v, vec3f::z) + c * (get(box, unit_box::z_a) + get(box, unit_box::z_b)));
            }
        }
        if (const u32 e = id_table_find(entry::entity_id_table, sender, true, Flavour::id_vbase)) first = rd32(e + ENTITY_WORD);
    }
    gcall<entry::carried_object_spawn>(ctx, first, OBJECT_ID_NONE, v, get(p, words_body::first), get(p, words_body::second), 1u);
}

// A side key for the team of an object, and the session's preferred unit.
void key_message(CpuContext& ctx, u32 o, u32 m) {
    const u32 p = body(m, 8);
    if (p == 0) return;
    const u32 id = get(p, key_body::id);
    if (id != OBJECT_ID_NONE)
        if (const u32 obj = id_table_find(entry::all_objects_table, id, true, Flavour::game)) {
            const u32 team = rd32(obj + TEAM_WORD);
            if (team < KEY_COUNT) wr32(key_at(o, team), get(p, key_body::key));
        }
    gcall<entry::special_unit_prefer>(ctx, id);
}

void base_message(CpuContext& ctx, u32 o, u32 m) { ctx.v0() = gcall<entry::object_handle_base_message>(ctx, o, m); }
}  // namespace

// a0 object, a1 id (999 = a new one).
GUEST_FUNCTION(session_settings_ctor, 0x08A0E494) { ctor(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the complete and the deleting destructor.
GUEST_REGION(session_settings_dtor, 0x08A0E500, 0x08A0E52C) {
    using L = session_settings_dtor_label;
    const u32 o = ctx.a0();
    switch (GUEST_LABEL(session_settings_dtor)) {
    case L::at_08A0E500: dtor(ctx, o); break;
    case L::at_08A0E52C:
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
}

// v0 = the one instance, made on first use.
GUEST_REGION(type8009_create, 0x08A0ECBC, 0x08A0ECDC) {
    using L = type8009_create_label;
    switch (const L at = GUEST_LABEL(type8009_create)) {
    case L::at_08A0ECBC: {
        const u32 o = entry::session_settings_instance.get();
        ctx.v0() = o != 0 ? o : make(ctx, OBJECT_ID_NONE);
        break;
    }
    case L::at_08A0ECDC: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

// a0 id: the loader's creator; the new object becomes the instance.
GUEST_FUNCTION(session_settings_create, 0x08A0ED0C) { ctx.v0() = make(ctx, ctx.a0()); }

// a0 object, a1 team code: v0 = the key of that team's side, 0 for a code without one.
GUEST_FUNCTION(session_side_key, 0x08A0EC74) { ctx.v0() = side_key(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 bit number.
GUEST_FUNCTION(session_side_flag, 0x08A0EC5C) { ctx.v0() = guest_srl(get(ctx.a0(), side_flags), ctx.a1()) & 1u; }

GUEST_REGION(session_side_flags_refresh, 0x08A0EB98, 0x08A0EC04) {
    using L = session_side_flags_refresh_label;
    switch (const L at = GUEST_LABEL(session_side_flags_refresh)) {
    case L::at_08A0EB98: refresh_flags(ctx, ctx.a0()); break;
    case L::at_08A0EC04: label_fatal(ctx, at);  // the loop step: its registers are not described
    }
}

// a0 object, a1 stream.
GUEST_FUNCTION(session_settings_save, 0x08A0E9D8) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 stream: v0 = 1.
GUEST_REGION(session_settings_load, 0x08A0EA74, 0x08A0EB08, 0x08A0EB20, 0x08A0EB30) {
    using L = session_settings_load_label;
    switch (const L at = GUEST_LABEL(session_settings_load)) {
    case L::at_08A0EA74:
        load(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = 1;
        break;
    case L::at_08A0EB08:  // the joins inside the key loop and after it: their registers are not described
    case L::at_08A0EB20:
    case L::at_08A0EB30:
        label_fatal(ctx, at);
    }
}

// The session-message code hands the instance its messages through this word of the class table.
GUEST_IMAGE_SLOT(session_settings_vtable, 0x0C, session_settings_handle_message)

// a0 object, a1 message: v0 non-zero when taken. Kinds 0x8002..0x8041 go through the image's
// table of case bodies; every other kind to the object base.
GUEST_REGION(session_settings_handle_message, 0x08A0E56C, 0x08A0E5C0, 0x08A0E604, 0x08A0E608, 0x08A0E60C, 0x08A0E624, 0x08A0E854, 0x08A0E870, 0x08A0E924, 0x08A0E940, 0x08A0E954, 0x08A0E6AC, 0x08A0E800, 0x08A0E8D8) {
    using L = session_settings_handle_message_label;
    switch (const L at = GUEST_LABEL(session_settings_handle_message)) {
    case L::at_08A0E56C: {
        const u32 o = ctx.a0(), m = ctx.a1();
        const u32 k = (u32)get(m, netmsg::kind) - KIND_FIRST;
        if (k >= KIND_CASES) {
            base_message(ctx, o, m);
            return;
        }
        switch (const L to = GUEST_LABEL_AT(session_settings_handle_message, entry::session_message_cases, k)) {
        case L::at_08A0E5C0: outcome(ctx, m); ctx.v0() = 1; break;
        case L::at_08A0E604: ctx.v0() = 1; break;
        case L::at_08A0E608:  // taken with nothing to do; the answer is the table word's address
        case L::at_08A0E60C: ctx.v0() = entry::session_message_cases + 4 * k; break;
        case L::at_08A0E624: spawn_at_sender(ctx, m); ctx.v0() = 1; break;
        case L::at_08A0E854:
            if (const u32 p = body(m, 8)) gcall<entry::session_count_limit_set>(ctx, get(p, words_body::first));
            ctx.v0() = 1;
            break;
        case L::at_08A0E870: key_message(ctx, o, m); ctx.v0() = 1; break;
        case L::at_08A0E924:
            gcall<entry::netmsg_clone_send>(ctx, m, netmsg::ROUTE_HOST, get(m, netmsg::id), 1u);
            ctx.v0() = 1;
            break;
        case L::at_08A0E940: base_message(ctx, o, m); break;
        case L::at_08A0E954:
            if (const u32 p = body(m, 12)) gcall<entry::side_state_set>(ctx, get(p, words_body::first), get(p, words_body::second));
            ctx.v0() = 1;
            break;
        case L::at_08A0E56C:  // the entry and the joins are no case bodies
        case L::at_08A0E6AC:
        case L::at_08A0E800:
        case L::at_08A0E8D8:
            label_fatal(ctx, to);
        }
        return;
    }
    case L::at_08A0E604: ctx.v0() = 1; break;  // a body that only answers 1
    case L::at_08A0E5C0:  // the other bodies and the joins: which registers carry the object and the
    case L::at_08A0E608:  // message there is not described
    case L::at_08A0E60C:
    case L::at_08A0E624:
    case L::at_08A0E854:
    case L::at_08A0E870:
    case L::at_08A0E924:
    case L::at_08A0E940:
    case L::at_08A0E954:
    case L::at_08A0E6AC:
    case L::at_08A0E800:
    case L::at_08A0E8D8:
        label_fatal(ctx, at);
    }
}

// The loader's class record: type 0x8009 with its creator and the state record's schema builder.
GUEST_STATIC_INIT(session_settings_register, 0x08A0F2E4, 0x08A0F3D8, -) {
    if (!construct) return;
    gcall<entry::type_id_register3>(ctx, u32{entry::session_settings_type_record}, (u32)TYPE_ID,
                                    u32{entry::session_settings_descriptor},
                                    guest_entry_address(entry::session_settings_create),
                                    guest_entry_address(entry::session_record_schema_build));
}

// v0 = 0: there is no object to give.
GUEST_FUNCTION(null_object_get, 0x08A0F3F8) { ctx.v0() = 0; }
