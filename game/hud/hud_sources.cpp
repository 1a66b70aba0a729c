// The base of the display's value sources and the three sources whose value is one image name
// hash: the first weapon's, the second weapon's and the one the entity's state picks.
#include "game/engine/engine.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/soldier.h"
#include "game/hud/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"

namespace {
constexpr VOff VT_OWNER = 8_vb;
constexpr VOff ENTITY_IS_VEHICLE = 16_vb, ENTITY_ON_FOOT = 20_vb, ENTITY_SECOND_WEAPON = 468_vb, ENTITY_FIRST_WEAPON = 472_vb;
// The kit bits of the entity's carried items that pick its image; the carrier device's on byte
// picks between the two images of the device bit.
constexpr u32 FLAG_A = citems::KIT_GEAR_C, FLAGS_B = citems::KIT_GEAR_A | citems::KIT_GEAR_B, FLAG_C = citems::KIT_DEVICE;
// The image hashes of each state.
constexpr u32 IMAGE_FLAG_A = 0x0B7966E1, IMAGE_FLAGS_B = 0xBF0D7014, IMAGE_MOUNT_TAKEN = 0x57631B0A,
              IMAGE_MOUNT_FREE = 0x8A4F0564, IMAGE_VEHICLE = 0x18BA113B;

void base_construct(u32 obj, u32 owner) {
    set(obj, hudelem::owner, owner);
    set(obj, hudelem::vtable, u32{entry::hud_element_vtable});
}

void value_source_construct(u32 obj, u32 owner, u32 vtable) {
    base_construct(obj, owner);
    set(obj, hudelem::vtable, vtable);
    set(obj, hudelem::value, 0u);
}

template <const VOff& Slot>
void weapon_image_update(CpuContext& ctx, u32 src) {
    set(src, hudelem::value, 0u);
    const u32 view = gcall_virtual(ctx, src, VT_OWNER);
    if (view == 0) return;
    if (gcall_virtual(ctx, get(view, hudview::entity), Slot) == 0) return;
    // The game asks the owner, the entity and its weapon again before it reads the image word.
    const u32 again = gcall_virtual(ctx, src, VT_OWNER);
    const u32 weapon = gcall_virtual(ctx, get(again, hudview::entity), Slot);
    set(src, hudelem::value, gcall<entry::weapon_hud_value>(ctx, weapon));
}

u32 state_image(CpuContext& ctx, u32 entity) {
    if (gcall_virtual(ctx, entity, ENTITY_ON_FOOT) == 0)
        return gcall_virtual(ctx, entity, ENTITY_IS_VEHICLE) != 0 ? IMAGE_VEHICLE : 0u;
    const u32 state = get(entity, soldier::carried_items);
    if (state == 0) return 0;
    const u32 f = get(state, citems::kit_flags);
    if ((f & FLAG_A) != 0) return IMAGE_FLAG_A;
    if ((f & FLAGS_B) != 0) return IMAGE_FLAGS_B;
    if ((f & FLAG_C) == 0) return 0;
    const u32 mount = get(entity, controllable::part60);
    return mount != 0 && get(mount, carrier_device::on) != 0 ? IMAGE_MOUNT_TAKEN : IMAGE_MOUNT_FREE;
}

void state_image_update(CpuContext& ctx, u32 src) {
    set(src, hudelem::value, 0u);
    const u32 view = gcall_virtual(ctx, src, VT_OWNER);
    if (view == 0) return;
    if (const u32 image = state_image(ctx, get(view, hudview::entity))) set(src, hudelem::value, image);
}
}  // namespace

void hud_element_base_init(u32 obj, u32 owner) { base_construct(obj, owner); }
void hud_value_source_init(u32 obj, u32 owner, u32 vtable) { value_source_construct(obj, owner, vtable); }

// Takes (object, owner view).
GUEST_COPIES(hud_element_base_construct, 0x08B24660, 0x08B24674) { base_construct(ctx.a0(), ctx.a1()); }

// Takes the object: every source's destructor ends by putting the base's table back.
GUEST_COPIES(base_dtor_a, 0x08B24688, 0x08B24698) { set(ctx.a0(), hudelem::vtable, u32{entry::hud_element_vtable}); }

GUEST_FUNCTION(hud_element_base_delete, 0x08B246A8) {
    const u32 obj = ctx.a0();
    set(obj, hudelem::vtable, u32{entry::hud_element_vtable});
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

GUEST_FUNCTION(hud_weapon1_image_construct, 0x08B246D0) {
    value_source_construct(ctx.a0(), ctx.a1(), entry::hud_weapon1_image_vtable);
}
GUEST_FUNCTION(hud_weapon2_image_construct, 0x08B2479C) {
    value_source_construct(ctx.a0(), ctx.a1(), entry::hud_weapon2_image_vtable);
}
GUEST_FUNCTION(hud_state_image_construct, 0x08B24868) {
    value_source_construct(ctx.a0(), ctx.a1(), entry::hud_state_image_vtable);
}

// Takes the source. The labels are the epilogues: the word is stored already.
GUEST_REGION(hud_weapon1_image_update, 0x08B24704, 0x08B2472C) {
    using L = hud_weapon1_image_update_label;
    switch (GUEST_LABEL(hud_weapon1_image_update)) {
    case L::at_08B24704: weapon_image_update<ENTITY_FIRST_WEAPON>(ctx, ctx.a0()); break;
    case L::at_08B2472C: break;
    }
}
GUEST_REGION(hud_weapon2_image_update, 0x08B247D0, 0x08B247F8) {
    using L = hud_weapon2_image_update_label;
    switch (GUEST_LABEL(hud_weapon2_image_update)) {
    case L::at_08B247D0: weapon_image_update<ENTITY_SECOND_WEAPON>(ctx, ctx.a0()); break;
    case L::at_08B247F8: break;
    }
}

// Takes the source. The first label is the epilogue; the second stores the chosen hash, which
// sits in a register nothing describes.
GUEST_REGION(hud_state_image_update, 0x08B2489C, 0x08B248C8, 0x08B24928) {
    using L = hud_state_image_update_label;
    switch (const L at = GUEST_LABEL(hud_state_image_update)) {
    case L::at_08B2489C: state_image_update(ctx, ctx.a0()); break;
    case L::at_08B248C8: break;
    case L::at_08B24928: label_fatal(ctx, at);
    }
}

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(hud_sources_file_init, 0x08B266A0, 0x08B26760, -) {
    if (construct) store_scaled_colours(entry::hud_sources_colours, entry::hud_sources_colour_scale);
}
