// Building and parsing the protocol's messages, byte by byte.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "vorlin/net/netcli_msg.h"

namespace {

using vorlin_test::le32;

// The head is eight bytes, version then msg_len, and msg_len counts only the bytes after it. So
// the whole wire image is msg_len + 8; for example, the three-argument request below has msg_len
// 28 and is 36 bytes.
std::string wire_of(const cli_msg_head* msg) {
    return std::string(reinterpret_cast<const char*>(msg), msg->msg_len + 8);
}

// A received message: a block from the C allocator of exactly its bytes, so
// that the address sanitizer sees any read beyond them.
struct received_block {
    // The block has exactly bytes.size() bytes and no spare room. A parser that reads one byte
    // past the declared message therefore touches memory outside the allocation.
    explicit received_block(const std::string& bytes) : block(malloc(bytes.size())) {
        memcpy(block.get(), bytes.data(), bytes.size());
    }
    // Released through cli_msg_free, the same deleter the tests use for messages built by pack_req
    // and pack_res.
    std::unique_ptr<void, cli_msg_free> block;
};

// argv must hold at least argc pointers to NUL-terminated strings. Each one is copied up to its
// first NUL.
std::vector<std::string> args_of(char** argv, int argc) {
    return std::vector<std::string>(argv, argv + argc);
}

// The request body is argc, argv_len and an area of NUL-terminated arguments, and argv_len counts
// the whole area. In the first case the area is 7+8+5 = 20, so msg_len is 4+4+20 = 28.
TEST(CliMessages, RequestsPackToTheExactWireBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string wire;
    } cases[] = {
        {"three arguments, 36 bytes",
         {"vorlin", "cluster", "list"},
         le32(0) + le32(28) + le32(3) + le32(20) + std::string("vorlin\0cluster\0list\0", 20)},
        {"empty vector, 16 bytes", {}, le32(0) + le32(8) + le32(0) + le32(0)},
        {"empty argument keeps its NUL",
         {"a", ""},
         le32(0) + le32(11) + le32(2) + le32(3) + std::string("a\0\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv;
        // The pointers stay valid through pack_req because c.args outlives the loop body.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        cli_msg_req* req = nullptr;
        ASSERT_EQ(0, pack_req(static_cast<int>(argv.size()), argv.data(), &req));
        std::unique_ptr<cli_msg_req, cli_msg_free> owner(req);
        EXPECT_EQ(c.wire, wire_of(&req->head));

        // -1 is a sentinel, so the check below shows that unpack_req wrote argc.
        int argc = -1;
        char** parsed = nullptr;
        ASSERT_EQ(0, unpack_req(req, argc, &parsed));
        // Only the array of pointers is released here, with delete[]. The strings it points to are
        // not freed separately.
        std::unique_ptr<char*[]> parsed_owner(parsed);
        EXPECT_EQ(c.args, args_of(parsed, argc));
    }
}

// The response body is code, stdout_len, stderr_len, then both texts with their NULs. In both
// expected images two zero bytes follow the texts. For the second case that gives 4+5+2 = 11 data
// bytes, so msg_len is 12+11 = 23.
TEST(CliMessages, ResponsesPackToTheExactWireBytes) {
    struct Case {
        const char* name;
        int code;
        std::string out, err;  // each given with its NUL
        std::string wire;
    } cases[] = {
        {"empty texts, 24 bytes", 0, std::string("", 1), std::string("", 1),
         le32(0) + le32(16) + le32(0) + le32(1) + le32(1) + std::string(4, '\0')},
        {"both texts and a negative code", -1, std::string("ok\n", 4), std::string("bad\n", 5),
         le32(0) + le32(23) + le32(0xffffffffu) + le32(4) + le32(5) +
             std::string("ok\n\0bad\n\0\0\0", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli_msg_res* res = nullptr;
        ASSERT_EQ(0,
                  pack_res(c.code, c.out.data(), c.out.size(), c.err.data(), c.err.size(), &res));
        std::unique_ptr<cli_msg_res, cli_msg_free> owner(res);
        EXPECT_EQ(c.wire, wire_of(&res->head));

        // 12345 is a sentinel that shows the code was written back.
        int code = 12345;
        char* out = nullptr;
        char* err = nullptr;
        ASSERT_EQ(0, unpack_res(res, code, &out, &err));
        EXPECT_EQ(c.code, code);
        // c.out.c_str() stops at the NUL the case appends, so only the text itself is compared.
        EXPECT_EQ(c.out.c_str(), std::string(out));
        EXPECT_EQ(c.err.c_str(), std::string(err));
    }
}

TEST(CliMessages, BuildingRefusesWhatCannotTravel) {
    cli_msg_req* req = nullptr;
    char* with_null[] = {const_cast<char*>("vorlin"), nullptr};
    // A negative argc is refused.
    EXPECT_EQ(-1, pack_req(-1, with_null, &req));
    // A null entry among the counted arguments is refused. The test then checks that req is left
    // as it was.
    EXPECT_EQ(-1, pack_req(2, with_null, &req));
    EXPECT_EQ(nullptr, req);

    cli_msg_res* res = nullptr;
    EXPECT_EQ(-1, pack_res(0, nullptr, 1, "", 1, &res));
    EXPECT_EQ(-1, pack_res(0, "", 1, nullptr, 1, &res));
    // Lengths beyond what a receiver accepts are refused before any byte is
    // read from the texts.
    EXPECT_EQ(-1, pack_res(0, "", CLI_MSG_MAX_LEN, "", 1, &res));
    // 2^32 cannot be stored in the 32-bit length field.
    EXPECT_EQ(-1, pack_res(0, "", 1UL << 32, "", 1, &res));
    EXPECT_EQ(nullptr, res);
}

// msg_len is set to 8 + area.size(). So argv_len alone decides which bytes count as arguments, and
// the area may be longer than argv_len.
TEST(CliMessages, ParsingARequestChecksEveryBound) {
    struct Case {
        const char* name;
        int32_t version, argc;
        uint32_t argv_len;
        std::string area;  // every byte after the fields; msg_len follows from it
        bool accepted;
        std::vector<std::string> args;
    } cases[] = {
        {"well formed", 0, 2, 6, std::string("idc\0x\0", 6), true, {"idc", "x"}},
        {"no arguments", 0, 0, 0, "", true, {}},
        {"only empty arguments", 0, 3, 3, std::string(3, '\0'), true, {"", "", ""}},
        {"bytes after the last argument ignored",
         0,
         1,
         6,
         std::string("ab\0cd\0", 6),
         true,
         {"ab"}},
        {"bytes after the area ignored", 0, 1, 3, std::string("ab\0zz", 5), true, {"ab"}},
        {"version 1", 1, 1, 2, std::string("a\0", 2), false, {}},
        {"negative argc", 0, -1, 2, std::string("a\0", 2), false, {}},
        {"more arguments than bytes", 0, 3, 2, std::string("a\0", 2), false, {}},
        {"area beyond the message", 0, 1, 10, std::string("a\0", 2), false, {}},
        {"last argument without its NUL", 0, 2, 5, std::string("ab\0cd", 5), false, {}},
        {"NUL only beyond the area", 0, 2, 5, std::string("ab\0cd\0", 6), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The casts to uint32_t make negative version and argc values travel as their
        // two's-complement words.
        received_block msg(le32(static_cast<uint32_t>(c.version)) +
                           le32(8 + static_cast<uint32_t>(c.area.size())) +
                           le32(static_cast<uint32_t>(c.argc)) + le32(c.argv_len) + c.area);
        int argc = -7;
        char** argv = nullptr;
        int answer = unpack_req(static_cast<cli_msg_req*>(msg.block.get()), argc, &argv);
        std::unique_ptr<char*[]> owner(argv);
        // A refused request must leave both outputs untouched, so argc still holds its -7 sentinel
        // and argv stays null.
        if (!c.accepted) {
            EXPECT_EQ(-1, answer);
            EXPECT_EQ(-7, argc);
            EXPECT_EQ(nullptr, argv);
            continue;
        }
        ASSERT_EQ(0, answer);
        EXPECT_EQ(c.args, args_of(argv, argc));
    }
}

// msg_len is set to 12 + data.size(), and 42 is the code in every case.
TEST(CliMessages, ParsingAResponseChecksEveryBound) {
    struct Case {
        const char* name;
        int32_t version;
        uint32_t stdout_len, stderr_len;
        std::string data;  // every byte after the fields; msg_len follows from it
        bool accepted;
        std::string out, err;
    } cases[] = {
        {"well formed", 0, 3, 4, std::string("ok\0err\0\0\0", 9), true, "ok", "err"},
        {"padding missing", 0, 2, 2, std::string("a\0b\0", 4), true, "a", "b"},
        {"NUL inside a text ends it", 0, 4, 1, std::string("a\0b\0\0", 5), true, "a", ""},
        {"version 1", 1, 1, 1, std::string(4, '\0'), false, "", ""},
        {"texts beyond the message", 0, 3, 4, std::string("ok\0err", 6), false, "", ""},
        {"lengths wrapping in 32 bits", 0, 0xffffffffu, 2, std::string(4, '\0'), false, "", ""},
        {"output without its NUL", 0, 3, 4, std::string("ok!err\0\0\0", 9), false, "", ""},
        {"error text without its NUL", 0, 3, 4, std::string("ok\0err!\0\0", 9), false, "", ""},
        {"zero-length output", 0, 0, 1, std::string(3, '\0'), false, "", ""},
        {"zero-length error text", 0, 1, 0, std::string(3, '\0'), false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received_block msg(le32(static_cast<uint32_t>(c.version)) +
                           le32(12 + static_cast<uint32_t>(c.data.size())) + le32(42) +
                           le32(c.stdout_len) + le32(c.stderr_len) + c.data);
        int code = -7;
        char* out = nullptr;
        char* err = nullptr;
        int answer = unpack_res(static_cast<cli_msg_res*>(msg.block.get()), code, &out, &err);
        // The code is not checked on refusal. Only the text pointers must stay null.
        if (!c.accepted) {
            EXPECT_EQ(-1, answer);
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(nullptr, err);
            continue;
        }
        ASSERT_EQ(0, answer);
        EXPECT_EQ(42, code);
        EXPECT_EQ(c.out, out);
        EXPECT_EQ(c.err, err);
    }
}

// A request needs 8 bytes of fields (argc and argv_len) and a response needs 12 (code and both
// lengths). Each msg_len here is shorter than that. Because the block ends with the declared
// bytes, reading a missing field would cross the allocation.
TEST(CliMessages, MessagesTooShortForTheirFieldsAreRefused) {
    for (uint32_t msg_len : {0u, 4u, 7u}) {
        SCOPED_TRACE(msg_len);
        received_block req(le32(0) + le32(msg_len) + std::string(msg_len, '\0'));
        int argc = 0;
        char** argv = nullptr;
        EXPECT_EQ(-1, unpack_req(static_cast<cli_msg_req*>(req.block.get()), argc, &argv));
    }
    for (uint32_t msg_len : {0u, 8u, 11u}) {
        SCOPED_TRACE(msg_len);
        received_block res(le32(0) + le32(msg_len) + std::string(msg_len, '\0'));
        int code = 0;
        char* out = nullptr;
        char* err = nullptr;
        EXPECT_EQ(-1, unpack_res(static_cast<cli_msg_res*>(res.block.get()), code, &out, &err));
    }
}

}  // namespace
