// The carried marker (type 0x8013, registry B): a placed object with a state word (the type-79
// state object is its base) that some other object can hold. While its holder lives the marker
// stands where the holder stands. In state 1 a countdown repeats; leaving state 1 for 2 may play
// a sound and flashes a notice on every local player's HUD, and leaving it for 2 or 3 may take
// the holder out of object list C. Its state arrives in 44-byte records (message 108).
#include <bit>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/objectives/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The type-79 state object's fields after the placed object's, then the marker's own.
namespace mark {
constexpr Field<u32, placed::size> state;
constexpr Field<u32, placed::size + 4> word2;
constexpr Field<u32, placed::size + 8> word3;
constexpr Field<u8, placed::size + 12> notify;
constexpr u32 BASE_SIZE = placed::size + 16;
constexpr Field<u32, BASE_SIZE> holder;
constexpr Field<u32, BASE_SIZE + 4> word_a;
constexpr Field<u32, BASE_SIZE + 8> word_b;
constexpr Field<float, BASE_SIZE + 12> period;
constexpr Field<float, BASE_SIZE + 16> countdown;
constexpr Field<u32, BASE_SIZE + 20> flags;
constexpr u32 ROOT_AT = BASE_SIZE + 24;
constexpr u32 SIZE = ROOT_AT + robj::size;
static_assert(fields_fit(ROOT_AT, state, word2, word3, notify, holder, word_a, word_b, period, countdown, flags));
static_assert(SIZE == 160);
// The flag word: bit 0 lets the holder go from list C, bit 1 keeps the marker's bit 1 clear,
// bit 2 plays the sound.
constexpr u32 F_RELEASE = 1u << 0, F_NO_MARK = 1u << 1, F_SOUND = 1u << 2;
constexpr u32 F_START = F_RELEASE | F_SOUND;
}  // namespace mark

// The 44-byte state record.
namespace mrec {
constexpr Field<u32, 0> state;
constexpr Field<u32, 12> word_a;
constexpr Field<u32, 16> word_b;
constexpr Field<u32, 20> holder;
constexpr u32 position = 24;
constexpr Field<float, 36> period;
constexpr Field<u32, 40> flags;
constexpr u32 size = 44;
static_assert(fields_fit(size, state, word_a, word_b, holder, period, flags));
// Its flag bits, and the marker flag each sets.
constexpr u32 R_RELEASE = 1u << 0, R_SOUND = 1u << 1, R_NO_MARK = 1u << 2;
}  // namespace mrec

constexpr u16 TYPE_ID = 0x8013;
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u16 MSG_STATE = 108;
constexpr u32 STATE_COUNTING = 1, STATE_TAKEN = 2, STATE_LOST = 3;
constexpr Flavour PART = Flavour::shared;  // the root lies through the word 12 bytes back
constexpr u32 UPDATE_PENDING = 1u;         // bit of the word after the table
constexpr u32 INDEX_FLAG = 1;
// The marker record {kind, value, flag bits} and this class's entries.
constexpr u32 MARK_KIND = 0, MARK_VALUE = 4, MARK_BITS = 8;
constexpr u32 MARKER_KIND = 10, MARKER_VALUE = 5, MARKER_BIT0 = 1u << 0, MARKER_BIT1 = 1u << 1, MARKER_BIT2 = 1u << 2;
// The class tables: the own table and the root's.
constexpr u32 CT_OWN = 0, CT_ROOT = 1;

u32 root_of(u32 obj) { return obj + mark::ROOT_AT; }

void install(u32 obj) {
    set(obj, sroot::vtable, rd32(entry::carried_marker_ctable + 4 * CT_OWN));
    set(root_of(obj), oroot::vtable, rd32(entry::carried_marker_ctable + 4 * CT_ROOT));
}

// A live world object under the holder id, or 0.
u32 holder_object(CpuContext& ctx, u32 obj) {
    const u32 id = get(obj, mark::holder);
    if (id == OBJECT_ID_NONE) return 0;
    return gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, id, 1u);
}

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, root_of(obj), OBJECT_ID_NONE);
    gcall<entry::state_object79_ctor>(ctx, obj, u32{entry::carried_marker_vtt});
    install(obj);
    set(obj, mark::holder, OBJECT_ID_NONE);
    set(obj, mark::word_a, 0u);
    set(obj, mark::word_b, 0u);
    const float period = entry::carried_marker_default_period.get();
    set(obj, mark::period, period);
    set(obj, mark::countdown, period);
    set(obj, mark::flags, mark::F_START);
    set(root_of(obj), oroot::type_id, TYPE_ID);
    id_table_insert(ctx, entry::carried_marker_table, obj, PART);
    if ((get(root_of(obj), oroot::flags) & oroot::STATE_ON) != 0) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, sroot::flags, get(obj, sroot::flags) | UPDATE_PENDING);
    gcall<entry::object_list_add_c>(ctx, obj);
    gcall<entry::objmgr_type_index_add>(ctx, obj, INDEX_FLAG);
}

void destroy(CpuContext& ctx, u32 obj) {
    install(obj);
    const u32 root = root_of(obj);
    id_table_remove(ctx, entry::carried_marker_table, obj, PART);
    gcall<entry::objmgr_update_set_remove>(ctx, obj, 0u);
    set(obj, sroot::flags, get(obj, sroot::flags) & ~UPDATE_PENDING);
    gcall<entry::object_list_remove_c>(ctx, obj);
    gcall<entry::state_object79_dtor>(ctx, obj, u32{entry::carried_marker_vtt});
    replicated_base_teardown(ctx, root);
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::object_noop>(ctx, root_of(obj));
    if (get(obj, mark::holder) != OBJECT_ID_NONE && holder_object(ctx, obj) == 0) set(obj, mark::holder, OBJECT_ID_NONE);
    const float period = get(obj, mark::period);
    if (get(obj, mark::state) != STATE_COUNTING || !(period > 0.0f)) return;
    const float left = get(obj, mark::countdown) - entry::game_delta.get();
    set(obj, mark::countdown, left < 0.0f ? period : left);
}

void play_sound(CpuContext& ctx) {
    const u32 def = gcall<entry::sound_play_id>(ctx, entry::carried_marker_sound_id.get(), 0u);
    if (def != 0)
        gcall<entry::sound_play_def>(ctx, def, 0u, 0u, entry::carried_marker_sound_volume.get(), entry::carried_marker_sound_scale.get());
}

// Every local player whose entity has a HUD sees the notice.
void flash_notices(CpuContext& ctx) {
    id_table_walk_held(ctx, entry::global_id_table, Flavour::shared, [&](u32 c) {
        const u32 linked = get(c, lpc::entity);
        if (linked == OBJECT_ID_NONE) return true;
        const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, linked, 1u);
        if (e == 0) return true;
        const u32 owner = gcall_virtual_at(ctx, e, entry::carried_marker_hud_owner_slot.get());
        // The owner is the entity's display view; the countdown lives in the record it shows.
        if (const u32 rec = owner != 0 ? get(owner, hudview::record) : 0u) gcall<entry::hud_record_reset_countdown>(ctx, rec);
        return true;
    });
}

void set_state(CpuContext& ctx, u32 obj, u32 next) {
    const bool leaves = get(obj, mark::state) == STATE_COUNTING && (next == STATE_TAKEN || next == STATE_LOST);
    if (leaves) {
        const u32 f = get(obj, mark::flags);
        if (next == STATE_TAKEN && (f & mark::F_SOUND) != 0) play_sound(ctx);
        if ((f & mark::F_RELEASE) != 0) {
            if (const u32 h = holder_object(ctx, obj)) gcall<entry::object_list_remove_c>(ctx, h);
        }
        if (next == STATE_TAKEN) flash_notices(ctx);
    }
    gcall<entry::state_object79_set_state>(ctx, obj, next);
}

void apply_state(CpuContext& ctx, u32 rec, u32 obj, float stamp) {
    const u32 p = rec + mrec::position, c = obj + placed::position;
    bool moved = false;
    // A component that is not a number never compares equal, so it always moves the marker.
    for (u32 i = 0; i < 3; ++i) moved = moved || rdf(p + 4 * i) != rdf(c + 4 * i);
    if (moved) {
        GuestFrame quat(ctx, 16);
        for (u32 i = 0; i < 3; ++i) wrf(quat.at(4 * i), 0.0f);
        wrf(quat.at(12), entry::carried_marker_unit_w.get());
        gcall<entry::object_set_transform>(ctx, obj, p, quat.base(), stamp);
    }
    set(obj, mark::holder, get(rec, mrec::holder));
    set(obj, mark::period, get(rec, mrec::period));
    set(obj, mark::word_a, get(rec, mrec::word_a));
    set(obj, mark::word_b, get(rec, mrec::word_b));
    const u32 r = get(rec, mrec::flags);
    u32 f = get(obj, mark::flags) & ~(mark::F_RELEASE | mark::F_NO_MARK | mark::F_SOUND);
    if ((r & mrec::R_SOUND) != 0) f |= mark::F_SOUND;
    if ((r & mrec::R_RELEASE) != 0) f |= mark::F_RELEASE;
    if ((r & mrec::R_NO_MARK) != 0) f |= mark::F_NO_MARK;
    set(obj, mark::flags, f);
    gcall<entry::state_object79_apply_state>(ctx, rec, obj);
}

// The record comes from another machine and is read at fixed places: it is applied only whole.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    if (get(m, netmsg::kind) == MSG_STATE) {
        if (netmsg::payload_holds(m, mrec::size)) gcall<entry::carried_marker_apply_state>(ctx, get(m, netmsg::payload), obj, std::bit_cast<float>(get(m, netmsg::time)));
        return 1;
    }
    return gcall<entry::state_object79_handle_message>(ctx, obj, m);
}

bool shown(CpuContext& ctx, u32 obj) {
    const u32 root = root_of(obj);
    if ((get(root, oroot::flags) & oroot::ACTIVE) != oroot::ACTIVE) return false;
    if (get(root + robj::GATE_AT, rgate::enabled) == 0) return false;
    return get(obj, mark::holder) == OBJECT_ID_NONE || holder_object(ctx, obj) != 0;
}

void marker_info(CpuContext& ctx, u32 obj, u32 rec) {
    const bool lit = gcall<entry::marker_query>(ctx, obj) != 0 && (get(obj, mark::flags) & mark::F_NO_MARK) == 0 &&
                     get(obj, mark::state) == STATE_COUNTING;
    wr32(rec + MARK_KIND, MARKER_KIND);
    wr32(rec + MARK_VALUE, MARKER_VALUE);
    const u32 bits = (rd32(rec + MARK_BITS) | MARKER_BIT0) & ~(MARKER_BIT1 | MARKER_BIT2);
    wr32(rec + MARK_BITS, bits | (lit ? MARKER_BIT1 : 0u));
}
}  // namespace

// The type-79 state object's constructor, which the marker's constructor calls second, after its
// root's.
GUEST_ENTRY_RULE(state_object79_ctor, call carried_marker_ctor 2)
// Its initialisation from the creating message, the creator's last call, after the constructor.
GUEST_ENTRY_RULE(state_object79_init, call carried_marker_create 3, call carried_marker_create -1)

// a0 storage (160 bytes).
GUEST_ENTRY_RULE(carried_marker_ctor, call carried_marker_create 2, call carried_marker_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_ctor) { build(ctx, ctx.a0()); }
// a0 object: the destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::carried_marker_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 creating message (108); v0 the new marker's root part.
GUEST_ENTRY_RULE(carried_marker_create, handed type_id_register4 a1 0x8013 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_create) {
    const u32 m = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, mark::SIZE);
    gcall<entry::carried_marker_ctor>(ctx, obj);
    gcall<entry::state_object79_init>(ctx, obj, m);
    ctx.v0() = root_of(obj);
}
// a0 marker: the late step.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_update) { update(ctx, ctx.a0()); }
// a0 marker, a1 new state.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_set_state) { set_state(ctx, ctx.a0(), ctx.a1()); }
// a0 record (44 bytes), a1 marker, f12 stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
// a0 marker, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 marker; v0 its holder's position while the holder lives, else its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_position) {
    const u32 obj = ctx.a0();
    const u32 h = holder_object(ctx, obj);
    ctx.v0() = h != 0 ? gcall_virtual(ctx, wobj::model_of(h), mobj::vslot::position) : gcall<entry::stamped_cache_update_a>(ctx, obj);
}
// a0 marker; v0 its holder's rotation while the holder lives, else its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_orientation) {
    const u32 obj = ctx.a0();
    const u32 h = holder_object(ctx, obj);
    ctx.v0() = h != 0 ? gcall_virtual(ctx, wobj::model_of(h), mobj::vslot::rotation) : gcall<entry::stamped_cache_update_b>(ctx, obj);
}
// a0 marker; v0 1 when it is on, its gate open and its holder (if any) alive.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_is_shown) { ctx.v0() = shown(ctx, ctx.a0()) ? 1u : 0u; }
// a0 marker; v0 the second word its last state record carried (0 before the first).
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_word_b) { ctx.v0() = get(ctx.a0(), mark::word_b); }
// The slot of the marker's table that does nothing for this class.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_nothing) {}
// a0 marker, a1 not read, a2 marker record {kind, value, flag bits}.
GUEST_FUNCTION_ENTRY_UNKNOWN(carried_marker_marker_info) { marker_info(ctx, ctx.a0(), ctx.a2()); }

// The file's statics: the colours, the registry-B record of type 0x8013 (a state record makes
// the marker) and the markers' table of 8 buckets, emptied and freed at exit.
GUEST_STATIC_INIT(carried_marker_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::carried_marker_table);
        return;
    }
    store_scaled_colours(entry::carried_marker_colours, entry::carried_marker_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::carried_marker_type_record}, u32{TYPE_ID}, u32{entry::carried_marker_descriptor},
                                    guest_entry_address(entry::carried_marker_create), 0u, 0u);
    id_table_init(ctx, entry::carried_marker_table, TABLE_EXPONENT);
}
