// Method-1 decoding of any input.
#include "crunch_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(1, data, size); }
