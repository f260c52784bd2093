// The decoder's public face: one Mp3Decoder record per stream, fed compressed
// bytes in pieces of any size; each decoder_feed call decodes at most one frame
// into interleaved 16-bit PCM. Single-threaded: cursor and tables are module-level.
#pragma once

#include <stdint.h>

struct FrameHeader;

// Decodes the assembled frame the bit cursor points at; writes PCM into out from
// the byte offset *out_done onwards and adds the bytes written. Negative on error.
typedef int32_t (*DecodeHook)(FrameHeader* frame, uint8_t* out, int32_t* out_done);

struct FrameHeader {
    int32_t channels;
    int32_t lsf;
    int32_t mpeg25;
    int32_t layer;
    int32_t error_protection;
    int32_t bitrate_index;
    int32_t sampling_index;
    int32_t padding;
    int32_t mode;
    int32_t mode_extension;
    int32_t frame_size; // body length: the frame less its 4 header bytes
    DecodeHook decode_hook;
};

struct InputChunk {
    uint8_t* data; // behind the node, in the same block
    int32_t size;
    int32_t pos;
    InputChunk* next;
    InputChunk* prev;
};

struct Mp3Decoder {
    InputChunk* queue_tail;
    InputChunk* queue_head;
    InputChunk* spare_chunks; // used-up blocks of short pieces, linked by next
    int32_t spare_count;
    int32_t queued_bytes;
    int32_t pending_size;
    int32_t prev_frame_size;
    FrameHeader frame;
    uint8_t frame_buffers[2][2304];
    float hybrid_overlap[2][2][18][32]; // [half][channel][position][subband]
    int32_t hybrid_select[2];
    uint32_t header_word;
    int32_t buffer_index;
    // Synthesis history by channel and buffer: 16 slots of 17 rows, slot-major so
    // that the sums load several rows of one slot at once; each value is a float's,
    // kept as a double. Rows 17..19 are padding.
    double synth_history[2][2][16][20];
    int32_t synth_offset;
};

// The record of the decoder_feed call in progress.
extern Mp3Decoder* current_decoder;

// Clears dec and builds the global tables; returns 1.
int32_t decoder_init(Mp3Decoder* dec);
// Queues in_len bytes (unless in is null) and decodes at most one frame.
// -1 error, 0 one frame decoded (*out_done bytes at out), 1 more input needed.
int32_t decoder_feed(Mp3Decoder* dec, const uint8_t* in, int32_t in_len, uint8_t* out,
                     int32_t out_size, int32_t* out_done);
// Frees every queued chunk.
void decoder_exit(Mp3Decoder* dec);
