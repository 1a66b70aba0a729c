/* The game-event dispatch as a test image holds it, compiled by clang and by GCC: a switch over
 * the kind whose jump table (kinds 40 to 156) holds the label of each kind's case. The cases call the
 * services a game-event handler uses. Most kinds have the cases the game gives them (the state
 * batch 111, the player id 113, the end of the session 115, the sounds of 74, 75, 80, 130, 141
 * and 156, the effects of 127 and 149, the animation command 139); two are the test's own choice
 * (76 plays through the whole-message sound handler, 50 is a music change). The session's
 * acceptance step, which comes first in the game's routine, is left out so that this one fits
 * before the entry of the routine that follows it in the image. Only the case code is read by
 * the tests, never run. */
struct net_message {
    unsigned route, id;
    float time;
    unsigned spare;
    unsigned short kind, flags;
    unsigned size;
    unsigned char* payload;
};

/* Words of the session's record: the game's message handler, the send buffers, the next id to
 * give out and the local player's id; and the connected and player-id bytes. */
extern struct {
    void (*game_message_handler)(struct net_message*);
    unsigned peer_buffers, next_local_id, local_player_id;
} net_session_words;
extern struct {
    unsigned char connected, unused, has_id;
} net_session_bytes;
extern unsigned net_step_word;
/* A constant of the image's read-only data, out of gp's reach. */
extern const float net_event_music_step __attribute__((section(".rodata")));

int netplat_message_hook(struct net_message* m);
void sound_key_play_value(unsigned key, float value);
float net_host_round_trip(void);
void clock_sync_sample(unsigned mode, float remote, float round_trip);
unsigned music_current_track(void);
void music_play_numbered_track(unsigned track, unsigned looping, float volume, float fade);
void stream_stop_fade(float fade);
void net_object_batch_read(unsigned char* payload, unsigned size, float time);
void music_event(struct net_message* m);
void sound_message_handle(struct net_message* m);
void sound_zone_on_message(struct net_message* m);
void texanim_net_message(struct net_message* m);
void fxreg_add_from_event(struct net_message* m);
void fadecut_on_message(struct net_message* m);

static unsigned word_at(const unsigned char* p) { return *(const unsigned*)p; }
static float float_at(const unsigned char* p) { return *(const float*)p; }

void net_event_dispatch(struct net_message* m) {
    unsigned char* p = m->payload;
    switch (m->kind) {
    case 40: {
        float v = float_at(p + 4);
        sound_key_play_value(word_at(p), v > 0.0f ? v : 0.0f);
        break;
    }
    case 50: {
        unsigned track = p[4];
        if (music_current_track() == track) break;
        if (track != 0) music_play_numbered_track(track, p[5], net_event_music_step * (float)p[6], float_at(p));
        else stream_stop_fade(float_at(p));
        break;
    }
    case 111: net_object_batch_read(p, m->size & 0xFFFFu, m->time); break;
    case 113: {
        unsigned id = word_at(p);
        net_session_words.local_player_id = id;
        net_session_words.next_local_id = id;
        net_session_bytes.has_id = 1;
        clock_sync_sample(1, m->time, net_host_round_trip());
        break;
    }
    case 115:
        if (p) net_step_word = word_at(p + 4);
        net_session_bytes.connected = 0;
        break;
    case 116: /* clears the connection and the player id's byte: more than the session's end */
        net_session_bytes.connected = 0;
        net_session_bytes.has_id = 0;
        break;
    case 74:
    case 75:
    case 76:
    case 80:
    case 141: sound_message_handle(m); break;
    case 127: fxreg_add_from_event(m); break;
    case 130: music_event(m); break;
    case 139: texanim_net_message(m); break;
    case 149: fadecut_on_message(m); break;
    case 156: sound_zone_on_message(m); break;
    default:
        if (!netplat_message_hook(m) && net_session_words.game_message_handler) net_session_words.game_message_handler(m);
        break;
    }
}
