// Compiling constraint files: tokens and their tie rules, comments and line
// directives, the compiled form, and every error text with its position.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "configure/compiler/idl.h"
#include "tests/support/test_util.h"

namespace {

using confIDL::idl_t;

// Lets unique_ptr release a compiled result through free_idl.
struct idl_deleter {
    void operator()(idl_t* idl) const { confIDL::free_idl(idl); }
};
typedef std::unique_ptr<idl_t, idl_deleter> idl_ptr;

// Each compile writes c.idl in the same temporary directory, replacing the file the previous call
// left there.
class IdlTest : public ::testing::Test {
protected:
    // Compiles text stored as c.idl; positions name the file without the
    // test's directory.
    idl_ptr compile(const std::string& text) {
        // load_idl records failures in the result rather than returning them, so compile hands
        // back the result whether or not it compiled.
        idl_ptr idl(confIDL::alloc_idl());
        confIDL::load_idl(dir_.write("c.idl", text).c_str(), idl.get());
        return idl;
    }

    // The text without the test directory's prefix, wherever it appears.
    std::string shown(const confIDL::idl_str_t& text) const {
        std::string out = text.c_str();
        std::string prefix = dir_.path() + "/";
        // Every occurrence is removed, including those inside messages. The search resumes at the
        // same place because erase shifts the rest of the text left.
        for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at)) {
            out.erase(at, prefix.size());
        }
        return out;
    }

    std::vector<std::string> errors(const idl_t& idl) const {
        std::vector<std::string> out;
        for (const confIDL::meta_t& e : idl.err_list) {
            // Each error is formatted as file:line:text.
            out.push_back(shown(e.file) + ":" + std::to_string(e.lineno) + ":" + shown(e.data));
        }
        return out;
    }

    // name@file:line of every top-level variable.
    std::string positions(const idl_t& idl) const {
        std::string out;
        // Variables are listed in the order they are declared.
        for (const confIDL::var_t* v : idl.var_list) {
            if (!out.empty()) out += " ";
            out += std::string(v->name.data.c_str()) + "@" + shown(v->name.file) + ":" +
                   std::to_string(v->name.lineno);
        }
        return out;
    }

    // The argument of each variable's "comment" function, "-" for none.
    static std::string comments(const idl_t& idl) {
        std::string out;
        for (const confIDL::var_t* v : idl.var_list) {
            if (!out.empty()) out += "|";
            auto found = v->cf_map.find("comment");
            // A trailing slash comment is stored as a function named "comment" whose first
            // argument is the comment text.
            out += found == v->cf_map.end() ? "-" : found->second->arg_vec.at(0)->data.c_str();
        }
        return out;
    }

    vorlin_test::temp_dir dir_;
};

TEST_F(IdlTest, EmptyFileCompilesToNothing) {
    idl_ptr idl = compile("");
    // retval is 0 when no error was recorded.
    EXPECT_EQ(0, idl->retval);
    EXPECT_TRUE(idl->var_list.empty());
    EXPECT_TRUE(idl->group_list.empty());
    EXPECT_TRUE(idl->err_list.empty());
}

TEST_F(IdlTest, PrintsTheCompiledGroupsVariablesAndFunctions) {
    idl_ptr idl = compile(
        "# constraints of the cluster tool\n"
        "struct server {\n"
        "    string host = regexp(\"[a-z.]+\"); // where it runs\n"
        "    uint16_t port = default(8080), range(1, 65535);\n"
        "};\n"
        "fast_server overwrite server {\n"
        "    uint16_t port = default(9090);\n"
        "};\n"
        "server servers[4];\n"
        "string mode = enum(\"a\", \"b\") ;   // the mode\n"
        "int32_t weights[];\n"
        "double ratio = range(-1.5, .5e3);\n");
    // On failure the recorded errors are printed.
    ASSERT_EQ(0, idl->retval) << ::testing::PrintToString(errors(*idl));
    // print_idl writes to stdout, so its output is captured for comparison.
    vorlin_test::stdout_capture out;
    confIDL::print_idl(idl.get());
    // A plain struct is printed as "overwrited from" its own name. Numbers keep their written
    // form, such as ".5e3". A hash comment at the top leaves no trace. Dimensions print as an
    // "array" function, with "[]" giving 0. The error section ends the output even when it is
    // empty.
    EXPECT_EQ(
        "idl groups:\n"
        "\tgroup:server,overwrited from server\n"
        "\t\tvar:host,type:string\n"
        "\t\t\tfunc:regexp\n"
        "\t\t\t\targ:\"[a-z.]+\"\n"
        "\t\t\tfunc:comment\n"
        "\t\t\t\targ:// where it runs\n"
        "\t\tvar:port,type:uint16_t\n"
        "\t\t\tfunc:default\n"
        "\t\t\t\targ:8080\n"
        "\t\t\tfunc:range\n"
        "\t\t\t\targ:1\n"
        "\t\t\t\targ:65535\n"
        "\tgroup:fast_server,overwrited from server\n"
        "\t\tvar:host,type:string\n"
        "\t\t\tfunc:regexp\n"
        "\t\t\t\targ:\"[a-z.]+\"\n"
        "\t\t\tfunc:comment\n"
        "\t\t\t\targ:// where it runs\n"
        "\t\tvar:port,type:uint16_t\n"
        "\t\t\tfunc:default\n"
        "\t\t\t\targ:9090\n"
        "idl vars:\n"
        "\tvar:servers,type:server\n"
        "\t\tfunc:array\n"
        "\t\t\targ:4\n"
        "\tvar:mode,type:string\n"
        "\t\tfunc:enum\n"
        "\t\t\targ:\"a\"\n"
        "\t\t\targ:\"b\"\n"
        "\t\tfunc:comment\n"
        "\t\t\targ:// the mode\n"
        "\tvar:weights,type:int32_t\n"
        "\t\tfunc:array\n"
        "\t\t\targ:0\n"
        "\tvar:ratio,type:double\n"
        "\t\tfunc:range\n"
        "\t\t\targ:-1.5\n"
        "\t\t\targ:.5e3\n"
        "idl error:\n",
        out.text());
    // The overwrite shares the fields it keeps and replaces the others.
    const confIDL::group_t* base = idl->group_map.at("server");
    // Groups are looked up by name in group_map.
    const confIDL::group_t* fast = idl->group_map.at("fast_server");
    // Pointer comparisons: a field the overwrite keeps is the base's own var_t, while a field it
    // replaces is a new one that stays in the same place in var_list.
    EXPECT_EQ(base->var_map.at("host"), fast->var_map.at("host"));
    EXPECT_NE(base->var_map.at("port"), fast->var_map.at("port"));
    EXPECT_EQ(fast->var_list.back(), fast->var_map.at("port"));
}

TEST_F(IdlTest, TokensTakeTheLongestMatchAndKeywordsWinTies) {
    // The longest match wins, so "int32_tx" is an ID and not a keyword followed by "x". Keywords
    // are case-sensitive, so "Int32_t" is an ID too. Signs and exponents belong to the number
    // token, and "x,y" stays one literal.
    idl_ptr idl = compile(
        "raw a = f(int32_tx, Int32_t, 12, -3, +4.5, .5, 1e5, 2E10, \"x,y\", _u9);\n"
        "int32_t b[2][0x10];\n");
    // 0x10 reads as INTEGER 0 then ID x10: a syntax error after the 0.
    ASSERT_EQ(1u, idl->var_list.size());
    std::string args;
    for (const confIDL::meta_t* arg : idl->var_list.front()->cf_map.at("f")->arg_vec) {
        args += std::string(arg->data.c_str()) + " ";
    }
    EXPECT_EQ("int32_tx Int32_t 12 -3 +4.5 .5 1e5 2E10 \"x,y\" _u9 ", args);
    // The error gives the line of the failure and quotes the character the parser stopped at.
    EXPECT_EQ((std::vector<std::string>{
                  "c.idl:2:syntax error, unexpected ID, expecting ']' before char:'x'"}),
              errors(*idl));
}

TEST_F(IdlTest, ASlashCommentBelongsToTheDeclarationItFollowsOnTheSameLine) {
    // A comment on its own line attaches to nothing. Tabs and form feeds may come before the "//".
    // The hash comment swallows its newline, so "// D" counts as on d's line. A comment before the
    // ';' is not attached. With two declarations on one line, the comment goes to the last one.
    idl_ptr idl = compile(
        "int32_t a; // A\n"
        "int32_t b;\n"
        "// not b's\n"
        "int32_t c;\t \f// C\n"
        "int32_t d; # a hash comment takes its newline along\n"
        "// D\n"
        "int32_t e = f() // read before the ';'\n"
        ";\n"
        "int32_t g; int32_t h; // H\n");
    ASSERT_EQ(0, idl->retval) << ::testing::PrintToString(errors(*idl));
    EXPECT_EQ("// A|-|// C|// D|-|-|// H", comments(*idl));
}

TEST_F(IdlTest, LiteralsAndLineDirectivesMoveThePosition) {
    idl_ptr idl = compile(
        "int32_t a = f(\"two\n"
        "lines\");\n"
        "int32_t b;\n"
        "# 40 \"other.idl\"\n"
        "int32_t c;\n"
        "#  50 \"not.idl\"\n"
        "int32_t d;\n"
        "# 7x\"x.idl\" any separator character\n"
        "int32_t e;\n"
        "# 9 'y.idl'\n"
        "int32_t f;\n");
    ASSERT_EQ(0, idl->retval) << ::testing::PrintToString(errors(*idl));
    EXPECT_EQ("a@c.idl:1 b@c.idl:3 c@other.idl:40 d@other.idl:42 e@x.idl:7 f@x.idl:9",
              positions(*idl));
    // The literal is stored with its quotes and its newline.
    EXPECT_EQ("\"two\nlines\"",
              std::string(idl->var_list.front()->cf_list.front()->arg_vec[0]->data.c_str()));
}

TEST_F(IdlTest, DimensionsBecomeTheArgumentsOfAnImplicitArrayFunction) {
    // The array function is last in cf_list even after default(1), and it takes the declaration's
    // line. The arguments are joined without a separator, so c's dimensions 3 and 4 read as "34".
    // "[]" gives 0 with no error, while "[0]" is an error, though b is still listed.
    idl_ptr idl = compile("int32_t a[];\nint32_t b[0];\nint32_t c[3][4] = default(1);\n");
    std::vector<std::string> dims;
    for (const confIDL::var_t* v : idl->var_list) {
        const confIDL::cons_func_t* array = v->cf_list.back();
        std::string text =
            std::string(array->func.data.c_str()) + "@" + std::to_string(array->func.lineno) + ":";
        for (const confIDL::meta_t* arg : array->arg_vec) text += arg->data.c_str();
        dims.push_back(text);
    }
    EXPECT_EQ((std::vector<std::string>{"array@1:0", "array@2:0", "array@3:34"}), dims);
    EXPECT_EQ((std::vector<std::string>{"c.idl:2:array size 0 is invalid"}), errors(*idl));
    EXPECT_EQ(1, idl->retval);
}

TEST_F(IdlTest, BrokenFilesAreReportedAtFileAndLine) {
    // Semantic errors are gathered and compilation continues, so one file can report several of
    // them followed by a syntax error. The NUL case builds a 19-byte string so that the NUL and
    // the bytes after it are written to the file.
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    } cases[] = {
        {"int32_t a\n", {"c.idl:2:syntax error, unexpected $end, expecting ';' before char:'"}},
        {"struct g { int32_t a = default(1) };",
         {"c.idl:1:syntax error, unexpected '}', expecting ';' before char:'}'"}},
        {"struct { };", {"c.idl:1:syntax error, unexpected '{', expecting ID before char:'{'"}},
        {"struct g int32_t a;",
         {"c.idl:1:syntax error, unexpected KW_INT32, expecting '{' before char:'i'"}},
        {"int32_t a[x];",
         {"c.idl:1:syntax error, unexpected ID, expecting INTEGER or ']' before char:'x'"}},
        {"int32_t a[3;", {"c.idl:1:syntax error, unexpected ';', expecting ']' before char:';'"}},
        {"int32_t a = ;", {"c.idl:1:syntax error, unexpected ';', expecting ID before char:';'"}},
        {"int32_t a = f;", {"c.idl:1:syntax error, unexpected ';', expecting '(' before char:';'"}},
        {"int32_t a = f(;",
         {"c.idl:1:syntax error, unexpected ';', expecting INTEGER or ID or LITERAL_STRING or "
          "DOUBLE before char:';'"}},
        {"int32_t a = f(1 2);",
         {"c.idl:1:syntax error, unexpected INTEGER, expecting ',' or ')' before char:'2'"}},
        {"int32_t a = f(1.);",
         {"c.idl:1:syntax error, unexpected $undefined, expecting ',' or ')' before char:'.'"}},
        {"int32_t a = f(1e-5);",
         {"c.idl:1:syntax error, unexpected ID, expecting ',' or ')' before char:'e'"}},
        {"int32_t a = f(1,);",
         {"c.idl:1:syntax error, unexpected ')', expecting INTEGER or ID or LITERAL_STRING or "
          "DOUBLE before char:')'"}},
        {"int32_t a = f(\"open);",
         {"c.idl:1:syntax error, unexpected $undefined, expecting INTEGER or ID or "
          "LITERAL_STRING or DOUBLE before char:'\"'"}},
        {"int32_t a = f(), ;",
         {"c.idl:1:syntax error, unexpected ';', expecting ID before char:';'"}},
        {"int32_t a = f() g();",
         {"c.idl:1:syntax error, unexpected ID, expecting ';' before char:'g'"}},
        {"int32_t int32_t;",
         {"c.idl:1:syntax error, unexpected KW_INT32, expecting ID before char:'i'"}},
        {"foo;", {"c.idl:1:syntax error, unexpected ';', expecting ID before char:';'"}},
        {"a overwrite ;", {"c.idl:1:syntax error, unexpected ';', expecting ID before char:';'"}},
        {"a overwrite b int32_t",
         {"c.idl:1:syntax error, unexpected KW_INT32, expecting '{' before char:'i'"}},
        {"struct g { a overwrite b { }; };",
         {"c.idl:1:syntax error, unexpected KW_OVERWRITE, expecting ID before char:'o'"}},
        {"struct g { ; };", {"c.idl:1:syntax error, unexpected ';' before char:';'"}},
        {"; ", {"c.idl:1:syntax error, unexpected ';' before char:';'"}},
        {"struct g {\n", {"c.idl:2:syntax error, unexpected $end before char:'"}},
        {"struct g { int32_t a; }\nint32_t b;",
         {"c.idl:2:syntax error, unexpected KW_INT32, expecting ';' before char:'i'"}},
        {"int32_t a = f(\"x\ny\") x;",
         {"c.idl:2:syntax error, unexpected ID, expecting ';' before char:'x'"}},
        {"int32_t a;\r\n", {"c.idl:1:syntax error, unexpected $undefined before char:'\r'"}},
        {"int32_t a = f(1)/;",
         {"c.idl:1:syntax error, unexpected $undefined, expecting ';' before char:'/'"}},
        {"Int32_t a;\nint32_tx b;",
         {"c.idl:1:type 'Int32_t' doesn't exist", "c.idl:2:type 'int32_tx' doesn't exist"}},
        {"int32_t a[-2];", {"c.idl:1:array size -2 is invalid"}},
        {"int32_t a[0];\nint32_t a;\n}",
         {"c.idl:1:array size 0 is invalid", "c.idl:2:var 'a' already exists at c.idl:1",
          "c.idl:3:syntax error, unexpected '}' before char:'}'"}},
        {"int32_t a =\n default(1),\n default(2);",
         {"c.idl:3:constraint function 'default' has declared before at c.idl:2"}},
        {"int32_t a[2] = array(3);",
         {"c.idl:1:constraint function 'array' has declared before at c.idl:1"}},
        {"struct g { h x; };\nstruct h { int32_t y; };", {"c.idl:1:type 'h' doesn't exist"}},
        {"struct g { g x; };", {"c.idl:1:type 'g' doesn't exist"}},
        {"struct g { int32_t a; };\nstruct g { int32_t b; };",
         {"c.idl:2:groups 'g' already exists at c.idl:1"}},
        {"struct g { int32_t a;\n int64_t a; };",
         {"c.idl:2:field 'a' already exists group 'g' at c.idl:1"}},
        {"g2 overwrite g1 { int32_t a; };\nstruct g1 { int32_t a; };",
         {"c.idl:1:group 'g1' to be overwrited doesn't exist"}},
        {"struct g { int32_t a; };\ng2 overwrite g { int32_t b; };",
         {"c.idl:2:field 'b' doesn't exist in group 'g'"}},
        {"struct g { int32_t a; };\ng2 overwrite g { nosuch a; };",
         {"c.idl:2:type 'nosuch' doesn't exist"}},
        {"# 40 \"other.idl\"\nint32_t a\n",
         {"other.idl:41:syntax error, unexpected $end, expecting ';' before char:'"}},
        // A NUL byte ends the input.
        {std::string("int32_t a;\0 garbage", 19), {}},
    };
    // retval must be 1 exactly when an error is expected, and 0 otherwise.
    for (const Case& c : cases) {
        idl_ptr idl = compile(c.text);
        EXPECT_EQ(c.errors, errors(*idl)) << c.text;
        EXPECT_EQ(c.errors.empty() ? 0 : 1, idl->retval) << c.text;
    }
}

TEST_F(IdlTest, AFileThatCannotBeReadIsAnErrorNotAnExit) {
    idl_ptr missing(confIDL::alloc_idl());
    std::string path = dir_.file("none.idl");
    confIDL::load_idl(path.c_str(), missing.get());
    EXPECT_EQ(1, missing->retval);
    EXPECT_EQ((std::vector<std::string>{"none.idl:0:can't open file 'none.idl'"}),
              errors(*missing));

    // A directory opens but fails the first read.
    idl_ptr directory(confIDL::alloc_idl());
    // A directory opens, so the failure is reported as a read error and not an open error.
    confIDL::load_idl(dir_.path().c_str(), directory.get());
    EXPECT_EQ(1, directory->retval);
    EXPECT_EQ((std::vector<std::string>{dir_.path() + ":0:can't read file '" + dir_.path() + "'"}),
              errors(*directory));
    confIDL::load_idl("c.idl", NULL);  // nothing to fill: nothing happens
}

TEST_F(IdlTest, AnOverwriteKeepsTheOldOrderAndAddsNoField) {
    // The overwrite changes c's type to h and a's type to double and adds a range, but keeps the
    // base order a, b, c. x is not in g, so it is rejected and not added; parent_name records g.
    idl_ptr idl = compile(
        "struct g { int32_t a; string b; int64_t c; };\n"
        "struct h { int32_t z; };\n"
        "g2 overwrite g { h c; double a = range(0, 1); int32_t x; };\n");
    std::string fields;
    for (const confIDL::var_t* v : idl->group_map.at("g2")->var_list) {
        fields += std::string(v->name.data.c_str()) + ":" + v->type.data.c_str() + " ";
    }
    EXPECT_EQ("a:double b:string c:h ", fields);
    EXPECT_STREQ("g", idl->group_map.at("g2")->parent_name.data.c_str());
    EXPECT_EQ((std::vector<std::string>{"c.idl:3:field 'x' doesn't exist in group 'g'"}),
              errors(*idl));
}

}  // namespace
