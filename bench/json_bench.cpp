// The JSON reader and writer against RapidJSON and nlohmann-json (simdjson
// as the upper bound for parsing): parse, serialise, and the full
// read-modify-write (parse, set one attribute, serialise) of
//   node:    a ~2 KB node-metadata document (about 50 keys, nested state
//            dictionaries, 10-digit integers, paths),
//   array:   a ~1 MiB array of such documents,
//   strings: a string-heavy document with escapes.
// Each benchmark reports bytes of input JSON processed per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include "vask/ResourcePool.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

// Most values depend on n, so consecutive array elements differ rather than repeating one string.
// buf at 4096 bytes is far larger than any single field written into it.
std::string node_document(int n) {
    char buf[4096];
    std::string doc = "{";
    // A comma goes before every field except the first: while doc is still just "{", its size is 1
    // and nothing is prepended.
    auto add = [&doc](const char* text) {
        if (doc.size() > 1) {
            doc += ',';
        }
        doc += text;
    };
    snprintf(buf, sizeof(buf), "\"id\":\"si_%06d\",\"service\":\"search_engine_v2\"", n);
    add(buf);
    snprintf(buf, sizeof(buf), "\"slavenode\":\"10.12.%d.%d:8800\",\"idc\":\"beijing_a\"", n % 250,
             n % 199);
    add(buf);
    const char* dirs[] = {"bin", "conf", "log", "data", "index", "deploy", "tmp", "status"};
    for (const char* dir : dirs) {
        snprintf(buf, sizeof(buf), "\"%s_path\":\"/home/work/search/instances/si_%06d/%s\"", dir, n,
                 dir);
        add(buf);
    }
    const char* numbers[] = {"port",       "admin_port",    "create_time", "update_time",
                             "version",    "partition",     "replica",     "weight",
                             "cpu_quota",  "mem_quota",     "disk_quota",  "pid",
                             "start_time", "heartbeat_time"};
    int k = 0;
    for (const char* name : numbers) {
        // Each value is 1700000000 + n*37 + k*1013, with k running 0 to 13. For n = 1 and k = 0
        // this gives 1700000037, which keeps every number at 10 digits.
        snprintf(buf, sizeof(buf), "\"%s\":%lld", name, 1700000000LL + n * 37 + k++ * 1013);
        add(buf);
    }
    const char* states[] = {"planned_state", "current_state", "index_state", "data_state"};
    // Each of the four state names gets the same nested dictionary with six keys.
    for (const char* state : states) {
        snprintf(buf, sizeof(buf),
                 "\"%s\":{\"run_state\":\"RUNNING\",\"version\":\"20240101_%04d\","
                 "\"time\":%lld,\"operator\":\"deploy\",\"progress\":%d,\"retries\":0}",
                 state, n % 10000, 1700000000LL + n, n % 100);
        add(buf);
    }
    add("\"tags\":[\"online\",\"beijing\",\"idc_a\",\"gpu\"],\"enabled\":true,\"owner\":null");
    // These 17 fields bring the total to 50 top-level keys: 2 + 2 + 8 paths + 14 numbers + 4
    // states + 3 + 17.
    for (int i = 0; i < 17; ++i) {
        snprintf(buf, sizeof(buf), "\"ext_%02d\":\"value_%d_%d\"", i, n, i);
        add(buf);
    }
    doc += '}';
    return doc;
}

std::string array_document() {
    std::string doc = "[";
    // Node documents are appended until the text reaches 1 << 20 = 1048576 bytes. The last one can
    // overshoot, so the array ends slightly over 1 MiB.
    for (int n = 0; doc.size() < (1 << 20); ++n) {
        if (n > 0) {
            doc += ',';
        }
        doc += node_document(n);
    }
    doc += ']';
    return doc;
}

std::string strings_document() {
    std::string doc = "{";
    for (int i = 0; i < 200; ++i) {
        char buf[512];
        snprintf(
            buf, sizeof(buf),
            "%s\"key_%03d\":\"line one\\nline \\\"two\\\"\\tpath C:\\\\dir\\\\%d\\/x "
            "\xe4\xb8\xad\xe6\x96\x87 text \\u4e2d\\u6587 and a longer plain tail of words %d\"",
            i == 0 ? "" : ",", i, i, i);
        doc += buf;
    }
    doc += '}';
    return doc;
}

// The three static locals are built once, on the first call. Each benchmark calls this before its
// timed loop, so building the documents is never timed. An index of 0 means node, 1 means array,
// and any other value means strings.
const std::string& document(int64_t which) {
    static const std::string node = node_document(1);
    static const std::string array = array_document();
    static const std::string strings = strings_document();
    return which == 0 ? node : which == 1 ? array : strings;
}

// This is indexed by state.range(0), so its order must match document() and the DenseRange(0, 2)
// registrations.
const char* const DOCUMENT_NAMES[] = {"node", "array", "strings"};

// The attribute the read-modify-write changes: in the node and string
// documents at the top, in the array in its first element.
const char* const EDITED_KEY[] = {"version", "version", "key_007"};

// Bytes are always the input JSON's length, even for serialisation, so all three operations are
// compared per input byte.
void label(benchmark::State& state) {
    state.SetLabel(DOCUMENT_NAMES[state.range(0)]);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(document(state.range(0)).size()));
}

// ---- this system's reader and writer

void vorlin_edit(vask::var::IVar& root, int64_t which, vask::ResourcePool& rp) {
    // For the array, the edit goes to element 0 instead of the top level.
    vask::var::IVar& target = which == 1 ? root[0] : root;
    if (which == 2) {
        // The replacement string is created in rp, the same pool as the parsed tree, so it lives
        // exactly as long as the tree it joins.
        target[vask::string(EDITED_KEY[which])] = rp.create<vask::var::String>("changed");
    } else {
        target[vask::string(EDITED_KEY[which])] = 1234567890LL;
    }
}

void BM_Parse_Vorlin(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    for (auto _ : state) {
        // A new pool for each iteration means the timed parse includes allocating the whole tree
        // and releasing it when rp goes out of scope.
        vask::ResourcePool rp;
        vask::var::JsonDeserializer reader(rp);
        benchmark::DoNotOptimize(&reader.deserialize(text.c_str()));
    }
    label(state);
}

void BM_Serialize_Vorlin(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    // The document is parsed once outside the loop, so only serialisation of the same tree is
    // timed.
    vask::ResourcePool rp;
    vask::var::JsonDeserializer reader(rp);
    vask::var::IVar& root = reader.deserialize(text.c_str());
    vask::AutoBuffer buf(1024);
    vask::var::JsonSerializer writer;
    for (auto _ : state) {
        // The buffer is reused across iterations. Clearing it makes each pass write the full
        // document from the start instead of appending.
        buf.clear();
        writer.serialize(root, buf);
        benchmark::DoNotOptimize(buf.c_str());
    }
    label(state);
}

void BM_ReadModifyWrite_Vorlin(benchmark::State& state) {
    const int64_t which = state.range(0);
    const std::string& text = document(which);
    for (auto _ : state) {
        vask::ResourcePool rp;
        vask::var::JsonDeserializer reader(rp);
        vask::var::IVar& root = reader.deserialize(text.c_str());
        vorlin_edit(root, which, rp);
        // Unlike the serialise benchmark, a fresh buffer and writer are built inside each
        // iteration, so their setup is included in the round-trip time.
        vask::AutoBuffer buf(1024);
        vask::var::JsonSerializer writer;
        writer.serialize(root, buf);
        benchmark::DoNotOptimize(buf.c_str());
    }
    label(state);
}

// ---- RapidJSON

void BM_Parse_RapidJSON(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    label(state);
}

void BM_Serialize_RapidJSON(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    rapidjson::StringBuffer buf;
    for (auto _ : state) {
        buf.Clear();
        // The Writer is rebuilt each pass while buf is reused. Clear empties buf so every pass
        // writes the whole document afresh.
        rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buf.GetString());
    }
    label(state);
}

void BM_ReadModifyWrite_RapidJSON(benchmark::State& state) {
    const int64_t which = state.range(0);
    const std::string& text = document(which);
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        // As in vorlin_edit, the array case edits element 0.
        rapidjson::Value& target = which == 1 ? doc[0] : doc;
        if (which == 2) {
            // Passing the document allocator makes RapidJSON copy "changed" into the document's
            // own memory.
            target[EDITED_KEY[which]].SetString("changed", doc.GetAllocator());
        } else {
            target[EDITED_KEY[which]].SetInt64(1234567890LL);
        }
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buf.GetString());
    }
    label(state);
}

// ---- nlohmann-json

void BM_Parse_Nlohmann(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    for (auto _ : state) {
        // parse builds a complete owning tree, which is destroyed at the end of each iteration.
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc.is_object());
    }
    label(state);
}

void BM_Serialize_Nlohmann(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    nlohmann::json doc = nlohmann::json::parse(text);
    for (auto _ : state) {
        // dump() returns a new std::string each time, so output allocation is part of the measured
        // cost here.
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out.data());
    }
    label(state);
}

void BM_ReadModifyWrite_Nlohmann(benchmark::State& state) {
    const int64_t which = state.range(0);
    const std::string& text = document(which);
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text);
        // Every EDITED_KEY already exists in its target, so operator[] replaces a value rather
        // than inserting a new key.
        nlohmann::json& target = which == 1 ? doc[0] : doc;
        if (which == 2) {
            target[EDITED_KEY[which]] = "changed";
        } else {
            target[EDITED_KEY[which]] = 1234567890LL;
        }
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out.data());
    }
    label(state);
}

// ---- simdjson: parsing only, the upper bound

void BM_Parse_Simdjson(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    // The padded copy is made once outside the loop. The parser is reused, so its internal buffers
    // are sized on the first parse and then kept.
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        // A parse failure marks the run as an error and leaves the loop, so no time is reported
        // for a rejected document.
        if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the document");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    label(state);
}

}  // namespace

// DenseRange(0, 2) runs arguments 0, 1 and 2, one for each document. simdjson appears only under
// parsing.
BENCHMARK(BM_Parse_Vorlin)->DenseRange(0, 2);
BENCHMARK(BM_Parse_RapidJSON)->DenseRange(0, 2);
BENCHMARK(BM_Parse_Nlohmann)->DenseRange(0, 2);
BENCHMARK(BM_Parse_Simdjson)->DenseRange(0, 2);
BENCHMARK(BM_Serialize_Vorlin)->DenseRange(0, 2);
BENCHMARK(BM_Serialize_RapidJSON)->DenseRange(0, 2);
BENCHMARK(BM_Serialize_Nlohmann)->DenseRange(0, 2);
BENCHMARK(BM_ReadModifyWrite_Vorlin)->DenseRange(0, 2);
BENCHMARK(BM_ReadModifyWrite_RapidJSON)->DenseRange(0, 2);
BENCHMARK(BM_ReadModifyWrite_Nlohmann)->DenseRange(0, 2);

BENCHMARK_MAIN();
