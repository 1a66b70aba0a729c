/* The simulation object's message handler as a test image holds it, compiled by clang and by GCC:
 * a switch over kinds 0 to 153 that the compiler turns into a jump table (linked where the image keeps
 * the handler's table), each case one of the handler's cases; every other kind, and each kind
 * from 154 on, goes to the object model's base handling. Which kind reaches which case is this
 * file's own choice but for the kinds whose case is named by kind (8, 27, 121, 142 to 146 and
 * 148). Beside it, the routines through which the start-up finds it and the routines its cases
 * call: its entry from the virtual base's table, the small routine of a known entry that calls
 * the flag setter, and the object model's base handling. Only the code is read by the tests,
 * never run. */
struct net_message {
    unsigned route, id, time, spare;
    unsigned short kind, flags;
    unsigned size;
    const unsigned char* payload;
    unsigned bits;
};
struct game_object {
    void** table;
    unsigned id;
    unsigned short type, state;
};
struct sim_object {
    void** table;
    unsigned handle, flags;
    unsigned words[7];
    float health, health_max;
    unsigned more[4];
    unsigned short level;
    unsigned char level_byte, pad;
    unsigned state;
};
#define VBASE(o) ((struct game_object*)((char*)(o) + ((const int*)(o)->table)[-3]))

/* The image keeps the level's two constants out of gp's reach. */
#define OUT_OF_GP __attribute__((section(".rodata")))
extern const float sim_level_factor OUT_OF_GP, sim_level_offset OUT_OF_GP;
void netmsg_clone_send(const struct net_message* m, unsigned target, unsigned id, unsigned flags);
void sim_object_set_flags(struct sim_object* o, unsigned flags);
void sim_object_set_timer(struct sim_object* o, unsigned a, unsigned b, unsigned c, float f1, float f2, float f3);
void sim_object_link_update_a(struct sim_object* o, unsigned partner, unsigned word, int visibly);
void sim_object_link_attach_pose(struct sim_object* o, unsigned partner, const unsigned* at, const unsigned* turn, unsigned word);
void sim_object_link_attach_point(struct sim_object* o, unsigned partner, unsigned word, unsigned second, const unsigned* at);
void sim_object_link_update_b(struct sim_object* o);
void object_fire_links(struct game_object* o, int key);
void object_msg2_apply_and_post(struct game_object* o);
int replicated_layer_handle_message(struct game_object* o, const struct net_message* m);

static float f(const unsigned* p) { return *(const float*)p; }
static void forward(struct sim_object* o, const struct net_message* m, unsigned target) {
    netmsg_clone_send(m, target, VBASE(o)->id, 0);
}
static void refresh_links(struct sim_object* o) { ((void (*)(struct sim_object*, int))o->table[4])(o, 0); }

int object_handle_base_message(struct game_object* o, const struct net_message* m);

/* Each routine that stands for another of the image is kept out of line, as in the image. */
#define ROUTINE __attribute__((noinline))

ROUTINE int sim_object_handle_message(struct sim_object* o, const struct net_message* m) {
    if (m == 0) return 0;
    const unsigned* p = (const unsigned*)m->payload;
    switch (m->kind) {
    case 8: sim_object_set_timer(o, p[0], p[1], p[2], f(p + 3), f(p + 4), f(p + 5)); return 1;
    case 30: { /* level */
        const unsigned mask = p[0];
        if (mask & 1) o->level_byte = ((const unsigned char*)p)[4];
        if (mask & 2) {
            float v = f(p + 2) * sim_level_factor;
            v = v > 0.0f ? v + sim_level_offset : v - sim_level_offset;
            o->level = (unsigned short)(int)v;
        }
        forward(o, m, 2);
        return 1;
    }
    case 5: case 31: forward(o, m, 2); return 1;
    case 27: case 28:
        sim_object_set_flags(o, m->kind == 27 ? o->flags | 64 : o->flags & ~64u);
        forward(o, m, 2);
        return 1;
    case 39: sim_object_set_flags(o, o->flags & ~4u); refresh_links(o); return 1;
    case 40: sim_object_set_flags(o, o->flags | 4); refresh_links(o); return 1;
    case 41: if (p) o->state = (o->state & ~1u) | (((const unsigned char*)p)[0] & 1u); return 1;
    case 6: forward(o, m, 8); return 1;
    case 42: {
        struct game_object* b = VBASE(o);
        if (((int (*)(struct game_object*))b->table[15])(b)) forward(o, m, 2);
        return 1;
    }
    case 43: { /* forwards where the predicate answers 0: no case of ours */
        struct game_object* b = VBASE(o);
        if (!((int (*)(struct game_object*))b->table[15])(b)) forward(o, m, 2);
        return 1;
    }
    case 44: if (m->bits & 1) forward(o, m, 2); return 1; /* forwards on one way only */
    case 10: o->health = o->health_max; return 1;
    /* Cases that store as the full health's does but not what it stores, or not on every way,
     * or beside a store through a pointer the code loads: no case of ours. */
    case 45: if (m->bits & 1) o->health = o->health_max; return 1; /* on one way only */
    case 46: o->health = o->health_max * 0.5f; return 1;           /* another value */
    case 47: o->health = o->health_max; *(unsigned*)m->payload = 0; return 1;
    case 48: *(unsigned*)m->payload = 0; return 1;                  /* through a loaded pointer alone */
    case 49: o->state = (o->state & ~1u) | (m->bits & 1u); return 1; /* the state's bit, no payload read */
    /* Forwards that store into the level's word as the level's case does not: no case of ours. */
    case 50: o->level = 7; forward(o, m, 2); return 1;                   /* a constant */
    case 51: *(unsigned*)&o->level = p[0]; forward(o, m, 2); return 1;  /* the whole word */
    case 121: ((void (*)(struct sim_object*, int))o->table[27])(o, p[0] & 0xFF ? 1 : 0); return 1;
    case 142: sim_object_link_update_a(o, p[0], p[1], 0); return 1;
    case 143: sim_object_link_update_a(o, p[0], p[1], 1); return 1;
    case 144: sim_object_link_attach_pose(o, p[0], p + 2, p + 5, p[1]); return 1;
    case 145: sim_object_link_attach_point(o, p[0], p[1], p[2], p + 3); return 1;
    case 146: sim_object_link_update_b(o); return 1;
    case 148:
        if (p) ((void (*)(struct sim_object*, const unsigned*, const unsigned*, int))o->table[13])(o, p, p + 3, 1);
        return 1;
    case 11: object_fire_links(VBASE(o), 3); object_msg2_apply_and_post(VBASE(o)); return 1;
    case 0: case 153: return 1;
    case 2: case 3: return 0;
    default: return object_handle_base_message(VBASE(o), m);
    }
}

/* The entry the virtual base's table reaches the handler through: the object from the word
 * 20 bytes before that table. */
int sim_object_handle_message_vb(struct game_object* o, const struct net_message* m) {
    return sim_object_handle_message((struct sim_object*)((char*)o + ((const int*)o->table)[-5]), m);
}

/* The object model's base handling: the destruction kind, else the replicated layer's. Each
 * compiler lays the two ways out in its own order. */
ROUTINE int object_handle_base_message(struct game_object* o, const struct net_message* m) {
    if (m && m->kind == 2) {
        object_msg2_apply_and_post(o);
        return 1;
    }
    return replicated_layer_handle_message(o, m);
}

/* One of the image's many other callers of the base handling, which calls it and works on after
 * it returns: a path track's handler, which hands the base handling a copy of a state message. */
struct net_message* netmsg_clone(const struct net_message* m, int own_payload);
void netmsg_release(struct net_message* m);
int path_track_handle_message(struct game_object* o, const struct net_message* m) {
    const unsigned kind = m ? m->kind : 0;
    if (kind != 66 && kind != 67) return object_handle_base_message(o, m);
    struct net_message* copy = netmsg_clone(m, 0);
    if (copy == 0) return 0;
    copy->kind = kind == 66 ? 3 : 4;
    const int result = object_handle_base_message(o, copy);
    netmsg_release(copy);
    return result;
}

/* The flag setter's routine in the image (ours runs at its entry) and the small routine of a
 * known entry that calls it. */
ROUTINE void sim_object_set_flags(struct sim_object* o, unsigned flags) { o->more[0] = flags; }
void sim_object_set_bit2(struct sim_object* o, int on) { sim_object_set_flags(o, on ? o->flags | 4 : o->flags & ~4u); }
