// The destructible objects whose body state travels whole: the physics destructible (type 9,
// registry A) with its body-state part, the attached destructible (type 17) that adds an
// attachment part, and their receiving sides (registry B), posed world objects whose pose
// receiver also keeps a marker, the attached one with an attachment part of its own.
#pragma once
#include "game/replicated/destructible/destructible.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/posed_world_object.h"
#include "game/toolkit/guest_global.h"
#include "game/toolkit/toolkit.h"

namespace physd {
// The parts past the destructible object's shared ones: the body-state part, then (type 17)
// the attachment part, each starting with its table word. How much each keeps is the image's:
// the complete objects' sizes are the ones their creators ask of operator new
// (`physics_destructible_size`, `attached_destructible_size`), and the attachment part starts
// where the physics destructible's complete object ends, as the attached class adds nothing
// before it.
constexpr u32 BODY_STATE_AT = destr::SIZE;
inline u32 object_size() { return entry::physics_destructible_size.get(); }
inline u32 attach_at() { return object_size(); }
inline u32 attached_object_size() { return entry::attached_destructible_size.get(); }
// The construction table: the destructible object's four words, then the body-state part's
// table (and the attachment part's).
constexpr u32 CTAB_BODY_STATE = 4, CTAB_ATTACH = 5;
constexpr u32 TYPE_ID = 9, ATTACHED_TYPE_ID = 17;
constexpr u32 VERSION = 0;
// The body-state message: a state record of 124 bytes; the attached object's creation: 260.
constexpr u32 STATE_SIZE = 124, ATTACHED_CREATE_SIZE = 260;
}  // namespace physd

// The tables one class of the family hands its parts: its construction table, then the
// simulation part's, the body-motion part's and the body-state part's pairs, and (type 17 only)
// the attachment part's. They are the image's: each becomes an address only at the step that
// hands it over or reads it.
struct PhysdTables {
    ImageData ctab, sim, holder, body;
    const ImageData* attach;  // null: the class has no attachment part
};
// The class's table words into the object and its parts (the attachment part's when it has one).
void physd_install_tables(u32 obj, u32 ctab, bool attach);
// The shared parts a complete object builds before its own part, in their order.
void physd_build_parts(CpuContext& ctx, u32 obj, u32 id, const PhysdTables& t);
// The complete destructor: the destructible part, the attachment part when there is one, the
// body-state part, then the shared parts.
void physd_destroy(CpuContext& ctx, u32 obj, const PhysdTables& t);

namespace pdproxy {
// The receiving sides: the posed object's layout, with a pose receiver that also keeps the
// marker handle and the effect element, then (type 17) the attachment part. How much that
// receiver keeps is the image's: each complete object's size is the one its creator asks of
// operator new (`pd_proxy_size`, `adp_size`), and the attachment part starts where the physics
// destructible's receiving object ends, right after the receiver.
constexpr u32 MODEL_AT = posed::MODEL_AT, ROOT_AT = posed::ROOT_AT, RECEIVER_AT = posed::RECEIVER_AT;
inline u32 pd_proxy_object_size() { return entry::pd_proxy_size.get(); }
inline u32 pd_proxy_attach_at() { return pd_proxy_object_size(); }
inline u32 adp_object_size() { return entry::adp_size.get(); }
constexpr u16 TYPE_ID = 9, ATTACHED_TYPE_ID = 17;
// The state record's word the attached proxy takes into its world-object state word.
constexpr u32 STATE_WORD_AT = 52, STATE_WORD_NEEDS = STATE_WORD_AT + 4;
}  // namespace pdproxy

// The tables one receiving class hands its parts: the posed object's seven words, the model
// object's six, the receiver's as the pose receiver (three words) and as the light part that
// keeps the marker (four), and (type 17 only) the attachment part's five. They are the image's.
struct PdproxyTables {
    ImageData ctab, model_vtt, state_vtt, light_vtt;
    const ImageData* attach;  // null: the class has no attachment part
};
// The receiving classes' construction and destruction around their own steps: the virtual bases
// with the marker-keeping receiver, and the attachment part when there is one, then the posed
// object; the destructor undoes the same in reverse.
void pdproxy_build(CpuContext& ctx, u32 obj, const PdproxyTables& t);
void pdproxy_destroy(CpuContext& ctx, u32 obj, const PdproxyTables& t);
// A new object from the first message: storage, the constructor given, then the object's own
// first-message step; the result is its root.
u32 pdproxy_create(CpuContext& ctx, u32 size, void (*build)(CpuContext&, u32), u32 m, u16 type);
