/* The class files' static initialisers of an image, each registering its class with a type
 * registry at its known entry beside the class's type id and descriptor (a word of the image's
 * data): type_id_register3 (0x08AD9550, registry A: record, id, descriptor, create routine, schema
 * builder) and type_id_register4 (0x08AD95F4, registry B: record, id, descriptor and three
 * routine words), both outside these bytes. Every class descriptor our entries.list rows find by
 * such a registration is registered here under its id in its registry, once; the carried object's
 * home hands one descriptor to both registries. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh (clang's without shrink-wrapping: each initialiser opens its frame first), as it is and
 * with one of three changes:
 *   REG_SUPPLY_TWICE  a second file registers the supply emplacement's id in registry B again;
 *   REG_SIDE_LOADED   the side object's file hands the descriptor a pointer variable holds;
 *   REG_HOME_APART    the carried object's home hands registry B another descriptor than A. */

/* X(name, id): the classes of registry A and of registry B; the side object (B) and the carried
 * object's home (both) have files of their own below. */
#define REG_CLASSES_A(X)                                                                                \
    X(team_account, 0x8036u) X(team_asset, 0x803Du) X(location_link, 0x8034u) X(location_group, 0x8037u) \
    X(ground_companion, 0x801Eu) X(vehicle_b_companion, 0x801Du) X(walker_companion, 0x8014u)          \
    X(side_event_trigger, 0x802Bu) X(controllable_companion, 0x8001u) X(link_node_logic, 0x8035u)      \
    X(capture_post, 0x8008u) X(spawn_point, 0x8027u) X(goal_base_logic, 0x8017u)                       \
    X(healing_logic, 0x800Fu) X(supply_logic, 0x8010u)
#define REG_CLASSES_B(X)                                                                                  \
    X(ground_vehicle, 0x801Eu) X(vehicle_b, 0x801Du) X(walker, 0x8014u) X(link_node_replica, 0x8035u)     \
    X(manager_set_replica, 0x803Du) X(node_link_replica, 0x8034u) X(owner_replica, 0x8036u)              \
    X(owner_tinted_replica, 0x8037u) X(capture_post_world, 0x8008u) X(carried_marker, 0x8013u)           \
    X(goal_base_world, 0x8017u) X(healing_world, 0x800Fu) X(supply_world, 0x8010u)
#define REG_ID_SIDE 0x800Eu
#define REG_ID_HOME 0x8019u

#ifndef IMAGE_RULES_VALUES_ONLY
struct reg_record {
    unsigned words[5];
};
/* Each registry's records, and the files' tables of live objects (A's, then B's), by the id's
 * low bits. */
extern struct reg_record reg_records_a[64], reg_records_b[64];
extern int reg_tables[128];

int type_id_register3(struct reg_record* rec, unsigned id, const void* desc, void* (*create)(unsigned), void* (*schema)(void));
int type_id_register4(struct reg_record* rec, unsigned id, const void* desc, void* (*w1)(unsigned), void* (*w2)(unsigned),
                      void* (*w3)(unsigned));
void reg_table_init(int* table, int exponent);

/* The classes' create routines and schema builders, all one here. */
void* reg_create(unsigned id) { return &reg_records_a[id & 63u]; }
void* reg_schema(void) { return &reg_records_b[0]; }

/* Each class's descriptor, two words of the image's constant data no two alike, and its file's
 * static initialiser: it acts at start-up (1, 0xFFFF) only, registers the class and builds its
 * table of live objects. */
#define REG_FILE_A(name, id)                                                                  \
    const unsigned desc_##name[2] = {id, 0xA0000001u};                                         \
    void name##_statics(int construct, int priority) {                                        \
        if (construct != 1 || priority != 0xFFFF) return;                                     \
        type_id_register3(&reg_records_a[(id) & 63u], id, desc_##name, reg_create, reg_schema); \
        reg_table_init(&reg_tables[(id) & 63u], 2);                                           \
    }
#define REG_FILE_B(name, id)                                                                          \
    const unsigned desc_##name[2] = {id, 0xB0000002u};                                                 \
    void name##_statics(int construct, int priority) {                                                \
        if (construct != 1 || priority != 0xFFFF) return;                                             \
        type_id_register4(&reg_records_b[(id) & 63u], id, desc_##name, reg_create, 0, 0);              \
        reg_table_init(&reg_tables[64u + ((id) & 63u)], 3);                                           \
    }
REG_CLASSES_A(REG_FILE_A)
REG_CLASSES_B(REG_FILE_B)

/* The side object's file, as the others; changed, it hands the descriptor a pointer variable
 * holds, which other code of the image may set. */
const unsigned desc_side_object[2] = {REG_ID_SIDE, 0xB0000E02u};
#ifdef REG_SIDE_LOADED
const void* side_object_desc_of = desc_side_object;
void side_object_desc_set(const void* desc) { side_object_desc_of = desc; }
#define REG_SIDE_DESC side_object_desc_of
#else
#define REG_SIDE_DESC desc_side_object
#endif
void side_object_statics(int construct, int priority) {
    if (construct != 1 || priority != 0xFFFF) return;
    type_id_register4(&reg_records_b[14], REG_ID_SIDE, REG_SIDE_DESC, 0, reg_create, 0);
    reg_table_init(&reg_tables[78], 3);
}

/* The carried object's home: one descriptor for its logic side (registry A) and its world side
 * (registry B). */
const unsigned desc_carried_object_home[2] = {REG_ID_HOME, 0xC0000019u};
#ifdef REG_HOME_APART
const unsigned desc_carried_object_home_world[2] = {REG_ID_HOME, 0xC1000019u};
#define REG_HOME_WORLD desc_carried_object_home_world
#else
#define REG_HOME_WORLD desc_carried_object_home
#endif
void carried_object_home_statics(int construct, int priority) {
    if (construct != 1 || priority != 0xFFFF) return;
    type_id_register3(&reg_records_a[25], REG_ID_HOME, desc_carried_object_home, reg_create, reg_schema);
    type_id_register4(&reg_records_b[25], REG_ID_HOME, REG_HOME_WORLD, reg_create, 0, 0);
    reg_table_init(&reg_tables[25], 3);
}

#ifdef REG_SUPPLY_TWICE
/* Another file that registers the supply emplacement's id in registry B. */
const unsigned desc_supply_again[2] = {0x8010u, 0xB1000010u};
void supply_again_statics(int construct, int priority) {
    if (construct != 1 || priority != 0xFFFF) return;
    type_id_register4(&reg_records_b[63], 0x8010u, desc_supply_again, 0, reg_create, 0);
}
#endif
#endif
