/* The message handlers of the saved object and of the switchable object as a test image holds
 * them, compiled by clang and by GCC: each a switch over kinds 0 to 10 that the compiler turns
 * into a jump table (linked where the image keeps the handler's table), each case one of the
 * actions the handlers have. Which kind reaches which action is this file's own choice, unlike the order
 * the actions are listed in, so that only the table and the code at its labels can tell.
 * Beside them, the routines through which the start-up finds the handlers and the object
 * manager's enabling routine in the image: the small routines at known entries that call them,
 * and the switchable object's entry from its virtual base's table. Only the code is read by the
 * tests, never run. */
struct net_message {
    unsigned route, id, words[2];
    unsigned short kind;
};
typedef void (*hook_fn)(void*);

/* The saved object: the game object's words, its flag word at +56 (bit 3: enabled). */
struct saved_object {
    void** table;
    unsigned id;
    unsigned short type, state;
    unsigned words[11];
    unsigned flags;
};
void object_set_enabled(void* o, int off);
#define HOOK(o, off) ((hook_fn)(o)->table[(off) / 4])(o)

__attribute__((noinline)) int saved_object_handle_message(struct saved_object* o, const struct net_message* m) {
    if (o->state & 1) return 1;
    if (m == 0) return 0;
    switch (m->kind) {
    case 3: /* enable */
        if (!(o->flags & 8)) {
            HOOK(o, 116);
            o->flags |= 8;
            object_set_enabled(o, 0);
        }
        break;
    case 4: /* disable */
        if (o->flags & 8) {
            HOOK(o, 120);
            o->flags &= ~8u;
            object_set_enabled(o, 1);
        }
        break;
    case 5: if (o->flags & 8) HOOK(o, 124); break;
    case 6: case 10: if (o->flags & 8) HOOK(o, 128); break;
    case 9: /* reset */
        HOOK(o, 132);
        o->flags &= ~8u;
        object_set_enabled(o, 1);
        break;
    case 7: /* an enable on the wrong side of the test: no action of ours */
        if (o->flags & 8) {
            HOOK(o, 116);
            o->flags |= 8;
            object_set_enabled(o, 0);
        }
        break;
    case 1: if (!(o->flags & 8)) HOOK(o, 124); break; /* the first enabled-only action, reversed */
    case 0: break;
    default: return 0;
    }
    return 1;
}

/* The object manager's routine (its body is no part of the test: ours runs at its entry). Each
 * routine that stands for another of the image is kept out of line, as in the image. */
#define ROUTINE __attribute__((noinline))
ROUTINE void object_set_enabled(void* o, int off) { ((unsigned*)o)[30] = (unsigned)off; }

/* The small routines of known entries that reach the two: each hands its arguments on. */
void transform_marker_enable(void* o) { object_set_enabled(o, 1); }
void point_object_enable(void* o) { object_set_enabled(o, 1); }
int point_object_handle_message(void* o, const struct net_message* m) { return saved_object_handle_message(o, m); }
void four_point_enable(void* o) { object_set_enabled(o, 1); }
int four_point_handle_message(void* o, const struct net_message* m) { return saved_object_handle_message(o, m); }

/* The switchable object: its primary table, its flag word at +4 (bit 1: enabled), and its
 * virtual base (the game object) at the distance the word 12 bytes before the table gives. */
struct switchable_object {
    void** table;
    unsigned flags;
};
struct game_object {
    void** table;
    unsigned id;
    unsigned short type, state;
};

__attribute__((noinline)) int switchable_object_handle_message(struct switchable_object* o, const struct net_message* m) {
    const struct game_object* base = (const struct game_object*)((char*)o + ((const int*)o->table)[-3]);
    if (base->state & 1) return 1;
    if (m == 0) return 0;
    switch (m->kind) {
    case 0: if (o->flags & 2) HOOK(o, 44); break;
    case 2: /* reset */
        HOOK(o, 52);
        o->flags &= ~2u;
        break;
    case 3: /* enable */
        if (!(o->flags & 2)) {
            HOOK(o, 36);
            o->flags |= 2;
        }
        break;
    case 4: /* disable */
        if (o->flags & 2) {
            HOOK(o, 40);
            o->flags &= ~2u;
        }
        break;
    case 8: case 10: if (o->flags & 2) HOOK(o, 48); break;
    case 1: case 5: case 9: break;
    default: return 0;
    }
    return 1;
}

/* The entry the virtual base's table reaches the handler through: the object from the word
 * 20 bytes before that table. */
int switchable_object_handle_message_vbase(struct game_object* o, const struct net_message* m) {
    return switchable_object_handle_message((struct switchable_object*)((char*)o + ((const int*)o->table)[-5]), m);
}
