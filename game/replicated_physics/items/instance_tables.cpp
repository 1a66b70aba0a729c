// The id tables of the physics-driven classes as the image's code reaches them: one remove,
// insert and find per table (the pickups' 4-bucket table, the item visuals' 32-bucket table and
// the items' 4-bucket table), and the four byte-identical set-up routines the class files call.
// All three tables key their objects by the id in the virtual base found 16 bytes before the
// table's address point; the class code files its objects through the same helpers.
#include "game/toolkit/toolkit.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated_physics/items/entries.h"

namespace {
constexpr Flavour VBASE = Flavour::id_vbase;
}  // namespace

// a0 table, a1 object; v0 1 when the node was unlinked or marked. The later labels resume inside
// the removal with registers only the body has set.
GUEST_REGION(type8015_table_remove, 0x08BE6F90, 0x08BE7004, 0x08BE7020, 0x08BE7034, 0x08BE704C) {
    using L = type8015_table_remove_label;
    switch (const L at = GUEST_LABEL(type8015_table_remove)) {
    case L::at_08BE6F90:
        id_instance::remove<VBASE>(ctx);
        break;
    case L::at_08BE7004:
    case L::at_08BE7020:
    case L::at_08BE7034:
    case L::at_08BE704C:
        label_fatal(ctx, at);
    }
}
// a0 table, a1 object: nothing when its id is held already or it is being removed.
GUEST_REGION(type8015_table_insert, 0x08BE71C8, 0x08BE7248) {
    using L = type8015_table_insert_label;
    switch (const L at = GUEST_LABEL(type8015_table_insert)) {
    case L::at_08BE71C8:
        id_instance::insert<VBASE>(ctx);
        break;
    case L::at_08BE7248:  // after the node's allocation: which register holds it is not known
        label_fatal(ctx, at);
    }
}
// a0 table, a1 id, a2 byte: pass over objects being removed; v0 the object or 0.
GUEST_REGION(type8015_table_find, 0x08BE729C, 0x08BE7308) {
    using L = type8015_table_find_label;
    switch (const L at = GUEST_LABEL(type8015_table_find)) {
    case L::at_08BE729C:
        id_instance::find<VBASE>(ctx);
        break;
    case L::at_08BE7308:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(net8011_table_remove, 0x08BE8918, 0x08BE898C, 0x08BE89A8, 0x08BE89BC, 0x08BE89D4) {
    using L = net8011_table_remove_label;
    switch (const L at = GUEST_LABEL(net8011_table_remove)) {
    case L::at_08BE8918:
        id_instance::remove<VBASE>(ctx);
        break;
    case L::at_08BE898C:
    case L::at_08BE89A8:
    case L::at_08BE89BC:
    case L::at_08BE89D4:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(net8011_table_insert, 0x08BE8A68, 0x08BE8AE8) {
    using L = net8011_table_insert_label;
    switch (const L at = GUEST_LABEL(net8011_table_insert)) {
    case L::at_08BE8A68:
        id_instance::insert<VBASE>(ctx);
        break;
    case L::at_08BE8AE8:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(net8011_table_find, 0x08BE8B3C, 0x08BE8BA8) {
    using L = net8011_table_find_label;
    switch (const L at = GUEST_LABEL(net8011_table_find)) {
    case L::at_08BE8B3C:
        id_instance::find<VBASE>(ctx);
        break;
    case L::at_08BE8BA8:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(type8011_table_remove, 0x08BE9018, 0x08BE908C, 0x08BE90A8, 0x08BE90BC, 0x08BE90D4) {
    using L = type8011_table_remove_label;
    switch (const L at = GUEST_LABEL(type8011_table_remove)) {
    case L::at_08BE9018:
        id_instance::remove<VBASE>(ctx);
        break;
    case L::at_08BE908C:
    case L::at_08BE90A8:
    case L::at_08BE90BC:
    case L::at_08BE90D4:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(type8011_table_insert, 0x08BE9168, 0x08BE91E8) {
    using L = type8011_table_insert_label;
    switch (const L at = GUEST_LABEL(type8011_table_insert)) {
    case L::at_08BE9168:
        id_instance::insert<VBASE>(ctx);
        break;
    case L::at_08BE91E8:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(type8011_table_find, 0x08BE923C, 0x08BE92A8) {
    using L = type8011_table_find_label;
    switch (const L at = GUEST_LABEL(type8011_table_find)) {
    case L::at_08BE923C:
        id_instance::find<VBASE>(ctx);
        break;
    case L::at_08BE92A8:
        label_fatal(ctx, at);
    }
}

// a0 table, a1 base-2 logarithm of its bucket count: an empty table with its buckets cleared.
GUEST_COPIES(id_table_init_physics, 0x08BE7158, 0x08BE7A8C, 0x08BE89F8, 0x08BE90F8) { id_instance::init(ctx); }
