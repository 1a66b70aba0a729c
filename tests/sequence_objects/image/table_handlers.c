/* The status item's and the event timeline's message handlers as a test image holds them,
 * compiled by clang and by GCC: each a switch over its range of kinds that the compiler turns
 * into a jump table (linked where the test image keeps the handler's table), each case one of the
 * handlers' actions. Which kind reaches which action is this file's own choice, so that only the table and
 * the code at its labels can tell; a few cases do something no action does. Beside them, the
 * routines through which the start-up finds the base handling and the state sender (each makes
 * the calls their rules name) and the timeline's seek and entry move, which no rule finds. The
 * saved object's handler and the object manager's enabling routine are the saved objects'
 * fixture's (tests/gameobjects/saved/image/messages.c), at the addresses it links them to. Only
 * the code is read by the tests, never run. */
struct net_message {
    unsigned route, id, words[2];
    unsigned short kind, flags;
    unsigned size;
    void* payload;
};
#define ROUTINE __attribute__((noinline))

/* Routines of known entries (linked at their addresses) and of the saved objects' fixture. */
void object_msg2_apply_and_post(void* o, const struct net_message* m);
int replicated_layer_handle_message(void* o, const struct net_message* m);
struct net_message* netmsg_acquire(unsigned kind, unsigned size, unsigned type, void* buffer);
void object_send_message(void* o, struct net_message* m, unsigned route);
int saved_object_handle_message(void* o, const struct net_message* m);
void object_set_enabled(void* o, int off);

/* The game object's base handling: the two calls its rule names. */
ROUTINE int object_handle_base_message(void* o, const struct net_message* m) {
    object_msg2_apply_and_post(o, m);
    return replicated_layer_handle_message(o, m);
}

/* The status item: its class table's state setter at +72 (a slot past the words our own table
 * of the class has), its state and value words after the game object's. */
struct status_item {
    void** table;
    unsigned id;
    unsigned short type, state_bits;
    unsigned words[12];
    unsigned state, first, second;
};
typedef void (*set_state_fn)(struct status_item*, unsigned);
#define SET_STATE(o, n) ((set_state_fn)(o)->table[72 / 4])(o, n)

ROUTINE void status_item_fill_words(unsigned* p, struct status_item* o) {
    p[0] = o->state;
    p[1] = o->first;
    p[2] = o->second;
}
ROUTINE void status_item_send_state(struct status_item* o) {
    struct net_message* m = netmsg_acquire(108, 12, 0x4f, 0);
    if (m == 0) return;
    status_item_fill_words(m->payload, o);
    object_send_message(o, m, 2);
}

ROUTINE int status_item_handle_message(struct status_item* o, const struct net_message* m) {
    if (m == 0) return object_handle_base_message(o, m);
    switch (m->kind) {
    case 95: case 103: SET_STATE(o, 3); return 1;
    case 96: status_item_send_state(o); return 1;
    case 97: case 112: SET_STATE(o, 1); return 1;
    case 99: case 111: SET_STATE(o, 2); return 1;
    case 101: SET_STATE(o, 4); return 1;
    case 106: SET_STATE(o, 6); return 1;         /* a state no action sets */
    case 107: o->state = 4; return 1;            /* the state stored without the setter */
    case 110: status_item_send_state(o); SET_STATE(o, 2); return 1; /* two actions at once */
    case 102: *(unsigned*)m->payload = 0; SET_STATE(o, 4); return 1; /* a store the trace cannot place */
    case 98: case 100: case 104: case 105: case 108: case 109:
    default: return object_handle_base_message(o, m);
    }
}

/* The event timeline: a saved object (flag word at +56, bit 3 running) with its entries, its
 * playhead and its flags after it. */
struct timeline_entry {
    unsigned key;
    float time;
    unsigned short event, flags;
};
struct event_timeline {
    void** table;
    unsigned id;
    unsigned short type, state;
    unsigned words[11];
    unsigned flags;
    unsigned count;
    struct timeline_entry* entries;
    float playhead;
    unsigned own_flags;
    float length;
};
ROUTINE void event_timeline_seek(struct event_timeline* o, float t) { o->playhead = t; }
ROUTINE void event_timeline_set_entry_time(struct event_timeline* o, unsigned i, float t) { o->entries[i].time = t; }
static inline __attribute__((always_inline)) unsigned event_timeline_find_key(struct event_timeline* o, unsigned key) {
    unsigned i = 0;
    while (i < o->count && o->entries[i].key != key) ++i;
    return i;
}

ROUTINE int event_timeline_handle_message(struct event_timeline* o, const struct net_message* m) {
    if (m == 0) return 0;
    const unsigned* p = m->payload;
    switch (m->kind) {
    case 15: case 24: { /* the entry's enabled bit, on for 24 */
        unsigned i;
        for (i = 0; i < o->count; ++i) {
            if (o->entries[i].key == p[0]) {
                if (m->kind == 24) o->entries[i].flags |= 1;
                else o->entries[i].flags &= ~1u;
                break;
            }
        }
        return 1;
    }
    case 20: event_timeline_seek(o, *(const float*)p); return 1;
    case 21: event_timeline_set_entry_time(o, event_timeline_find_key(o, p[0]), ((const float*)p)[1]); return 1;
    case 30: case 47: o->flags |= 8; object_set_enabled(o, 0); return 1;
    case 31: o->playhead = 0; o->flags |= 8; object_set_enabled(o, 0); return 1;
    case 14: case 33: o->flags &= ~8u; object_set_enabled(o, 1); return 1;
    case 34: o->flags |= 8; object_set_enabled(o, 1); return 1; /* the bit set, the manager told the opposite */
    case 35: if (m->size) o->playhead = 0; o->flags |= 8; object_set_enabled(o, 0); return 1; /* the playhead on one way */
    case 36: o->flags |= 8; *(unsigned*)m->payload = 0; object_set_enabled(o, 0); return 1;        /* a store the trace cannot place */
    case 40: case 41: case 42: return 1;
    case 17: *(unsigned*)m->payload = 0; return 1;                                 /* no call, a store it cannot place */
    case 18: *(unsigned*)m->payload = 0; return saved_object_handle_message(o, m); /* the base handling with one */
    case 16: case 19: case 22: case 23: case 25: case 26: case 27: case 28: case 29: case 32:
    case 37: case 38: case 39: case 43: case 44: case 45: case 46:
    default: return saved_object_handle_message(o, m);
    }
}
