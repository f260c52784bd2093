// The playback: takes an MP3 stream or a WAVE file in memory, has the one converted
// into a WAVE image, reads the image's format, sample data and loop, and plays the
// data through the wave output device from a ring of short buffers that the playback
// thread fills from the image (lib/mix.h) as the device gives them back, until
// playback_stop asks it to end (it fades the sound out and releases the device) or a
// sound played once has been heard to its end.
// Shared by both targets over platform/platform.h.
#include "lib/playback.h"

#include "convert/convert.h"
#include "lib/fade.h"
#include "lib/mix.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {
// Shared with the caller's thread and with the device callback. The events are never
// closed: a playback thread held up by a device that stops answering may still use
// them when the process ends.
bool stopping;
bool pause_wanted;
uint32_t volume_wanted_bits = 0x3F800000; // a float's bits: 1.0 to begin with
// Where the playback thread stands with the device. A stop before it opens the
// device keeps it from doing so; one after waits until the thread has ended, so
// that the process never ends while the device is being let go.
enum : int { device_unopened, device_opening, device_open, device_stopped };
int device_state;
PfEvent playback_event;
PfEvent stopped_event;

// How long a stop waits for the playback thread to let go of the device.
const uint32_t stop_wait_ms = 800;
// A stop or a pause fades the sound out over fade_ms rather than cutting the
// waveform; a resume fades it in as long; a new volume is reached over ramp_ms.
const uint32_t fade_ms = 20;
const uint32_t ramp_ms = 5;
// The ring: ring_buffers buffers of buffer_ms each keep about half a second queued,
// which the device needs to play without a gap (Wine's most of all).
const uint32_t ring_buffers = 8;
const uint32_t buffer_ms = 60;
// How long the playback thread waits at most for the device to play a stop's fade,
// and at most at a time while it looks how far the device has come.
const uint32_t fade_wait_ms = 500;
const uint32_t poll_ms = 20;
// The highest sample rate played (the highest that common devices take).
const uint32_t max_rate = 768000;
// States kept along the queue: every buffer's first and each change's, the newest
// ones, enough for every position the device may report.
const uint32_t mark_count = 256;

const uint32_t riff_id = RIFF_FOURCC('R', 'I', 'F', 'F');

uint32_t load_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

WaveHeader headers[ring_buffers];
bool buffer_done[ring_buffers];

void PF_CALLBACK wave_out_done(WaveDevice, uint32_t message, uintptr_t, uintptr_t header,
                               uintptr_t) {
    if (message != WAVE_DONE) return;
    const uintptr_t i = (header - reinterpret_cast<uintptr_t>(headers)) / sizeof(WaveHeader);
    if (i < ring_buffers) __atomic_store_n(&buffer_done[i], true, __ATOMIC_SEQ_CST);
    pf_event_signal(playback_event);
}

// What playback_open made, for playback_run, playback_close and playback_position;
// `active` from its success until the device is let go.
bool active;
WaveDevice open_device;
WaveFormat open_format;
MixSound open_sound;
uint8_t* converted;   // the converted image, when there is one
uint8_t* copied;      // the copy of a WAVE file's sample data, when there is one
uint8_t* ring_memory; // the ring's buffers

// The marks: the mix's state at points along the device's queue (counted in bytes as
// wave_position counts them), in queue order; the newest mark_count of them. The
// playback thread writes them under `lock`, which playback_position takes to read them
// and to ask the device (`position_device`, null once the device is being let go).
struct Mark {
    uint32_t at;
    MixState state;
};
Mark marks[mark_count];
uint32_t marks_pushed;
uint32_t marks_kept;
WaveDevice position_device;
int lock_word;

void lock() {
    while (__atomic_exchange_n(&lock_word, 1, __ATOMIC_ACQUIRE))
        __builtin_ia32_pause();
}

void unlock() {
    __atomic_store_n(&lock_word, 0, __ATOMIC_RELEASE);
}

// Keeps `state` as the one at queue byte `at`, forgetting the marks from there on.
void push_mark(uint32_t at, const MixState& state) {
    lock();
    while (marks_kept > 0 && !before(marks[(marks_pushed - 1) % mark_count].at, at)) {
        --marks_pushed;
        --marks_kept;
    }
    marks[marks_pushed++ % mark_count] = Mark{at, state};
    if (marks_kept < mark_count) ++marks_kept;
    unlock();
}

// The mix's state at queue byte `at` (or at the oldest mark when `at` lies before it).
MixState state_at(uint32_t at) {
    uint32_t i = marks_pushed - 1;
    for (uint32_t k = 1; k < marks_kept && before(at, marks[i % mark_count].at); ++k)
        --i;
    const Mark& m = marks[i % mark_count];
    MixState state = m.state;
    if (!before(at, m.at)) mix_advance(open_sound, &state, (at - m.at) / open_format.block_align);
    return state;
}

double wanted_volume() {
    const uint32_t bits = __atomic_load_n(&volume_wanted_bits, __ATOMIC_SEQ_CST);
    float volume;
    rt_memcpy(&volume, &bits, sizeof volume);
    return volume;
}

// The size of each of the ring's buffers: whole frames of the open sound.
uint32_t buffer_bytes() {
    return (open_format.sample_rate * buffer_ms / 1000 + 1) * open_format.block_align;
}

// The ring of play buffers, filled in turn from the mix and queued; positions count
// bytes along the queue as wave_position does.
struct Ring {
    uint32_t start[ring_buffers]; // where each buffer was queued last
    uint32_t oldest;              // the sequence number of the oldest buffer queued
    uint32_t next;                // and of the next to be (slot: sequence % ring_buffers)
    uint32_t end;                 // where the next one goes
    uint32_t bytes;               // of each buffer
    MixState tail;                // the mix's state at `end`
};

// Fills the next buffer from the mix and queues it; false when the device refuses it.
bool queue_next(WaveDevice device, Ring* r) {
    const uint32_t i = r->next % ring_buffers;
    const MixState state = r->tail;
    push_mark(r->end, state);
    mix_render(open_sound, &r->tail, headers[i].data, r->bytes / open_format.block_align);
    __atomic_store_n(&buffer_done[i], false, __ATOMIC_SEQ_CST);
    wave_prepare(device, &headers[i]);
    if (wave_write(device, &headers[i]) != 0) {
        __atomic_store_n(&buffer_done[i], true, __ATOMIC_SEQ_CST);
        r->tail = state;
        return false;
    }
    r->start[i] = r->end;
    r->end += r->bytes;
    ++r->next;
    return true;
}

// Queues buffers again as the device gives them back.
void refill(WaveDevice device, Ring* r) {
    while (r->oldest != r->next &&
           __atomic_load_n(&buffer_done[r->oldest % ring_buffers], __ATOMIC_SEQ_CST))
        ++r->oldest;
    while (r->next - r->oldest < ring_buffers && queue_next(device, r)) {
    }
}

// What the device has played: its own count, or where none comes, where the oldest
// buffer still queued begins.
uint32_t heard(WaveDevice device, const Ring& r) {
    uint32_t played = 0, writable = 0;
    if (wave_position(device, &open_format, &played, &writable) == 0) return played;
    return r.oldest == r.next ? r.end : r.start[r.oldest % ring_buffers];
}

enum Change { change_volume, change_pause, change_resume };

void apply(Change change, MixState* state, double volume) {
    switch (change) {
    case change_volume:
        mix_set_volume(open_sound, state, volume);
        break;
    case change_pause:
        mix_fade_out(open_sound, state);
        break;
    case change_resume:
        mix_fade_in(open_sound, state);
        break;
    }
}

// Makes a change from where the device has yet to take the queue: the buffers from
// there on are filled again from the changed state. Where the device tells no
// position the change waits for the buffers queued next; false then.
bool make_change(WaveDevice device, Ring* r, Change change, double volume) {
    uint32_t played = 0, from = 0;
    if (wave_position(device, &open_format, &played, &from) != 0 || r->oldest == r->next) {
        apply(change, &r->tail, volume);
        return false;
    }
    const uint32_t frame = open_format.block_align;
    const uint32_t first = r->start[r->oldest % ring_buffers];
    if (before(from, first)) from = first;
    // On a whole frame: every buffer holds whole frames from the first one's start.
    if (before(from, r->end)) from = first + (from - first + frame - 1) / frame * frame;
    if (!before(from, r->end)) {
        apply(change, &r->tail, volume);
        return true;
    }
    uint32_t s = r->oldest;
    while (!before(from, r->start[s % ring_buffers] + r->bytes))
        ++s;
    MixState state = state_at(from);
    apply(change, &state, volume);
    push_mark(from, state);
    uint32_t offset = from - r->start[s % ring_buffers];
    for (; s != r->next; ++s) {
        const uint32_t i = s % ring_buffers;
        if (offset == 0) push_mark(r->start[i], state);
        mix_render(open_sound, &state, headers[i].data + offset, (r->bytes - offset) / frame);
        offset = 0;
    }
    r->tail = state;
    return true;
}

// Plays the ring until a stop has faded the sound out, or a sound played once has
// been heard to its end.
void play(WaveDevice device) {
    Ring r = {};
    r.bytes = buffer_bytes();
    double volume = wanted_volume();
    bool paused = false;
    r.tail = mix_start(volume);
    for (uint32_t i = 0; i < ring_buffers; ++i) {
        headers[i].data = ring_memory + i * r.bytes;
        headers[i].length = r.bytes;
    }
    refill(device, &r);
    bool faded = false;
    uint32_t waited = 0;
    for (;;) {
        // Each buffer given back wakes the thread, and so does a call of the caller's;
        // it looks how far the device has come while an end is awaited.
        bool woken = true;
        if (faded || open_sound.once)
            woken = pf_event_wait_for(playback_event, poll_ms);
        else
            pf_event_wait(playback_event);
        refill(device, &r);
        if (__atomic_load_n(&stopping, __ATOMIC_SEQ_CST)) {
            // The reset cuts the sound where the device tells no position.
            if (!faded && !make_change(device, &r, change_pause, volume)) return;
            faded = true;
            if (!woken) waited += poll_ms;
            if (waited >= fade_wait_ms) return;
        } else {
            const double wanted = wanted_volume();
            if (wanted != volume) make_change(device, &r, change_volume, volume = wanted);
            const bool pause = __atomic_load_n(&pause_wanted, __ATOMIC_SEQ_CST);
            if (pause != paused)
                make_change(device, &r, (paused = pause) ? change_pause : change_resume, volume);
        }
        const MixState now = state_at(heard(device, r));
        if (now.fade == mix_ended || (faded && now.fade == mix_silent)) return;
    }
}

// Reads the format and the sample data of the WAVE image `image` open as `file`
// (`length` bytes); the data is copied unless the image is the converter's.
PlaybackStatus read_image(RiffFile file, const uint8_t* image, uint32_t length) {
    RiffChunk riff = {};
    riff.form = RIFF_FOURCC('W', 'A', 'V', 'E');
    if (riff_descend(file, &riff, nullptr, RIFF_FIND_RIFF) != 0) return playback_no_frames;

    // A missing chunk ends here rather than playing an undefined format or length.
    RiffChunk fmt = {};
    fmt.id = RIFF_FOURCC('f', 'm', 't', ' ');
    if (riff_descend(file, &fmt, &riff, RIFF_FIND_CHUNK) != 0) return playback_no_frames;
    open_format = WaveFormat{};
    riff_read(file, &open_format, fmt.size < sizeof open_format ? fmt.size : sizeof open_format);
    open_format.extra_size = 0; // the record holds no extra format bytes
    riff_ascend(file, &fmt);

    RiffChunk data = {};
    data.id = RIFF_FOURCC('d', 'a', 't', 'a');
    if (riff_descend(file, &data, &riff, RIFF_FIND_CHUNK) != 0) return playback_no_frames;
    // Only the bytes present, in whole sample frames; nothing to play, or no frames and
    // rate that a device could play, is no sound.
    if (open_format.block_align == 0 || open_format.sample_rate == 0 ||
        open_format.sample_rate > max_rate)
        return playback_no_frames;
    uint32_t size = data.size;
    if (size > length - data.data_offset) size = length - data.data_offset;
    size -= size % open_format.block_align;
    if (size == 0) return playback_no_frames;

    // The device reads the ring, filled from the sample data itself: a long image takes
    // its own size in memory, plus a copy of a file that is not the converter's.
    if (converted) {
        open_sound.data = image + data.data_offset;
    } else {
        copied = static_cast<uint8_t*>(rt_alloc(size));
        if (!copied) return playback_out_of_memory;
        riff_read(file, copied, static_cast<int32_t>(size));
        open_sound.data = copied;
    }
    open_sound.frames = size / open_format.block_align;
    return playback_ok;
}

PlaybackStatus convert_status(ConvertStatus status) {
    switch (status) {
    case convert_ok:
        return playback_ok;
    case convert_no_frames:
        return playback_no_frames;
    case convert_decoder_error:
        return playback_decoder_error;
    case convert_too_long:
        return playback_too_long;
    case convert_out_of_memory:
        break;
    }
    return playback_out_of_memory;
}

// Frees what playback_open made, the device closed.
void release_sound() {
    rt_free(copied);
    rt_free(ring_memory);
    convert_free(converted);
    copied = ring_memory = converted = nullptr;
    open_device = nullptr;
}

// The sound from `data`, converted first unless it is a RIFF file, and its loop.
PlaybackStatus load_sound(const uint8_t* data, uint32_t size, const PlaybackRequest& request) {
    const uint8_t* image = data;
    uint32_t available = size;
    LoopPoints loop = {0, 0};
    LoopStatus tags = loop_none;
    const bool riff = size >= 4 && load_u32(data) == riff_id;
    if (!riff) {
        ConvertReport report;
        converted = convert_mp3_report(data, size, request.convert_flags, &report);
        if (!converted) return convert_status(report.status);
        image = converted;
        available = 0xFFFFFFFF;
        tags = report.loop_status;
        loop = report.loop;
    } else if (request.convert_flags & convert_loop_points) {
        const char* reason;
        tags = loop_points_wave(data, size, &loop, &reason);
    }
    // The image ends where its RIFF size says, but never beyond the data.
    uint64_t length = available;
    if (available >= 8 && static_cast<uint64_t>(load_u32(image + 4)) + 8 < length)
        length = static_cast<uint64_t>(load_u32(image + 4)) + 8;
    RiffFile file = riff_open(image, static_cast<uint32_t>(length));
    if (!file) return playback_out_of_memory;
    PlaybackStatus status = read_image(file, image, static_cast<uint32_t>(length));
    riff_close(file);
    if (status != playback_ok) return status;

    const uint32_t frames = open_sound.frames;
    if (request.loop_given) {
        if (!loop_points_valid(request.loop, frames)) return playback_bad_loop;
        loop = request.loop;
    } else if (tags != loop_found || !loop_points_valid(loop, frames)) {
        loop = LoopPoints{0, frames};
    }
    // A sound played once has no loop.
    if (request.once) loop = LoopPoints{0, frames};
    open_sound.format = &open_format;
    open_sound.loop_start = loop.start;
    open_sound.loop_end = loop.end;
    open_sound.once = request.once;
    open_sound.scalable = fade_supported(&open_format);
    open_sound.ramp_length = open_format.sample_rate * ramp_ms / 1000 + 1;
    open_sound.fade_length = open_format.sample_rate * fade_ms / 1000 + 1;
    // A frame of many channels can make the ring larger than memory.
    const uint64_t ring = static_cast<uint64_t>(buffer_bytes()) * ring_buffers;
    if (ring > 0x7FFFFFFF) return playback_out_of_memory;
    ring_memory = static_cast<uint8_t*>(rt_alloc(static_cast<size_t>(ring)));
    return ring_memory ? playback_ok : playback_out_of_memory;
}
} // namespace

bool playback_reset() {
    if (!playback_event) playback_event = pf_event_create();
    if (!stopped_event) stopped_event = pf_event_create();
    if (!playback_event || !stopped_event) return false;
    pf_event_wait_for(playback_event, 0);
    pf_event_wait_for(stopped_event, 0);
    __atomic_store_n(&stopping, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&pause_wanted, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&device_state, int(device_unopened), __ATOMIC_SEQ_CST);
    return true;
}

PlaybackStatus playback_open(const uint8_t* data, uint32_t size, const PlaybackRequest& request) {
    PlaybackStatus status = load_sound(data, size, request);
    int unopened = device_unopened;
    if (status == playback_ok &&
        !__atomic_compare_exchange_n(&device_state, &unopened, device_opening, false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        status = playback_stopped;
    if (status != playback_ok) {
        release_sound();
        return status;
    }
    if (wave_open(&open_device, &open_format, wave_out_done, 0) != 0) {
        release_sound();
        // A stop that came meanwhile waits for this.
        pf_event_signal(stopped_event);
        return playback_no_device;
    }
    lock();
    marks_pushed = marks_kept = 0;
    position_device = open_device;
    unlock();
    __atomic_store_n(&active, true, __ATOMIC_SEQ_CST);
    return playback_ok;
}

void playback_run() {
    int opening = device_opening;
    // A stop that came while the device opened finds nothing to fade.
    if (__atomic_compare_exchange_n(&device_state, &opening, device_open, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST))
        play(open_device);
    playback_close();
}

void playback_close() {
    lock();
    position_device = nullptr;
    unlock();
    // Nothing may stay queued when the buffers are freed.
    wave_reset(open_device);
    for (WaveHeader& header : headers)
        wave_unprepare(open_device, &header);
    wave_close(open_device);
    release_sound();
    __atomic_store_n(&active, false, __ATOMIC_SEQ_CST);
    // The last the playing thread does: once the stop's wait ends, a new sound may begin.
    pf_event_signal(stopped_event);
}

bool playback_active() {
    return __atomic_load_n(&active, __ATOMIC_SEQ_CST);
}

void playback_stop() {
    __atomic_store_n(&stopping, true, __ATOMIC_SEQ_CST);
    if (__atomic_exchange_n(&device_state, device_stopped, __ATOMIC_SEQ_CST) == device_unopened)
        return;
    pf_event_signal(playback_event);
    // The playback thread resets the device itself: one that stops answering holds
    // up that thread, never the stop, and it frees nothing before the reset returns.
    pf_event_wait_for(stopped_event, stop_wait_ms);
}

void playback_set_volume(double volume) {
    const float value = static_cast<float>(volume);
    uint32_t bits;
    rt_memcpy(&bits, &value, sizeof bits);
    __atomic_store_n(&volume_wanted_bits, bits, __ATOMIC_SEQ_CST);
    if (playback_event) pf_event_signal(playback_event);
}

void playback_pause(bool paused) {
    __atomic_store_n(&pause_wanted, paused, __ATOMIC_SEQ_CST);
    if (playback_event) pf_event_signal(playback_event);
}

bool playback_position(PlaybackPosition* position) {
    *position = PlaybackPosition{};
    lock();
    const bool open = position_device != nullptr;
    uint32_t heard = 0;
    if (open && marks_kept > 0) {
        // Without the device's count, the newest mark stands for it.
        if (wave_heard(position_device, &open_format, &heard) != 0)
            heard = marks[(marks_pushed - 1) % mark_count].at;
        position->frame = state_at(heard).cursor;
    }
    if (open) {
        position->frames = open_sound.frames;
        position->loop_start = open_sound.loop_start;
        position->loop_end = open_sound.loop_end;
        position->sample_rate = open_format.sample_rate;
        position->paused = __atomic_load_n(&pause_wanted, __ATOMIC_SEQ_CST);
    }
    unlock();
    return open;
}
