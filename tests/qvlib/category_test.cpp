// Categories and events: making categories by dotted name, writing through
// their outputs, level sets, diverted outputs, context pairs, message
// length and the per-thread events of real threads.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/namemg.h"
#include "tests/support/test_util.h"
#include "tests/qvlib/recording_appender.h"

using vexlog_test::RecordingAppender;
using vexspace::Category;
using vexspace::Event;
using vexspace::LogStat;
using vorlin_test::stderr_capture;

namespace {

// Fixture giving each test its own core. SetUp initialises it; TearDown closes it, then deletes
// the name registry and the default layout, so categories made by one test are not found by the
// next.
class CategoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, vexspace::init_log()); }
    void TearDown() override {
        vexspace::close_log(0);
        vexspace::vexlog_del_nameMg();
        vexspace::vexlog_del_def_layout();
    }

    // Outputs outlive the categories that point at them.
    RecordingAppender* output(const char* type = "TTY") {
        // The fixture keeps ownership in _outputs, and a category is given only the raw pointer
        // returned here, so nothing a category holds is freed before TearDown.
        _outputs.emplace_back(new RecordingAppender(type));
        return _outputs.back().get();
    }

    // Every output made by output(), in creation order, destroyed only with the fixture.
    std::vector<std::unique_ptr<RecordingAppender>> _outputs;
};

// Returns the text after the first " * ", which in the rendered lines below follows the process
// name. For example, "NOTICE: ... telmond * 123 hi\n" gives "123 hi\n". A line without the
// separator is returned whole.
std::string body(const std::string& line) {
    size_t at = line.find(" * ");
    return at == std::string::npos ? line : line.substr(at + 3);
}

}  // namespace

// A child copies its parent's outputs and level set when it is made. Changes to the parent
// afterwards do not reach the child, and a null level set on the parent falls back to the default
// level set.
TEST_F(CategoryTest, ChildStartsFromASnapshotOfItsParent) {
    Category* main = Category::getInstance("MAIN");
    ASSERT_NE(nullptr, main);
    RecordingAppender* first = output();
    ASSERT_EQ(0, main->addAppender(first));
    LogStat* main_levels = LogStat::createLogStat();
    ASSERT_EQ(0, main->setLogStat(main_levels));

    Category* child = Category::getInstance("MAIN.42");
    ASSERT_NE(nullptr, child);
    // For a name already made, getInstance returns the same object rather than a second category.
    EXPECT_EQ(child, Category::getInstance("MAIN.42"));
    EXPECT_EQ(main, vexspace::vexlog_get_nameMg()->get(vexspace::NameMg::CATEGORY, "MAIN"));
    EXPECT_EQ(1, child->appender_num());
    EXPECT_EQ(first, child->appender(0));
    EXPECT_EQ(main_levels, child->logstat());

    // The parent changes only after the child exists: a second output, and a null level set.
    ASSERT_EQ(0, main->addAppender(output()));
    ASSERT_EQ(0, main->setLogStat(nullptr));
    EXPECT_EQ(1, child->appender_num());
    EXPECT_EQ(main_levels, child->logstat());
    EXPECT_EQ(vexspace::vexlog_get_def_logstat(), main->logstat());
}

// Making "a.b.c" also registers "a" and "a.b". A name starting with a dot gives null, and so does
// a null name.
TEST_F(CategoryTest, DottedNamesMakeEveryAncestor) {
    Category* leaf = Category::getInstance("a.b.c");
    ASSERT_NE(nullptr, leaf);
    vexspace::NameMg* registry = vexspace::vexlog_get_nameMg();
    EXPECT_NE(nullptr, registry->get(vexspace::NameMg::CATEGORY, "a"));
    EXPECT_NE(nullptr, registry->get(vexspace::NameMg::CATEGORY, "a.b"));
    EXPECT_EQ(nullptr, Category::getInstance(".x"));
    EXPECT_EQ(nullptr, Category::getInstance(nullptr));
    // The parent of a long name is taken from its first 63 characters.
    std::string longer = std::string(60, 'p') + ".q" + std::string(40, 'r') + ".s";
    // longer is 104 characters: 60 'p', ".q" at 60..61, 40 'r', then ".s". Its first 63 characters
    // end at the first 'r', and the last dot in them is at 60. So the parent registered is the 60
    // 'p' name, and the full name minus ".s" is not registered.
    ASSERT_NE(nullptr, Category::getInstance(longer.c_str()));
    EXPECT_NE(nullptr, registry->get(vexspace::NameMg::CATEGORY, std::string(60, 'p').c_str()));
    EXPECT_EQ(nullptr, registry->get(vexspace::NameMg::CATEGORY,
                                     (std::string(60, 'p') + ".q" + std::string(40, 'r')).c_str()));
}

// Without init_log, making a child fails. Stderr gets one line: two bracketed numbers, the source
// file and line in brackets, then the child and its parent.
TEST(CategoryWithoutCore, FailsAndReportsTheParent) {
    stderr_capture capture;
    EXPECT_EQ(nullptr, Category::getInstance("MAIN.7"));
    EXPECT_TRUE(std::regex_match(capture.text(),
                                 std::regex("\\[\\d+\\]\\[\\d+\\]\\[category\\.cpp:\\d+\\]get "
                                            "father err \\[MAIN\\.7\\] with father\\[MAIN\\]\n")))
        << capture.text();
    // A plain TEST runs no TearDown, so the test deletes the name registry itself.
    vexspace::vexlog_del_nameMg();
}

// One print reaches each output that is open and whose mask holds the level. closed (_open 0) gets
// nothing. picky, masked to 8 alone, gets only the level 8 line. The level 3 line reaches no
// output.
TEST_F(CategoryTest, PrintRendersOnceForEveryOpenOutput) {
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* shown = output();
    RecordingAppender* closed = output();
    RecordingAppender* picky = output();
    closed->_open = 0;
    picky->emptyMask();
    picky->addMask(8);
    for (RecordingAppender* a : {shown, closed, picky}) {
        ASSERT_EQ(0, cat->addAppender(a));
    }
    // These fields of this thread's event feed the layout, so the rendered line shows "telmond" as
    // the process name.
    Event::getEvent()->_level = 0;
    snprintf(Event::getEvent()->_procname, 64, "telmond");
    EXPECT_EQ(0, cat->print(4, "hello %s", "world"));
    EXPECT_EQ(0, cat->print(8, "trace %d", 8));
    EXPECT_EQ(0, cat->print(3, "refused by the level set"));
    // The rendered line carries the caller's kernel thread id right after " * ".
    std::string tid = std::to_string(vorlin_test::my_tid());
    ASSERT_EQ(2u, shown->lines.size());
    // Default rendering: level name, a date and time made of digits, the process name, " * ", the
    // thread id, then the formatted text.
    EXPECT_TRUE(std::regex_match(
        shown->lines[0], std::regex("NOTICE: \\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:  telmond \\* " +
                                    tid + " hello world\n")))
        << shown->lines[0];
    EXPECT_EQ("TRACE", shown->lines[1].substr(0, 5));
    EXPECT_TRUE(closed->lines.empty());
    ASSERT_EQ(1u, picky->lines.size());
    EXPECT_EQ(tid + " trace 8\n", body(picky->lines[0]));
    // After print, the event's message buffer is left empty.
    EXPECT_STREQ("", Event::getEvent()->_msgbuf);
}

// Self-defined levels are created by name, and their numbers go to addMask and print. Once the
// category's own level set is changed with setLevel(0x6, "audit"), only the audit line and the
// level 2 line are written. The other self-defined level and level 4 are not.
TEST_F(CategoryTest, SelfDefinedLevelsFollowTheCategoryLevelSet) {
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* out = output();
    int audit = vexspace::createSelfLog("audit");
    int other = vexspace::createSelfLog("other");
    out->addMask(audit);
    out->addMask(other);
    cat->addAppender(out);
    LogStat* levels = LogStat::createLogStat();
    cat->setLogStat(levels);
    levels->setLevel(0x6, "audit");
    cat->print(static_cast<unsigned>(audit), "audit line");
    cat->print(static_cast<unsigned>(other), "other line");
    cat->print(4, "notice line");
    cat->print(2, "warning line");
    ASSERT_EQ(2u, out->lines.size());
    // A self-defined level renders under the name it was created with; a built-in level renders in
    // capitals.
    EXPECT_EQ("audit: ", out->lines[0].substr(0, 7));
    EXPECT_EQ("WARNING: ", out->lines[1].substr(0, 9));
}

// After addAppenderMask for NET and FILE, a NET output with a _bkappender writes to that backup
// instead. A NET output without one writes nothing, and a FILE output still gets its line
// directly.
TEST_F(CategoryTest, DivertedOutputsWriteToTheirBackup) {
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* net = output("NET");
    RecordingAppender* backup = output("FILE");
    RecordingAppender* net_without_backup = output("NET");
    RecordingAppender* file = output("FILE");
    net->_bkappender = backup;
    for (RecordingAppender* a : {net, net_without_backup, file}) {
        cat->addAppender(a);
    }
    EXPECT_EQ(0, cat->addAppenderMask("NET"));
    EXPECT_EQ(0, cat->addAppenderMask("FILE"));
    cat->print(4, "diverted");
    EXPECT_TRUE(net->lines.empty());
    EXPECT_TRUE(net_without_backup->lines.empty());
    EXPECT_EQ(1u, backup->lines.size());
    EXPECT_EQ(1u, file->lines.size());
}

// addAppender rejects null, treats an output already listed as done, and refuses a new one once
// MAXAPPENDERS are held. removeAppender closes the gap, so b moves to the front.
TEST_F(CategoryTest, OutputListKeepsOrderAndItsLimit) {
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* a = output();
    RecordingAppender* b = output();
    EXPECT_EQ(-1, cat->addAppender(nullptr));
    EXPECT_EQ(0, cat->addAppender(a));
    EXPECT_EQ(0, cat->addAppender(b));
    EXPECT_EQ(0, cat->addAppender(a));
    EXPECT_EQ(2, cat->appender_num());
    // The list only keeps pointers; distinct addresses stand in for the
    // other outputs, which are never written to here.
    static char others[Category::MAXAPPENDERS][8];
    // Fills slots 2 through MAXAPPENDERS - 1, so the list is exactly full.
    for (int i = 2; i < Category::MAXAPPENDERS; ++i) {
        ASSERT_EQ(0, cat->addAppender(reinterpret_cast<vexspace::Appender*>(others[i])));
    }
    // At the limit a new output gets -1, but adding b again still gets 0, because b is already
    // listed.
    EXPECT_EQ(-1, cat->addAppender(output()));
    EXPECT_EQ(0, cat->addAppender(b));
    EXPECT_EQ(0, cat->removeAppender(a));
    EXPECT_EQ(Category::MAXAPPENDERS - 1, cat->appender_num());
    EXPECT_EQ(b, cat->appender(0));
    EXPECT_EQ(0, cat->clearAppender());
    EXPECT_EQ(0, cat->appender_num());
}

// With pattern %R the line is the message plus a newline. A 3000 character message comes back as
// 2046 'm'. A wide string that cannot be converted makes vsnprintf fail, and a fixed notice is
// written in place of the line.
TEST_F(CategoryTest, MessagesAreCutToTheEventCapacityOrReplacedWhenUnformattable) {
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* out = output();
    vexspace::Layout layout;
    layout.setPattern("%R");
    out->setLayout(&layout);
    cat->addAppender(out);
    std::string longer(3000, 'm');
    cat->print(4, "%s", longer.c_str());
    ASSERT_EQ(1u, out->lines.size());
    EXPECT_EQ(std::string(2046, 'm') + "\n", out->lines[0]);
    const wchar_t unconvertible[] = {0xD800, 0};
    cat->print(4, "%ls", unconvertible);
    ASSERT_EQ(2u, out->lines.size());
    EXPECT_EQ("vexlog: one message was lost because vsnprintf failed\n", out->lines[1]);
    // The layout is a local, so it is detached before it is destroyed; otherwise the output would
    // keep pointing at it.
    out->setLayout(nullptr);
}

// Each push call adds a key/value pair and returns a callable. The final call, with a level,
// prints the message, and %N renders the pairs first as key:value. The next plain print carries no
// pairs. A 100 character value is cut to 63.
TEST_F(CategoryTest, ContextPairsGoWithTheNextMessageOnly) {
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* out = output();
    vexspace::Layout layout;
    layout.setPattern("%N%R");
    out->setLayout(&layout);
    cat->addAppender(out);
    // The whole chain returns 0, as print does on success.
    EXPECT_EQ(0, cat->push("user", "%s", "ann")("id", "%d", 42)(4, "login"));
    cat->print(4, "plain");
    std::string value(100, 'v');
    cat->push("k", "%s", value.c_str())(4, "cut");
    ASSERT_EQ(3u, out->lines.size());
    EXPECT_EQ("user:ann,id:42,login\n", out->lines[0]);
    EXPECT_EQ("plain\n", out->lines[1]);
    EXPECT_EQ("k:" + std::string(63, 'v') + ",cut\n", out->lines[2]);
    out->setLayout(nullptr);
}

// _g_callback gets the level, format and arguments of each message the category accepts; the
// refused level 3 message never reaches it. The hook is cleared before the checks so no later
// print calls into the local seen.
TEST_F(CategoryTest, HookSeesEveryAcceptedMessage) {
    struct Seen {
        std::vector<std::string> texts;
    } seen;
    // The hook has no captures, so it reaches the test's data only through _g_callback_param.
    Category::_g_callback = [](int level, const char* fmt, va_list args, void* param) {
        char text[128];
        vsnprintf(text, sizeof(text), fmt, args);
        static_cast<Seen*>(param)->texts.push_back(std::to_string(level) + ":" + text);
    };
    Category::_g_callback_param = &seen;
    Category* cat = Category::getInstance("MAIN");
    RecordingAppender* out = output();
    cat->addAppender(out);
    cat->print(2, "w%d", 1);
    cat->print(3, "refused");
    Category::_g_callback = nullptr;
    EXPECT_EQ(std::vector<std::string>{"2:w1"}, seen.texts);
    ASSERT_EQ(1u, out->lines.size());
    // The rendered line ends with a space, the formatted text and a newline.
    EXPECT_EQ(" w1\n", out->lines[0].substr(out->lines[0].size() - 4));
}

// close_log deletes objects held in the name registry: the output set under "FILE:/a/b" increments
// deleted in its destructor. It also clears the default level set. After init_log again, "MAIN.1"
// is no longer registered.
TEST_F(CategoryTest, RegisteredObjectsAreDeletedWhenTheCoreCloses) {
    int deleted = 0;
    vexspace::NameMg* registry = vexspace::vexlog_get_nameMg();
    ASSERT_EQ(0, registry->set("FILE:/a/b", new RecordingAppender("FILE", &deleted)));
    ASSERT_NE(nullptr, Category::getInstance("MAIN.1"));
    ASSERT_EQ(0, vexspace::close_log(0));
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(0, vexspace::is_init_log());
    EXPECT_EQ(nullptr, vexspace::vexlog_get_def_logstat());
    ASSERT_EQ(0, vexspace::init_log());
    EXPECT_EQ(nullptr, registry->get(vexspace::NameMg::CATEGORY, "MAIN.1"));
}

// getEvent gives each thread its own event, the same one on every call within that thread, with
// _thread_id equal to the kernel thread id. The main thread's event holds the main thread's id.
TEST(Event, EveryThreadHasItsOwnEventWithItsKernelThreadId) {
    std::vector<std::thread> threads;
    std::vector<unsigned long long> ids(4), tids(4);
    std::vector<Event*> events(4);
    for (size_t t = 0; t < 4; ++t) {
        // t is captured by value, because the loop variable moves on before the threads run.
        threads.emplace_back([&, t] {
            Event* event = Event::getEvent();
            ASSERT_NE(nullptr, event);
            EXPECT_EQ(event, Event::getEvent());
            events[t] = event;
            ids[t] = event->_thread_id;
            tids[t] = static_cast<unsigned long long>(vorlin_test::my_tid());
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(tids[t], ids[t]);
    }
    EXPECT_EQ(static_cast<unsigned long long>(vorlin_test::my_tid()),
              Event::getEvent()->_thread_id);
}

// An event holds MAXNDC pairs, 32 here, and the 33rd push returns -1. reset empties the list.
// Keys, values and log types longer than 63 characters are cut to 63.
TEST(Event, HoldsThirtyTwoContextPairsCutTo63Characters) {
    Event event;
    for (int i = 0; i < Event::MAXNDC; ++i) {
        ASSERT_EQ(0, event.push(("k" + std::to_string(i)).c_str(), "v"));
    }
    EXPECT_EQ(-1, event.push("k32", "v"));
    EXPECT_EQ(32, event._ndc_num);
    event.reset();
    EXPECT_EQ(0, event._ndc_num);
    std::string longer(100, 'z');
    ASSERT_EQ(0, event.push(longer.c_str(), longer.c_str()));
    EXPECT_EQ(std::string(63, 'z'), event._ndc[0].key);
    EXPECT_EQ(std::string(63, 'z'), event._ndc[0].value);
    event.setLogType(longer.c_str());
    EXPECT_EQ(63u, strlen(event._log_type));
}

// setMaxLogLength returns the length in force: 5, 8 and -1 give 2048, while 9, 100 and 4096 are
// taken as given. Only events made after the call use the new length, as the new thread shows.
// This thread's event keeps its buffer size.
TEST(Event, MaximumLengthAppliesToEventsMadeLater) {
    struct Case {
        int asked;
        int given;
    } cases[] = {{5, 2048}, {8, 2048}, {-1, 2048}, {9, 9}, {100, 100}, {4096, 4096}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.given, Event::setMaxLogLength(c.asked)) << c.asked;
    }
    Event::setMaxLogLength(100);
    // This event's size is recorded rather than expected to be 100, because the test only checks
    // that it does not change.
    Event* made_before = Event::getEvent();
    int before = made_before->_msgbuf_size;
    std::thread later([] {
        Event* event = Event::getEvent();
        EXPECT_EQ(100, event->_msgbuf_size);
        EXPECT_EQ(100, event->_renderbuf_size);
    });
    later.join();
    EXPECT_EQ(before, Event::getEvent()->_msgbuf_size);
}
