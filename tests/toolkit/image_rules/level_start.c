/* Three routines of the shape of the object manager's level-start passes and the session
 * transition, compiled by clang for MIPS II for the rules of the class-table slots they call
 * through: the game objects' walk calls each live object's level-start notification, the
 * shared-root objects' walk reaches each object's root through the offset its table keeps
 * before its address point and calls the object's own notification, and the transition steps
 * the schedule, sends the state of every object of the synchronised table and, on request,
 * sweeps all objects with two questions before sending. The slots below (in words) are what
 * the rules must find; the test reads them from this file too. */
#define LVL_GAME_START_SLOT 13
#define LVL_SHARED_START_SLOT 11
#define LVL_REPLICATE_SLOT 18
#define LVL_WHILE_DISABLED_SLOT 15
#define LVL_WANTS_SYNC_SLOT 17
#ifndef IMAGE_RULES_VALUES_ONLY
typedef int (*method)(void*);
struct object {
    method* table;
    unsigned id, flags;
};
struct node {
    struct object* object;
    struct node* next;
};
struct keyed_lists {
    struct node** heads;
    unsigned count;
};
struct id_node {
    struct object* object;
    struct id_node* next;
    unsigned char deleted;
};
struct id_table {
    struct id_node** buckets;
    unsigned size, walks;
};
#define REMOVING (1u << 16)

extern struct keyed_lists lvl_game_objects, lvl_shared_objects;
extern struct id_table lvl_sync_objects;
extern unsigned char lvl_sweep_request;
extern char lvl_schedule[];
void lvl_idset32_step(void* set);
void lvl_idset32_full_pass(void* set);
void lvl_set_state_bit(struct object* root, int on);

void objmgr_level_start_game_objects(void) {
    for (unsigned k = 0; k < lvl_game_objects.count; ++k)
        for (struct node* n = lvl_game_objects.heads[k]; n; n = n->next) {
            struct object* o = n->object;
            if (o->flags & REMOVING) continue;
            o->table[LVL_GAME_START_SLOT](o);
        }
}

void objmgr_level_start_shared_objects(void) {
    for (unsigned k = 0; k < lvl_shared_objects.count; ++k)
        for (struct node* n = lvl_shared_objects.heads[k]; n; n = n->next) {
            struct object* o = n->object;
            struct object* root = (struct object*)((char*)o + ((int*)o->table)[-3]);
            if (root->flags & REMOVING) continue;
            o->table[LVL_SHARED_START_SLOT](o);
        }
}

void net_session_transition(int full) {
    if (full & 0xFF) lvl_idset32_full_pass(lvl_schedule);
    else lvl_idset32_step(lvl_schedule);
    ++lvl_sync_objects.walks;
    for (unsigned k = 0; k < lvl_sync_objects.size; ++k)
        for (struct id_node* n = lvl_sync_objects.buckets[k]; n; n = n->next)
            if (!n->deleted && !(n->object->flags & REMOVING)) n->object->table[LVL_REPLICATE_SLOT](n->object);
    --lvl_sync_objects.walks;
    if (!lvl_sweep_request) return;
    lvl_sweep_request = 0;
    for (unsigned k = 0; k < lvl_game_objects.count; ++k)
        for (struct node* n = lvl_game_objects.heads[k]; n; n = n->next) {
            struct object* o = n->object;
            if (o->flags & REMOVING) continue;
            if (!o->table[LVL_WANTS_SYNC_SLOT](o) || o->table[LVL_WHILE_DISABLED_SLOT](o)) continue;
            o->table[LVL_REPLICATE_SLOT](o);
            lvl_set_state_bit(o, 0);
        }
}
#endif
