#include "common/media.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "platform/present.h"

extern char** environ;

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

void WavHeader(uint8_t header[44], uint64_t frames) {
    const uint32_t data = uint32_t(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    header[20] = 1, header[21] = 0;  // PCM
    header[22] = 2, header[23] = 0;  // stereo
    Put32(header + 24, 44100);
    Put32(header + 28, 44100 * 4);
    header[32] = 4, header[33] = 0;
    header[34] = 16, header[35] = 0;
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, data);
}

// Starts a program with its standard input from a new pipe.
int SpawnWithPipe(const std::vector<std::string>& arguments, int& pipeWrite) {
    // Close-on-exec, so that no other child holds the pipe open: the
    // program sees the end of its input when this process closes its end.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (failed) {
        close(fds[1]);
        return -1;
    }
    // Room for several frames, so that the show and the encoder each run on
    // while the other is busy for a moment (the size stays if refused).
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    pipeWrite = fds[1];
    return pid;
}

int Wait(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool WavWriter::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot create " + path;
        return false;
    }
    uint8_t header[44];
    WavHeader(header, 0);
    std::fwrite(header, 1, sizeof header, file_);
    frames_ = 0;
    return true;
}

void WavWriter::Write(const int16_t* samples, int frames) {
    if (!file_) return;
    // WAV is little-endian, as is this machine.
    std::fwrite(samples, 4, size_t(frames), file_);
    frames_ += uint64_t(frames);
}

bool WavWriter::Close(std::string& error) {
    if (!file_) return true;
    uint8_t header[44];
    WavHeader(header, frames_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    const bool ok = std::ferror(file_) == 0;
    std::fclose(file_);
    file_ = nullptr;
    if (!ok) error = "cannot write the sound file";
    return ok;
}

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return Wait(pid);
}

namespace {

// Writes all bytes to a pipe; false (and the pipe closed) when its reader is gone.
bool WriteAll(int& pipe, const void* data, size_t size) {
    if (pipe < 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = write(pipe, bytes, size);
        if (written <= 0) {
            close(pipe);
            pipe = -1;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

const char* Extension(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4: return ".mp4";
        case VideoFormat::Mkv: return ".mkv";
        case VideoFormat::Webm: return ".webm";
        case VideoFormat::Gif: return ".gif";
    }
    return "";
}

// The picture's encoder options. Every frame's palette is first applied
// (FFmpeg's scaler, given indexed pixels, would round the colours on the way),
// then the frame is scaled by FFmpeg's nearest-neighbour scaler (one pass that
// also converts to the encoder's pixel format) and marked for display at 4:3.
std::vector<std::string> PictureOptions(VideoFormat format, int width, int height, int quality) {
    const std::string scale =
        "format=bgr0,scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=neighbor";
    // The lossy formats: 4:2:0 at a constant rate factor, tagged with the
    // colour matrix of standard definition.
    auto yuv = [&](std::vector<std::string> codec, int defaultQuality) {
        std::vector<std::string> options = {"-vf", scale + ",format=yuv420p,setdar=4/3"};
        options.insert(options.end(), codec.begin(), codec.end());
        options.insert(options.end(), {"-crf", std::to_string(quality < 0 ? defaultQuality : quality)});
        options.insert(options.end(), {"-colorspace", "bt470bg"});
        return options;
    };
    switch (format) {
        case VideoFormat::Mp4:
            // Chosen by measurement on two cores at 640x400 (the whole show,
            // its pictures alone, PSNR of luma against the exact frames):
            // veryfast, tune animation, CRF 20 gave 121.4 MB, 39.75 dB for
            // 152 s of CPU; these options at CRF 21 give 115.9 MB, 39.69 dB
            // for 124 s. Every pixel is a 2x2 block that moves by whole
            // pixels, so the cheapest sub-pixel refinement (subme 1) and the
            // smallest motion search (dia) lose little and save a third of
            // the time; trellis and a second reference frame spend part of
            // it on 0.5 dB, which a lower CRF would buy with a larger file.
            // Without the deblocking filter the block edges stay hard: pixel
            // edges stay sharp at twice the size, the texture grain softens
            // a little (CRF 14 keeps it, at about twice the size).
            return yuv({"-c:v", "libx264", "-preset", "veryfast", "-tune", "animation", "-x264-params",
                        "deblock=0:subme=1:me=dia:ref=2:trellis=1"},
                       kDefaultH264Quality);
        case VideoFormat::Mkv: return {"-vf", scale + ",format=bgr0,setdar=4/3", "-c:v", "ffv1", "-level", "3"};
        case VideoFormat::Webm:
            // VP9's real-time mode, the only one near H.264 veryfast in speed;
            // CRF 28 keeps the pixel edges sharp at about twice the H.264 file.
            return yuv({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "0"},
                       kDefaultVp9Quality);
        case VideoFormat::Gif:
            // Every other frame (GIF times frames in hundredths of a second),
            // each with a palette of its own colours: a frame of the show has
            // at most 256, so they are kept exactly and nothing is dithered.
            return {"-vf",
                    "fps=35," + scale +
                        ",split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[p];"
                        "[b][p]paletteuse=new=1:dither=none",
                    "-c:v", "gif"};
    }
    return {};
}

std::vector<std::string> SoundOptions(VideoFormat format) {
    switch (format) {
        // The fast coder: under half the time of the default one, at a
        // bit rate where the two sound alike.
        case VideoFormat::Mp4: return {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k"};
        case VideoFormat::Mkv: return {"-c:a", "flac"};
        case VideoFormat::Webm: return {"-c:a", "libopus", "-b:a", "160k"};
        case VideoFormat::Gif: break;
    }
    return {};
}

}  // namespace

int VideoLargestQuality(VideoFormat format) {
    return format == VideoFormat::Mp4 ? 51 : format == VideoFormat::Webm ? 63 : 0;
}

bool VideoWriter::Open(const std::string& path, VideoFormat format, int width, int height, int quality,
                       std::string& error) {
    path_ = path;
    format_ = format;
    const bool sound = format != VideoFormat::Gif;
    videoPath_ = sound ? path + ".video" + Extension(format) : path;
    soundPath_ = path + ".sound" + Extension(format);
    std::vector<std::string> picture = {
        "ffmpeg", "-y",          "-loglevel", "error",      "-f", "rawvideo", "-pixel_format",
        "pal8",   "-video_size", "320x200",   "-framerate", "70", "-i",       "pipe:0"};
    const std::vector<std::string> options = PictureOptions(format, width, height, quality);
    picture.insert(picture.end(), options.begin(), options.end());
    picture.push_back(videoPath_);
    videoPid_ = SpawnWithPipe(picture, videoPipe_);
    if (videoPid_ < 0) {
        error = "cannot start ffmpeg";
        return false;
    }
    if (!sound) return true;
    std::vector<std::string> music = {"ffmpeg", "-y",    "-loglevel", "error", "-f", "s16le",
                                      "-ar",    "44100", "-ac",       "2",     "-i", "pipe:0"};
    const std::vector<std::string> soundOptions = SoundOptions(format);
    music.insert(music.end(), soundOptions.begin(), soundOptions.end());
    music.push_back(soundPath_);
    soundPid_ = SpawnWithPipe(music, soundPipe_);
    if (soundPid_ < 0) {
        error = "cannot start ffmpeg";
        return false;
    }
    return true;
}

void VideoWriter::WriteFrame(const uint8_t* video, const uint8_t* colours) {
    // The palette follows the pixels: 256 entries of 0xAARRGGBB in this
    // machine's (little-endian) order, as FFmpeg's indexed format has it.
    uint32_t palette[256];
    ExpandColourTable(colours, palette);
    if (WriteAll(videoPipe_, video, 320 * 200)) WriteAll(videoPipe_, palette, sizeof palette);
}

void VideoWriter::WriteSound(const int16_t* samples, int frames) {
    // Little-endian, as is this machine.
    WriteAll(soundPipe_, samples, size_t(frames) * 4);
}

bool VideoWriter::Close(std::string& error) {
    if (videoPid_ < 0) return true;
    // A pipe closed early means its encoder ended early.
    const bool piped = videoPipe_ >= 0 && (soundPid_ < 0 || soundPipe_ >= 0);
    for (int* pipe : {&videoPipe_, &soundPipe_})
        if (*pipe >= 0) close(*pipe), *pipe = -1;
    const int picture = Wait(videoPid_);
    const int sound = soundPid_ >= 0 ? Wait(soundPid_) : 0;
    videoPid_ = soundPid_ = -1;
    bool ok = true;
    if (!piped || picture != 0 || sound != 0) {
        error = "ffmpeg could not encode the " + std::string(picture != 0 ? "picture" : "sound");
        ok = false;
    }
    if (ok && format_ != VideoFormat::Gif) {
        std::vector<std::string> join = {"ffmpeg",   "-y",   "-loglevel", "error", "-i",  videoPath_, "-i",
                                         soundPath_, "-map", "0:v",       "-map",  "1:a", "-c",       "copy"};
        if (format_ == VideoFormat::Mp4) join.insert(join.end(), {"-movflags", "+faststart"});
        join.push_back(path_);
        if (RunProgram(join) != 0) {
            error = "ffmpeg could not join picture and sound";
            ok = false;
        }
    }
    if (format_ != VideoFormat::Gif) {
        unlink(videoPath_.c_str());
        unlink(soundPath_.c_str());
    }
    return ok;
}

VideoWriter::~VideoWriter() {
    for (int pipe : {videoPipe_, soundPipe_})
        if (pipe >= 0) close(pipe);
    for (int pid : {videoPid_, soundPid_})
        if (pid > 0) Wait(pid);
}

bool DrawLabel(RgbImage& image, int x, int y, int size, const std::string& text, uint32_t colour) {
    static FT_Library library = nullptr;
    static FT_Face face = nullptr;
    if (!face) {
        if (!library && FT_Init_FreeType(&library)) return false;
        if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) return false;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    int penX = x;
    const int baseline = y + size;
    for (unsigned char c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; row++) {
            for (unsigned column = 0; column < bitmap.width; column++) {
                const int px = penX + face->glyph->bitmap_left + int(column);
                const int py = baseline - face->glyph->bitmap_top + int(row);
                if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                const uint32_t alpha = bitmap.buffer[row * unsigned(bitmap.pitch) + column];
                uint32_t& pixel = image.pixels[size_t(py) * size_t(image.width) + size_t(px)];
                uint32_t mixed = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t a = (colour >> shift) & 255, b = (pixel >> shift) & 255;
                    mixed |= ((a * alpha + b * (255 - alpha)) / 255) << shift;
                }
                pixel = mixed;
            }
        }
        penX += int(face->glyph->advance.x >> 6);
    }
    return true;
}
