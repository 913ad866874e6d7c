// Videos of the show through the system's FFmpeg: each format's streams, its
// size and rate, the exact pictures of the lossless formats, the quality option.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "command.h"
#include "common/png_io.h"

namespace {

// Each test works in a folder of its own under the build folder, removed
// afterwards; without FFmpeg's programs on the PATH the tests are skipped.
class Video : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = std::filesystem::path(HALCYONE_BINARY_DIR) / ("video-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    std::string File(const std::string& name) const { return (folder / name).string(); }
    // The picture a video shows, decoded by FFmpeg to `shown`, equals the
    // show's own frame written as `frame`, pixel for pixel.
    void ExpectSamePicture(const std::string& shown, const std::string& frame) const {
        RgbImage expected, got;
        std::string error;
        ASSERT_TRUE(ReadPng(File(frame), expected, error)) << error;
        ASSERT_TRUE(ReadPng(File(shown), got, error)) << error;
        ASSERT_EQ(got.width, expected.width) << frame;
        ASSERT_EQ(got.height, expected.height) << frame;
        EXPECT_TRUE(got.pixels == expected.pixels) << frame;
    }

    std::filesystem::path folder;
};

// "key=value" of ffprobe's compact output per stream, by codec type.
std::map<std::string, std::map<std::string, std::string>> Streams(const std::string& file) {
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::istringstream lines(RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,"
                                        "display_aspect_ratio,r_frame_rate,nb_frames,duration -of compact " +
                                        file)
                                 .output);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream items(line);
        for (std::string item; std::getline(items, item, '|');)
            if (const size_t equals = item.find('='); equals != std::string::npos)
                fields[item.substr(0, equals)] = item.substr(equals + 1);
        streams[fields["codec_type"]] = fields;
    }
    return streams;
}

}  // namespace

TEST_F(Video, OnePositionAsMp4) {
    const std::string video = File("sunset.mp4");
    const std::string timeline = RunTool("render /s8 /q8 --size 320x240 --timeline --out " + video).output;
    unsigned start = 0, end = 0;
    const size_t at = timeline.find("position 8 sunset ");
    ASSERT_NE(at, std::string::npos) << timeline;
    ASSERT_EQ(std::sscanf(timeline.c_str() + at, "position 8 sunset %u %u", &start, &end), 2);

    auto streams = Streams(video);
    ASSERT_TRUE(streams.count("video")) << "no picture stream";
    ASSERT_TRUE(streams.count("audio")) << "no sound stream";
    EXPECT_EQ(streams["video"]["codec_name"], "h264");
    EXPECT_EQ(streams["video"]["r_frame_rate"], "70/1");
    EXPECT_EQ(streams["audio"]["codec_name"], "aac");
    // The run ends a few frames after the position's last one.
    const double duration = std::stod(streams["video"]["duration"]);
    EXPECT_GE(duration, (end + 1) / 70.0 - 1e-6);
    EXPECT_LE(duration, (end + 10) / 70.0);
}

// Each format by its extension, at its default size: the codecs, and the 4:3
// display of the 320 x 200 picture scaled by whole pixels.
TEST_F(Video, FormatsByExtension) {
    const struct {
        const char* name;
        const char* video;
        const char* audio;  // empty: no sound stream
        const char* size;
        const char* rate;  // GIF: none, its frames last 2 or 3 hundredths of a second
    } cases[] = {
        {"show.mp4", "h264", "aac", "640x400", "70/1"},
        {"show.mkv", "ffv1", "flac", "640x400", "70/1"},
        {"show.webm", "vp9", "opus", "640x400", "70/1"},
        {"show.gif", "gif", "", "320x200", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = File(c.name);
        const CommandResult run = RunTool("render /s8 /q8 --frames 100:169 --out " + file);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        auto streams = Streams(file);
        auto& video = streams["video"];
        EXPECT_EQ(video["codec_name"], c.video);
        EXPECT_EQ(video["width"] + "x" + video["height"], c.size);
        if (*c.rate) {
            EXPECT_EQ(video["r_frame_rate"], c.rate);
        }
        if (*c.audio) {
            EXPECT_EQ(streams["audio"]["codec_name"], c.audio);
            // WebM stores the display width in whole pixels (533 for 533.3).
            unsigned w = 0, h = 0;
            ASSERT_EQ(std::sscanf(video["display_aspect_ratio"].c_str(), "%u:%u", &w, &h), 2);
            EXPECT_NEAR(double(w) / h, 4.0 / 3.0, 0.002) << video["display_aspect_ratio"];
        } else {
            EXPECT_FALSE(streams.count("audio"));
            // Every other frame of the 70, lasting as long as they do.
            EXPECT_EQ(video["nb_frames"], "35");
            EXPECT_NEAR(std::stod(video["duration"]), 1.0, 0.011);
        }
    }
}

// The GIF keeps every colour of the frames it shows (every other one of the
// show's): each frame gets a palette of its own, which holds all 256 exactly.
TEST_F(Video, GifFramesAreExact) {
    const std::string gif = File("sunset.gif");
    ASSERT_EQ(RunTool("render /s8 /q8 --frames 400:439 --out " + gif).exitCode, 0);
    ASSERT_EQ(RunTool("render /s8 /q8 --frames 400,438 --out " + File("png/")).exitCode, 0);
    // GIF frames 0 and 19 are the show's frames 400 and 438.
    ASSERT_EQ(
        RunCommand("ffmpeg -v error -i " + gif + " -vf 'select=eq(n\\,0)+eq(n\\,19)' -vsync 0 " + File("gif-%d.png"))
            .exitCode,
        0);
    ExpectSamePicture("gif-1.png", "png/000400.png");
    ExpectSamePicture("gif-2.png", "png/000438.png");
}

// The lossless video holds the show's frames exactly: the indexed pixels and
// their palette reach the encoder as the show has them, colour for colour.
TEST_F(Video, LosslessFramesAreExact) {
    const std::string mkv = File("sunset.mkv");
    ASSERT_EQ(RunTool("render /s8 /q8 --frames 400:402 --out " + mkv).exitCode, 0);
    ASSERT_EQ(RunTool("render /s8 /q8 --frames 402 --size 640x400 --out " + File("png/")).exitCode, 0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + mkv + " -vf 'select=eq(n\\,2)' -vsync 0 " + File("mkv.png")).exitCode,
              0);
    ExpectSamePicture("mkv.png", "png/000402.png");
}

// --quality is the encoder's constant rate factor: a lower one makes a larger
// file; it is refused (exit 2, before the show runs) out of its range and for
// outputs that take none.
TEST_F(Video, QualityChoosesTheRateFactor) {
    const struct {
        const char* arguments;
        const char* message;
    } refused[] = {
        {"--quality 52 --out show.mp4", "0..51"},
        {"--quality 64 --out show.webm", "0..63"},
        {"--quality -1 --out show.mp4", "constant rate factor"},
        {"--quality 2x --out show.mp4", "constant rate factor"},
        {"--quality 20 --out show.mkv", ".mp4 and .webm"},
        {"--quality 20 --frames 0:1 --out show.gif", ".mp4 and .webm"},
        {"--quality 20 --out music.wav", ".mp4 and .webm"},
        {"--quality 20 --out frames/", ".mp4 and .webm"},
        {"--quality 20 --hash", ".mp4 and .webm"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        if (const size_t out = arguments.find("--out "); out != std::string::npos)
            arguments.insert(out + 6, folder.string() + "/");
        const CommandResult run = RunTool("render /s8 /q8 " + arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Using"), std::string::npos) << "the show ran";
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    uintmax_t size[2] = {};
    const char* qualities[2] = {"", " --quality 10"};
    for (int k = 0; k < 2; k++) {
        const std::filesystem::path file = folder / ("q" + std::to_string(k) + ".mp4");
        ASSERT_EQ(
            RunTool("render /s8 /q8 --frames 400:469" + std::string(qualities[k]) + " --out " + file.string()).exitCode,
            0);
        size[k] = std::filesystem::file_size(file);
    }
    EXPECT_GT(size[1], size[0] * 3 / 2) << "CRF 10 against the default";
}
