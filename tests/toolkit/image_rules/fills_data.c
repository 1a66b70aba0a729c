/* The constants fills.c reads, kept apart as the image keeps them (in another file, so the code
 * loads them from their places). */
const float fills_scale = 0.003921569f, fills_other_scale = 0.25f, fills_bytes_scale = 0.5f;
const float fills_default_ranges[6] = {-1, 1, 0, 2, -1, 1};
const float fills_slot_ranges[12] = {-0.5f, 0.5f, 0, 1, -0.5f, 0.5f, -2, 2, 0, 3, -2, 2};
