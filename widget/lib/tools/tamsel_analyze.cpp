// tamsel-analyze FILE: runs the widget's analysis exactly as its analyze command does and
// prints the page's reply JSON (exit 0), or the error text on standard error (exit 1).
#include <cstdio>
#include <string>

#include "tamsel/commands.h"
#include "tamsel/json_text.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamsel-analyze FILE\n");
        return 2;
    }
    std::string args = "{\"path\":";
    tamsel::json::append_string(args, argv[1]);
    args += '}';
    tamsel::Reply reply = tamsel::analyze_command(args);
    if (!reply.ok) {
        std::fprintf(stderr, "%s\n", reply.body.c_str());
        return 1;
    }
    std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
