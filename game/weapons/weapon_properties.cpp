// Building a weapon record from its definition and its kind's registry entry, binding it to its
// carrier (and working out whether that carrier is steered here), and the extra action
// components the component kinds give their carrier.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/angles.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITION_TYPE = 0xD0CDC21C;
constexpr u32 DERIVED_BASE = 0xDF19A556;
constexpr u32 KIND_TYPE = 0x8B251982;
constexpr u32 STRENGTH = 0x0C5D69E4;   // read from the kind and from the level-2 entry
constexpr u32 INTERVAL = 0xAAB7656D;
constexpr u32 FIRST_STRIKE_ID = 0x8550ED43;
constexpr u32 DIRECTIONAL_ID = 0x85CC2439;
constexpr u32 LINKED_ID = 0x74F66094;
constexpr u32 KIND_LIST_LIMIT = 4096;  // the image's list is short; a longer run is no list

// ---- The property rows ----------------------------------------------------------------------
// One row reads one property and writes one field. How the default is found and what is done to
// the value on its way into the record are small codes, so every table reads in the order it
// has to run.
enum class Get : u8 { ref, word, flag, real };
enum class Def : u8 {
    given,     // the row's own word (a float's bits for a real)
    image,     // the image float at `a`
    image2,    // the product of the image floats at `a` and `b`
    field,     // the field's value from the starting values
};
enum class Post : u8 {
    none,
    twice,
    angle,         // × the angle scale
    cos_angle,     // cos(× the angle scale)
    square,
    fraction,      // × the fraction scale
    angle2,        // × the angle scale × the second angle scale
    cos_angle2,    // cos(× the angle scale × the second angle scale)
    jitter,        // × the angle scale, and the two other jitter angles too
};
struct Row {
    u32 hash;
    Get get;
    u16 field;   // the flag word's offset for a flag row
    u32 bit;     // flag rows: the mask
    Def def;
    u32 a, b;    // the default: a given word, or image float addresses
    Post post;
};
constexpr u32 F0 = 0;  // 0.0f
constexpr u32 TRUE_ = 1;
constexpr Row ref(u32 h, u32 off, u32 d = 0) { return {h, Get::ref, (u16)off, 0, Def::given, d, 0, Post::none}; }
constexpr Row word(u32 h, u32 off, u32 d) { return {h, Get::word, (u16)off, 0, Def::given, d, 0, Post::none}; }
constexpr Row flag(u32 h, u32 off, u32 mask, u32 d = 0) { return {h, Get::flag, (u16)off, mask, Def::given, d, 0, Post::none}; }
constexpr Row real(u32 h, u32 off, Post p = Post::none) { return {h, Get::real, (u16)off, 0, Def::given, F0, 0, p}; }
constexpr Row real_img(u32 h, u32 off, u32 img, Post p = Post::none) { return {h, Get::real, (u16)off, 0, Def::image, img, 0, p}; }
constexpr Row real_img2(u32 h, u32 off, u32 i, u32 j, Post p) { return {h, Get::real, (u16)off, 0, Def::image2, i, j, p}; }
constexpr Row real_field(u32 h, u32 off, Post p = Post::none) { return {h, Get::real, (u16)off, 0, Def::field, 0, 0, p}; }

const u32 V9C = entry::weapon_value_default.addr, VB0 = entry::weapon_value_default_b.addr;

// The definition's first group, read before the kind is resolved.
const Row TABLE1_HEAD[] = {
    ref(0xC0AA4661, attach_point.offset, 0x0001A7D2), ref(0xE9772A8D, model_key.offset),
    ref(0xACA9CFAD, use_effect.offset),  ref(0x4EFEB1B3, hold_effect.offset),
    ref(0xD8B5FF5D, own_kind.offset),    ref(0x114D7C96, part_effect.offset),
    ref(0x1430637A, sounds + 0),         ref(0xB27599CD, sounds + 4),
    ref(0xE55AC286, sounds + 8),         ref(0x63347C31, sounds + 12),
};
// After the derivation test and the level-2 kind; the HUD pair is read in the code between.
const Row TABLE1_TAIL[] = {
    ref(0xD685F35D, word60.offset),
    ref(0xE8B162CE, word244.offset),
    flag(0xB57ED3A4, flags.offset, IGNORE_COOLDOWN),
    flag(0x849961B0, flags_b.offset, FLAG_B3, TRUE_),
    flag(0x7DE672DB, flags_b.offset, FLAG_B4, TRUE_),
    flag(0x3228A9DC, flags_b.offset, FLAG_B5, TRUE_),
    real_img(0xB37C6F57, velocity_factor.offset, V9C),
    real(0xE5E555BD, action_time.offset),
    flag(0x0B1D692D, flags.offset, HOLD_LEVELS),
    real(0xFC985D6B, hold_level0.offset),
    real(0xF11374D5, hold_level1.offset),
    real(0x6AACBEC9, hold_level2.offset),
    real(0x6F786B45, hold_level3.offset),
    ref(0xF6BCA401, level3_kind.offset),
    real_img(0x33166A11, arc_angle.offset, entry::weapon_arc_default.addr, Post::angle),
    real_img(0x76BA3A3F, float496.offset, V9C),
    real_field(0xF8BAA648, jitter_mode0.offset),
    real_field(0xC4CA85AD, jitter_mode1.offset),
    real_field(0xF8BC0331, jitter_mode2.offset, Post::jitter),
    real_img(0x0675D973, float128.offset, V9C),
};
// The kind's registry entry; the flag read through the platform getter and the level-2 strength
// follow in the code.
const Row TABLE2[] = {
    real_img(0x8FBB8757, damage_soldier.offset, V9C),
    real_img(0xBDDE31C2, damage_other.offset, VB0),
    real(0x63C13F0F, amount_a.offset),
    real(0x1A0C46FF, amount_b.offset),
    real(0xDE19495A, amount_c.offset),
    real_img(0x8422FFFE, launch_speed.offset, entry::weapon_speed_default.addr, Post::twice),
    real_img(0x19565259, range.offset, entry::weapon_range_default.addr),
    word(0xAF3EBDCC, tracer_colour.offset, 0xFFFFFFFFu),
    real_img(0xC3F1F774, tracer_width.offset, entry::weapon_tracer_width_default.addr),
    real_img(0x07FF779A, tracer_life.offset, VB0),
    real_img(STRENGTH, strength_low.offset, V9C),
    real_img(0xC8AB3688, aim_cone_cos.offset, V9C, Post::cos_angle),
    flag(0x87BA7997, flags.offset, STREAM_HIT_FX),
    ref(0x4728CC13, stream_effect.offset),
};
const Row TABLE2_TAIL[] = {
    real_img(0x0674393D, float488.offset, entry::weapon_value_default_c.addr),
};
// The definition's second group; the magazine row writes three fields and is handled in the code
// before it, and the component kinds get their components between the last two rows here.
const Row TABLE3_HEAD[] = {
    real_img(0xB5C45FE6, state2_time.offset, VB0),
};
const Row TABLE3_MID[] = {
    flag(0xABD8FD60, flags.offset, CLUSTER, TRUE_),
    real_img(0x25B1CDAD, spread.offset, entry::weapon_spread_default.addr, Post::angle),
    word(0xE5BBAEAD, per_use.offset, 1),
    real(0x9578ABED, burst_interval.offset),
    real(0x78ED25F0, min_hold.offset),
    real(0x5494FB81, full_hold.offset),
    real(0x64A55217, float152.offset),
    real(0x219DD531, float156.offset),
    real_img(0xB53016B3, float104.offset, entry::weapon_angle_scale_b.addr),
    real(0xDBE6F52A, state13_time.offset),
    ref(0xDB972E04, carrier_anim.offset),
    ref(0xD0A0EA22, draw_key.offset),
    flag(0x1C502915, flags.offset, RAISED_START),
    flag(0xFF38674C, flags.offset, DRAWN_POLL),
    real(0x8E939053, heat_per_use.offset),
    real(0x8C23F176, heat_decay.offset),
    real(0xEB947AA6, state6_time.offset),
    ref(0x8393D2A5, use_sound.offset),
    ref(0xD38E50C3, start_sound.offset),
    ref(0x9015CE1E, loop_sound.offset),
    ref(0x45A6C0D0, end_sound.offset),
    ref(0x676C34F2, state7_sound.offset),
    ref(0xF6917AEF, state12_effect.offset),
    flag(0xD03D14D8, flags.offset, USABLE, TRUE_),
    flag(0xC8B9E1B8, flags.offset, NOT_FOR_SOLDIERS),
    flag(0xAC4BE1C5, flags.offset, SOLDIERS_ONLY),
    flag(0xC77C5744, flags.offset, STARFIGHTERS_ONLY),
    flag(0x5E517A24, flags_b.offset, NOT_FOR_STARFIGHTERS),
};
const Row TABLE3_TAIL[] = {
    flag(0xF09D3355, flags.offset, RELOAD_FREE, TRUE_),
    real_img(0x70C2FAAA, speed_in_use.offset, VB0),
    real_img(0xF5A9153F, speed_idle.offset, VB0),
    word(0xC4D2B1E2, word312.offset, 0),
    real_img(0x578D33E1, floats316 + 0, VB0),
    real_img(0x578D33E2, floats316 + 4, VB0),
    real_img(0x578D33E3, floats316 + 8, VB0),
    real_img(0x578D33E4, floats316 + 12, VB0),
    ref(0x1B9C33B8, params_after_use.offset),
    ref(0x1B9ADBDB, params_state1.offset),
    ref(0xC28C1303, params_state7.offset),
    ref(0x908EC62B, params_state4.offset),
    flag(0x062F8D74, flags.offset, NO_PARAM_SETS),
    flag(0xF4A2AC2B, flags.offset, CARRIED_LOOP_BY_CHILD),
    flag(0xEC8F9EC9, flags.offset, FLAG_21),
    flag(0x2EAED885, flags.offset, FLAG_22),
    flag(0xF5859E54, flags.offset, TWO_PART_EFFECTS),
    flag(0x068C55FD, flags.offset, ONE_PART_EFFECT),
    flag(0xEB185C79, flags.offset, NEEDS_PROBE),
    real_img(0x7D87D14E, zap_range_sq.offset, entry::weapon_strength_high_default.addr, Post::square),
    real_img(0xF0A029BA, zap_interval.offset, entry::weapon_zap_interval_default.addr),
    real_img(0xD8163C16, zap_chance.offset, entry::weapon_value_default_c.addr, Post::fraction),
    real_img2(0x33F77FF8, redirect_a.offset, entry::weapon_cone_default_base.addr, entry::weapon_redirect_default_factor.addr,
              Post::angle2),
    real_img(0xCED8028B, redirect_b.offset, entry::weapon_spread_default.addr, Post::fraction),
    real_img2(0xFD9C9F7E, zap_cone_cos.offset, entry::weapon_cone_default_base.addr, entry::weapon_cone_default_factor.addr,
              Post::cos_angle2),
    real(0x8F76AA40, zap_cost.offset),
};

// The game-mode variants of the full hold time and the four level thresholds.
struct ModeRow {
    u16 field;
    u32 hash[3];
};
const ModeRow TABLE4[] = {
    {full_hold.offset, {0x5494FB81, 0x9FD8FB65, 0x99DC86E9}},
    {hold_level0.offset, {0xFC985D6B, 0xC4497E3B, 0x911BC73F}},
    {hold_level1.offset, {0xF11374D5, 0x1DB31B91, 0x25D8C215}},
    {hold_level2.offset, {0x6AACBEC9, 0x8E64771D, 0xF60390A1}},
    {hold_level3.offset, {0x6F786B45, 0x3A710721, 0x8D3C51A5}},
};

float image_float(u32 at) { return rdf(at); }
float angle_scale() { return entry::weapon_angle_scale.get(); }
float cos_radians(float a) { return vq::cos_q(a * vq::TURNS_PER_RADIAN); }

void write_flag(u32 w, u32 off, u32 mask, bool on) {
    const u32 v = rd32(w + off);
    wr32(w + off, on ? v | mask : v & ~mask);
}

void read_rows(CpuContext& ctx, u32 w, u32 table, const Row* rows, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const Row& r = rows[i];
        const u32 at = w + r.field;
        switch (r.get) {
        case Get::ref: wr32(at, param_ref(ctx, table, r.hash, r.a)); break;
        case Get::word: wr32(at, param_int(ctx, table, r.hash, r.a)); break;
        case Get::flag: write_flag(w, r.field, r.bit, (param_bool(ctx, table, r.hash, r.a) & 0xFFu) != 0); break;
        case Get::real: {
            float d = 0.0f;
            switch (r.def) {
            case Def::given: d = u2f(r.a); break;
            case Def::image: d = image_float(r.a); break;
            case Def::image2: d = image_float(r.a) * image_float(r.b); break;
            case Def::field: d = rdf(at); break;
            }
            float v = param_float(ctx, table, r.hash, d);
            switch (r.post) {
            case Post::none: break;
            case Post::twice: v = 2.0f * v; break;
            case Post::angle: v = v * angle_scale(); break;
            case Post::cos_angle: v = cos_radians(v * angle_scale()); break;
            case Post::square: v = v * v; break;
            case Post::fraction: v = v * entry::weapon_fraction_scale.get(); break;
            case Post::angle2: v = v * angle_scale() * entry::weapon_angle_scale_b.get(); break;
            case Post::cos_angle2: v = cos_radians(v * angle_scale() * entry::weapon_angle_scale_b.get()); break;
            case Post::jitter:
                v = v * angle_scale();
                set(w, jitter_mode0, get(w, jitter_mode0) * angle_scale());
                set(w, jitter_mode1, get(w, jitter_mode1) * angle_scale());
                break;
            }
            wrf(at, v);
            break;
        }
        }
    }
}
template <size_t N>
void read_rows(CpuContext& ctx, u32 w, u32 table, const Row (&rows)[N]) {
    read_rows(ctx, w, table, rows, (u32)N);
}

// Step 1: everything to 0 but the two words the loader never writes and the tracer trio, which
// only a registered kind writes; then the named starting values.
void start_values(u32 w, u32 def, u32 carrier_obj, u8 list, u8 slot) {
    // Kept as the storage held them: the two words the loader never writes, and the tracer trio.
    const u32 kept_at[] = {word96.offset, word528.offset, tracer_colour.offset, tracer_width.offset, tracer_life.offset};
    u32 kept[5];
    for (u32 i = 0; i < 5; ++i) kept[i] = rd32(w + kept_at[i]);
    guest_fill(w, 0, size);
    for (u32 i = 0; i < 5; ++i) wr32(w + kept_at[i], kept[i]);
    for (const u32 at : {model_child.offset, state12_signal.offset, loop_voice.offset, carried_voice.offset, tracked.offset,
                         pending_state.offset})
        wr32(w + at, 0xFFFFFFFFu);
    for (const u32 at : {progress_owner.offset, target_id.offset, aim_hit.offset}) wr32(w + at, NO_OBJECT);
    set(w, magazines, 5);
    set(w, magazine_size, 20);
    set(w, flags, FLAGS_START);
    set(w, flags_b, FLAGS_B_START);
    set(w, launch_speed, entry::weapon_speed_default.get());
    set(w, range, entry::weapon_range_default.get());
    set(w, float128, entry::weapon_value_default.get());
    set(w, strength_low, entry::weapon_value_default.get());
    set(w, spread, entry::weapon_spread_default.get() * angle_scale());
    set(w, hold_limit, entry::weapon_hold_limit_default.get());
    set(w, strength_high, entry::weapon_strength_high_default.get());
    for (const u32 at : {aim_cone_cos.offset, speed_in_use.offset, speed_idle.offset, float496.offset})
        wrf(w + at, entry::weapon_value_default_b.get());
    set(w, float488, entry::weapon_value_default_c.get());
    set(w, arc_angle, entry::weapon_arc_start.get());
    for (const u32 at : {jitter_mode0.offset, jitter_mode1.offset, jitter_mode2.offset})
        wrf(w + at, entry::weapon_fraction_scale.get());
    set(w, weapon::carrier, carrier_obj);
    set(w, list_byte, list);
    set(w, slot_byte, slot);
    if (def != 0) set(w, definition_key, rd32(def));
}

bool derived(CpuContext& ctx, u32 entry_rec, u32 key1, u32 base) {
    return gcall<entry::registry_is_derived_from>(ctx, entry_rec, key1, base, 0u) != 0;
}

// Step 3: the most derived kind of the image's list that the weapon's own kind is or derives
// from; the own kind itself when the list names none of them.
u32 resolve_kind(CpuContext& ctx, u32 own, u32 kind_entry) {
    u32 best = 0;
    LoopBound bound("weapon kind list", KIND_LIST_LIMIT);
    for (u32 at = entry::weapon_kind_list;; at += 4) {
        bound.step();
        const u32 candidate = rd32(at);
        if (candidate == 0) break;
        const u32 ce = registry_entry_find(KIND_TYPE, candidate);
        if (ce == 0) continue;
        if (candidate != own && !derived(ctx, kind_entry, KIND_TYPE, candidate)) continue;
        if (best == 0 || derived(ctx, ce, KIND_TYPE, best)) best = candidate;
    }
    return best != 0 ? best : own;
}

// A table with no bucket array (or none of size) holds nothing to look up or walk.
bool has_buckets(u32 table) { return get(table, idtab::buckets) != 0 && get(table, idtab::size) != 0; }

// Whether the object is steered on this machine, as the carrier and the controllers decide it.
bool steered_here(CpuContext& ctx, u32 obj) {
    const u32 f = get(obj, carrier_view::control_flags);
    if ((f & controllable::LOCAL_CONTROL) != 0) return true;
    if (gcall_virtual(ctx, obj, carrier_view::vslot::player_controlled) == 0) return false;
    return (f & (controllable::PLAYER_CONTROLLER | controllable::LOCAL_CONTROL)) == 0 && entry::net_host_handler.get() != 0;
}
}  // namespace

namespace weapon_kinds {
bool is_hold_kind(u32 k) {
    return k == 0xC56C8EFD || k == 0x72AB24AC || k == 0x25C390ED || k == 0x4B53E4CF || k == 0x769E4A0B;
}
bool is_component_kind(u32 k) { return k == 0x56A85C24 || k == 0x068C55FD || k == 0xF4A2AC2B || k == 0xF5859E54; }
}  // namespace weapon_kinds

// a0 weapon record, a1 definition entry or 0, a2 carrier or 0, a3 list byte, t0 slot byte.
GUEST_FUNCTION(weapon_load_properties, 0x08ADAB18) {
    const u32 w = ctx.a0(), def = ctx.a1(), carrier_obj = ctx.a2();
    const u8 list = (u8)ctx.a3(), slot = (u8)ctx.r[R_T0];
    start_values(w, def, carrier_obj, list, slot);

    read_rows(ctx, w, def, TABLE1_HEAD);
    if (def != 0) write_flag(w, flags.offset, DERIVED_DEFINITION, derived(ctx, def, DEFINITION_TYPE, DERIVED_BASE));
    set(w, level2_kind, param_ref(ctx, def, 0xD053192D, 0u));
    const u32 idle_value = param_ref(ctx, def, 0x4AE17DF0, 0u);
    set(w, hud_value_idle, idle_value);
    const u32 used_value = param_ref(ctx, def, 0x94F2A763, idle_value);
    set(w, hud_value_used, used_value != 0 ? used_value : idle_value);
    read_rows(ctx, w, def, TABLE1_TAIL);

    const u32 own = get(w, own_kind);
    if (own != 0) {
        const u32 kind_entry = registry_entry_find(KIND_TYPE, own);
        if (kind_entry == 0) {
            set(w, kind, own);
        } else {
            set(w, kind, resolve_kind(ctx, own, kind_entry));
            read_rows(ctx, w, kind_entry, TABLE2);
            write_flag(w, flags.offset, NO_TARGET_AIM, (gcall<entry::object_flag_property>(ctx, kind_entry) & 0xFFu) != 0);
            read_rows(ctx, w, kind_entry, TABLE2_TAIL);
            const u32 level2 = get(w, level2_kind);
            if (const u32 e = level2 != 0 ? registry_entry_find(KIND_TYPE, level2) : 0u)
                set(w, strength_high, param_float(ctx, e, STRENGTH, entry::weapon_strength_high_default.get()));
        }
    }

    const bool hold = weapon_kinds::is_hold_kind(get(w, kind));
    write_flag(w, flags_b.offset, HOLD_KIND, hold);
    set(w, interval, hold ? entry::weapon_hold_kind_interval.get() : param_float(ctx, def, INTERVAL, entry::weapon_value_default.get()));

    read_rows(ctx, w, def, TABLE3_HEAD);
    // The magazine pair: the reserve is a whole number of magazines, worked out in 32 bits.
    const i32 mags = (i32)param_int(ctx, def, 0x1887E03F, 4u);
    set(w, magazines, mags);
    const i32 size_each = (i32)param_int(ctx, def, 0x713B1B5F, 20u);
    set(w, magazine_size, size_each);
    set(w, loaded, size_each);
    set(w, reserve, guest_mul_i32(size_each, mags));
    read_rows(ctx, w, def, TABLE3_MID);
    gcall<entry::weapon_add_carrier_components>(ctx, w, get(w, kind), def);
    read_rows(ctx, w, def, TABLE3_TAIL);

    if ((get(w, flags) & HOLD_LEVELS) != 0) {
        const u32 mode = gcall<entry::session_value_select>(ctx);
        if (mode <= 2)
            for (const ModeRow& r : TABLE4) wrf(w + r.field, param_float(ctx, def, r.hash[mode], 0.0f));
    }
    gcall<entry::weapon_attach_carrier>(ctx, w, carrier_obj);
}

// a0 weapon record, a1 carrier or 0. Bit 0x40 of the flag word says whether the carrier is
// steered on this machine: its own flags decide, then, on a machine with a host handler, the
// companion record filed under its id, and last any controller that names it.
GUEST_FUNCTION(weapon_attach_carrier, 0x08ADE62C) {
    const u32 w = ctx.a0(), c = ctx.a1();
    set(w, weapon::carrier, c);
    if (c == 0) return;
    bool local = steered_here(ctx, c);
    write_flag(w, flags.offset, LOCAL, local);
    if (!local && entry::net_host_handler.get() != 0) {
        const u32 id = controllable::id_of(c), table = entry::ground_vehicle_companions_by_id;
        const u32 comp = id != NO_OBJECT && has_buckets(table) ? id_table_find(table, id, true, Flavour::id_vbase) : 0u;
        if (comp != 0)
            local = gcall<entry::has_object_id>(ctx, comp) == 0 && (get(comp, companion::flags) & 0x4u) != 0;
        write_flag(w, flags.offset, LOCAL, local);
    }
    if ((get(w, flags) & LOCAL) == 0 && has_buckets(entry::vehicle_state_table)) {
        // Every controller naming the carrier writes the bit again: the last one in table order
        // decides. The walk gives the table's walk count back however it ends.
        const u32 id = controllable::id_of(c);
        IdLiveWalk walk(ctx, entry::vehicle_state_table, true, Flavour::id_vbase);
        for (u32 obj = walk.next(); obj != 0; obj = walk.next())
            if (rd32(obj + 784) == id) write_flag(w, flags.offset, LOCAL, steered_here(ctx, obj));
    }
}

// a0 weapon record, a1 behaviour kind, a2 definition entry; v0 1 for the component kinds.
GUEST_FUNCTION(weapon_add_carrier_components, 0x08AE5F00) {
    const u32 w = ctx.a0(), k = ctx.a1(), def = ctx.a2();
    const bool yes = weapon_kinds::is_component_kind(k);
    if (yes) gcall<entry::weapon_build_carrier_components>(ctx, w, def);
    ctx.v0() = yes ? 1u : 0u;
}

// a0 weapon record, a1 definition entry (not read). Seven action components for the carrier's
// owner, unless it has none or already holds the first of them.
GUEST_FUNCTION(weapon_build_carrier_components, 0x08AE5D78) {
    const u32 c = get(ctx.a0(), weapon::carrier);
    const u32 owner = c != 0 ? get(c, carrier_view::actions) : 0u;
    if (owner == 0) return;
    if (gcall<entry::component_lookup>(ctx, owner, FIRST_STRIKE_ID) != 0) return;
    // operator new stops the game when it has no memory, so each block below is real.
    const u32 first = gcall<entry::cxx_operator_new>(ctx, 240u);
    gcall<entry::targeted_strike_init>(ctx, first, owner, FIRST_STRIKE_ID);
    const u32 second = gcall<entry::cxx_operator_new>(ctx, 240u);
    gcall<entry::fixed_strike_b_init>(ctx, second, owner);
    const u32 third = gcall<entry::cxx_operator_new>(ctx, 240u);
    gcall<entry::fixed_strike_a_init>(ctx, third, owner);
    const u32 fourth = gcall<entry::cxx_operator_new>(ctx, 248u);
    gcall<entry::directional_strike_init>(ctx, fourth, owner, DIRECTIONAL_ID);
    const u32 clash = gcall<entry::cxx_operator_new>(ctx, 296u);
    gcall<entry::strike_clash_init>(ctx, clash, owner);
    const u32 reaction = gcall<entry::cxx_operator_new>(ctx, 236u);
    gcall<entry::strike_reaction_action_init>(ctx, reaction, owner);
    const u32 paired = gcall<entry::cxx_operator_new>(ctx, 244u);
    gcall<entry::paired_strike_init>(ctx, paired, owner);
    gcall<entry::component_register_alt>(ctx, owner, reaction);
    gcall<entry::component_register_alt>(ctx, owner, first);
    gcall<entry::component_register>(ctx, first, clash);
    gcall<entry::component_register_alt>(ctx, owner, second);
    gcall<entry::component_register_alt>(ctx, owner, third);
    gcall<entry::component_register_alt>(ctx, owner, fourth);
    gcall<entry::component_link_by_id>(ctx, clash, LINKED_ID);
}
