#include "convert/convert.h"

uint8_t* convert_mp3_to_wav(const uint8_t*, uint32_t) { return nullptr; }
