// halcyone-tool music: writes the show's two music modules into a folder and,
// with --wav, renders each through libopenmpt to a 44,100 Hz stereo WAV file
// beside it, for listening and measuring.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "commands.h"
#include "common/fail.h"
#include "music/compose.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state turns false if the file could not be opened or if the write failed.
    return bool(file);
}

// Writes the lowest `bytes` bytes of value, least significant first; for example 0x1234 with 2
// bytes gives 0x34, then 0x12.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// The whole module once through, as 16-bit stereo PCM in a WAV container.
std::vector<uint8_t> RenderWav(const std::vector<uint8_t>& module) {
    constexpr int kRate = 44100;
    openmpt::module player(module);
    player.ctl_set_integer("dither", 0);  // the same bytes on every run
    std::vector<int16_t> pcm;
    // Space for 4096 stereo frames, with left and right samples interleaved.
    std::vector<int16_t> block(2 * 4096);
    for (;;) {
        // Returns the number of frames rendered, which is 0 once the module has ended. Only 2 ×
        // frames samples are kept, because the last block can be partial.
        const size_t frames = player.read_interleaved_stereo(kRate, block.size() / 2, block.data());
        if (frames == 0) break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * frames));
    }
    std::vector<uint8_t> out;
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 8 for the fmt header,
    // 16 for the fmt body, 8 for the data header, and the samples.
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 2, 2);  // channels
    PutLe(out, kRate, 4);
    // Byte rate is 44,100 × 2 channels × 2 bytes = 176,400. Next comes the block align of 4 bytes
    // per frame, then 16 bits per sample.
    PutLe(out, kRate * 4, 4);
    PutLe(out, 4, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    // The cast to uint16_t keeps the two's-complement bits of negative samples, which are then
    // written little-endian.
    for (int16_t sample : pcm) PutLe(out, uint16_t(sample), 2);
    return out;
}

}  // namespace

int CommandMusic(int argc, char** argv) {
    std::string folder;
    bool wav = false;
    for (int i = 0; i < argc; i++) {
        if (!std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: halcyone-tool music DIR [--wav]\n"
                "Writes the intro module quarzen.xm and the main module felsgrat.xm into DIR;\n"
                "with --wav also quarzen.wav and felsgrat.wav (44,100 Hz stereo, through libopenmpt).\n");
            return 0;
        } else if (!std::strcmp(argv[i], "--wav")) {
            wav = true;
        } else if (folder.empty() && argv[i][0] != '-') {
            folder = argv[i];
        } else {
            return Fail("music", std::string("bad argument '") + argv[i] + "' (see --help)", kExitBadArguments);
        }
    }
    if (folder.empty()) {
        return Fail("music", "no folder given (see --help)", kExitBadArguments);
    }
    // Each module's name is paired with the function that composes its bytes, and they are written
    // in this order.
    const struct {
        const char* name;
        std::vector<uint8_t> (*compose)();
    } kModules[] = {{"quarzen", ComposeIntroModule}, {"felsgrat", ComposeMainModule}};
    for (const auto& entry : kModules) {
        const std::vector<uint8_t> module = entry.compose();
        const std::string base = folder + "/" + entry.name;
        // The .xm file is written first, and the .wav is rendered from the same bytes only with
        // `--wav`. The first failed write stops the command, and any files already written stay in
        // place.
        if (!WriteFile(base + ".xm", module) || (wav && !WriteFile(base + ".wav", RenderWav(module)))) {
            return Fail("music", "cannot write into '" + folder + "'");
        }
    }
    return 0;
}
