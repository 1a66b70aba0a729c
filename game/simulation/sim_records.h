// Records of the rigid-body simulation that many of its routines share: the body, its handle,
// the shape and point records, the collision proxy with its three entry kinds, the contact
// record of a body's contact list and the pooled link between two bodies. The layouts are read
// and written by translated code all over the game, so every offset here is part of the format.
#pragma once
#include "game/simulation/entries.h"
#include "game/toolkit/record.h"

// ---- SimBody (400 bytes) ------------------------------------------------------------------------
// Vectors take four 16-byte-aligned floats each; the fourth is padding.
namespace simbody {
constexpr u32 rows = 0;           // three vec4 rows: the local axes in world coordinates
constexpr u32 world_inv_inertia = 48;  // three vec4 rows
constexpr u32 own_gravity = 96;
constexpr u32 velocity_increment = 112;
constexpr u32 inv_inertia = 128;  // body-space diagonal x, y, z
constexpr u32 angular_velocity = 144;
constexpr u32 step_velocity = 160;
constexpr u32 accumulated_velocity = 176;
constexpr u32 origin = 192;
constexpr u32 centre = 208;       // centre of mass
constexpr u32 prev_centre = 224;  // where `centre` was one integration ago
constexpr Field<u32, 240> list_next;  // next body of the same motion-type list, 0 ends it
constexpr Field<u32, 244> list_back;  // the word that points to this body (head or +240)
constexpr Field<u32, 248> flags;
constexpr Field<float, 252> gravity_scale;
constexpr Field<float, 256> restitution;
constexpr Field<float, 260> friction;
constexpr Field<float, 264> linear_retention;
constexpr Field<float, 268> angular_retention;
constexpr Field<u32, 272> shape_type;
constexpr Field<u32, 276> shape;     // SimShape, 0 = none
constexpr Field<u32, 280> world_points_a;
constexpr Field<u32, 284> world_points_b;
constexpr u32 proxy = 288;           // embedded SimProxy (40 bytes)
constexpr u32 bounds = 328;          // box as min/max pairs per axis (x, then y, then z)
constexpr Field<float, 352> sleep_timer;
constexpr Field<i32, 356> id;
constexpr Field<i32, 360> ignored_id;
constexpr Field<u32, 364> touch_tag;
constexpr Field<u32, 368> body_touches;
constexpr Field<u32, 372> surface_touches;
constexpr Field<float, 376> inv_mass;
constexpr Field<u32, 380> island;
constexpr Field<u32, 384> attachment;
constexpr Field<u32, 388> contacts;  // head of the SimContactManifold list
constexpr Field<u32, 392> category_mask;
constexpr Field<u32, 396> accept_mask;
constexpr u32 size = 400;
static_assert(fields_fit(size, list_next, list_back, flags, gravity_scale, restitution, friction, linear_retention,
                         angular_retention, shape_type, shape, world_points_a, world_points_b, sleep_timer, id,
                         ignored_id, touch_tag, body_touches, surface_touches, inv_mass, island, attachment,
                         contacts, category_mask, accept_mask));

// Bits of the flag word, by number.
enum FlagBit : u32 {
    ASLEEP = 0,
    DISABLED = 1,
    STAY_AWAKE = 2,
    POINTS_CURRENT = 3,
    STATIC = 4,
    KINEMATIC = 5,
    MOTION_1 = 6,
    ROTATION_RESPONSE = 7,
    SEARCH_MOVING = 8,
    ATTACHMENT_RULE = 9,
    SOLVER_OPTION_A = 10,
    FOUND_BY_MOVING = 11,
    SOLVER_OPTION_B = 12,
    SOLVER_OPTION_C = 13,
    RECORD_BODY_TOUCHES = 14,
    RECORD_SURFACE_TOUCHES = 15,
    CONTACT_STATE = 18,
    DRIVE_MODE_2 = 19,
    DRIVE_MODE_1 = 20,
    DRIVE_MODE_3 = 21,
    SKIP_MOVING_GRID = 22,
    UNTOUCHABLE = 23,
    SUPPORTED_LAST = 24,
    SUPPORTED = 25,
    TOUCHED = 26,
    TOUCHED_BODY = 27,
    SUPPORTED_BY_SURFACE = 28,
    GRAVITY_ON = 29,
    OWN_GRAVITY = 30,
};
constexpr u32 bit(FlagBit b) { return 1u << b; }
inline bool has(u32 body, FlagBit b) { return (get(body, flags) & bit(b)) != 0; }

// Motion types (handle +0) and the flag bits each sets at creation.
enum MotionType : u32 { MOTION_STATIC = 0, MOTION_TYPE_1 = 1, MOTION_DYNAMIC = 2, MOTION_KINEMATIC = 3 };
// Shape types (body +272); any other value is a box.
enum ShapeType : u32 { SHAPE_BOX = 0, SHAPE_SPHERE = 1, SHAPE_CAPSULE = 2, SHAPE_MESH = 3 };
}  // namespace simbody

// The pairing rule of two bodies: neither disabled, each one's accept mask meets the other's
// category mask, and neither names the other as its ignored body.
inline bool sim_bodies_may_pair(u32 a, u32 b) {
    using namespace simbody;
    if (has(a, DISABLED) || has(b, DISABLED)) return false;
    if ((get(a, accept_mask) & get(b, category_mask)) == 0) return false;
    if ((get(a, category_mask) & get(b, accept_mask)) == 0) return false;
    return get(a, ignored_id) != get(b, id) && get(a, id) != get(b, ignored_id);
}

// The three motion-type lists (static, kinematic, moving) are linked through +240 (next) and
// +244 (the word that points to the body). A body joins at the front of the list whose head
// word is at `head`.
inline void sim_body_list_push_front(u32 head, u32 body) {
    const u32 first = rd32(head);
    set(body, simbody::list_next, first);
    if (first != 0) set(first, simbody::list_back, simbody::list_next.at(body));
    set(body, simbody::list_back, head);
    wr32(head, body);
}
// Takes the body out of whatever list holds it; its own two words are left as they were.
inline void sim_body_list_unlink(u32 body) {
    const u32 next = get(body, simbody::list_next), back = get(body, simbody::list_back);
    if (next != 0) set(next, simbody::list_back, back);
    if (back != 0) wr32(back, next);
}

// ---- SimBodyHandle (68 bytes): one entry of the handle map -------------------------------------
namespace simhandle {
constexpr Field<u32, 0> motion_type;
constexpr Field<i32, 4> handle_id;
constexpr Field<i32, 8> body_id;  // -1 = no body
constexpr Field<u32, 12> body;    // 0 = no body
constexpr Field<u32, 16> shape_source;
constexpr u32 position_copy = 20;  // three floats
constexpr u32 rotation_copy = 32;  // nine floats, row-major
constexpr u32 size = 68;
static_assert(fields_fit(size, motion_type, handle_id, body_id, body, shape_source));
}  // namespace simhandle

// ---- SimShape (48 bytes) and SimShapePoints -----------------------------------------------------
namespace simshape {
constexpr Field<u32, 0> points;  // SimShapePoints
constexpr Field<float, 4> extent_x;
constexpr Field<float, 8> extent_y;
constexpr Field<float, 12> extent_z;
constexpr u32 centre_offset = 16;  // vec4, body space
constexpr Field<u32, 32> mesh_or_word;  // SimMesh for shape type 3, else a word of the source
constexpr u32 size = 48;
static_assert(fields_fit(size, points, extent_x, extent_y, extent_z, mesh_or_word));
}  // namespace simshape
// The box hull: corners, corner directions, edges (32 bytes each: the edge normal, then two u16
// corner indices), face normals and triangles (three u16 corner indices each).
namespace simpoints {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> points;  // count vec4, body space
constexpr Field<u32, 8> second;  // count vec4
constexpr Field<u32, 12> edge_count;
constexpr Field<u32, 16> array_c;  // the edges
constexpr Field<u32, 20> face_count;
constexpr Field<u32, 24> array_d;  // the face normals
constexpr Field<u32, 28> array_e;  // the triangles
constexpr u32 size = 32;
static_assert(fields_fit(size, count, points, second, edge_count, array_c, face_count, array_d, array_e));
}  // namespace simpoints

// ---- SimProxy (40 bytes) and its entries --------------------------------------------------------
namespace simproxy {
constexpr u32 box = 0;  // min/max pair for x, y and z in turn
constexpr Field<u32, 24> faces;
constexpr Field<u32, 28> edges;
constexpr Field<u32, 32> vertices;
constexpr Field<u16, 36> exclude_mask;  // surface flags never gathered
constexpr Field<u32, 36> mask_word;     // the mask and, in bit 16, faces only
constexpr u32 FACES_ONLY = 1u << 16;
constexpr u16 DEFAULT_EXCLUDE = 4;
constexpr u32 size = 40;
static_assert(fields_fit(size, faces, edges, vertices, exclude_mask, mask_word));
}  // namespace simproxy
// The three entry kinds are 16 bytes, each list linked through +12.
namespace simproxy_face {
constexpr Field<u32, 0> key;  // world face key: part << 16 | 2 * quad + half
constexpr Field<u32, 4> pin;
constexpr Field<u32, 8> spare;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, key, pin, spare, next));
}  // namespace simproxy_face
namespace simproxy_edge {
constexpr Field<u32, 0> key_a;  // world vertex keys: part << 16 | vertex
constexpr Field<u32, 4> key_b;
constexpr Field<u32, 8> pin;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, key_a, key_b, pin, next));
}  // namespace simproxy_edge
namespace simproxy_vertex {
constexpr Field<u32, 0> key;
constexpr Field<u32, 8> pin;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, key, pin, next));
}  // namespace simproxy_vertex

// ---- SimContactManifold (272 bytes): up to 15 points sharing one normal ------------------------
namespace simcontact {
constexpr Field<u32, 0> next;
constexpr Field<u32, 4> count;
constexpr Field<float, 8> support;
constexpr u32 normal = 16;  // vec4
constexpr u32 points = 32;  // 15 vec4
constexpr u32 MAX_POINTS = 15;
constexpr u32 size = 272;
static_assert(fields_fit(size, next, count, support) && points + 16 * MAX_POINTS == size);
}  // namespace simcontact

// ---- SimLinkEntry: a pool element, an 8-byte header and then the SimLink ----------------------
// Only the list code sees the element itself; all other code passes the link, 8 bytes in. The
// offsets below count from the element, and `simlink::of_entry`/`entry_of` go between them.
namespace simlink {
constexpr Field<u32, 0> key;        // (id of B << 16) + id of A
constexpr Field<u32, 4> list_next;  // next entry of the world link list
constexpr u32 LINK = 8;             // the SimLink inside the entry
constexpr Field<u32, LINK + 0> stamp;
constexpr Field<i32, LINK + 4> tag;  // -1 at creation
constexpr Field<u32, LINK + 8> body_a;  // the body with the smaller id
constexpr Field<u32, LINK + 12> body_b;
constexpr Field<float, LINK + 16> mass_share;
constexpr u32 size = 28;  // the element size the link pool is set up with
static_assert(fields_fit(size, key, list_next, stamp, tag, body_a, body_b, mass_share));
constexpr u32 of_entry(u32 entry_addr) { return entry_addr + LINK; }
constexpr u32 entry_of(u32 link) { return link - LINK; }
}  // namespace simlink

// Takes a link out of the world. `holder` is the word that holds its entry: `sim_link_list`
// or the list word (+4) of the entry before it. The holder takes the entry's successor, the
// live count goes down through `sim_link_release` (which wakes both bodies when `wake`) and the
// entry goes back to the link pool.
void sim_link_remove(CpuContext& ctx, u32 holder, bool wake);
// Every routine that takes entries out of the world link list (or empties it) calls this, so
// the host's map from pair keys to links is made again from the list before its next use.
void sim_links_changed();

// A pooled record that could not be had is skipped; this logs it once per sub-step of the
// simulation (`last` keeps the step stamp + 1 of the last line, so 0 means never).
void sim_note_pool_miss(u32 last, const char* what);
