// The decoder's input queue: a doubly linked list of owned copies of the pieces
// fed to decoder_feed, consumed from the head byte by byte or in whole runs.
// Callers check queued_bytes before reading.
#pragma once

#include <stdint.h>

#include "decoder/decoder.h"

// Appends a copy of len bytes; null (queue unchanged) when memory is exhausted.
InputChunk* queue_push(Mp3Decoder* dec, const uint8_t* bytes, int32_t len);
// Unlinks and frees the head chunk; the queue must not be empty.
void queue_pop(Mp3Decoder* dec);
// The next queued byte (0..255); 0 when the queue is empty.
int32_t queue_read_byte(Mp3Decoder* dec);
// Reads four bytes into header_word, the first most significant.
void read_header_word(Mp3Decoder* dec);
// Moves the next n queued bytes to dst (n <= queued_bytes), freeing used-up chunks.
void queue_move(Mp3Decoder* dec, uint8_t* dst, int32_t n);
// Frees every chunk, and the blocks kept for reuse, and leaves the queue empty.
void queue_free_all(Mp3Decoder* dec);
