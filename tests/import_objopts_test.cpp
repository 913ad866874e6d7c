// The object options reader: keys, records, the template, boolean words and
// every failure.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/object.h"
#include "import/objopts.h"

namespace {

// Parsed owns the list that ParseObjOpts hands back and frees it when it goes out of scope, so
// each test releases its records even when an ASSERT returns early.
struct Parsed {
    ObjOptsFault fault;
    std::string message;
    ObjOpts* list;
    ~Parsed() { FreeObjOpts(list); }
};

// Parse starts from fault None, an empty message and a null list, then lets ParseObjOpts fill in
// the list and the message and return the fault.
Parsed Parse(std::string_view text) {
    Parsed p{ObjOptsFault::None, "", nullptr};
    p.fault = ParseObjOpts(text, &p.list, p.message);
    return p;
}

TEST(ObjOpts, ALineOfThreeKeysSetsTheNamedFlagOfItsObject) {
    // A three-part key "name.obj_opts.FLAG" with a true word creates the record for that name and
    // ORs in just that flag.
    const Parsed p = Parse("spider.obj_opts.O1F_NoBackSideCull: yes\n");
    ASSERT_EQ(p.fault, ObjOptsFault::None) << p.message;
    ASSERT_TRUE(p.list);
    EXPECT_STREQ(p.list->name, "spider");
    EXPECT_EQ(p.list->objectFlags, O1F_NoBackSideCull);
    EXPECT_EQ(p.list->next, nullptr);
    // Everything else keeps its default.
    EXPECT_EQ(p.list->specularity, 256);
    EXPECT_EQ(p.list->color, 0);
    EXPECT_EQ(p.list->rangesize, 128);
    EXPECT_EQ(p.list->specular_exponent, 1.0);
    EXPECT_EQ(p.list->convFlags1 | p.list->convFlags2, 0);
}

// Trace for spider: NoBackSideCull is set, SortMidPoint is added, then "no" clears NoBackSideCull
// and leaves only SortMidPoint. IOF_Transparent ends up in convFlags2 and IOF_CNormals in
// convFlags1.
TEST(ObjOpts, LaterLinesChangeTheSameRecordAndNewNamesComeFirst) {
    const Parsed p = Parse(
        "spider.obj_opts.O1F_NoBackSideCull: yes\n"
        "spider.obj_opts.O1F_SortMidPoint: T\n"
        "skull.color: 64\n"
        "spider.obj_opts.O1F_NoBackSideCull: no\n"
        "spider.conv_opts.IOF_Transparent: ok\n"
        "spider.conv_opts.IOF_CNormals: 1\n"
        "spider.specularity: -3\n"
        "spider.rangesize: 32\n"
        "spider.specular_exponent: 2.5\n");
    ASSERT_EQ(p.fault, ObjOptsFault::None) << p.message;
    // skull is first named after spider, so it heads the list and spider is its next.
    const ObjOpts* skull = p.list;
    ASSERT_TRUE(skull && skull->next && !skull->next->next);
    const ObjOpts* spider = skull->next;
    EXPECT_STREQ(skull->name, "skull");
    EXPECT_EQ(skull->color, 64);
    EXPECT_EQ(spider->objectFlags, O1F_SortMidPoint);
    EXPECT_EQ(spider->convFlags1, IOF_CNormals);
    EXPECT_EQ(spider->convFlags2, IOF_Transparent);
    EXPECT_EQ(spider->specularity, -3);
    EXPECT_EQ(spider->rangesize, 32);
    EXPECT_EQ(spider->specular_exponent, 2.5);
    EXPECT_EQ(FindObjOpts(p.list, "spider"), spider);
    EXPECT_EQ(FindObjOpts(p.list, "leg"), nullptr);
}

TEST(ObjOpts, ANameSeenAfterTheTemplateStartsAsItsCopy) {
    const Parsed p = Parse(
        "early.color: 1\n"
        "\"\".color: 77\n"
        "\"\".obj_opts.O1F_ZNormals: y\n"
        "late.rangesize: 5\n");
    // "late" first appears after the template record "" got color 77 and O1F_ZNormals, so it
    // starts with both and then changes only rangesize.
    ASSERT_EQ(p.fault, ObjOptsFault::None) << p.message;
    const ObjOpts* late = FindObjOpts(p.list, "late");
    ASSERT_TRUE(late);
    EXPECT_STREQ(late->name, "late");
    EXPECT_EQ(late->color, 77);
    EXPECT_EQ(late->objectFlags, O1F_ZNormals);
    EXPECT_EQ(late->rangesize, 5);
    // The template is the newest record before "late": any other name finds it.
    EXPECT_STREQ(FindObjOpts(p.list, "early")->name, "");
    // The list order is late, template, early, so starting the search at the third record skips
    // the template and reaches early's own record, which the template lines did not change.
    EXPECT_EQ(FindObjOpts(p.list->next->next, "early")->color, 1);
}

// The first loop sets the flag from nothing. The second loop sets it with "yes" and then clears it
// with each false word, so a word that had no effect would leave the flag set and fail.
TEST(ObjOpts, BooleanWordsAreComparedInUpperCase) {
    for (const char* word : {"TRUE", "true", "t", "Y", "ok", "Yes", "1"}) {
        const Parsed p = Parse(std::string("a.conv_opts.IOF_FlipPolygons: ") + word + "\n");
        ASSERT_EQ(p.fault, ObjOptsFault::None) << word;
        EXPECT_EQ(p.list->convFlags2, IOF_FlipPolygons) << word;
    }
    for (const char* word : {"FALSE", "f", "n", "No", "0"}) {
        const Parsed p =
            Parse(std::string("a.conv_opts.IOF_FlipPolygons: yes\na.conv_opts.IOF_FlipPolygons: ") + word + "\n");
        ASSERT_EQ(p.fault, ObjOptsFault::None) << word;
        EXPECT_EQ(p.list->convFlags2, 0) << word;
    }
}

TEST(ObjOpts, LinesWithoutKeysAreIgnored) {
    // A comment line, a blank line, an indented line and a line starting with '-' make no record.
    // "b.color:9" with no space after the colon and a trailing CR still gives 9.
    const Parsed p = Parse("# a comment\n\n  indented.color: 3\n-x.color: 4\nb.color:9\r\n");
    ASSERT_EQ(p.fault, ObjOptsFault::None) << p.message;
    ASSERT_TRUE(p.list);
    EXPECT_STREQ(p.list->name, "b");
    EXPECT_EQ(p.list->color, 9);
    EXPECT_EQ(p.list->next, nullptr);
}

// Each case checks the fault kind, the exact message and a null list. In the "maybe" case the
// valid b.color line comes first, so a later failure must also discard records already built.
TEST(ObjOpts, EveryFaultHasItsMessageAndLeavesNoList) {
    const struct {
        const char* text;
        ObjOptsFault fault;
        const char* message;
    } cases[] = {
        {"a.colour: 3\n", ObjOptsFault::GU, "ReadObjOpts 1"},
        {"a.conv_opts: 3\n", ObjOptsFault::GU, "ReadObjOpts 1"},
        {"a.flags.O1F_ZNormals: yes\n", ObjOptsFault::GU, "ReadObjOpts 2"},
        {"a.obj_opts.O1F_ZNormals.more: yes\n", ObjOptsFault::GU, "ReadObjOpts 3"},
        {"a.conv_opts.IOF_Shiny: yes\n", ObjOptsFault::GU, "ReadObjOpts 4"},
        {"a.conv_opts.O1F_ZNormals: yes\n", ObjOptsFault::GU, "ReadObjOpts 4"},
        {"a.obj_opts.O1F_Hidden: yes\n", ObjOptsFault::GU, "ReadObjOpts 5"},
        {"b.color: 1\na.obj_opts.O1F_ZNormals: maybe\n", ObjOptsFault::Fatal, "Unknown boolean word 'MAYBE'\n"},
        {"a.color: lots\n", ObjOptsFault::GU, "ReadObjOpts: a.color needs a number, not 'lots'"},
        {"a.rangesize: 99999999999\n", ObjOptsFault::GU, "ReadObjOpts: a.rangesize needs a number, not '99999999999'"},
        {"a.specular_exponent:\n", ObjOptsFault::GU, "ReadObjOpts: a.specular_exponent needs a number, not ''"},
        {"abcdefghijklmnopqrstuvwxyz0123456789.color: 1\n", ObjOptsFault::GU,
         "ReadObjOpts: object name longer than 31 characters 'abcdefghijklmnopqrstuvwxyz0123456789'"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.text);
        EXPECT_EQ(p.fault, c.fault) << c.text;
        EXPECT_EQ(p.message, c.message) << c.text;
        EXPECT_EQ(p.list, nullptr) << c.text;
    }
}

TEST(ObjOpts, ReadObjOptsTakesAStreamAndEndsTheProgramOnAFault) {
    // ReadObjOpts reads from a FILE*. The temporary file is rewound after writing so reading
    // starts at its first line.
    std::FILE* stream = std::tmpfile();
    std::fputs("spider.obj_opts.O1F_NoBackSideCull: yes\n", stream);
    std::rewind(stream);
    ObjOpts* list = ReadObjOpts(stream);
    std::fclose(stream);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objectFlags, O1F_NoBackSideCull);
    FreeObjOpts(list);
    // EXPECT_EXIT runs the block in a child process, so ReadObjOpts ending the program on the
    // O1F_Hidden fault does not end the test. The empty pattern accepts any stderr text.
    EXPECT_EXIT(
        {
            std::FILE* bad = std::tmpfile();
            std::fputs("a.obj_opts.O1F_Hidden: yes\n", bad);
            std::rewind(bad);
            ReadObjOpts(bad);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
