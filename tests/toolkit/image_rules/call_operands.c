/* A board's opening and its overlay's rebuild in the shape the hub's routines have: the UI area
 * set from the two floats of the current display record, each times a scale constant, and the
 * overlay's name hashed before the key is handed to the look-ups. Each routine that differs from
 * the first two in one point is one a rule refuses. Built for the PSP's CPU (MIPS II) by
 * make_call_operands_bytes.sh; the values below are the ones the tests expect. */
#define OPS_SCALE_X 1.5f
#define OPS_SCALE_Y 0.75f
#define OPS_OTHER_KEY 0x1234u
#ifndef IMAGE_RULES_VALUES_ONLY
struct ops_display {
    float width, height;
};
struct ops_display ops_display_current;    /* written by the display's set-up below */
struct ops_display* ops_display_pointer;   /* a record reached through a pointer */
int ops_context_word;
const char ops_overlay_name[] = "board_overlay";

void ops_resources_load(void);
void ops_area_set(float width, float height);
void ops_voice_flush(int all);
unsigned ops_hash(const char* name);
void ops_dismiss(unsigned key, int flag);
void* ops_find(unsigned key, int flag);
void* ops_root;

/* The display's set-up: the code that writes the record (its floats are no literals). */
void ops_display_set(float width, float height) {
    ops_display_current.width = width;
    ops_display_current.height = height;
}

/* The display's selection: the code that writes the pointer. */
void ops_display_select(struct ops_display* display) { ops_display_pointer = display; }

/* The opening: context word, resources, the UI area from the record's floats, the voice flush. */
void ops_enter_map(void) {
    ops_context_word = 6;
    ops_resources_load();
    ops_area_set(ops_display_current.width * OPS_SCALE_X, ops_display_current.height * OPS_SCALE_Y);
    ops_voice_flush(1);
}

/* The same with the record reached through a pointer the code loads. */
void ops_enter_map_through(void) {
    ops_context_word = 6;
    ops_resources_load();
    ops_area_set(ops_display_pointer->width * OPS_SCALE_X, ops_display_pointer->height * OPS_SCALE_Y);
    ops_voice_flush(1);
}

/* The same with the width's product dropped on one way before the call. */
void ops_enter_map_branch(int narrow) {
    float width = ops_display_current.width * OPS_SCALE_X;
    ops_context_word = 6;
    ops_resources_load();
    if (narrow) width = ops_display_current.height;
    ops_area_set(width, ops_display_current.height * OPS_SCALE_Y);
    ops_voice_flush(1);
}

/* The rebuild: the name hashed once, its key handed to both look-ups. */
void ops_rebuild(void) {
    unsigned key = ops_hash(ops_overlay_name);
    ops_dismiss(key, 0);
    ops_root = ops_find(key, 1);
}

/* The same with the key a fixed word on one way. */
void ops_rebuild_either(int other) {
    unsigned key = other ? OPS_OTHER_KEY : ops_hash(ops_overlay_name);
    ops_dismiss(key, 0);
    ops_root = ops_find(key, 1);
}
#endif
