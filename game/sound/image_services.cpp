// Sound services that nothing here builds, found in the image by the calls of routines whose
// entries are known: where a rule finds one, the image's own routine runs in its place.
#include "game/sound/entries.h"
#include "game/toolkit/entry_rule_form.h"

// The world services reset ends with the sound system's two level steps: the definitions' handles
// (the sixth of its seven calls) and the streams still handed out (the seventh, built with the
// stream handles), before the session messages' hook.
GUEST_ENTRY_RULE(sound_defs_reset_handles, call world_services_reset 6, call world_services_reset -3)

// An animation event that names a cue plays it last of all its calls, after the registry lookup.
GUEST_ENTRY_RULE(sound_cue_play, call anim_event_fire 7, call anim_event_fire -1)

// The sound start hook's second and last call stops the game music controller's stream.
GUEST_ENTRY_RULE(music_stream_stop, call sound_start_hook 2, call sound_start_hook -1)
