/* The image's constants and data that rows.c reads, kept apart as the image keeps them (in another
 * file, so the code loads them from their places), and its variables. */
const float stat_container_colour_scale = 0.00390625f; /* placed at the image's address of it */
const float stat_other_scale = 0.25f;
const float vehicle_b_file_scale = 0.003921569f, vehicle_b_companion_file_scale = 0.0078125f;
const float shape_slot_colour_scale = 0.0039215689f, capture_post_colour_scale = 0.0625f;
const float shape_slot_default_ranges[6] = {-1, 1, 0, 2, -1, 1};
const float shape_slot_presets[36] = {-0.5f, 0.5f, 0, 1, -0.5f, 0.5f, -1, 1, 0, 1.5f, -1, 1, -1.5f, 1.5f, 0, 2, -1.5f, 1.5f,
                                      -2, 2, 0, 2.5f, -2, 2, -2.5f, 2.5f, 0, 3, -2.5f, 2.5f, -3, 3, 0, 4, -3, 3};
const float shape_slot_other_ranges[6] = {-4, 4, 0, 5, -4, 4};
const char board_overlay_text[] = "ui/board_overlay";
const unsigned desc_vehicle_b[2] = {0x801Du, 0xB000001Du}, desc_vehicle_b_companion[2] = {0x801Du, 0xA000001Du},
               desc_capture_post_world[2] = {0x8008u, 0xB0000008u};
/* Set by code outside these bytes: small data no code of the image writes would be a literal. */
float hub_display_width, hub_display_height;
const float* shape_slot_default_ranges_of;
int board_view_wide;
float vehicle_b_file_47, vehicle_b_file_vector[4], vehicle_b_companion_file_47, vehicle_b_companion_file_vector[4];
float shape_slot_colours[12], capture_post_colours[12];
unsigned vehicle_b_record[5], vehicle_b_companion_record[5], capture_post_record[5];
int vehicle_b_table[4], vehicle_b_companion_table[4], capture_post_table[4];
unsigned frontend_context_word;
float board_render_float;
unsigned char board_render_flag_a, board_render_flag_b;
void* map_camera_ptr;
unsigned shape_slot_default_box[10];
