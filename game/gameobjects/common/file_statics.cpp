// The static set-up routines of the game-object source files of the families A and B whose
// statics are the three colour copies and, in some, the id table of the class's live objects.
// Each routine acts on (1, 0xFFFF) and (0, 0xFFFF) only; the image's constructor and destructor
// lists reach them, and the start-up runs those whose wrapper addresses are not known.
#include "game/flow/catalogue/entries.h"
#include "game/effects/render/entries.h"
#include "game/gameobjects/common/common.h"
#include "game/gameobjects/common/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"

// Files that keep a table of their class's live objects.
GUEST_STATIC_INIT(sim_object_file_statics) {
    // The construct test covers the colours alone. The table call below it must run on both
    // passes, because the destroy pass is what releases the table; returning early when construct
    // is 0 would skip that release.
    if (construct) store_scaled_colours(entry::sim_object_colours, entry::sim_object_colour_scale);
    // The constant is a shift, not a count: TABLE_32_BUCKETS is 5, and 1 << 5 gives 32 buckets. It
    // is passed on both passes but read only when constructing, as the destroy path needs nothing
    // but the table's address.
    object_file_statics<entry::id_table_init_b>(ctx, construct, entry::object_list, TABLE_32_BUCKETS);
}
GUEST_STATIC_INIT(physics_object_file_statics) {
    if (construct) store_scaled_colours(entry::physics_object_colours, entry::physics_object_colour_scale);
    // The physics objects live in motion_holder_table. Its remove copy reads the id through the
    // virtual base named 16 bytes back, while object_list's reads it 12 bytes back, so the two
    // tables' remove copies are not interchangeable although both are built alike with 32 buckets.
    object_file_statics<entry::motion_holder_table_init>(ctx, construct, entry::motion_holder_table, TABLE_32_BUCKETS);
}
GUEST_STATIC_INIT(net_place_marker_file_statics) {
    if (construct) store_scaled_colours(entry::net_place_marker_colours, entry::net_place_marker_colour_scale);
    // The networked markers go into active_set_client and the plain place markers further down
    // into active_set_host. Each set has its own find, insert and remove, because the first reads
    // ids through a virtual base and the second at the element itself.
    object_file_statics<entry::active_set_client_init>(ctx, construct, entry::active_set_client, TABLE_4_BUCKETS);
}
GUEST_STATIC_INIT(spare_id_file_statics) {
    if (construct) store_scaled_colours(entry::spare_id_colours, entry::spare_id_colour_scale);
    // The table is built and destroyed like the others even though it stays empty, so at exit
    // there are no nodes to give back, only the array of 1 << 2 = 4 buckets.
    object_file_statics<entry::spare_id_table_init>(ctx, construct, entry::spare_id_table, TABLE_4_BUCKETS);
}
GUEST_STATIC_INIT(place_marker_file_statics) {
    if (construct) store_scaled_colours(entry::place_marker_colours, entry::place_marker_colour_scale);
    object_file_statics<entry::active_set_host_init>(ctx, construct, entry::active_set_host, TABLE_4_BUCKETS);
}
GUEST_STATIC_INIT(point_marker_file_statics) {
    if (construct) store_scaled_colours(entry::point_marker_colours, entry::point_marker_colour_scale);
    // The point markers' table goes by the name fx_pose_objects; a search for their live objects
    // has to start from that name.
    object_file_statics<entry::fx_pose_objects_init>(ctx, construct, entry::fx_pose_objects, TABLE_4_BUCKETS);
}
GUEST_STATIC_INIT(box_zone_file_statics) {
    if (construct) store_scaled_colours(entry::box_zone_colours, entry::box_zone_colour_scale);
    object_file_statics<entry::box_zone_table_init>(ctx, construct, entry::box_zone_table, TABLE_4_BUCKETS);
}
GUEST_STATIC_INIT(debug_marker_file_statics) {
    if (construct) store_scaled_colours(entry::debug_marker_colours, entry::debug_marker_colour_scale);
    object_file_statics<entry::debug_marker_table_init>(ctx, construct, entry::debug_marker_table, TABLE_4_BUCKETS);
}
GUEST_STATIC_INIT(sound_emitter_switch_file_statics) {
    if (construct) store_scaled_colours(entry::sound_emitter_switch_colours, entry::sound_emitter_switch_colour_scale);
    // Exponent 4 here, so 1 << 4 = 16 buckets.
    object_file_statics<entry::sound_emitter_switch_table_init>(ctx, construct, entry::sound_emitter_switch_table, TABLE_16_BUCKETS);
}
GUEST_STATIC_INIT(saved_xform_file_statics) {
    if (construct) store_scaled_colours(entry::saved_xform_colours, entry::saved_xform_colour_scale);
    // The init entry and the table address are separate arguments, and nothing here checks that
    // they belong together. Every init copy used in these routines runs the same
    // id_instance::init, so the address decides which table gets built; keep both names matched
    // when adding a routine.
    object_file_statics<entry::saved_xform_table_init>(ctx, construct, entry::saved_xform_table, TABLE_16_BUCKETS);
}
GUEST_STATIC_INIT(region_box_file_statics) {
    if (construct) store_scaled_colours(entry::region_box_colours, entry::region_box_colour_scale);
    object_file_statics<entry::region_box_table_init>(ctx, construct, entry::region_box_table, TABLE_4_BUCKETS);
}

// Files that keep only their colours.
GUEST_STATIC_INIT(kind125_schema_file_statics) {
    // With construct 0 the routine does nothing: there is no table, so the exit pass has nothing
    // to release. The same holds for each routine below.
    if (construct) store_scaled_colours(entry::kind125_schema_colours, entry::kind125_schema_colour_scale);
}
GUEST_STATIC_INIT(rotating_object_file_statics) {
    if (construct) store_scaled_colours(entry::rotating_object_colours, entry::rotating_object_colour_scale);
}
GUEST_STATIC_INIT(kind108_schema_file_statics) {
    if (construct) store_scaled_colours(entry::kind108_schema_colours, entry::kind108_schema_colour_scale);
}
GUEST_STATIC_INIT(switchable_object_file_statics) {
    if (construct) store_scaled_colours(entry::switchable_object_colours, entry::switchable_object_colour_scale);
}
GUEST_STATIC_INIT(box_trigger_file_statics) {
    if (construct) store_scaled_colours(entry::box_trigger_colours, entry::box_trigger_colour_scale);
}
GUEST_STATIC_INIT(view_box_trigger_file_statics) {
    if (construct) store_scaled_colours(entry::view_box_trigger_colours, entry::view_box_trigger_colour_scale);
}
GUEST_STATIC_INIT(look_target_file_statics) {
    if (construct) store_scaled_colours(entry::look_target_colours, entry::look_target_colour_scale);
}
GUEST_STATIC_INIT(sound_switch_next_file_statics) {
    if (construct) store_scaled_colours(entry::sound_switch_next_colours, entry::sound_switch_next_colour_scale);
}
GUEST_STATIC_INIT(shape_trigger_file_statics) {
    if (construct) store_scaled_colours(entry::shape_trigger_colours, entry::shape_trigger_colour_scale);
}
GUEST_STATIC_INIT(saved_box_trigger_file_statics) {
    if (construct) store_scaled_colours(entry::saved_box_trigger_colours, entry::saved_box_trigger_colour_scale);
}
GUEST_STATIC_INIT(saved_box_zone_file_statics) {
    // Unlike the box zones above, this file has no table to build, and it fills its own colours
    // from its own scale.
    if (construct) store_scaled_colours(entry::saved_box_zone_colours, entry::saved_box_zone_colour_scale);
}
GUEST_STATIC_INIT(saved_view_box_trigger_file_statics) {
    if (construct) store_scaled_colours(entry::saved_view_box_trigger_colours, entry::saved_view_box_trigger_colour_scale);
}
GUEST_STATIC_INIT(wall_clock_file_statics) {
    if (construct) store_scaled_colours(entry::wall_clock_colours, entry::wall_clock_colour_scale);
}
GUEST_STATIC_INIT(threshold_counter_file_statics) {
    if (construct) store_scaled_colours(entry::threshold_counter_colours, entry::threshold_counter_colour_scale);
}
GUEST_STATIC_INIT(timed_message_file_statics) {
    // If this file ever gains an id table, the object_file_statics call belongs after this line
    // and outside the test, so that it also runs on the destroy pass.
    if (construct) store_scaled_colours(entry::timed_message_colours, entry::timed_message_colour_scale);
}
