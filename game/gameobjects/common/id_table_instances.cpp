// The image's copies of the id table operations for the element classes of the game object
// families A and B: one entry per class and operation, each the shared operation with the place
// its class keeps the id. The copies take their table as an argument, so a copy named after one
// table serves any table of the same element class. The finds whose entries are known live next
// to their callers' rows (id_table_find_a, _b, _r, _t, _y, model_object_find).
#include "game/gameobjects/common/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The type-22 objects; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(type22_objects_by_id_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(type22_objects_by_id_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(type22_objects_by_id_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(type22_objects_by_id_remove) { id_instance::remove<Flavour::game>(ctx); }

// The orphan ids; only the init copy is its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(orphan_id_table_init) { id_instance::init(ctx); }

// The cone path nodes; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(cone_path_node_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cone_path_node_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The beacons; the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(beacon_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(beacon_table_insert) { id_instance::insert<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(beacon_table_remove) { id_instance::remove<Flavour::shared>(ctx); }

// The first object table; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_table_a_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(object_table_a_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(object_table_a_remove) { id_instance::remove<Flavour::game>(ctx); }

// The switch path nodes; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(switch_node_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(switch_node_table_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(switch_node_table_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(switch_node_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The waypoints; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(waypoint_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(waypoint_table_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(waypoint_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The curve path tracks; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_path_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_path_table_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_path_table_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_path_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The waypoint objects; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(waypoint_object_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(waypoint_object_table_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(waypoint_object_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The replicated effect emitters; the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_emitter_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_emitter_table_insert) { id_instance::insert<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_emitter_table_remove) { id_instance::remove<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_emitter_table_iter_next) { id_instance::iter_next<Flavour::shared>(ctx); }

// The placed emitters; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_emitter_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_emitter_table_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_emitter_table_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_emitter_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The dynamic light replicas; the id is read at the virtual base named 16 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(dynamic_light_replica_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(dynamic_light_replica_table_insert) { id_instance::insert<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(dynamic_light_replica_table_remove) { id_instance::remove<Flavour::id_vbase>(ctx); }

// The light replicas; the id is read at the virtual base named 16 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(light_replica_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(light_replica_table_remove) { id_instance::remove<Flavour::id_vbase>(ctx); }

// The classes whose own tables are the image's 27B60 and 27C64 words (no row names their table yet); the id is read at the virtual base named 16 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_27b60_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_27b60_table_find) { id_instance::find<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_27b60_table_insert) { id_instance::insert<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_27b60_table_remove) { id_instance::remove<Flavour::id_vbase>(ctx); }

// The model objects (the init and remove copies also serve the sky set); the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_model_objects_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_model_objects_remove) { id_instance::remove<Flavour::shared>(ctx); }

// The table the handler tables walk; the id is read at the virtual base named 16 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_lookup_next_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_lookup_next_table_iter_next) { id_instance::iter_next<Flavour::id_vbase>(ctx); }

// The state-message family (the image's 292E0 and 29384 words; no row names their table yet); the id is read at the virtual base named 24 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_292e0_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_292e0_table_remove) { id_instance::remove<Flavour::vbase24>(ctx); }

// The light bodies; the id is read at the virtual base named 20 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(light_body_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(light_body_table_remove) { id_instance::remove<Flavour::vbase20>(ctx); }

// The file after the type-19 schema; only the init copy is its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(schema_type19_next_table_init) { id_instance::init(ctx); }

// The physics objects; the id is read at the virtual base named 16 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(motion_holder_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(motion_holder_table_remove) { id_instance::remove<Flavour::id_vbase>(ctx); }

// The networked place markers; the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_client_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_client_find) { id_instance::find<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_client_insert) { id_instance::insert<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_client_remove) { id_instance::remove<Flavour::shared>(ctx); }

// The spare table no class fills; only the init copy is its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(spare_id_table_init) { id_instance::init(ctx); }

// The place markers; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_host_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_host_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_host_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(active_set_host_remove) { id_instance::remove<Flavour::game>(ctx); }

// The point markers; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_pose_objects_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_pose_objects_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_pose_objects_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_pose_objects_remove) { id_instance::remove<Flavour::game>(ctx); }

// The box zones; the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_table_find) { id_instance::find<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_table_remove) { id_instance::remove<Flavour::shared>(ctx); }

// The debug markers; the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_table_find) { id_instance::find<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_table_insert) { id_instance::insert<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_table_remove) { id_instance::remove<Flavour::shared>(ctx); }

// The sound emitter switches; the id is read at the virtual base named 12 bytes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_table_insert) { id_instance::insert<Flavour::shared>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_switch_table_remove) { id_instance::remove<Flavour::shared>(ctx); }

// The saved transform objects; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_table_find) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_table_insert) { id_instance::insert<Flavour::game>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The region boxes; the id is read at the element itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_table_init) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_table_remove) { id_instance::remove<Flavour::game>(ctx); }

// The simulation objects (`object_list`); their find, id_table_find_b, is the replication layer's.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_init_b) { id_instance::init(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_remove_b) { id_instance::remove<Flavour::shared>(ctx); }

// The object model's own table (`game_objects_by_id`), which it builds and fills; this is the
// most used lookup of the object classes. Elements carry their id themselves.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_c) { id_instance::find<Flavour::game>(ctx); }
