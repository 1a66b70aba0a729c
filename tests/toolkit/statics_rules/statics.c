/* Class files' static initialisers of an image and the list of constructors that runs them, for
 * the entry rules that find an initialiser by the type id it registers (`passes type_id_register3
 * a1 ID`, `passes type_id_register4 a1 ID`) and by the box it builds at a given place (`ctors
 * bounds_box_ctor a0 PLACE`), run as the game declares them. Each initialiser has the image's
 * shape: one routine entered with (construct, priority) that acts only on priority 0xFFFF, and a
 * wrapper in the list that enters it with (1, 0xFFFF). A class file derives its floats from the
 * file's constant, registers its class under its id (registry A through type_id_register3 with a
 * create routine and a schema builder, registry B through type_id_register4 with a create routine
 * and two words 0), then builds its table of live objects (2 to the power E buckets); at exit it
 * frees the table. The
 * shape slots' file scales its colours, builds the default box and the preset slots from their
 * ranges, and clears the other slots. Built for the PSP's CPU (MIPS II) by make_bytes.sh as it is
 * and with one change:
 *   STATICS_TWICE   a second file registers the vehicle companion's id in registry A again, and
 *                   another file builds a box at the first slot's place;
 *   STATICS_LOADED  the walker's file hands registry B an id a variable holds, and the shape
 *                   slots' file takes the default box's place from a pointer variable;
 *   STATICS_BOUND   the shape slots' file builds its preset slots up to a count a variable holds. */
struct reg_record {
    unsigned words[5];
};
struct id_table {
    int words[6];
};
int type_id_register3(struct reg_record* rec, unsigned id, const void* desc, void* (*create)(unsigned), void* (*schema)(void));
int type_id_register4(struct reg_record* rec, unsigned id, const void* desc, void* (*w1)(unsigned), void* (*w2)(unsigned),
                      void* (*w3)(unsigned));
void table_init(struct id_table* table, int exponent);
void table_destroy(struct id_table* table);
void bounds_box_ctor(void* box, const float* ranges);
extern struct reg_record records_a[8], records_b[8];
extern struct id_table tables[8];
extern float file_floats[8][5];
extern const float file_constant;
extern unsigned char shape_slot_boxes[16][40], shape_slot_default_box[40], other_boxes[2][40];
extern float shape_slot_colours[8];
extern const float shape_slot_colour_scale;
extern const unsigned walker_id;
extern unsigned char* const default_box_place;
extern const int preset_slot_count;

/* The classes' create routines and schema builders, all one here. */
void* class_create(unsigned id) { return &records_a[id & 7u]; }
void* class_schema(void) { return &records_b[0]; }

__attribute__((noinline)) static void file_floats_fill(int k) {
    const float c = file_constant;
    file_floats[k][0] = c * 47;
    file_floats[k][1] = c * 255, file_floats[k][2] = c * 80, file_floats[k][3] = c * 108, file_floats[k][4] = c * 179;
}

/* A class file of registry A or B (its id, its slot k in the records and tables, its table's
 * exponent e): its descriptor (two words of the image's constant data), its initialiser and its
 * wrapper. */
#define FILE_A(name, id, k, e)                                                                       \
    const unsigned desc_##name[2] = {k, 0xA0000001u};                                                \
    __attribute__((noinline)) void name##_statics(int construct, int priority) {                     \
        if (priority != 0xFFFF) return;                                                              \
        if (!construct) {                                                                            \
            table_destroy(&tables[k]);                                                               \
            return;                                                                                  \
        }                                                                                            \
        file_floats_fill(k);                                                                         \
        type_id_register3(&records_a[k], id, desc_##name, class_create, class_schema);               \
        table_init(&tables[k], e);                                                                   \
    }                                                                                                \
    void name##_ctor(void) { name##_statics(1, 0xFFFF); }
#define FILE_B(name, id, k, e)                                                                       \
    const unsigned desc_##name[2] = {k, 0xB0000002u};                                                \
    __attribute__((noinline)) void name##_statics(int construct, int priority) {                     \
        if (priority != 0xFFFF) return;                                                              \
        if (!construct) {                                                                            \
            table_destroy(&tables[k]);                                                               \
            return;                                                                                  \
        }                                                                                            \
        file_floats_fill(k);                                                                         \
        type_id_register4(&records_b[k], id, desc_##name, class_create, 0, 0);                       \
        table_init(&tables[k], e);                                                                   \
    }                                                                                                \
    void name##_ctor(void) { name##_statics(1, 0xFFFF); }

FILE_A(vehicle_b_companion, 0x801Du, 0, 2)
FILE_B(vehicle_b, 0x801Du, 1, 2)
FILE_A(capture_post_logic, 0x8008u, 2, 3)
FILE_B(capture_post_world, 0x8008u, 3, 3)
FILE_A(walker_companion, 0x8014u, 4, 2)
#ifdef STATICS_LOADED
FILE_B(walker, walker_id, 5, 2)
#else
FILE_B(walker, 0x8014u, 5, 2)
#endif
#ifdef STATICS_TWICE
FILE_A(vehicle_b_companion_again, 0x801Du, 6, 2)
#endif

/* The shape slots' file: six preset slots from their ranges, ten cleared. */
const float shape_slot_default_ranges[6] = {-0.5f, 0.5f, 0.0f, 1.0f, -0.5f, 0.5f};
const float shape_slot_presets[6][6] = {{-1, 1, 0, 2, -1, 1}, {-2, 2, 0, 2, -2, 2}, {-1, 1, 0, 4, -1, 1},
                                        {-3, 3, 0, 3, -3, 3}, {-4, 4, 0, 2, -4, 4}, {-1, 1, 0, 1, -1, 1}};
__attribute__((noinline)) void shape_box_slots_statics(int construct, int priority) {
    if (priority != 0xFFFF || !construct) return;
    const float s = shape_slot_colour_scale;
    for (int i = 0; i < 8; ++i) shape_slot_colours[i] = (float)(i * 32) * s;
#ifdef STATICS_LOADED
    bounds_box_ctor(default_box_place, shape_slot_default_ranges);
#else
    bounds_box_ctor(shape_slot_default_box, shape_slot_default_ranges);
#endif
#ifdef STATICS_BOUND
    for (int i = 0; i < preset_slot_count; ++i) bounds_box_ctor(shape_slot_boxes[i], shape_slot_presets[i]);
#else
    for (int i = 0; i < 6; ++i) bounds_box_ctor(shape_slot_boxes[i], shape_slot_presets[i]);
#endif
    for (int i = 6; i < 16; ++i)
        for (int b = 0; b < 40; ++b) shape_slot_boxes[i][b] = 0;
}
void shape_box_slots_ctor(void) { shape_box_slots_statics(1, 0xFFFF); }

/* Another file that builds boxes from ranges. */
const float other_ranges[6] = {-8, 8, 0, 8, -8, 8};
__attribute__((noinline)) void other_boxes_statics(int construct, int priority) {
    if (priority != 0xFFFF || !construct) return;
    bounds_box_ctor(other_boxes[0], other_ranges);
#ifdef STATICS_TWICE
    bounds_box_ctor(shape_slot_boxes[0], other_ranges);
#else
    bounds_box_ctor(other_boxes[1], other_ranges);
#endif
}
void other_boxes_ctor(void) { other_boxes_statics(1, 0xFFFF); }

__attribute__((used, section(".ctors"))) static void (*const statics_ctors[])(void) = {
    vehicle_b_companion_ctor, vehicle_b_ctor, capture_post_logic_ctor, capture_post_world_ctor, walker_companion_ctor,
    walker_ctor, shape_box_slots_ctor, other_boxes_ctor,
#ifdef STATICS_TWICE
    vehicle_b_companion_again_ctor,
#endif
};
