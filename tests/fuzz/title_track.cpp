// Any bytes as a title-scene track: the first byte picks the layout (two or
// four fields a record), the rest is the file; the track is played through
// passes of any length (the next bytes) without reading outside its records.
#include <cstring>
#include <vector>

#include "positions/intro/title_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t fields = (data[0] & 1) ? 4 : 2;
    std::vector<uint8_t> bytes(data + 1, data + size);
    TitleTrack track = TitleTrackDecode(bytes.data(), bytes.size(), fields);
    if (track.count * fields * 4 > int32_t(bytes.size())) __builtin_trap();
    volatile int64_t sink = 0;
    for (size_t k = 0; k < size && k < 512; k++) {
        TitleTrackAdvance(track, data[k] & 63, nullptr);
        for (int f = 0; f < fields; f++) sink = sink + TitleTrackValue(track, f);
        const int32_t i = track.step;
        if (fields == 4 && track.count > 0) {
            const int32_t* r = track.records;
            const CameraCurve c =
                BuildCameraCurve(r[TitleTrackRecord(track, i) * 4], r[TitleTrackRecord(track, i + 1) * 4],
                                 r[TitleTrackRecord(track, i + 2) * 4]);
            sink = sink + int64_t(CameraCurveValue(c, track.fraction));
        }
    }
    return 0;
}
