// The looping playback: takes an MP3 stream or a WAVE file in memory, has the one
// converted into a WAVE image, reads the image's format and sample data and loops the
// data through the wave output device with two queued buffers until playback_stop
// asks it to end, then fades the sound out and releases the device.
// Shared by both targets over platform/platform.h.
#include "lib/playback.h"

#include "convert/convert.h"
#include "lib/fade.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {
// Shared with playback_stop on the stopping thread and with the device callback. The
// events are never closed: a playback thread held up by a device that stops
// answering may still use them when the process ends.
bool stopping;
// Where the playback thread stands with the device. A stop before it opens the
// device keeps it from doing so; one after waits until the thread has ended, so
// that the process never ends while the device is being let go.
enum : int { device_unopened, device_opening, device_open, device_stopped };
int device_state;
bool buffer_done[2];
PfEvent playback_event;
PfEvent stopped_event;

// How long a stop waits for the playback thread to let go of the device.
const uint32_t stop_wait_ms = 800;
// A stop fades the sound out over fade_ms rather than cutting the waveform, with
// silence_ms of silence behind the fade for the device to play until the reset.
const uint32_t fade_ms = 20;
const uint32_t silence_ms = 1000;
// Both buffers play the image's own samples once it lasts this long: what a stop
// writes into one buffer then never reaches the other's part still to be heard.
// A shorter image plays from two copies of its own.
const uint32_t shared_from_ms = 2 * (fade_ms + silence_ms);
// How long the playback thread waits at most for the device to play the fade, and
// at most at a time while it looks how far the device has come.
const uint32_t fade_wait_ms = 500;
const uint32_t fade_poll_ms = 50;

WaveHeader header_a;
WaveHeader header_b;

const uint32_t riff_id = RIFF_FOURCC('R', 'I', 'F', 'F');

uint32_t load_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PF_CALLBACK wave_out_done(WaveDevice, uint32_t message, uintptr_t, uintptr_t header,
                               uintptr_t) {
    if (message != WAVE_DONE) return;
    __atomic_store_n(&buffer_done[header == reinterpret_cast<uintptr_t>(&header_b)], true,
                     __ATOMIC_SEQ_CST);
    pf_event_signal(playback_event);
}

// The two play buffers, each a copy of the whole image, as the device plays them by
// turns. Positions count bytes along the queue as wave_position does.
struct Queue {
    WaveHeader* buffer[2];
    uint32_t start[2]; // where each buffer was queued last
    bool queued[2];    // whether it ever was
    uint32_t end;      // where the next one goes
    uint32_t next;     // which one goes next
};

void enqueue(WaveDevice device, Queue* q) {
    const uint32_t i = q->next;
    __atomic_store_n(&buffer_done[i], false, __ATOMIC_SEQ_CST);
    wave_prepare(device, q->buffer[i]);
    if (wave_write(device, q->buffer[i]) != 0) return;
    q->start[i] = q->end;
    q->queued[i] = true;
    q->end += q->buffer[i]->length;
    q->next = i ^ 1;
}

// What the device is to play from `from` on: the image faded out over `length` frames,
// then silence, up to `until`. Positions are taken relative to `played`, before which
// nothing can be changed any more.
struct Fade {
    const WaveFormat* format;
    const uint8_t* image;
    uint32_t played;
    uint32_t from;
    uint32_t length;
    uint32_t until;
};

// Writes the fade into buffer i where its place along the queue (from `start`) meets
// the fade. The sample data comes from the image itself: a buffer queued again may
// already hold part of the fade.
void write_fade(const Fade& fade, const Queue& q, uint32_t i) {
    WaveHeader* h = q.buffer[i];
    // The buffer may have begun to play, and so start before `played`; its end cannot.
    const int64_t start = static_cast<int64_t>(q.start[i] + h->length - fade.played) - h->length;
    const int64_t from = fade.from - fade.played;
    const int64_t first = start > from ? start : from;
    const int64_t end = start + h->length;
    const int64_t until = fade.until - fade.played;
    const int64_t last = end < until ? end : until;
    if (first >= last) return;
    const uint32_t offset = static_cast<uint32_t>(first - start);
    const uint32_t frame = fade.format->block_align;
    fade_frames(h->data + offset, fade.image + offset, static_cast<uint32_t>(last - first) / frame,
                fade.format, static_cast<uint32_t>(first - from) / frame, fade.length);
}

// On a stop: fades the sound out from where the device has yet to take it, queueing
// the buffers again while the queue ends before the fade does, and waits until the
// device has played the fade, for fade_wait_ms at most. Returns at once where the
// device tells no position or the fade does not know the format; the reset then
// cuts the sound as it is.
void fade_out(WaveDevice device, Queue* q, const WaveFormat* format, const uint8_t* image) {
    Fade fade = {format, image, 0, 0, 0, 0};
    if (!fade_supported(format) || wave_position(device, format, &fade.played, &fade.from) != 0)
        return;
    const uint32_t frame = format->block_align;
    fade.length = format->sample_rate * fade_ms / 1000 + 1;
    const uint32_t faded = fade.from + fade.length * frame;
    fade.until = faded + format->sample_rate * silence_ms / 1000 * frame;
    for (uint32_t i = 0; i < 2; ++i)
        if (q->queued[i] && !__atomic_load_n(&buffer_done[i], __ATOMIC_SEQ_CST))
            write_fade(fade, *q, i);
    const uint32_t bytes_per_ms = format->sample_rate / 1000 * frame + 1;
    for (uint32_t waited = 0; waited < fade_wait_ms;) {
        uint32_t played = 0;
        uint32_t writable = 0;
        if (wave_position(device, format, &played, &writable) != 0) return;
        const uint32_t left = faded - played;
        if (static_cast<int32_t>(left) <= 0) return;
        // The device would fall silent where the queue ends, and cut the fade there.
        while (q->end - played < left && __atomic_load_n(&buffer_done[q->next], __ATOMIC_SEQ_CST)) {
            q->start[q->next] = q->end;
            write_fade(fade, *q, q->next);
            enqueue(device, q);
        }
        uint32_t wait = left / bytes_per_ms + 1;
        if (wait > fade_poll_ms) wait = fade_poll_ms;
        pf_event_wait_for(playback_event, wait);
        waited += wait;
    }
}

// Plays one buffer after the other until a stop, then fades out.
void play_loop(WaveDevice device, const WaveFormat* format, const uint8_t* image) {
    Queue q = {{&header_a, &header_b}, {0, 0}, {false, false}, 0, 0};
    __atomic_store_n(&buffer_done[1], true, __ATOMIC_SEQ_CST);
    enqueue(device, &q);
    // Each wake but a stop's is a buffer finished: the one to queue next.
    while (!__atomic_load_n(&stopping, __ATOMIC_SEQ_CST)) {
        enqueue(device, &q);
        pf_event_wait(playback_event);
    }
    fade_out(device, &q, format, image);
}

// What playback_open made, for playback_run and playback_close; `active` from its
// success until the device is let go.
bool active;
WaveDevice open_device;
WaveFormat open_format;
const uint8_t* open_image; // the sample data the fade reads
uint8_t* converted;        // the converted image, when there is one
uint8_t* copy_a;           // the play buffers' own copies, when they have them
uint8_t* copy_b;

// Reads the format and the sample data of the WAVE image `image` open as `file`
// (`length` bytes) and makes the play buffers; `writable` is true when the image's
// memory may be written to (by the fade), false for memory of the caller's.
PlaybackStatus make_buffers(RiffFile file, const uint8_t* image, uint32_t length, bool writable) {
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
    // Only the bytes present, in whole sample frames; no buffer of nothing to play.
    uint32_t size = data.size;
    if (size > length - data.data_offset) size = length - data.data_offset;
    if (open_format.block_align) size -= size % open_format.block_align;
    if (size == 0) return playback_no_frames;

    // The device only reads the buffers, so a long image is played in place (or, read
    // only, from one copy): the sound takes its own size in memory, not three times it.
    const uint32_t frames = open_format.block_align ? size / open_format.block_align : 0;
    const bool shared = frames / (open_format.sample_rate / 1000 + 1) >= shared_from_ms;
    if (shared && writable) {
        header_a.data = header_b.data = const_cast<uint8_t*>(image) + data.data_offset;
    } else {
        copy_a = static_cast<uint8_t*>(rt_alloc(size));
        if (!shared) copy_b = static_cast<uint8_t*>(rt_alloc(size));
        header_a.data = copy_a;
        header_b.data = shared ? copy_a : copy_b;
        if (!header_a.data || !header_b.data) return playback_out_of_memory;
        riff_read(file, header_a.data, static_cast<int32_t>(size));
        riff_seek(file, static_cast<int32_t>(data.data_offset), RIFF_SEEK_SET);
        if (!shared) riff_read(file, header_b.data, static_cast<int32_t>(size));
    }
    header_a.length = header_b.length = size;
    open_image = shared ? header_a.data : image + data.data_offset;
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
    rt_free(copy_a);
    rt_free(copy_b);
    convert_free(converted);
    copy_a = copy_b = converted = nullptr;
    open_device = nullptr;
}

// The sound's buffers from `data`, converted first unless it is a RIFF file.
PlaybackStatus load_sound(const uint8_t* data, uint32_t size, uint32_t convert_flags) {
    const uint8_t* image = data;
    uint32_t available = size;
    if (size < 4 || load_u32(data) != riff_id) {
        ConvertReport report;
        converted = convert_mp3_report(data, size, convert_flags, &report);
        if (!converted) return convert_status(report.status);
        image = converted;
        available = 0xFFFFFFFF;
    }
    // The image ends where its RIFF size says, but never beyond the data.
    uint64_t length = available;
    if (available >= 8 && static_cast<uint64_t>(load_u32(image + 4)) + 8 < length)
        length = static_cast<uint64_t>(load_u32(image + 4)) + 8;
    RiffFile file = riff_open(image, static_cast<uint32_t>(length));
    if (!file) return playback_out_of_memory;
    PlaybackStatus status = make_buffers(file, image, static_cast<uint32_t>(length), converted);
    riff_close(file);
    return status;
}
} // namespace

bool playback_reset() {
    if (!playback_event) playback_event = pf_event_create();
    if (!stopped_event) stopped_event = pf_event_create();
    if (!playback_event || !stopped_event) return false;
    pf_event_wait_for(playback_event, 0);
    pf_event_wait_for(stopped_event, 0);
    __atomic_store_n(&stopping, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&device_state, int(device_unopened), __ATOMIC_SEQ_CST);
    return true;
}

PlaybackStatus playback_open(const uint8_t* data, uint32_t size, uint32_t convert_flags) {
    PlaybackStatus status = load_sound(data, size, convert_flags);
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
    __atomic_store_n(&active, true, __ATOMIC_SEQ_CST);
    return playback_ok;
}

void playback_run() {
    int opening = device_opening;
    // A stop that came while the device opened finds nothing to fade.
    if (__atomic_compare_exchange_n(&device_state, &opening, device_open, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST))
        play_loop(open_device, &open_format, open_image);
    playback_close();
}

void playback_close() {
    // Nothing may stay queued when the buffers are freed.
    wave_reset(open_device);
    wave_unprepare(open_device, &header_a);
    wave_unprepare(open_device, &header_b);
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
