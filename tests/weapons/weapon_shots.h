// What the tests of the firing, striking and launching weapon kinds share: test objects (the
// carrier, a target and a row of entities) on one test class table whose slots answer from a
// per-object state, the real shot pool with its trails, the soldier and active-object tables
// their start-up steps make, a message pool, the sound engine's voices with a default bank (the
// weapon sound plays for real), and an animation table and model on the carrier, where the
// carrier actions start for real. The model has no definition, so a weapon's attachment point is
// its carrier's position.
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/model_object.h"
#include "game/effects/render/beam_registry.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/projectiles/projectiles.h"
#include "game/effects/render/entries.h"
#include "game/flow/level/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/base/entries.h"
#include "game/resources/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/support/stub_table.h"
#include "tests/weapons/shot_pool.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace weapon_shots {
constexpr u32 S = 0x09700000u;
constexpr u32 W = S, CARRIER = S + 0x1000, TARGET = S + 0x2000;
constexpr u32 ENTITIES = S + 0x3000, ENTITY_SIZE = 0x1000;  // entity i at ENTITIES + i * ENTITY_SIZE
constexpr u32 VT = S + 0x10000, FN = S + 0x11000;
constexpr u32 ID_AT = 0x600;          // the id base (also the model base: life at +84)
constexpr u32 MATRIX_AT = 0x100, POSITION_AT = 0x140;
constexpr u32 CARRIER_ID = 42, TARGET_ID = 77;
constexpr u32 SOUND_BANK = S + 0xC000, SOUND_DEFS = S + 0xC100;
// The carrier's animation table names key ACTION_KEY0 + a for action a (indexes 0, 0); its
// model has no root layer, so a started track stays as it was made.
constexpr u32 ANIM_TABLE = S + 0x14000, ANIM_ROW = S + 0x14100, ANIM_KEYS = S + 0x14200, CARRIER_MODEL = S + 0x15000;
constexpr u32 ACTION_KEY0 = 0x10000, ACTION_COUNT = 400;
constexpr u32 USE_SOUND = 0x77, START_SOUND = 0x64, LOOP_SOUND = 0x55;  // the sounds the default bank holds

// One test object's answers.
struct Obj {
    u32 player_id = 5, team = 1, current_target = 999, strikable = 1, item = 0, count = 0, wants = 0, chosen = 999;
    u32 shielded = 0, reacts = 0;
    float reserve = 100.0f;
    Vec3 aim_point{0.0f, 0.0f, 0.0f};  // where a shot aims at it
};
struct State {
    std::map<u32, Obj> objs;
    Vec3 aim{0.0f, 0.0f, 10.0f}, motion{0.0f, 0.0f, 0.0f};
    u32 aimed_at = 0, flyer_link = 0, player_id = 5;
    float factor_at_action = 0.0f;  // the shot speed factor when the carrier's table was last read
    u32 noted_key = 0;
    std::vector<std::string> log;
};
inline State g;

// The carrier action the weapon W last started (the key it keeps of its track), noted as
// "action N" when it differs from the last one noted. The carrier's table index slot (+376, read
// before each action starts) notes it, and so does actions_log(), so the log keeps the order.
inline void action_noted() {
    if (const u32 key = get(W, weapon::anim_key); key != g.noted_key) {
        g.log.push_back("action " + std::to_string(key - ACTION_KEY0));
        g.noted_key = key;
    }
}
inline const std::vector<std::string>& actions_log() {
    action_noted();
    return g.log;
}
// A fresh log: the carrier's model without tracks, the weapon naming no action's key.
inline void log_clear() {
    g.log.clear();
    g.noted_key = 0;
    set(W, weapon::anim_key, 0u);
    guest_fill(CARRIER_MODEL + minst::tracks, 0, ktree::size);
}

inline Obj& obj(u32 o) { return g.objs[o]; }
inline u32 id_of(u32 o) { return get(o + ID_AT, oroot::id); }
// The object whose id base is at `a`, or 0.
inline u32 owner_of_base(u32 a) {
    for (const auto& [o, s] : g.objs)
        if (o + ID_AT == a) return o;
    return 0;
}
inline void method(CpuContext& c, u32 e) {
    const u32 slot = e - FN, self = c.a0();
    if (const u32 o = owner_of_base(self); o != 0 && slot == 56) return void(c.v0() = obj(o).strikable);
    if (const u32 o = owner_of_base(self); o != 0 && slot == 28) return void(c.v0() = o + POSITION_AT);
    Obj& s = obj(self);
    switch (slot) {
    case 28: c.v0() = s.shielded; break;
    case 120: vec3_put(c.a1(), s.aim_point); break;
    case 516: c.v0() = s.reacts; break;
    case 56: c.v0() = self == CARRIER ? g.player_id : s.player_id; break;
    case 68: vec3_put(c.a1(), g.aim); g.aimed_at = c.a2(); break;
    case 72: vec3_put(c.a1(), g.aim); g.aimed_at = 0; break;
    case 88: c.v0() = s.team; break;
    case 104: case 312: c.v0() = self + MATRIX_AT; break;
    case 112: c.v0() = g.flyer_link; break;
    case 288: c.v0() = s.wants; break;
    case 300: c.v0() = s.item; break;
    case 316: c.v0() = self + POSITION_AT; break;
    case 328: c.v0() = self == CARRIER ? ANIM_TABLE : 0u; break;
    case 376:
        if (self == CARRIER) {
            action_noted();
            g.factor_at_action = entry::tracer_style_speed_scale.get();
        }
        c.v0() = 0;
        break;
    case 348: c.v0() = s.current_target; break;
    case 356: c.v0() = s.chosen; break;
    case 368: vec3_put(c.a1(), g.motion); break;
    case 380: c.v0() = s.count; break;
    case 388: c.v0() = 388; break;
    case 428: c.setf(0, s.reserve); break;
    default: c.v0() = 0; break;
    }
}
using weapon_test::image_f;

class ShotFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x12000);
        g = State{};
        weapon_test::constants_put();
        for (const u32 t : {u32{entry::render_object_table}, u32{entry::object_list}}) id_table_init(ctx, t, 2);
        assumed_c_image_data_stand_in();
        call_at(entry::world_object_statics_ctor.addr);
        call_at(entry::soldier_file_static_init_ctor.addr);
        ASSERT_TRUE(shot_pool::open(ctx));
        net_message_pool_open(64);
        // The test class and its objects: the carrier (a controllable entity steered here) and a
        // target in the active-object table.
        auto reg = [this](u32 at, GuestFn fn) { register_double(at, fn); };
        object_put(CARRIER, CARRIER_ID, reg);
        object_put(TARGET, TARGET_ID, reg);
        id_table_insert(ctx, entry::active_object_table, TARGET, Flavour::id_vbase);
        // The carrier's animated model; a new track's clip lookup takes the resource lock, which
        // asks the system which thread runs: one thread, whose semaphore waits always succeed.
        guest_fill(ANIM_TABLE, 0, 0x2000);
        weapon_test::anim_table_put(ANIM_TABLE, ANIM_ROW, ANIM_KEYS, ACTION_COUNT);
        for (u32 a = 0; a < ACTION_COUNT; ++a) wr32(ANIM_KEYS + 4 * a, ACTION_KEY0 + a);
        one_thread_lock_stubs();
        set(controllable::model_base_of(CARRIER) + mobj::model, mcomp::instance, CARRIER_MODEL);
        // The real sound starter plays into the sound engine's voices, from a default bank whose
        // sounds always play: the use sound of the shot weapons, a start sound and a loop.
        played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {USE_SOUND, START_SOUND, LOOP_SOUND});
    }
    template <typename Reg>
    void object_put(u32 o, u32 id, Reg reg) {
        weapon_test::carrier_put(o, VT, FN, ID_AT, method, reg);
        obj(o);
        set(o + ID_AT, oroot::id, id);
        set(o + ID_AT, oroot::type_id, u16{0x8005});
        wrf(o + ID_AT + 84, 1.0f);  // alive
        for (u32 i = 0; i < 9; ++i) wrf(o + MATRIX_AT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    void carrier_type(u32 t) { set(CARRIER + ID_AT, oroot::type_id, (u16)t); }
    // The ids of the sounds started since the last look.
    std::vector<u32> sounds_played() {
        std::vector<u32> out;
        for (const played_sounds::Played& p : played_sounds::take(ctx)) out.push_back(p.id);
        return out;
    }
    // The session value the spread is chosen by, on a machine playing alone.
    static void session_value(u32 v) { wr32(entry::save_record + 52, v); }
    void clear_shots() { gcall<entry::sim_objects_reset>(ctx); }
    static std::vector<u32> live_shots() {
        std::vector<u32> out;
        const u32 pool = entry::projectile_pool.get();
        for (u32 i = 0; i < ppool::CAPACITY; ++i) {
            const u32 s = get(pool, ppool::block) + i * proj::size;
            if (id_table_find_keyless_member(s)) out.push_back(s);
        }
        return out;
    }
    // The live shots in the order they were made (their trails' serials grow).
    static std::vector<u32> spawn_order() {
        std::vector<u32> out = live_shots();
        std::sort(out.begin(), out.end(), [](u32 a, u32 b) { return get(a, proj::trail_serial) < get(b, proj::trail_serial); });
        return out;
    }
    static Vec3 trail_direction(u32 shot) {
        const i32 s = get(shot, proj::trail_serial);
        for (u32 i = 0; s != proj::NO_SERIAL && i < entry::fxreg_count.get(); ++i) {
            const u32 e = rd32(entry::fxreg_slots + 4 * i);
            if (get(e, fxent::serial) == (u32)s) return vec3_at(e + fxent::DIRECTION);
        }
        ADD_FAILURE() << "the shot has no trail";
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    // Whether the shot is filed in the live set (a freed record is not).
    static bool id_table_find_keyless_member(u32 shot) {
        const u32 t = entry::projectile_live, size = get(t, idtab::size), buckets = get(t, idtab::buckets);
        for (u32 b = 0; b < size; ++b)
            for (u32 n = rd32(buckets + 4 * b); n != 0; n = get(n, idnode::next))
                if (get(n, idnode::item) == shot && get(n, idnode::deleted) == 0) return true;
        return false;
    }
};
}  // namespace weapon_shots
