// The public JSON parsing conformance corpus (tests/data/jsontestsuite, MIT
// licence). Files named y_ must be accepted, n_ ought to be rejected by a
// strict parser, i_ are free. Every file is read; none may crash, hang or
// leak (the sanitizer build runs this too). The reader's grammar is wider
// than the standard one, so some n_ files are accepted: they are listed
// below with the rule that accepts them, and the list must match exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/json_text.h"
#include "tests/support/test_util.h"
#include "vask/ResourcePool.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

using vask::var::IVar;
using vask::var::JsonDeserializer;
using vask::var::JsonSerializer;
using vorlin_test::json_text;

std::string corpus_dir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/jsontestsuite/test_parsing";
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> names;
    for (const std::string& name : vorlin_test::temp_dir::list(corpus_dir())) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// The n_ files the reader accepts, by the rule that accepts them.
const char* const ACCEPTED_INVALID[] = {
    // Text after the first complete value is not examined.
    "n_array_comma_after_close.json",
    "n_array_extra_close.json",
    "n_multidigit_number_then_00.json",  // "123" then a NUL byte
    "n_object_trailing_comment.json",
    "n_object_trailing_comment_open.json",
    "n_object_trailing_comment_slash_open.json",
    "n_object_trailing_comment_slash_open_incomplete.json",
    "n_object_with_trailing_garbage.json",
    "n_string_with_trailing_garbage.json",
    "n_structure_array_trailing_garbage.json",
    "n_structure_array_with_extra_array_close.json",
    "n_structure_close_unopened_array.json",
    "n_structure_double_array.json",
    "n_structure_number_with_trailing_garbage.json",  // "2" then a NUL byte
    "n_structure_object_followed_by_closing_object.json",
    "n_structure_object_with_trailing_garbage.json",
    "n_structure_trailing_#.json",
    // Numbers: a leading '+', leading zeros (007 is 7), and whatever strtod
    // reads when the text is not a plain integer.
    "n_number_+1.json",
    "n_number_+Inf.json",
    "n_number_-01.json",
    "n_number_-2..json",
    "n_number_-NaN.json",
    "n_number_0.e1.json",
    "n_number_2.e+3.json",
    "n_number_2.e-3.json",
    "n_number_2.e3.json",
    "n_number_minus_infinity.json",
    "n_number_neg_int_starting_with_zero.json",
    "n_number_neg_real_without_int_part.json",
    "n_number_real_without_fractional_part.json",
    "n_number_with_leading_zero.json",
    // Strings in single quotes.
    "n_object_single_quote.json",
    "n_string_single_quote.json",
    // An unknown escape keeps the backslash and the byte; a backslash-u keeps
    // the four bytes after it unchecked.
    "n_string_escape_x.json",
    "n_string_escaped_ctrl_char_tab.json",
    "n_string_escaped_emoji.json",
    "n_string_incomplete_surrogate_escape_invalid.json",
    "n_string_invalid_backslash_esc.json",
    "n_string_invalid_unicode_escape.json",
    "n_string_invalid_utf8_after_escape.json",
    "n_string_unicode_CapitalU.json",
    // Control characters inside strings are taken as they are.
    "n_string_unescaped_newline.json",
    "n_string_unescaped_tab.json",
};

TEST(JsonCorpus, EveryFileIsReadSafely) {
    std::vector<std::string> files = corpus_files();
    ASSERT_GT(files.size(), 300u) << "corpus missing at " << corpus_dir();

    std::set<std::string> accepted_invalid;
    size_t accepted_valid = 0;
    for (const std::string& name : files) {
        // The reader takes NUL-terminated text: a file with a NUL byte is
        // read up to it.
        std::string text = vorlin_test::read_file(corpus_dir() + "/" + name);
        vask::ResourcePool rp;
        JsonDeserializer reader(rp);
        bool accepted = false;
        std::string written;
        try {
            written = json_text(reader.deserialize(text.c_str()));
            accepted = true;
        } catch (vask::ParseErrorException& e) {
            EXPECT_NE(std::string(e.what()).find("{JsonDeserializer line["), std::string::npos)
                << name;
        }
        if (name[0] == 'y') {
            EXPECT_TRUE(accepted) << name;
            accepted_valid += accepted ? 1 : 0;
        } else if (name[0] == 'n' && accepted) {
            accepted_invalid.insert(name);
        }
        if (accepted) {
            // Whatever is accepted is written in a form that reads back to
            // the same text.
            vask::ResourcePool again;
            JsonDeserializer second(again);
            EXPECT_EQ(json_text(second.deserialize(written.c_str())), written) << name;
        }
    }
    EXPECT_EQ(accepted_valid,
              static_cast<size_t>(std::count_if(files.begin(), files.end(),
                                                [](const std::string& n) { return n[0] == 'y'; })));
    std::set<std::string> documented(std::begin(ACCEPTED_INVALID), std::end(ACCEPTED_INVALID));
    for (const std::string& name : accepted_invalid) {
        EXPECT_TRUE(documented.count(name)) << "accepted but not documented: " << name;
    }
    for (const std::string& name : documented) {
        EXPECT_TRUE(accepted_invalid.count(name)) << "documented but rejected: " << name;
    }
}

}  // namespace
