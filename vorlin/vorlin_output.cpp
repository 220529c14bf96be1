// The printed forms of handler results: id lists, word lines and the
// indented JSON form. The indented form is meant for reading, every scalar
// quoted as its text; scripts parse it too, so a key or text escapes what
// would end its string or break its line and nothing else.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "vask/var/IVar.h"
#include "vorlin/vorlin.h"
#include "vorlin/vorlin_json.h"

namespace {

// One formatted piece is cut at this many bytes (the terminator included).
const size_t k_max_piece = 1048576;

void indent(FILE* out, int layer) {
    for (int i = 0; i < layer; ++i) fputs("    ", out);
}

bool is_container(const vask::var::IVar& value) {
    return value.is_dict() || value.is_array();
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `text` between double quotes, with a quote, a backslash and every byte
// below 0x20 escaped as JSON writes them: a stored text can then neither end
// its string early (and add a key of its own) nor break the line. Every other
// byte, "/" included, stays as it is. The reader keeps a \uXXXX escape as its
// six bytes and the compact form passes it through as that escape; so does
// this one, or the two forms would read back as different texts.
std::string quoted(const char* text, size_t size) {
    std::string out;
    out.reserve(size + 2);
    out += '"';
    for (const char* end = text + size; text != end; ++text) {
        char c = *text;
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                if (end - text >= 6 && text[1] == 'u' && is_hex_digit(text[2]) &&
                    is_hex_digit(text[3]) && is_hex_digit(text[4]) && is_hex_digit(text[5])) {
                    out.append(text, 6);
                    text += 5;
                } else {
                    out += "\\\\";
                }
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (byte < 0x20) {
                    char escape[7];
                    snprintf(escape, sizeof(escape), "\\u%04x", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Keys and scalars are written whole, never through a piece of fixed size:
// a cut would end the output inside an escape or before the closing quote.
void print_quoted(FILE* out, int layer, const char* text, size_t size, const char* after) {
    indent(out, layer);
    std::string piece = quoted(text, size);
    piece += after;
    fwrite(piece.data(), 1, piece.size(), out);
}

void print_scalar(FILE* out, const vask::var::IVar& value, int layer) {
    auto text = value.to_string();
    print_quoted(out, layer, text.c_str(), text.size(), "");
}

}  // namespace

void cli_print_list(cli_request& request, const std::vector<std::string>& values) {
    for (const std::string& value : values) fprintf(request.io_out(), "%s\n", value.c_str());
}

void cli_print_token(cli_request& request, const std::vector<std::string>& values) {
    if (values.empty()) return;
    for (size_t i = 0; i < values.size(); ++i)
        fprintf(request.io_out(), i == 0 ? "%s" : " %s", values[i].c_str());
    fputs("\n", request.io_out());
}

void skip_and_print(int layer, FILE* out, const char* fmt, ...) {
    // On the heap: the daemon's worker threads run this on their own stacks.
    std::unique_ptr<char[]> text(new char[k_max_piece]);
    va_list args;
    va_start(args, fmt);
    vsnprintf(text.get(), k_max_piece, fmt, args);
    va_end(args);
    indent(out, layer);
    fputs(text.get(), out);
}

void print_json(cli_request& request, const vask::var::IVar& value, int layer) {
    FILE* out = request.io_out();
    if (value.is_dict()) {
        fputs("{", out);
        const char* separator = "";
        for (auto it = value.dict_begin(); it != value.dict_end(); ++it) {
            fprintf(out, "%s\n", separator);
            separator = ",";
            const auto& key = it->key();
            print_quoted(out, layer + 1, key.c_str(), key.size(), ":");
            const vask::var::IVar& entry = it->value();
            if (is_container(entry)) {
                print_json(request, entry, layer + 1);
            } else {
                print_scalar(out, entry, 0);
            }
        }
        fputs("\n", out);
        indent(out, layer);
        fputs("}", out);
    } else if (value.is_array()) {
        fputs("[", out);
        const char* separator = "";
        for (auto it = value.array_begin(); it != value.array_end(); ++it) {
            fprintf(out, "%s\n", separator);
            separator = ",";
            const vask::var::IVar& element = it->value();
            if (is_container(element)) indent(out, layer + 1);
            print_json(request, element, layer + 1);
        }
        fputs("\n", out);
        indent(out, layer);
        fputs("]", out);
    } else {
        print_scalar(out, value, layer);
    }
}

void print_json(cli_request& request, const vask::var::IVar& value) {
    print_json(request, value, 0);
    fputs("\n", request.io_out());
}

int cli_print_document(cli_request& request, const vask::var::IVar& document) {
    if (!request.pretty.empty()) {
        print_json(request, document);
        return 0;
    }
    std::string text;
    if (!cli_json_line(document, &text)) {
        fprintf(request.io_err(), "get-meta-all failed, invalid json data\n");
        return 1;
    }
    fprintf(request.io_out(), "%s\n", text.c_str());
    return 0;
}
