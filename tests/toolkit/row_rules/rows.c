/* Routines of an image in the shapes of the image's own routines that the rows of our entries.list
 * read with a rule after `@`: a static initialiser whose colour fill multiplies the whole numbers of
 * its colours by one scale (scale), one that fills a table of ten colours from their bytes (factors),
 * a file's statics that build boxes from ranges (arg, beside), a getter of a flag byte (load), a
 * constructor that hands a default to a property read (arg), a state's step that sizes the UI area
 * from two products (operand ... into) and the board view's start and rebuild (arg, and arg ...
 * from). Built for the PSP's CPU (MIPS II) by make_bytes.sh with rows_data.c (the image's constants,
 * in another file, as the image keeps them), as it is, with ROWS_VARIANT, which changes each
 * routine in one point (a value a rule reads comes from a load or a branch, or a product is another
 * one), and with ROWS_SECOND_SLOT, which changes the shape box slots' statics in another point (a
 * second call). */
#define ROWS_PRIORITY 0xFFFF
#define ROWS_FX_SCALE_DEFAULT 1.5f
#define ROWS_FX_SCALE_FACTOR 0.0175f
#define ROWS_HUB_SCALE_X 1.25f
#define ROWS_HUB_SCALE_Y 0.9375f
#define ROWS_BOARD_VIEW_PARAM 1.75f
#define ROWS_BOARD_VIEW_ANGLE 0.8f
#define ROWS_BOARD_VIEW_ASPECT 1.5f
/* The ten colours of the container file, red in the low byte. */
#define ROWS_CONTAINER_COLOURS(X)                                                                 \
    X(0, 80, 108, 179, 255) X(1, 179, 47, 47, 255) X(2, 255, 255, 255, 255) X(3, 20, 40, 60, 128) \
    X(4, 1, 2, 3, 4) X(5, 0, 200, 100, 255) X(6, 12, 34, 56, 78) X(7, 90, 91, 92, 93)            \
    X(8, 250, 5, 7, 9) X(9, 64, 32, 16, 8)
#ifndef IMAGE_RULES_VALUES_ONLY
/* The image's constants and data (rows_data.c). */
extern const float stat_container_colour_scale, stat_other_scale, vehicle_b_file_scale, vehicle_b_companion_file_scale,
    shape_slot_colour_scale, capture_post_colour_scale;
extern const float shape_slot_default_ranges[6], shape_slot_presets[36], shape_slot_other_ranges[6];
extern const char board_overlay_text[];
extern const unsigned desc_vehicle_b[2], desc_vehicle_b_companion[2], desc_capture_post_world[2];
/* Variables of the image. */
extern float hub_display_width, hub_display_height; /* the current display record's size */
extern const float* shape_slot_default_ranges_of;
extern int board_view_wide;
extern float vehicle_b_file_47, vehicle_b_file_vector[4], vehicle_b_companion_file_47, vehicle_b_companion_file_vector[4];
extern float shape_slot_colours[12], capture_post_colours[12];
extern unsigned vehicle_b_record[5], vehicle_b_companion_record[5], capture_post_record[5];
extern int vehicle_b_table[4], vehicle_b_companion_table[4], capture_post_table[4];
extern unsigned frontend_context_word;
extern float board_render_float;
extern unsigned char board_render_flag_a, board_render_flag_b;
struct map_camera;
extern struct map_camera* map_camera_ptr;
/* Outside these bytes: the container file's table and containers, the slots. */
extern float stat_container_colours[40];
extern unsigned stat_tree_container[9], stat_list_container[5];
extern unsigned stat_container_tail[13]; /* the last colour's four words and the tree container after them */
struct box {
    const void* vtable;
    unsigned words[9];
};
extern struct box shape_slot_boxes[16], shape_slot_default_box;
extern const char shape_base_vtable[], bounds_box_vtable[];

/* Routines outside these bytes. */
void owner_bound_node_ctor(void* node, unsigned holder);
void registry_find(unsigned registry, unsigned key, void** out);
/* The PSP's compiler hands a float argument in f12 whatever the integer arguments before it;
 * clang's o32 calls hand a float after two words in a2. The property read is declared here with
 * its default first, so that clang hands the default in f12 as the image's calls do (the
 * definition and the hash then go in a1 and a2, which no rule here reads). */
float param_get_float(float dflt, void* def, unsigned hash);
unsigned param_get_word(void* def, unsigned hash, unsigned dflt);
void tree_destroy(unsigned* tree, unsigned root);
void stat_list_free(unsigned* list);
void operator_delete_array(void* p);
void* operator_new(unsigned bytes);
int type_id_register3(unsigned* rec, unsigned id, const void* desc, void* (*create)(unsigned), void* (*schema)(void));
int type_id_register4(unsigned* rec, unsigned id, const void* desc, void* (*w1)(unsigned), void* (*w2)(unsigned),
                      void* (*w3)(unsigned));
void* vehicle_b_create(unsigned id);
void* vehicle_b_companion_create(unsigned id);
void* vehicle_state_schema_create(void);
void* capture_post_create(unsigned id);
void id_table_init(int* table, int exponent);
void id_table_destroy(int* table);
void bounds_box_ctor(struct box* box, const float* ranges);
void shape_base_ctor(struct box* box, unsigned short shape_id);
void hub_resources_load(void);
void ui_entry_size_set(float width, float height);
void voice_queue_flush(int all);
struct hub;
void turn_hub_views_reset(struct hub* hub);
void turn_hub_pick_own_object(struct hub* hub);
void board_view_destroy(struct hub* hub);
struct board_view;
void board_view_ctor(struct board_view* view);
void node_link_begin(void);
void link_node_replica_visit_all(void);
void render_ctx_set_aspect_scale(float scale);
void render_ctx_build_view(float angle, float aspect);
void map_camera_create(void);
void map_camera_track(struct map_camera* camera, unsigned target);
void map_camera_snap(void);
void board_view_clear(struct board_view* view);
unsigned hash_path(const char* path);
void ui_object_dismiss(unsigned key, int now);
void* ui_object_find(unsigned key, int create);
void board_sources_create(struct board_view* view);
void board_elements_create(struct board_view* view);
struct hub* overlay_hub(void);


/* ---- The beam node's constructor: the scale property read with its default, times a factor. */
struct fx_beam {
    unsigned words[3];
    float fade;
    unsigned more[21];
    float scale;
    unsigned definition;
    unsigned colour;
};
void fx_beam_ctor(struct fx_beam* node, unsigned def_hash, unsigned holder) {
    void* def;
    owner_bound_node_ctor(node, holder);
    node->definition = def_hash;
    registry_find(0x12345678u, def_hash, &def);
#ifdef ROWS_VARIANT
    const float dflt = node->fade; /* a field of the node */
#else
    const float dflt = ROWS_FX_SCALE_DEFAULT;
#endif
    node->scale = param_get_float(dflt, def, 0x0BADC0DEu) * ROWS_FX_SCALE_FACTOR;
    node->colour = param_get_word(def, 0x0C010C01u, 0xFFFFFFFFu);
}

/* ---- The container file's statics: (1, 0xFFFF) fills the ten colours from their bytes times the
 * file's scale and empties the two containers; (0, 0xFFFF) frees them (the list, the tree's nodes
 * and its array). */
#define ROWS_FILL_COLOUR(i, r, g, b, a)        \
    stat_container_colours[4 * (i)] = r * k;     \
    stat_container_colours[4 * (i) + 1] = g * k; \
    stat_container_colours[4 * (i) + 2] = b * k; \
    stat_container_colours[4 * (i) + 3] = a * k;
void container_file_statics(int construct, int priority) {
    if (priority != ROWS_PRIORITY) return;
    if (construct == 1) {
        const float k = stat_container_colour_scale;
        ROWS_CONTAINER_COLOURS(ROWS_FILL_COLOUR)
#ifdef ROWS_VARIANT
        stat_container_colours[14] = 60 * stat_other_scale; /* colour 3's blue by another float */
#endif
#ifdef ROWS_VARIANT
        /* The tree container emptied from the last colour on (a loop in both compilers' code). */
#pragma clang loop unroll(disable)
        for (int i = 0; i < 13; ++i) stat_container_tail[i] = 0;
#else
        for (int i = 0; i < 9; ++i) stat_tree_container[i] = 0;
#endif
        for (int i = 0; i < 5; ++i) stat_list_container[i] = 0;
        return;
    }
    if (construct == 0) {
        stat_list_free(stat_list_container);
        if (stat_tree_container[0]) tree_destroy(stat_tree_container, stat_tree_container[0]);
        operator_delete_array((void*)stat_tree_container[4]);
    }
}

/* ---- The files of the two vehicle classes and the capture post: each fill's products, then the
 * registration of the class beside its type id, then its table of live objects. */
void vehicle_b_file_init(int construct, int priority) {
    if (priority != ROWS_PRIORITY) return;
    if (construct != 1) {
        id_table_destroy(vehicle_b_table);
        return;
    }
    const float k = vehicle_b_file_scale;
#ifdef ROWS_VARIANT
    vehicle_b_file_47 = 47 * stat_other_scale; /* another float than the other products' */
#else
    vehicle_b_file_47 = 47 * k;
#endif
    vehicle_b_file_vector[0] = 255 * k;
    vehicle_b_file_vector[1] = 80 * k;
    vehicle_b_file_vector[2] = 108 * k;
    vehicle_b_file_vector[3] = 179 * k;
    type_id_register4(vehicle_b_record, 0x801Du, desc_vehicle_b, vehicle_b_create, vehicle_b_create, 0);
    id_table_init(vehicle_b_table, 3);
}
void vehicle_b_companion_register(int construct, int priority) {
    if (priority != ROWS_PRIORITY) return;
    if (construct != 1) {
        id_table_destroy(vehicle_b_companion_table);
        return;
    }
    const float k = vehicle_b_companion_file_scale;
    vehicle_b_companion_file_47 = 47 * k;
    vehicle_b_companion_file_vector[0] = 255 * k;
    vehicle_b_companion_file_vector[1] = 80 * k;
    vehicle_b_companion_file_vector[2] = 108 * k;
#ifdef ROWS_VARIANT
    vehicle_b_companion_file_vector[3] = 3 * k; /* a factor the fill does not have */
#else
    vehicle_b_companion_file_vector[3] = 179 * k;
#endif
    type_id_register3(vehicle_b_companion_record, 0x801Du, desc_vehicle_b_companion, vehicle_b_companion_create,
                      vehicle_state_schema_create);
    id_table_init(vehicle_b_companion_table, 3);
}
/* The three shared colours (blue-grey, red, white) of a file, times its scale. */
#define ROWS_THREE_COLOURS(t, k)                                                     \
    t[0] = 80 * k, t[1] = 108 * k, t[2] = 179 * k, t[3] = 255 * k, t[4] = 179 * k,   \
    t[5] = 47 * k, t[6] = 47 * k, t[7] = 255 * k, t[8] = 255 * k, t[9] = 255 * k,    \
    t[10] = 255 * k, t[11] = 255 * k
void capture_post_statics(int construct, int priority) {
    if (priority != ROWS_PRIORITY) return;
    if (construct != 1) {
        id_table_destroy(capture_post_table);
        return;
    }
#ifdef ROWS_VARIANT
    const float k = board_view_wide ? capture_post_colour_scale : stat_other_scale; /* two floats by a branch */
#else
    const float k = capture_post_colour_scale;
#endif
    ROWS_THREE_COLOURS(capture_post_colours, k);
    type_id_register4(capture_post_record, 0x8008u, desc_capture_post_world, capture_post_create, 0, 0);
    id_table_init(capture_post_table, 3);
}

/* ---- The shape box slots' statics: the colours, the default box from its ranges, the six preset
 * slots from theirs, the other ten slots as zero boxes; at exit the slots back to plain shapes. */
void shape_box_slots_statics(int construct, int priority) {
    if (priority != ROWS_PRIORITY) return;
    if (construct != 1) {
        for (int i = 16; i-- > 0;) shape_slot_boxes[i].vtable = shape_base_vtable;
        shape_slot_default_box.vtable = shape_base_vtable;
        return;
    }
    const float k = shape_slot_colour_scale;
    ROWS_THREE_COLOURS(shape_slot_colours, k);
#ifdef ROWS_VARIANT
    bounds_box_ctor(&shape_slot_default_box, shape_slot_default_ranges_of); /* the ranges a pointer variable holds */
#else
    bounds_box_ctor(&shape_slot_default_box, shape_slot_default_ranges);
#endif
    bounds_box_ctor(&shape_slot_boxes[0], shape_slot_presets);
    bounds_box_ctor(&shape_slot_boxes[1], shape_slot_presets + 6);
    bounds_box_ctor(&shape_slot_boxes[2], shape_slot_presets + 12);
    bounds_box_ctor(&shape_slot_boxes[3], shape_slot_presets + 18);
    bounds_box_ctor(&shape_slot_boxes[4], shape_slot_presets + 24);
    bounds_box_ctor(&shape_slot_boxes[5], shape_slot_presets + 30);
#ifdef ROWS_SECOND_SLOT
    bounds_box_ctor(&shape_slot_boxes[0], shape_slot_other_ranges); /* the first slot built a second time */
#endif
    for (int i = 6; i < 16; ++i) {
        shape_base_ctor(&shape_slot_boxes[i], 0xFFFF);
        shape_slot_boxes[i].vtable = bounds_box_vtable;
    }
}

/* ---- The turn hub's entry into the map: the resources, the UI area sized from the display's size,
 * the voice flush, the views reset, the own object, the board view's release, and a new board view
 * built and started. */
struct hub {
    unsigned words[8];
    float zoom;
    unsigned view_target;
    struct board_view* view;
};
struct board_view {
    unsigned words[6];
    void* root;
    unsigned key;
    unsigned char paused;
};
void board_view_start(struct board_view* view);
void turn_hub_enter_map(struct hub* self) {
    frontend_context_word = 6;
    hub_resources_load();
#ifdef ROWS_VARIANT
    const float width = hub_display_width * self->zoom; /* by a field of the hub */
#else
    const float width = hub_display_width * ROWS_HUB_SCALE_X;
#endif
    ui_entry_size_set(width, hub_display_height * ROWS_HUB_SCALE_Y);
    voice_queue_flush(1);
    turn_hub_views_reset(self);
    turn_hub_pick_own_object(self);
    board_view_destroy(self);
    struct board_view* view = operator_new(sizeof(struct board_view));
    board_view_ctor(view);
    self->view = view;
    board_view_start(view);
}

/* ---- The board view's start: the replicated set-up and the twins' refresh, the view's parameter
 * and build, the camera, the rebuild, then the render settings' float and flags. */
void board_view_rebuild(struct board_view* view);
__attribute__((noinline)) void board_view_start(struct board_view* view) {
    node_link_begin();
    link_node_replica_visit_all();
#ifdef ROWS_VARIANT
    float param = ROWS_BOARD_VIEW_PARAM;
    if (board_view_wide) { /* another value on one way */
        map_camera_snap();
        param = 1.0f;
    }
    render_ctx_set_aspect_scale(param);
#else
    render_ctx_set_aspect_scale(ROWS_BOARD_VIEW_PARAM);
#endif
    render_ctx_build_view(ROWS_BOARD_VIEW_ANGLE, ROWS_BOARD_VIEW_ASPECT);
    map_camera_create();
    if (map_camera_ptr) {
        struct hub* h = overlay_hub();
        map_camera_track(map_camera_ptr, h ? h->view_target : 0xFFFFFFFFu);
        map_camera_snap();
    }
    board_view_rebuild(view);
    board_render_float = ROWS_BOARD_VIEW_ASPECT;
    board_render_flag_a = 1;
    board_render_flag_b = 1;
    view->paused = 0;
}

/* ---- The board view's rebuild: the clear, the overlay dismissed and found again by its name's
 * hash, then the sources and elements under the root found. */
__attribute__((noinline)) void board_view_rebuild(struct board_view* view) {
    board_view_clear(view);
#ifdef ROWS_VARIANT
    const unsigned key = view->key; /* the hash the view keeps */
#else
    const unsigned key = hash_path(board_overlay_text);
#endif
    ui_object_dismiss(key, 0);
    void* root = ui_object_find(key, 1);
    view->root = root;
    if (!root) return;
    board_sources_create(view);
    board_elements_create(view);
}
#endif
