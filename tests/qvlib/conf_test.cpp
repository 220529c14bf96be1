// The plain configuration reader on real files in a temporary directory:
// the line grammar and its error lines, over-long lines, "$include", the
// number bases of the getters, editing and adding, writing, one-number
// files, the address grant list and the command-line argument table.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvlib/src/qv_conf.h"
#include "qvlib/src/qv_error.h"
#include "qvlib/src/qv_net.h"
#include "tests/qvlib/conf_table.h"
#include "tests/support/test_util.h"

using qvconf_test::new_table;
using qvconf_test::table_ptr;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::stdout_capture;
using vorlin_test::temp_dir;

namespace {

// Copies the first num items in table order as name/value pairs, so whole tables can be compared
// with EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> items_of(const Qv_confdata& table) {
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < table.num; ++i) items.emplace_back(table.item[i].name, table.item[i].value);
    return items;
}

// The stderr text the reader prints for faulty line number line of the file at path.
std::string line_error(int line, const std::string& path) {
    return "[readconf] line (" + std::to_string(line) + ") in conf file (" + path + ") error";
}

using item_list = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// Names and values are trimmed of blanks, tabs and a trailing CR. The first colon splits, so
// "a::b" gives "a" and ":b". An empty value is kept. Lines without a colon, or without a name,
// each get one stderr line. Comment and blank lines are skipped silently. A last line without a
// newline is read. A repeated name is stored twice.
TEST(ConfRead, GrammarOfNamesValuesCommentsAndFaultyLines) {
    temp_dir dir;
    std::string path = dir.write("a.conf",
                                 "# a comment : not an item\n"  // 1
                                 "port : 8080\n"                // 2
                                 "\tname\t:\tvalue with  spaces \t\r\n"
                                 "a::b\n"          // 4
                                 "empty :\n"       // 5
                                 "noColon 8080\n"  // 6 faulty
                                 " : novalue\n"    // 7 faulty
                                 "justname\n"      // 8 faulty
                                 "   \t \n"        // 9 blank
                                 "\n"              // 10 blank
                                 "key:v1\n"        // 11
                                 "key : v2");      // 12, no newline
    table_ptr table = new_table();
    stderr_capture captured;
    // Faulty lines are only reported; the read still returns 1.
    ASSERT_EQ(qv_readconf(dir.path().c_str(), "a.conf", table.get()), 1);
    EXPECT_EQ(items_of(*table), (item_list{{"port", "8080"},
                                           {"name", "value with  spaces"},
                                           {"a", ":b"},
                                           {"empty", ""},
                                           {"key", "v1"},
                                           {"key", "v2"}}));
    for (int faulty : {6, 7, 8}) {
        EXPECT_EQ(captured.count(line_error(faulty, path)), 1u) << faulty;
    }
    EXPECT_EQ(captured.count("[readconf]"), 3u) << captured.text();
    // qv_getconfnstr copies the first item of a name. For a missing name it returns 0 and leaves
    // an empty string.
    char value[16];
    EXPECT_EQ(qv_getconfnstr(table.get(), "key", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "v1") << "the first item of a name counts";
    EXPECT_EQ(qv_getconfnstr(table.get(), "name", value, 6), 1);
    EXPECT_STREQ(value, "value") << "cut to n - 1 characters";
    EXPECT_EQ(qv_getconfnstr(table.get(), "missing", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "");
}

// A 2047 character value is kept, while 2048 makes the line faulty. A line longer than one reading
// chunk counts as one faulty line, and its text past the chunk is dropped with it.
TEST(ConfRead, LongNamesValuesAndLines) {
    temp_dir dir;
    std::string longest_value(2047, 'v');
    // The third line is longer than one reading chunk (4094 characters) and
    // its tail, past the chunk, looks like an item of its own.
    std::string chunk = "big : " + std::string(4094 - 6, 'w');
    // chunk is 6 + 4088 = 4094 characters, so "injected : yes" starts right after the chunk, on
    // the same line.
    std::string path = dir.write("long.conf", "ok : " + longest_value + "\n" +
                                                  "toolong : " + std::string(2048, 'v') + "\n" +
                                                  chunk + "injected : yes\n" + "after : 1\n");
    table_ptr table = new_table();
    {
        stderr_capture captured;
        ASSERT_EQ(qv_readconf(dir.path().c_str(), "long.conf", table.get()), 1);
        EXPECT_TRUE(captured.contains(line_error(2, path)));
        EXPECT_TRUE(captured.contains(line_error(3, path)));
    }
    // Only "ok" and "after" are stored: the 2048 character value and the over-long line are both
    // refused.
    ASSERT_EQ(table->num, 2);
    EXPECT_EQ(std::string(table->item[0].value), longest_value);
    EXPECT_STREQ(table->item[1].name, "after") << "the over-long line is one faulty line";

    // A line of exactly one chunk is whole, also with trailing blanks and a
    // CR past the chunk: the longest name with the longest value fits.
    std::string name2046(2046, 'n');
    // Each line is 2046 + 1 + 2047 = 4094 characters before its line end. The blank, tab and CR
    // the second line adds past the chunk are trimmed rather than making it over-long.
    dir.write("edge.conf", name2046 + ":" + longest_value + "\n" + name2046 + ":" + longest_value +
                               " \t\r\nlast : 1\n");
    {
        stderr_capture captured;
        // Reading again into the same table replaces its items: the list below holds only this
        // file's three.
        ASSERT_EQ(qv_readconf(dir.path().c_str(), "edge.conf", table.get()), 1);
        EXPECT_FALSE(captured.contains("[readconf]")) << captured.text();
    }
    EXPECT_EQ(items_of(*table),
              (item_list{{name2046, longest_value}, {name2046, longest_value}, {"last", "1"}}));

    // A NUL byte ends a line's text but never swallows the next line.
    dir.write("nul.conf", std::string("a : b\0junk\nnext : 1\n", 20));
    // The length 20 includes the NUL, so the file really holds it. The bytes after the NUL, up to
    // the newline, are ignored.
    ASSERT_EQ(qv_readconf(dir.path().c_str(), "nul.conf", table.get()), 1);
    EXPECT_EQ(items_of(*table), (item_list{{"a", "b"}, {"next", "1"}}));

    // A name of 2048 characters ends the read; what came before is kept.
    dir.write("name.conf", "first : 1\n" + std::string(2048, 'n') + " : x\nlast : 2\n");
    stderr_capture captured;
    // A 2048 character name ends the whole read with -1, whereas a long value only costs its own
    // line. Items read before the name stay in the table.
    EXPECT_EQ(qv_readconf(dir.path().c_str(), "name.conf", table.get()), -1);
    EXPECT_EQ(items_of(*table), (item_list{{"first", "1"}}));
}

// A missing file, or a path naming a directory, gives -1, error 9 and a stderr line. A null file
// name gives error 8. A table asked for 10 items gets the minimum of 1024. A file of 1025 items
// fills it, and the read returns -1.
TEST(ConfRead, MissingFilesNullArgumentsAndAFullTable) {
    temp_dir dir;
    table_ptr table = new_table();
    struct Case {
        const char* what;
        const char* dir;
        const char* file;
        int err;
        std::string line;
    } cases[] = {
        {"missing file", dir.path().c_str(), "missing.conf", 9,
         "[readconf] file (" + dir.file("missing.conf") +
             ") not found or not linked to a regular file"},
        {"a directory", "/", "tmp", 9,
         "[readconf] file (//tmp) not found or not linked to a regular file"},
        {"null file", dir.path().c_str(), nullptr, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the error number first means the value checked comes from this call.
        qv_seterrno(0);
        stderr_capture captured;
        EXPECT_EQ(qv_readconf(c.dir, c.file, table.get()), -1);
        EXPECT_EQ(qv_geterrno(), c.err);
        if (!c.line.empty()) {
            EXPECT_TRUE(captured.contains(c.line)) << captured.text();
        }
    }

    // 1025 items, one more than a table of the minimum size holds.
    std::string many;
    for (int i = 0; i < 1025; ++i)
        many += "k" + std::to_string(i) + " : " + std::to_string(i) + "\n";
    dir.write("many.conf", many);
    table_ptr small = new_table(10);
    EXPECT_EQ(small->size, 1024);
    EXPECT_EQ(qv_readconf(dir.path().c_str(), "many.conf", small.get()), -1);
    // The full table keeps the first 1024 items it read.
    EXPECT_EQ(small->num, 1024);
    // The default table also has the minimum size of 1024, so reading by full path fails on the
    // same file.
    EXPECT_EQ(qv_readconf_no_dir(dir.file("many.conf").c_str(), table.get()), -1);
}

// qv_readconf_ex follows $include in either case when the value is quoted, relative to the
// directory or absolute. Items of included files come after all of main.conf's items, in include
// order. The include lines themselves stay as items. An included file's own $include is kept as an
// item and not followed.
TEST(ConfRead, IncludesFromTheFirstFileOnly) {
    temp_dir dir;
    temp_dir other;
    std::string absolute = other.write("abs.conf", "abs : 1\n");
    dir.write("sub.conf", "sub : 2\n$include : \"nested.conf\"\n");
    dir.write("nested.conf", "nested : 3\n");
    dir.write("main.conf", "main : 0\n$include : \"sub.conf\"\n$INCLUDE : \"" + absolute +
                               "\"\n$include : \"missing.conf\"\n$include : unquoted.conf\n");
    table_ptr table = new_table();
    stderr_capture captured;
    // A missing include is reported on stderr, but the call still returns 1.
    ASSERT_EQ(qv_readconf_ex(dir.path().c_str(), "main.conf", table.get()), 1);
    item_list got = items_of(*table);
    // Eight items: five from main.conf, two from sub.conf and one from abs.conf. nested.conf is
    // never read.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"main", "0"}));
    EXPECT_EQ(got[5], (std::pair<std::string, std::string>{"sub", "2"}));
    EXPECT_EQ(got[6].first, "$include") << "the included file's own items, not followed";
    EXPECT_EQ(got[7], (std::pair<std::string, std::string>{"abs", "1"}));
    EXPECT_EQ(got[4], (std::pair<std::string, std::string>{"$include", "unquoted.conf"}))
        << "unquoted value: a plain item";
    EXPECT_TRUE(
        captured.contains("[readconf] error: can't read conf[" + dir.path() + "/missing.conf]"))
        << captured.text();

    table_ptr plain = new_table();
    // The same file read without includes gives only main.conf's five lines, include lines as
    // plain items.
    ASSERT_EQ(qv_readconf(dir.path().c_str(), "main.conf", plain.get()), 1);
    EXPECT_EQ(plain->num, 5) << "qv_readconf reads no include";
}

// The getters take 0x as hex and a leading 0 as octal, and ignore text after the digits. Nothing
// is read for no digits, a bare "0x", the octal "08", or a value past the type's range. The uint
// getter refuses -5, and the int getter refuses 2147483648; the int64 getter reads both.
TEST(ConfNumbers, BasesSignsRangesAndTrailingText) {
    table_ptr table = new_table();
    const char* values[][2] = {
        {"hex", "0x1F"},
        {"oct", "010"},
        {"zero", "0"},
        {"trail", "12abc"},
        {"neg", "-5"},
        {"word", "abc"},
        {"bare_hex", "0x"},
        {"bad_oct", "08"},
        {"big", "2147483648"},
        {"min", "-2147483648"},
        {"u64max", "18446744073709551615"},
        {"huge", "99999999999999999999"},
        {"float", "2.5"},
    };
    for (auto& v : values) ASSERT_EQ(qv_addconfstr(table.get(), v[0], v[1]), 1);
    struct Case {
        const char* name;
        int int_read;
        int int_value;
        int uint_read;
        int64_t int64_value;  // checked when the int64 getter reads it
        int int64_read;
    } cases[] = {
        {"hex", 1, 31, 1, 31, 1},          {"oct", 1, 8, 1, 8, 1},
        {"zero", 1, 0, 1, 0, 1},           {"trail", 1, 12, 1, 12, 1},
        {"neg", 1, -5, 0, -5, 1},          {"word", 0, 0, 0, 0, 0},
        {"bare_hex", 0, 0, 0, 0, 0},       {"bad_oct", 0, 0, 0, 0, 0},
        {"big", 0, 0, 1, 2147483648LL, 1}, {"min", 1, INT32_MIN, 0, INT32_MIN, 1},
        {"huge", 0, 0, 0, 0, 0},           {"missing", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int i = 7;
        unsigned u = 7;
        long long ll = 7;
        EXPECT_EQ(qv_getconfint(table.get(), c.name, &i), c.int_read);
        if (c.int_read) {
            EXPECT_EQ(i, c.int_value);
        }
        EXPECT_EQ(qv_getconfuint(table.get(), c.name, &u), c.uint_read);
        EXPECT_EQ(qv_getconfint64(table.get(), c.name, &ll), c.int64_read);
        if (c.int64_read) {
            EXPECT_EQ(ll, c.int64_value);
        }
    }
    // The uint64 getter reads the largest unsigned 64-bit value.
    unsigned long long ull = 0;
    EXPECT_EQ(qv_getconfuint64(table.get(), "u64max", &ull), 1);
    EXPECT_EQ(ull, 18446744073709551615ULL);
    float f = 0;
    EXPECT_EQ(qv_getconffloat(table.get(), "float", &f), 1);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_EQ(qv_getconffloat(table.get(), "missing", &f), 0);
}

// Adding a name already present returns 0 and keeps the old value. Number adds store decimal text,
// and floats get six decimals, so 1.25 becomes "1.250000". Modify replaces the value of the
// existing item in place.
TEST(ConfEdit, AddModifyAndTheirRefusals) {
    table_ptr table = new_table();
    EXPECT_EQ(qv_addconfstr(table.get(), "name", "old"), 1);
    EXPECT_EQ(qv_addconfstr(table.get(), "name", "new"), 0);
    char value[32];
    qv_getconfnstr(table.get(), "name", value, sizeof(value));
    EXPECT_STREQ(value, "old");
    EXPECT_EQ(qv_addconfint(table.get(), "i", -3), 1);
    EXPECT_EQ(qv_addconfuint64(table.get(), "u", 18446744073709551615ULL), 1);
    EXPECT_EQ(qv_addconffloat(table.get(), "f", 2.5f), 1);
    EXPECT_EQ(qv_modifyconfint(table.get(), "i", 42), 1);
    EXPECT_EQ(qv_modifyconffloat(table.get(), "f", 1.25f), 1);
    EXPECT_EQ(qv_modifyconfstr(table.get(), "name", "newer"), 1);
    EXPECT_EQ(
        items_of(*table),
        (item_list{
            {"name", "newer"}, {"i", "42"}, {"u", "18446744073709551615"}, {"f", "1.250000"}}));

    // 2048 characters, one past the 2047 the reader keeps as a value, so add and modify refuse it
    // as a name or a value.
    std::string long_text(2048, 'x');
    // Each case pairs a call with its return and error number. Long or null arguments set error 8
    // with distinct negative returns; a missing name returns 0 and leaves error 0.
    struct Case {
        const char* what;
        int answer;
        int err;
        int (*call)(Qv_confdata*, const std::string&);
    } cases[] = {
        {"modify missing", 0, 0,
         [](Qv_confdata* t, const std::string&) { return qv_modifyconfstr(t, "none", "v"); }},
        {"modify long value", -3, 8,
         [](Qv_confdata* t, const std::string& s) {
             return qv_modifyconfstr(t, "name", s.c_str());
         }},
        {"modify null", -1, 8,
         [](Qv_confdata* t, const std::string&) { return qv_modifyconfstr(t, nullptr, "v"); }},
        {"modify number of missing", 0, 0,
         [](Qv_confdata* t, const std::string&) { return qv_modifyconfint(t, "none", 1); }},
        {"add long name", -1, 8,
         [](Qv_confdata* t, const std::string& s) { return qv_addconfstr(t, s.c_str(), "v"); }},
        {"add long value", -3, 8,
         [](Qv_confdata* t, const std::string& s) { return qv_addconfstr(t, "n2", s.c_str()); }},
        {"add null", -4, 8,
         [](Qv_confdata* t, const std::string&) { return qv_addconfstr(t, "n2", nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_seterrno(0);
        EXPECT_EQ(c.call(table.get(), long_text), c.answer);
        EXPECT_EQ(qv_geterrno(), c.err);
    }

    // Marks the table full by setting num to size, rather than adding 1024 items.
    table->num = table->size;  // full
    qv_seterrno(0);
    EXPECT_EQ(qv_addconfint(table.get(), "one_more", 1), -2);
    EXPECT_EQ(qv_geterrno(), 1);
    EXPECT_STREQ(qv_geterrbuf(), "can't add any more");
}

// An item that would not read back as itself is passed over: a name that is
// not one word, and a value holding a line break, which would end the line
// and could start an item of its own.
TEST(ConfWrite, WritesReadableItemsAndSkipsThoseThatWouldNotReadBack) {
    temp_dir dir;
    table_ptr table = new_table();
    qv_addconfstr(table.get(), "a", "1");
    qv_addconfstr(table.get(), "bad name", "2");
    qv_addconfstr(table.get(), "name", "value\nip-access-grant : *.*.*.*");
    qv_addconfstr(table.get(), "cr", "v\rw : 1");
    qv_addconfstr(table.get(), "c", "x : y");
    {
        stderr_capture captured;
        // The three unreadable items are skipped, each named on stderr, and the call still returns
        // 1. The text of the line-break value is never echoed.
        ASSERT_EQ(qv_writeconf(dir.path().c_str(), "out.conf", table.get()), 1);
        EXPECT_TRUE(captured.contains("[writeconf] var's name (bad name) error"));
        EXPECT_TRUE(captured.contains("[writeconf] var's value of (name) error"));
        EXPECT_TRUE(captured.contains("[writeconf] var's value of (cr) error"));
        EXPECT_FALSE(captured.contains("ip-access-grant"));
    }
    // Items are written as "name : value". "c : x : y" reads back as name c and value "x : y",
    // because only the first colon splits.
    EXPECT_EQ(read_file(dir.file("out.conf")), "a : 1\nc : x : y\n");
    table_ptr back = new_table();
    ASSERT_EQ(qv_readconf(dir.path().c_str(), "out.conf", back.get()), 1);
    EXPECT_EQ(items_of(*back), (item_list{{"a", "1"}, {"c", "x : y"}}));

    table_ptr empty = new_table();
    stderr_capture captured;
    // An empty table gives -1, and its stderr line shows num 0 and size 1024. A directory that
    // does not exist gives -1 with the fopen path, and a null directory gives -1 with "invalid
    // param".
    EXPECT_EQ(qv_writeconf(dir.path().c_str(), "empty.conf", empty.get()), -1);
    EXPECT_TRUE(captured.contains("[writeconf] var's num (0) size(1024) error"));
    EXPECT_EQ(qv_writeconf(dir.file("missing-dir").c_str(), "x.conf", table.get()), -1);
    EXPECT_TRUE(captured.contains("[writeconf] fopen " + dir.file("missing-dir") + "/x.conf fail"));
    EXPECT_EQ(qv_writeconf(nullptr, "x", table.get()), -1);
    EXPECT_TRUE(captured.contains("[writeconf] invalid param"));
}

// Number files are "<name>.n" in the directory. init creates or empties the file, and each write
// adds a "name : value" line in call order. A name that is not one word gives -2, a null file name
// -3, and a directory that does not exist -1.
TEST(ConfNumberFiles, WriteAndReadBackOneNumberEach) {
    temp_dir dir;
    const char* d = dir.path().c_str();
    ASSERT_EQ(qv_writenum_init(d, "counts"), 1);
    EXPECT_EQ(qv_writenum_oneint(d, "counts", "i", -7), 1);
    EXPECT_EQ(qv_writenum_oneuint64(d, "counts", "big", 18446744073709551615ULL), 1);
    EXPECT_EQ(qv_writenum_onefloat(d, "counts", "f", 0.5f), 1);
    EXPECT_EQ(qv_writenum_oneint(d, "counts", "two words", 1), -2);
    EXPECT_EQ(qv_writenum_oneint(d, nullptr, "i", 1), -3);
    EXPECT_EQ(qv_writenum_oneint(dir.file("missing-dir").c_str(), "counts", "i", 1), -1);
    EXPECT_EQ(read_file(dir.file("counts.n")),
              "i : -7\nbig : 18446744073709551615\nf : 0.500000\n");

    int i = 0;
    unsigned long long big = 0;
    float f = 0;
    // The kreadnum readers look the name up and parse its value back. A missing name gives -1 and
    // a stderr line. A missing file, or a 300 character file name, also gives -1.
    EXPECT_EQ(qv_kreadnum_oneint(d, "counts", "i", &i), 1);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(qv_kreadnum_oneuint64(d, "counts", "big", &big), 1);
    EXPECT_EQ(big, 18446744073709551615ULL);
    EXPECT_EQ(qv_kreadnum_onefloat(d, "counts", "f", &f), 1);
    EXPECT_FLOAT_EQ(f, 0.5f);
    stderr_capture captured;
    EXPECT_EQ(qv_kreadnum_oneint(d, "counts", "absent", &i), -1);
    EXPECT_TRUE(captured.contains("[kreadnum_one] have no (absent)."));
    EXPECT_EQ(qv_kreadnum_oneint(d, "nofile", "i", &i), -1);
    EXPECT_EQ(qv_kreadnum_oneint(d, std::string(300, 'n').c_str(), "i", &i), -1);

    ASSERT_EQ(qv_writenum_init(d, "counts"), 1);
    EXPECT_EQ(read_file(dir.file("counts.n")), "") << "init empties the file";
}

TEST(ConfGrant, ReadsTheListOrAdmitsOnlyTheHostItself) {
    table_ptr table = new_table();
    char grant[300];
    qv_set_ipaccess_grant("10.0.0.*");
    qv_read_ipaccess_grant(table.get());
    qv_get_ipaccess_grant(grant, sizeof(grant));
    EXPECT_STREQ(grant, "127.0.0.1");
    EXPECT_EQ(is_ip_allowed("127.0.0.2", grant), 0) << "not a whole /24";

    qv_addconfstr(table.get(), "ip-access-grant", "192.168.1.*;10.1.1.1-9");
    EXPECT_EQ(qv_read_ipaccess_grant(table.get()), 0);
    qv_get_ipaccess_grant(grant, sizeof(grant));
    EXPECT_STREQ(grant, "192.168.1.*;10.1.1.1-9");
}

namespace {

// Lets unique_ptr free an argument table through argument_destroy.
struct arg_table_deleter {
    void operator()(Qv_argu_stru* table) const { argument_destroy(table); }
};

// Prepends "prog" as argv[0], which read_argument does not count, as arg_num 2 below shows. After
// the call it checks that every argv pointer, and the text behind it, is as it was.
int parse(Qv_argu_stru* table, std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    // &a[0] gives a writable char* into each string, so args must not grow while argv is in use.
    for (std::string& a : args) argv.push_back(&a[0]);
    std::vector<std::string> before(args);
    int rc = read_argument(table, static_cast<int>(argv.size()), argv.data());
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(argv[i], &args[i][0]);
    EXPECT_EQ(args, before) << "argv is left as it was";
    return rc;
}

}  // namespace

// -p takes the next word as its value; -a and each letter of -xy take none. --name takes "alice",
// and "file1" and "file2" are plain arguments. get_one_option returns the value's length, 1 for a
// present option without a value, and 0 when the option is absent.
TEST(Arguments, ShortLongAndPlainArguments) {
    std::unique_ptr<Qv_argu_stru, arg_table_deleter> table(argument_init());
    ASSERT_EQ(parse(table.get(), {"-a", "-p", "8080", "--name", "alice", "file1", "-xy", "file2",
                                  "--flag", "--averyveryverylongoptionname", "v"}),
              0);
    char buf[16];
    int size = sizeof(buf);
    EXPECT_EQ(get_one_option(table.get(), 'a', buf, &size), 1) << "present without a value";
    EXPECT_EQ(get_one_option(table.get(), 'x', buf, &size), 1);
    // size is the room in buf going in and the value's length coming out.
    EXPECT_EQ(get_one_option(table.get(), 'p', buf, &size), 4);
    EXPECT_STREQ(buf, "8080");
    EXPECT_EQ(size, 4);
    // Room for 3 cannot hold "8080" and its NUL, so 0 is returned with the first two characters
    // copied.
    size = 3;
    EXPECT_EQ(get_one_option(table.get(), 'p', buf, &size), 0) << "does not fit";
    EXPECT_STREQ(buf, "80");
    size = sizeof(buf);
    EXPECT_EQ(get_one_option(table.get(), 'q', buf, &size), 0);
    EXPECT_EQ(size, 0);
    size = sizeof(buf);
    EXPECT_EQ(get_one_complex_option(table.get(), "name", buf, &size), 5);
    EXPECT_STREQ(buf, "alice");
    size = sizeof(buf);
    EXPECT_EQ(get_one_complex_option(table.get(), "flag", buf, &size), 1);
    EXPECT_STREQ(table->m_option[2].option, "averyveryverylongop") << "cut at 19 characters";
    size = sizeof(buf);
    // Lookup by the full name still finds the option whose stored name was cut.
    EXPECT_EQ(get_one_complex_option(table.get(), "averyveryverylongoptionname", buf, &size), 1);
    EXPECT_STREQ(buf, "v");

    // Only "file1" and "file2" count; option values and argv[0] do not.
    EXPECT_EQ(table->arg_num, 2);
    size = sizeof(buf);
    EXPECT_EQ(get_base_argument(table.get(), 1, buf, &size), 5);
    EXPECT_STREQ(buf, "file2");
    size = 3;
    // "file1" needs 6 bytes, so room 3 gives 0. Index 2 is past the two arguments.
    EXPECT_EQ(get_base_argument(table.get(), 0, buf, &size), 0);
    size = sizeof(buf);
    EXPECT_EQ(get_base_argument(table.get(), 2, buf, &size), 0);
}

// A table holds 19 short options, 10 long options and 10 plain arguments. One more prints an
// ARG_ERROR line on stdout with the count reached, and read_argument returns -1. In every case the
// stored counts stay within those limits.
TEST(Arguments, TablesRefuseTheOptionOrArgumentPastTheirRoom) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"19 short options fit", {"-abcdefghijklmnopqrs"}, ""},
        {"a 20th short option",
         {"-abcdefghijklmnopqrst"},
         "ARG_ERROR: two many option parameters 20 have been inputed.\n"},
        {"10 long options fit",
         {"--a", "--b", "--c", "--d", "--e", "--f", "--g", "--h", "--i", "--j"},
         ""},
        {"an 11th long option",
         {"--a", "--b", "--c", "--d", "--e", "--f", "--g", "--h", "--i", "--j", "--k"},
         "ARG_ERROR: two many option parameters 11 have been inputed.\n"},
        {"an 11th plain argument",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
         "ARG_ERROR: two many basic parameters 11 have been inputed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Qv_argu_stru, arg_table_deleter> table(argument_init());
        stdout_capture captured;
        EXPECT_EQ(parse(table.get(), c.args), c.message.empty() ? 0 : -1);
        EXPECT_EQ(captured.text(), c.message);
        EXPECT_LE(table->mopt_num, 10);
        EXPECT_LE(table->opt_num, 19);
        EXPECT_LE(table->arg_num, 10);
    }
}
