// The real window under an X display: what it shows must be the headless frame
// scaled by the same rule, pixel for pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "common/png_io.h"

namespace {
std::string Capture(const std::string& command) { return RunCommand(command).output; }

// The id of the window with the given title (quoted for the shell), once it
// appears within about twenty seconds (a loaded machine starts slowly);
// empty if it never does.
std::string WaitForWindow(const std::string& title, int pollMicroseconds) {
    std::string id;
    for (int attempt = 0; attempt < 20000000 / pollMicroseconds && id.empty(); attempt++) {
        usleep(useconds_t(pollMicroseconds));
        id = Capture("xwininfo -name " + title + " 2>/dev/null | awk '/Window id/{print $4}'");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    }
    return id;
}
}  // namespace

TEST(Window, ScreenshotMatchesHeadlessFrame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const std::string tool = std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool";
    const std::string dir = std::string(HALCYONE_BINARY_DIR) + "/window-test-" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("mkdir -p " + dir).c_str()));
    ASSERT_EQ(0, std::system((tool + " testcard --png " + dir + "/expected.png --size 640x480").c_str()));

    // The window at scale 2 (640 x 480) for at most 20 seconds; the shot is taken while it shows.
    const std::string title = "'halcyone test card'";
    std::system(("HALCYONE_SCALE=2 " + tool + " testcard --frames 1400 >/dev/null 2>&1 & echo $! > " + dir +
                 "/pid").c_str());
    const std::string id = WaitForWindow(title, 100000);
    if (id.empty()) std::system(("kill $(cat " + dir + "/pid) 2>/dev/null").c_str());  // leave nothing running
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    RgbImage shot, expected;
    std::string error;
    bool matched = false;
    // The first frames may still be black: try a few shots.
    for (int attempt = 0; attempt < 20 && !matched; attempt++) {
        usleep(200000);
        ASSERT_EQ(0, std::system(("import -window " + id + " " + dir + "/shot.png").c_str()));
        ASSERT_TRUE(ReadPng(dir + "/shot.png", shot, error)) << error;
        ASSERT_TRUE(ReadPng(dir + "/expected.png", expected, error)) << error;
        matched = shot.width == expected.width && shot.height == expected.height && shot.pixels == expected.pixels;
    }
    std::system(("kill $(cat " + dir + "/pid) 2>/dev/null").c_str());
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    int differing = 0;
    for (size_t i = 0; i < shot.pixels.size(); i++) differing += shot.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0) << "pixels that differ between the window and the headless frame";
    std::system(("rm -rf " + dir).c_str());
}

// The show's loading screen in the window, against the same frame rendered headless.
TEST(Window, LoadingScreenMatchesHeadlessFrame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const std::string bin = HALCYONE_BINARY_DIR;
    const std::string dir = bin + "/window-test-loading-" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("mkdir -p " + dir).c_str()));
    // Frame 10 of "/d /q7" is the loading screen.
    ASSERT_EQ(0, std::system((bin + "/halcyone-tool render /d /q7 --frames 10:10 --size 640x480 --out " + dir +
                              " >/dev/null 2>&1").c_str()));
    RgbImage expected, shot;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/000010.png", expected, error)) << error;

    std::system(("HALCYONE_SCALE=2 " + bin + "/halcyone /d /q7 </dev/null >/dev/null 2>&1 & echo $! > " + dir +
                 "/pid").c_str());
    const std::string id = WaitForWindow("halcyone", 50000);
    if (id.empty()) std::system(("kill $(cat " + dir + "/pid) 2>/dev/null").c_str());  // leave nothing running
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    bool matched = false;
    for (int attempt = 0; attempt < 40 && !matched; attempt++) {
        if (std::system(("import -window " + id + " " + dir + "/shot.png 2>/dev/null").c_str()) != 0) break;
        matched = ReadPng(dir + "/shot.png", shot, error) && shot.pixels == expected.pixels;
    }
    std::system(("kill $(cat " + dir + "/pid) 2>/dev/null").c_str());
    EXPECT_TRUE(matched) << "the window never showed the headless loading screen";
    std::system(("rm -rf " + dir).c_str());
}

// F12 writes the picture on screen into the current folder under the next
// free name and says so; the show never sees the key.
TEST(Window, F12WritesTheScreenshotAndKeepsTheKey) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
    const std::string tool = std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool";
    const std::string dir = std::string(HALCYONE_BINARY_DIR) + "/window-test-f12-" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("rm -rf " + dir + " && mkdir -p " + dir + " && echo taken >" + dir +
                              "/halcyone-0001.png").c_str()));
    ASSERT_EQ(0, std::system((tool + " testcard --png " + dir + "/expected.png").c_str()));
    ASSERT_EQ(0, std::system((tool + " testcard --png " + dir + "/expected-4x3.png --size 640x480").c_str()));
    std::system(("cd " + dir + " && HALCYONE_SCALE=2 " + tool + " testcard --frames 1400 --print-keys >out.txt 2>&1 & echo $! > " +
                 dir + "/pid").c_str());
    const std::string id = WaitForWindow("'halcyone test card'", 100000);
    if (id.empty()) std::system(("kill $(cat " + dir + "/pid) 2>/dev/null").c_str());  // leave nothing running
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    usleep(500000);
    std::system(("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --window " + id + " F12 p").c_str());
    RgbImage shot, copy, expected, expectedCopy;
    std::string error;
    bool written = false;
    for (int attempt = 0; attempt < 150 && !written; attempt++) {
        usleep(100000);
        written = ReadPng(dir + "/halcyone-0002-4x3.png", copy, error);
    }
    std::system(("kill $(cat " + dir + "/pid) 2>/dev/null; sleep 0.2").c_str());
    ASSERT_TRUE(written) << "no screenshot";
    ASSERT_TRUE(ReadPng(dir + "/halcyone-0002.png", shot, error)) << error;
    ASSERT_TRUE(ReadPng(dir + "/expected.png", expected, error)) << error;
    ASSERT_TRUE(ReadPng(dir + "/expected-4x3.png", expectedCopy, error)) << error;
    EXPECT_TRUE(shot.width == 320 && shot.pixels == expected.pixels);
    EXPECT_TRUE(copy.width == 640 && copy.pixels == expectedCopy.pixels);
    const std::string out = Capture("cat " + dir + "/out.txt");
    EXPECT_NE(out.find("halcyone-0002.png"), std::string::npos) << out;
    // The test card lists the keys it was given: P arrived, F12 did not.
    EXPECT_NE(out.find("key 19"), std::string::npos) << out;
    EXPECT_EQ(out.find("key 58"), std::string::npos) << out;
    std::system(("rm -rf " + dir).c_str());
}

// The X server ends while the window shows: one line, exit code 1, and no
// abort from the exit path (it used to join the window's thread from itself).
TEST(Window, LosingTheDisplayEndsTheProgramCleanly) {
    if (std::system("command -v Xvfb >/dev/null") != 0) GTEST_SKIP() << "no Xvfb";
    const std::string tool = std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool";
    const std::string dir = std::string(HALCYONE_BINARY_DIR) + "/window-test-lost-" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()));
    // A server of its own, on a free display number that it reports itself.
    std::system(("Xvfb -displayfd 3 -screen 0 640x480x24 3>" + dir + "/display >/dev/null 2>&1 & echo $! >" + dir +
                 "/xvfb").c_str());
    std::string display;
    for (int attempt = 0; attempt < 100 && display.empty(); attempt++) {
        usleep(50000);
        display = Capture("cat " + dir + "/display 2>/dev/null");
        while (!display.empty() && display.back() == '\n') display.pop_back();
    }
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const std::string run = "DISPLAY=:" + display + " HALCYONE_SCALE=1 timeout 20 " + tool + " testcard --frames 3000 >" + dir +
                            "/out.txt 2>&1; echo $? >" + dir + "/code";
    std::system(("(" + run + ") & sleep 1.5; kill $(cat " + dir + "/xvfb)").c_str());
    std::string code;
    for (int attempt = 0; attempt < 100 && code.empty(); attempt++) {
        usleep(100000);
        code = Capture("cat " + dir + "/code 2>/dev/null");
    }
    const std::string out = Capture("grep -v ALSA " + dir + "/out.txt");
    EXPECT_EQ(code, "1\n") << out;
    EXPECT_EQ(out, "halcyone: the connection to the display was lost\n");
    std::system(("rm -rf " + dir).c_str());
}
