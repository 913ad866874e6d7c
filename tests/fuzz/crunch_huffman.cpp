// Method-5 decoding of any input.
#include "crunch_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(5, data, size); }
