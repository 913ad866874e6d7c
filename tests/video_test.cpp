// A video of one position through the system's FFmpeg: 70 frames per second,
// a picture and a sound stream, as long as the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "command.h"

TEST(Video, OnePositionAsMp4) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
    const std::filesystem::path folder =
        std::filesystem::path(HALCYONE_BINARY_DIR) / ("video-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string video = (folder / "sunset.mp4").string();
    const std::string timeline = RunTool("render /s8 /q8 --size 320x240 --timeline --out " + video).output;
    unsigned start = 0, end = 0;
    const size_t at = timeline.find("position 8 sunset ");
    ASSERT_NE(at, std::string::npos) << timeline;
    ASSERT_EQ(std::sscanf(timeline.c_str() + at, "position 8 sunset %u %u", &start, &end), 2);

    std::map<std::string, std::string> streams;  // codec type -> its line
    std::istringstream lines(RunCommand("ffprobe -v error -show_entries "
                                        "stream=codec_type,codec_name,r_frame_rate,duration -of compact " +
                                        video).output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t type = line.find("codec_type=");
        if (type != std::string::npos) streams[line.substr(type + 11, 5)] = line;
    }
    ASSERT_TRUE(streams.count("video")) << "no picture stream";
    ASSERT_TRUE(streams.count("audio")) << "no sound stream";
    EXPECT_NE(streams["video"].find("codec_name=h264"), std::string::npos);
    EXPECT_NE(streams["video"].find("r_frame_rate=70/1"), std::string::npos) << streams["video"];
    EXPECT_NE(streams["audio"].find("codec_name=aac"), std::string::npos);
    // The run ends a few frames after the position's last one.
    double duration = 0;
    const size_t d = streams["video"].find("duration=");
    ASSERT_NE(d, std::string::npos);
    duration = std::stod(streams["video"].substr(d + 9));
    EXPECT_GE(duration, (end + 1) / 70.0 - 1e-6);
    EXPECT_LE(duration, (end + 10) / 70.0);
    std::filesystem::remove_all(folder);
}
