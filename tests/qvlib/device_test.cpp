// Device descriptions and the level set every output carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/vex_device.h"
#include "tests/qvlib/recording_appender.h"

using vexlog_test::RecordingAppender;

// A fresh record carries these defaults. set_vexdevice_default puts them back into a record
// already changed (host emptied, log_size back to 2048) and answers -1 for a null record.
TEST(Device, DefaultsOfANewDevice) {
    vex_device_t dev;
    EXPECT_STREQ("", dev.host);
    EXPECT_STREQ("", dev.type);
    EXPECT_EQ(2048, dev.log_size);
    EXPECT_EQ(1, dev.open);
    EXPECT_EQ(0, dev.splite_type);
    EXPECT_EQ(60, dev.cuttime);
    EXPECT_EQ(0ULL, dev.log_mask);
    EXPECT_EQ(vexspace::vexlog_get_def_layout(), dev.layout);
    EXPECT_EQ(0, dev.reservedconf.num);
    snprintf(dev.host, sizeof(dev.host), "/var/log");
    dev.log_size = 1;
    EXPECT_EQ(0, set_vexdevice_default(&dev));
    EXPECT_STREQ("", dev.host);
    EXPECT_EQ(2048, dev.log_size);
    EXPECT_EQ(-1, set_vexdevice_default(nullptr));
}

// unInMask answers 0 for a level in the set and 1 for a level outside it. Levels are taken modulo
// 64: adding 32 also puts 96 in (96 % 64 = 32), adding 65 puts 1 in, and deleting 96 removes 32.
TEST(Device, OutputLevelSetsCountModulo64) {
    RecordingAppender out;
    struct Step {
        const char* what;
        int id;
        std::vector<int> in;
        std::vector<int> out;
    } steps[] = {
        {"start", 0, {1, 2, 4, 8, 16}, {0, 3, 32}},
        {"empty", 0, {}, {1, 2, 4, 8, 16}},
        {"add", 32, {32, 96}, {1, 33}},
        {"add", 65, {1, 32}, {2}},
        {"del", 96, {1}, {32}},
        {"reset", 0, {1, 2, 4, 8, 16}, {32, 3}},
    };
    // The steps run in order, and each one changes the set the previous step left. The "add 65"
    // row passes only because "empty" removed 1 earlier. The "reset" row shows that resetMask
    // returns to the starting set and drops the 32 added before it.
    for (const Step& s : steps) {
        std::string what = s.what;
        if (what == "empty") {
            out.emptyMask();
        } else if (what == "add") {
            out.addMask(s.id);
        } else if (what == "del") {
            out.delMask(s.id);
        } else if (what == "reset") {
            out.resetMask();
        }
        for (int level : s.in) {
            EXPECT_EQ(0, out.unInMask(level)) << what << " " << level;
        }
        for (int level : s.out) {
            EXPECT_EQ(1, out.unInMask(level)) << what << " " << level;
        }
    }
    // setDeviceInfo copies the device into _device and replaces the level set with the device's
    // log_mask. Bit 40 is set, so level 40 is in; bit 1 is clear, so level 1 is out.
    vex_device_t dev;
    snprintf(dev.file, sizeof(dev.file), "telmond.log");
    dev.log_mask = (1ULL << 2) | (1ULL << 40);
    EXPECT_EQ(0, out.setDeviceInfo(dev));
    EXPECT_STREQ("telmond.log", out._device.file);
    EXPECT_EQ(0, out.unInMask(40));
    EXPECT_EQ(1, out.unInMask(1));
    vexspace::Layout own;
    out.setLayout(&own);
    EXPECT_EQ(&own, out.layout());
    // A null layout falls back to the library's default layout rather than leaving the output
    // without one.
    out.setLayout(nullptr);
    EXPECT_EQ(vexspace::vexlog_get_def_layout(), out.layout());
}

TEST(Device, CopiesCarryTheExtraPairsInUseInATableOfTheirOwn) {
    // On the heap, as the loaders keep them: the record is over 256 KiB.
    std::unique_ptr<vex_device_t> source(new vex_device_t());
    snprintf(source->file, sizeof(source->file), "app.log");
    source->log_mask = 1ULL << 40;
    for (int i = 0; i < 3; ++i) {
        snprintf(source->reservedext[i].name, sizeof(source->reservedext[i].name), "K%d", i);
        snprintf(source->reservedext[i].value, sizeof(source->reservedext[i].value), "V%d", i);
    }
    source->reserved_num = 3;
    // reservedconf points at the source's own reservedext table, so a copy that kept this pointer
    // would read the source's memory.
    source->reservedconf = {3, 3, source->reservedext};

    auto expect_copy = [&source](const vex_device_t& copy, const char* how) {
        EXPECT_STREQ("app.log", copy.file) << how;
        EXPECT_EQ(1ULL << 40, copy.log_mask) << how;
        EXPECT_EQ(source->layout, copy.layout) << how;
        ASSERT_EQ(3u, copy.reserved_num) << how;
        EXPECT_STREQ("K0", copy.reservedext[0].name) << how;
        EXPECT_STREQ("V2", copy.reservedext[2].value) << how;
        EXPECT_EQ(3, copy.reservedconf.num) << how;
        EXPECT_EQ(3, copy.reservedconf.size) << how;
        // The copy's table pointer must name the copy's own reservedext array, not the source's.
        EXPECT_EQ(copy.reservedext, copy.reservedconf.item) << how;
    };
    std::unique_ptr<vex_device_t> constructed(new vex_device_t(*source));
    expect_copy(*constructed, "constructed");
    std::unique_ptr<vex_device_t> assigned(new vex_device_t());
    *assigned = *source;
    expect_copy(*assigned, "assigned");
    // Destroying the source proves that the copy reads its pairs only from its own storage.
    source.reset();
    EXPECT_STREQ("K1", assigned->reservedext[1].name) << "the copy outlives its source";

    // Defaults again: no pair in use, no table pointed at.
    EXPECT_EQ(0, set_vexdevice_default(assigned.get()));
    // After the reset, the count, the in-use number and the table pointer are all cleared.
    EXPECT_EQ(0u, assigned->reserved_num);
    EXPECT_EQ(0, assigned->reservedconf.num);
    EXPECT_EQ(nullptr, assigned->reservedconf.item);
}
