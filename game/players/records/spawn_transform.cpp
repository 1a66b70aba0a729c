// Where a player record's new entity appears and which way it faces: the first of ten sources
// that answers (the camera, a game-type-5 marker's post, a unit, a spawn point's path, a spawn
// region, a team's spawn post, a spawn marker's packed rotation, an object's own transform,
// another player's entity, the vehicle another player drives). Most end with the entity class's
// search for a free place near the point. Also the orientation of the entity an object's +60
// names.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"

namespace {
using namespace prb;
// Compared as an ordinary id: a spawn id of 999 means that no place was named, and s_ in Search is
// tested against it before most table lookups.
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 TYPE_SOLDIER = 0x8005, TYPE_STARFIGHTER = 0x8004, TYPE_FREE_FLIGHT = 0x8006, TYPE_AUTO_RECORD = 0x800D;
constexpr u32 CAT_SOLDIER = 0x203E217Du, CAT_STARFIGHTER = 0x05D04860u;
constexpr i32 GAME_TYPE_MARKERS = 5;
// 4,194,304 nodes, the limit handed to the loop guard for one table walk.
constexpr u32 TABLE_WALK_LIMIT = 1u << 22;
constexpr VOff VT_USABLE = 0x3C_vb;
constexpr VOff VE_TAKE_UNIT = 0xC0_vb;  // the entity's slot handed the unit's id

constexpr Field<u32, 160> spawn_id;
constexpr Field<u8, 182> byte_a;
constexpr Field<u8, 183> byte_b;
// The entity.
constexpr Field<u32, 4> e_word4;
constexpr Field<u32, 676> e_flags;
// The same offset as x_spawn_point in the spawn requests, which session_player_respawn_here reads
// and passes on to the set-up in place.
constexpr Field<u32, 692> e_spawn_point;
constexpr u32 E_FLAG_UNIT = 1u << 2;
// A member (table J) the slot holders' answer marks.
constexpr Field<u32, 192> j_flags;
constexpr Field<u32, 252> j_marks;
// A slot holder, a marker, a post, a spawn marker, a spawn point.
constexpr Field<u32, 164> holder_team;
constexpr Field<u32, 112> marker_owner;
constexpr u32 MARKER_POINT = 60;
constexpr Field<u32, 4> post_team;
constexpr Field<float, 40> post_limit;
constexpr Field<float, 156> post_value;
constexpr Field<float, 164> post_last_use;
constexpr u32 SPOT_POSITION = 64;
constexpr Field<u32, 80> spot_rotation;
constexpr Field<u32, 68> point_paths;
constexpr Field<u32, 72> point_first_path;
constexpr u32 POINT_FIXED = 76, POINT_OFFSET = 112;
constexpr Field<u32, 136> point_occupant;
constexpr Field<u32, 4> path_count;
constexpr Field<u32, 8> path_points;
constexpr u32 PLAIN_POSITION = 60, PLAIN_ORIENTATION = 72;
constexpr Field<u32, 312> v_carrier;

void copy_words(u32 to, u32 from, u32 n) {
    // Floats are moved as raw words, so their bit patterns arrive unchanged.
    for (u32 k = 0; k < n; ++k) wr32(to + 4 * k, rd32(from + 4 * k));
}

u32 main_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
// The flags word carries other bits beside the type, so it is masked before it is compared with
// the TYPE_ constants.
u32 type_of(u32 o) { return get(main_base(o), oroot::flags) & oroot::TYPE_MASK; }
bool usable(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, o, VT_USABLE) != 0; }

// Walks a direct table with its iteration counter held; `visit` answers true to stop.
template <typename F>
void walk(CpuContext& ctx, u32 table, F visit) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    // The counter raised above marks the table as being walked. Visitors may run guest code that
    // removes objects, and a removed node must stay linked while a walk still stands on it.
    IdIter it{table, 0, 0};
    LoopBound bound("spawn table walk", TABLE_WALK_LIMIT);
    for (id_table_iter_step(it, true, Flavour::game); it.node != 0; id_table_iter_step(it, true, Flavour::game)) {
        bound.step();
        if (visit(get(it.node, idnode::item))) break;
    }
    // The counter is read again and not restored from a saved value, because a visitor may have
    // started walks of its own. Only the walk that brings it to zero purges the removed nodes. A
    // visitor must therefore not leave by any way that skips this step.
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

// The first marker owned by `owner`, else the last one visited (0 for an empty table).
u32 marker_of(CpuContext& ctx, u32 table, u32 owner) {
    u32 found = 0;
    walk(ctx, table, [&](u32 k) {
        // Set before the owner is compared, which is what makes the last marker the fallback. With
        // owners 4, 7, 9 a search for 7 stops at the second marker, and a search for 5 returns the
        // third.
        found = k;
        return get(k, marker_owner) == owner;
    });
    return found;
}

// One search for one entity. The sources share p_ and m_, the caller's own buffers, and write them
// in place, so a source that fails late can leave its values there for the next one. s_ is the id
// that the sources look up, each in its own table.
class Search {
public:
    Search(CpuContext& ctx, u32 r, u32 e, u32 p, u32 m) : ctx_(ctx), r_(r), e_(e), p_(p), m_(m), t_(type_of(e)), s_(get(r, spawn_id)) {}

    // The order decides which source wins. The id may be filled in by slot_holders first, and an
    // id found there also rules out marker_post. A soldier or starfighter source that gives no
    // answer falls through to plain_or_player with the same id.
    bool run() {
        if (t_ == TYPE_FREE_FLIGHT) return camera();
        if (auto_record() && s_ == NO_ID) slot_holders();
        if (s_ == NO_ID && entry::game_type.get() == GAME_TYPE_MARKERS && marker_post()) return true;
        if (t_ == TYPE_SOLDIER) {
            if (s_ != NO_ID && soldier_branch()) return true;
        } else if (t_ == TYPE_STARFIGHTER) {
            int answer = starfighter();
            // Zero and above is final and is returned as the result; -1 alone lets the search go
            // on.
            if (answer >= 0) return answer != 0;
        }
        return plain_or_player();
    }

private:
    CpuContext& ctx_;
    const u32 r_, e_, p_, m_, t_;
    u32 s_;

    bool auto_record() const { return (get(r_, oroot::flags) & oroot::TYPE_MASK) == TYPE_AUTO_RECORD; }
    bool place(u32 flag, u32 orientation) {
        // p_ serves as both position arguments. An orientation of 0 is passed where the spawn pick
        // answered non-zero, otherwise m_.
        return gcall<entry::companion_place_search>(ctx_, e_, p_, p_, orientation, flag) != 0;
    }

    bool camera() {
        // The view is twelve words in a row: three of position, then nine of orientation from byte
        // 12. No free place is searched for here.
        const u32 view = entry::view_current.get();
        copy_words(p_, view, 3);
        copy_words(m_, view + 12, 9);
        return true;
    }

    void slot_holders() {
        // Every holder of the record's team overwrites this, so the last one visited decides.
        // Answers of 12 and then 30 leave 30, and answers of 12 and then 999 leave s_ as it was.
        u32 last = NO_ID;
        walk(ctx_, entry::type800c_objects_by_id, [&](u32 h) {
            if (get(h, holder_team) != get(r_, team)) return false;
            GuestFrame frame(ctx_, 8);
            const u32 a = frame.at(0), b = frame.at(4);
            // Both bytes are cleared for each holder, so that a mark can't come from stale frame
            // contents or from the holder before.
            wr8(a, 0);
            wr8(b, 0);
            last = gcall<entry::planner_pick_spawn_target>(ctx_, h, e_, (u32)get(r_, byte_a), (u32)get(r_, byte_b), a, b);
            const bool fa = rd8(a) != 0, fb = rd8(b) != 0;
            // The marks go to the soldier's own member entry, unless bit 7 of its flags is set.
            // The first byte takes precedence: when both are non-zero only bit 5 is added, and bit
            // 6 is for the second byte alone.
            if ((fa || fb) && t_ == TYPE_SOLDIER)
                if (const u32 j = gcall<entry::id_table_find_j>(ctx_, u32{entry::member_table}, get(main_base(e_), oroot::id), 1u))
                    if ((get(j, j_flags) & (1u << 7)) == 0) set(j, j_marks, get(j, j_marks) | (fa ? 1u << 5 : 1u << 6));
            return false;
        });
        if (last != NO_ID) s_ = last;
    }

    bool marker_post() {
        const u32 owner = get(e_, e_word4);
        u32 k = marker_of(ctx_, entry::task_site_table, owner);
        // Reached when the first table is empty. A first table that has markers, but none with
        // this owner, still gives its last one and the second table is not consulted.
        if (k == 0) k = marker_of(ctx_, entry::base_object_table, owner);
        if (k == 0) return false;
        const u32 post = gcall<entry::capture_post_find_nearest>(ctx_, k + MARKER_POINT, owner);
        if (post == 0) return false;
        const u32 r = gcall<entry::capture_post_logic_pick_spawn>(ctx_, post, p_, m_, auto_record() ? 1u : 0u);
        // The result is not looked at: the post's point counts as an answer even if the search
        // finds nothing. soldier_branch differs, as a failed search there moves on to the next
        // source.
        gcall<entry::companion_place_search>(ctx_, e_, p_, p_, r != 0 ? 0u : m_, 1u);
        return true;
    }

    // 1 or 0 when this branch answers, -1 to go on with the plain transform.
    int starfighter() {
        // Tried before the test for NO_ID, so the callee can receive 999 as the id. On success the
        // entity is told the unit's id and gets the unit flag; both belong to this case alone.
        if (get(r_, byte_b) != 0 && gcall<entry::spawn_transform_from_companion>(ctx_, s_, p_, m_) != 0) {
            gcall_virtual(ctx_, e_, VE_TAKE_UNIT, s_);
            set(e_, e_flags, get(e_, e_flags) | E_FLAG_UNIT);
            return 1;
        }
        if (s_ == NO_ID) return -1;
        if (const u32 g = id_table_find(entry::type803c_objects_by_id, s_, true, Flavour::game)) {
            // An unusable point does not end the search: the same id is tried again as a plain
            // object, and neither the point nor the entity has been changed yet.
            if (!usable(ctx_, g)) return -1;
            set(e_, e_spawn_point, s_);
            set(g, point_occupant, get(main_base(e_), oroot::id));
            const Vec3 fixed = vec3_at(g + POINT_FIXED), offset = vec3_at(g + POINT_OFFSET);
            const u32 path = get(g, point_paths) != 0 ? get(g, point_first_path) : 0u;
            const u32 n = path != 0 ? get(path, path_count) : 0u;
            // The offset is added to path points only; the fixed position is used as it is.
            auto point = [&](u32 i) { return vec3_at(get(path, path_points) + 12 * i) + offset; };
            Vec3 position = fixed, target = fixed;
            // An auto record starts at point 1 and faces point 2, or the fixed position when the
            // path has just two points. Other records start next to the path's end and face back
            // to point 1: with five points, from point 3 towards point 1. Below two points both
            // ends stay at the fixed position.
            if (auto_record()) {
                if (n >= 2) position = point(1);
                if (n >= 3) target = point(2);
            } else if (n >= 2) {
                position = point(n - 2);
                target = point(1);
            }
            vec3_put(p_, position);
            GuestFrame frame(ctx_, 16);
            vec3_put(frame.at(0), target - position);
            gcall<entry::basis_from_direction>(ctx_, m_, frame.at(0));
            return 1;
        }
        if (const u32 region = id_table_find(entry::spawn_region_table, s_, true, Flavour::game)) {
            // A region supplies a position only, so m_ keeps the orientation it already held.
            gcall<entry::region_shape_center>(ctx_, region, p_);
            return 1;
        }
        return -1;
    }

    bool soldier_branch() {
        if (const u32 q = id_table_find(entry::objective_table, s_, true, Flavour::id_vbase)) {
            // A post of another team, or one not usable, ends this branch without a look at the
            // spawn markers, since the id has already been found among the posts.
            if (get(q, post_team) != get(r_, team) || gcall_virtual(ctx_, main_base(q), VT_USABLE) == 0) return false;
            const u32 r = gcall<entry::capture_post_logic_pick_spawn>(ctx_, q, p_, m_, auto_record() ? 1u : 0u);
            if (!place(1u, r != 0 ? 0u : m_)) return false;
            // The use time is stamped after a place was found, and only while the post's value is
            // below its limit.
            if (get(q, post_value) < get(q, post_limit)) set(q, post_last_use, entry::sync_time.get());
            return true;
        }
        const u32 k = id_table_find(entry::spot_table, s_, true, Flavour::game);
        if (k == 0) return false;
        // From here p_ and m_ hold the marker's transform even if the search below fails and
        // plain_or_player takes over.
        copy_words(p_, k + SPOT_POSITION, 3);
        quat_matrix_put(m_, packed_rotation(get(k, spot_rotation)));
        return place(1u, m_);
    }

    bool plain_or_player() {
        if (s_ != NO_ID)
            if (const u32 x = id_table_find(entry::active_set_host, s_, true, Flavour::game))
                if (usable(ctx_, x)) {
                    // A plain object's transform is taken exactly as stored, with no search for a
                    // free place.
                    copy_words(p_, x + PLAIN_POSITION, 3);
                    copy_words(m_, x + PLAIN_ORIENTATION, 9);
                    return true;
                }
        const u32 o = id_table_find(entry::all_objects_table, s_, true, Flavour::game);
        if (o == 0) return false;
        const u32 key = get(o, oroot::ref_category);
        const u32 flag = t_ == TYPE_STARFIGHTER ? 0u : 1u;
        if (key == CAT_SOLDIER || key == CAT_STARFIGHTER) {
            // Without a message manager there is no snapshot to ask, so the search starts from
            // whatever p_ and m_ hold at this point.
            if (entry::session_msg_manager.get() == 0) return place(flag, m_);
            GuestFrame frame(ctx_, 8);
            const u32 type = frame.at(0);
            wr16(type, (u16)t_);
            // A snapshot entry for this record's id and entity type wins. Only when there is none
            // is the place worked out from the other player's entity.
            if (gcall<entry::snapshot_find_entity>(ctx_, get(r_, oroot::id), type, p_, m_) != 0) return place(flag, m_);
            copy_words(p_, gcall<entry::resolve_id60>(ctx_, o), 3);
            copy_words(m_, gcall<entry::resolve_id60_orientation>(ctx_, o), 9);
            // For a soldier this is the same image value that packed_rotation uses as its unit
            // length.
            const float k = key == CAT_STARFIGHTER ? entry::spawn_offset_fighter.get() : entry::spawn_rotation_length.get();
            // The second and third columns of the matrix: elements of one column lie 12 bytes
            // apart.
            const Vec3 c1{rdf(m_ + 4), rdf(m_ + 16), rdf(m_ + 28)}, c2{rdf(m_ + 8), rdf(m_ + 20), rdf(m_ + 32)};
            const Vec3 back = c2 * (2.0f * k);
            // Moves back along the third column by 2k and sideways by 2k squared, as k enters the
            // cross product once through back and once as a factor. With an identity orientation
            // and k = 2, back is (0, 0, 4), the cross product is (4, 0, 0), and the point shifts
            // by (8, 0, -4).
            vec3_put(p_, vec3_at(p_) - back + cross3(back, Vec3{-c1.x, -c1.y, -c1.z}) * k);
            return place(flag, m_);
        }
        // The other player is in neither a soldier nor a starfighter here. Only a new soldier can
        // be set down beside that vehicle; other entities get no transform.
        if (get(main_base(e_), oroot::ref_category) != CAT_SOLDIER) return false;
        const u32 v = gcall<entry::id_table_find_n>(ctx_, u32{entry::vehicle_table}, get(o, controlled), SKIP_REMOVED);
        if (v == 0) return false;
        const u32 j = gcall<entry::id_table_find_j>(ctx_, u32{entry::member_table}, get(v, v_carrier), 1u);
        return gcall<entry::companion_exit_placement>(ctx_, v, j, p_, m_) != 0;
    }

public:
    // Three 10-bit fields and the index of the component the first goes to; the fourth component
    // is rebuilt from the unit length.
    static Quat packed_rotation(u32 w) {
        const float scale = entry::spawn_rotation_scale.get(), bias = entry::spawn_rotation_bias.get();
        // The fields sit in bits 22-31, 12-21 and 2-11, each 0 to 1023 before scaling. The word
        // 0x00401002 holds 1, 1 and 0 with index 2.
        const float a = u32_to_f32((w >> 22) & 0x3FFu) * scale - bias;
        const float b = u32_to_f32((w >> 12) & 0x3FFu) * scale - bias;
        const float c = u32_to_f32((w >> 2) & 0x3FFu) * scale - bias;
        const float rest = entry::spawn_rotation_length.get() - a * a - b * b - c * c;
        float q[4];
        // The index wraps round the four components. With i = 2, a goes to q[2], b to q[3], c to
        // q[0] and the rebuilt one to q[1].
        const u32 i = w & 3u;
        q[i] = a;
        q[(i + 1) & 3u] = b;
        q[(i + 2) & 3u] = c;
        // Rounding can push the remainder below zero, where a square root would give NaN; zero is
        // used instead. The rebuilt component is never negative.
        q[(i + 3) & 3u] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
        return Quat{q[0], q[1], q[2], q[3]};
    }
};
}  // namespace

// a0 record, a1 entity, a2 position (three floats, preset by the caller), a3 orientation (nine);
// v0 1 when a transform was produced.
GUEST_REGION(spawn_transform_find, 0x08A0B918, 0x08A0B994, 0x08A0B9A0, 0x08A0B9C4, 0x08A0BA20, 0x08A0BA6C, 0x08A0BAB0, 0x08A0BB70, 0x08A0BB88, 0x08A0BC18, 0x08A0BF14, 0x08A0BFC4, 0x08A0C028, 0x08A0C068, 0x08A0C074, 0x08A0C134, 0x08A0C194, 0x08A0C27C, 0x08A0C370, 0x08A0C46C, 0x08A0C4B8, 0x08A0C4F0, 0x08A0C514, 0x08A0C7AC, 0x08A0C878, 0x08A0C898, 0x08A0C8A0, 0x08A0C940, 0x08A0C960, 0x08A0C968, 0x08A0CAD8, 0x08A0CAF8, 0x08A0CB00, 0x08A0CC10, 0x08A0CC84, 0x08A0CCA4, 0x08A0CCAC, 0x08A0CD80) {
    using L = spawn_transform_find_label;
    switch (const L at = GUEST_LABEL(spawn_transform_find)) {
    case L::at_08A0B918:
        break;
    // Search needs the four arguments as they stand at the region's start, so entry at an inner
    // label stops here.
    case L::at_08A0B994: case L::at_08A0B9A0: case L::at_08A0B9C4: case L::at_08A0BA20: case L::at_08A0BA6C:
    case L::at_08A0BAB0: case L::at_08A0BB70: case L::at_08A0BB88: case L::at_08A0BC18: case L::at_08A0BF14:
    case L::at_08A0BFC4: case L::at_08A0C028: case L::at_08A0C068: case L::at_08A0C074: case L::at_08A0C134:
    case L::at_08A0C194: case L::at_08A0C27C: case L::at_08A0C370: case L::at_08A0C46C: case L::at_08A0C4B8:
    case L::at_08A0C4F0: case L::at_08A0C514: case L::at_08A0C7AC: case L::at_08A0C878: case L::at_08A0C898:
    case L::at_08A0C8A0: case L::at_08A0C940: case L::at_08A0C960: case L::at_08A0C968: case L::at_08A0CAD8:
    case L::at_08A0CAF8: case L::at_08A0CB00: case L::at_08A0CC10: case L::at_08A0CC84: case L::at_08A0CCA4:
    case L::at_08A0CCAC: case L::at_08A0CD80:
        label_fatal(ctx, at);
    }
    Search s(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
    // A result of 0 does not promise untouched buffers, since a source may have written them
    // before it failed.
    ctx.v0() = s.run() ? 1u : 0u;
}

// a0 object; v0 the nine-float orientation of the entity its +60 names, or the image's identity.
GUEST_FUNCTION(resolve_id60_orientation, 0x08A09BDC) {
    const u32 v = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(ctx.a0(), controlled), SKIP_REMOVED);
    if (v == 0) {
        // The address of the shared identity is returned, not a copy. Callers here copy the nine
        // words out and must not write through the pointer.
        ctx.v0() = entry::mat3_identity;
        return;
    }
    ctx.v0() = gcall_virtual(ctx, object_root_of(v, Flavour::shared), 0x18_vb);
}
