#include "common/media.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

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

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Starts a program with its standard input from a new pipe.
int SpawnWithPipe(const std::vector<std::string>& arguments, int& pipeWrite) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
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

bool VideoWriter::Open(const std::string& path, int width, int height, std::string& error) {
    path_ = path;
    width_ = width;
    height_ = height;
    lossless_ = EndsWith(path, ".mkv");
    videoPath_ = path + ".video" + (lossless_ ? ".mkv" : ".mp4");
    soundPath_ = path + ".sound.wav";
    if (!sound_.Open(soundPath_, error)) return false;
    std::vector<std::string> arguments = {"ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo",
                                          "-pixel_format", "bgra", "-video_size",
                                          std::to_string(width) + "x" + std::to_string(height), "-framerate", "70",
                                          "-i", "pipe:0"};
    if (lossless_) {
        arguments.insert(arguments.end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"});
    } else {
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "fast", "-crf", "16", "-pix_fmt", "yuv420p",
                                           "-tune", "animation"});
    }
    arguments.push_back(videoPath_);
    pid_ = SpawnWithPipe(arguments, pipe_);
    if (pid_ < 0) {
        error = "cannot start ffmpeg";
        return false;
    }
    return true;
}

void VideoWriter::WriteFrame(const RgbImage& frame) {
    if (pipe_ < 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.pixels.data());
    size_t left = frame.pixels.size() * 4;
    while (left > 0) {
        const ssize_t written = write(pipe_, bytes, left);
        if (written <= 0) {
            close(pipe_);
            pipe_ = -1;
            return;
        }
        bytes += written;
        left -= size_t(written);
    }
}

void VideoWriter::WriteSound(const int16_t* samples, int frames) { sound_.Write(samples, frames); }

bool VideoWriter::Close(std::string& error) {
    if (pid_ < 0) return true;
    const bool piped = pipe_ >= 0;
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    const int encoded = Wait(pid_);
    pid_ = -1;
    bool ok = sound_.Close(error);
    if (!piped || encoded != 0) {
        error = "ffmpeg could not encode the picture";
        ok = false;
    }
    if (ok) {
        std::vector<std::string> mux = {"ffmpeg", "-y", "-loglevel", "error", "-i", videoPath_, "-i", soundPath_,
                                        "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
        if (lossless_) mux.insert(mux.end(), {"-c:a", "flac"});
        else mux.insert(mux.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
        mux.push_back(path_);
        if (RunProgram(mux) != 0) {
            error = "ffmpeg could not join picture and sound";
            ok = false;
        }
    }
    unlink(videoPath_.c_str());
    unlink(soundPath_.c_str());
    return ok;
}

VideoWriter::~VideoWriter() {
    if (pipe_ >= 0) close(pipe_);
    if (pid_ > 0) Wait(pid_);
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
