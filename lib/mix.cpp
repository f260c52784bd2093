// The frames the device is to play (lib/mix.h). A frame's gain is the volume, along a
// straight ramp while it changes, times the fade's raised cosine (lib/fade.h); where
// both are whole the sound's own samples are copied, bit for bit.
#include "lib/mix.h"

#include "lib/fade.h"
#include "runtime/runtime.h"

namespace {
uint32_t smaller(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// The frame at which the cursor leaves the sound or jumps back to the loop's start.
uint32_t segment_end(const MixSound& sound) {
    return sound.once ? sound.frames : sound.loop_end;
}

double volume_at(const MixSound& sound, const MixState& state, uint32_t ahead) {
    const uint32_t done = state.ramp_done + ahead;
    if (done >= sound.ramp_length) return state.volume_to;
    return state.volume_from + (state.volume_to - state.volume_from) * done / sound.ramp_length;
}

double fade_at(const MixSound& sound, const MixState& state, uint32_t ahead) {
    const uint32_t done = state.fade_done + ahead;
    if (state.fade == mix_fading_out) return fade_gain(done, sound.fade_length);
    if (state.fade == mix_fading_in) return fade_gain(sound.fade_length - done, sound.fade_length);
    return 1.0;
}

// Moves the cursor `count` frames on: around the loop, or to the end of a sound played once.
void move_cursor(const MixSound& sound, MixState* state, uint32_t count) {
    const uint32_t left = segment_end(sound) - state->cursor;
    if (count < left) {
        state->cursor += count;
    } else if (sound.once) {
        state->cursor = sound.frames;
        state->fade = mix_ended;
    } else {
        state->cursor = sound.loop_start + (count - left) % (sound.loop_end - sound.loop_start);
    }
}
} // namespace

MixState mix_start(double volume) {
    MixState state = {};
    state.fade = mix_steady;
    state.volume_from = state.volume_to = volume;
    return state;
}

void mix_advance(const MixSound& sound, MixState* state, uint32_t count) {
    if (state->ramp_done < sound.ramp_length) {
        state->ramp_done += smaller(count, sound.ramp_length - state->ramp_done);
        if (state->ramp_done == sound.ramp_length) state->volume_from = state->volume_to;
    }
    switch (state->fade) {
    case mix_silent:
    case mix_ended:
        return;
    case mix_fading_out: {
        const uint32_t played = smaller(count, sound.fade_length - state->fade_done);
        move_cursor(sound, state, played);
        if (state->fade == mix_ended) return;
        state->fade_done += played;
        if (state->fade_done == sound.fade_length) {
            state->fade = mix_silent;
            state->cursor = state->held;
        }
        return;
    }
    case mix_fading_in:
        state->fade_done += smaller(count, sound.fade_length - state->fade_done);
        if (state->fade_done == sound.fade_length) state->fade = mix_steady;
        break;
    case mix_steady:
        break;
    }
    move_cursor(sound, state, count);
}

void mix_render(const MixSound& sound, MixState* state, uint8_t* dst, uint32_t count) {
    const uint32_t frame = sound.format->block_align;
    while (count > 0) {
        if (state->fade == mix_silent || state->fade == mix_ended) {
            silence_frames(dst, count, sound.format);
            mix_advance(sound, state, count);
            return;
        }
        // A run ends where the cursor jumps, a fade or a ramp ends, so that within it
        // the sound is contiguous and the gain follows one formula.
        uint32_t run = smaller(count, segment_end(sound) - state->cursor);
        const bool fading = state->fade != mix_steady;
        const bool ramping = state->ramp_done < sound.ramp_length;
        if (fading) run = smaller(run, sound.fade_length - state->fade_done);
        if (ramping) run = smaller(run, sound.ramp_length - state->ramp_done);
        const uint8_t* src = sound.data + static_cast<size_t>(state->cursor) * frame;
        if (!sound.scalable || (!fading && !ramping && state->volume_to == 1.0)) {
            rt_memcpy(dst, src, static_cast<size_t>(run) * frame);
        } else if (!fading && !ramping) {
            scale_frames(dst, src, run, sound.format, state->volume_to);
        } else {
            for (uint32_t i = 0; i < run; ++i)
                scale_frames(dst + i * frame, src + i * frame, 1, sound.format,
                             volume_at(sound, *state, i) * fade_at(sound, *state, i));
        }
        mix_advance(sound, state, run);
        dst += static_cast<size_t>(run) * frame;
        count -= run;
    }
}

void mix_set_volume(const MixSound& sound, MixState* state, double volume) {
    state->volume_from = volume_at(sound, *state, 0);
    state->volume_to = volume;
    state->ramp_done = 0;
}

void mix_fade_out(const MixSound& sound, MixState* state) {
    if (state->fade == mix_steady) {
        state->fade_done = 0;
    } else if (state->fade == mix_fading_in) {
        // From the gain the fade in has reached, so that the sound has no step.
        state->fade_done = sound.fade_length - state->fade_done;
    } else {
        return;
    }
    state->held = state->cursor;
    state->fade = mix_fading_out;
    if (!sound.scalable || state->fade_done >= sound.fade_length) {
        state->fade = mix_silent;
        state->fade_done = sound.fade_length;
    }
}

void mix_fade_in(const MixSound& sound, MixState* state) {
    if (state->fade == mix_silent) {
        state->fade_done = 0;
    } else if (state->fade == mix_fading_out) {
        state->fade_done = sound.fade_length - state->fade_done;
    } else {
        return;
    }
    state->fade = mix_fading_in;
    if (!sound.scalable || state->fade_done >= sound.fade_length) {
        state->fade = mix_steady;
        state->fade_done = 0;
    }
}
