/* The player listing as a test image holds it, compiled by clang and by GCC: the state index picks
 * the row's state text through a switch that each makes a jump table (see make_bytes.sh), in an
 * order of its own, not the n-th text for index n. The code after the switch is shared by every
 * case and by the way around the table (an index past it takes the other text). */
extern const char admin_players_usage[], admin_players_none[], admin_players_rule[], admin_players_title[],
    admin_players_title_text[], admin_players_row[], admin_player_absent[], admin_player_state_other[],
    admin_player_state_0[], admin_player_state_1[], admin_player_state_2[], admin_player_state_3[],
    admin_player_state_4[], admin_player_state_5[], admin_player_state_6[], admin_player_state_7[];
extern unsigned net_host_handler, net_local_players;
void console_printf(const char* format, ...);
unsigned net_player_id_at(unsigned i);
const char* player_name_by_id(unsigned id);
void local_rows(void);

struct player;
struct player_class {
    void* slots[35];
    const char* (*name)(struct player*);
};
struct player {
    struct player_class* vt;
    unsigned id;
    unsigned char pad[64];
    short a, b;
    unsigned char pad2[160];
    unsigned state;
};
struct player* find_player(unsigned id);

static void header(void) {
    console_printf(admin_players_rule);
    console_printf(admin_players_title, admin_players_title_text);
    console_printf(admin_players_rule);
}

unsigned cmd_list_players(unsigned char help) {
    if (help) {
        console_printf(admin_players_usage);
        return 1;
    }
    if (net_host_handler) {
        unsigned n = net_local_players;
        if (n == 0) {
            console_printf(admin_players_none);
            return 1;
        }
        header();
        for (unsigned i = 0; i < n; ++i) {
            unsigned id = net_player_id_at(i);
            struct player* p = id == 999 ? 0 : find_player(id);
            if (p) {
                const char* state;
                switch (p->state) {
                case 0: state = admin_player_state_3; break;
                case 1: state = admin_player_state_0; break;
                case 2: state = admin_player_state_7; break;
                case 3: state = admin_player_state_1; break;
                case 4: state = admin_player_state_4; break;
                case 5: state = admin_player_state_6; break;
                case 6: state = admin_player_state_2; break;
                case 7: state = admin_player_state_5; break;
                default: state = admin_player_state_other; break;
                }
                console_printf(admin_players_row, p->vt->name(p), id, (int)p->a, (int)p->b, state);
            } else {
                console_printf(admin_players_row, player_name_by_id(id), id, 0, 0, admin_player_absent);
            }
        }
        console_printf(admin_players_rule);
        return 1;
    }
    header();
    local_rows();
    console_printf(admin_players_rule);
    return 1;
}
