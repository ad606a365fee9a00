// Writes payloads that mkpayload refuses, for the end-to-end tests:
//   make_test_payload OUT [--file PATH | --empty | --no-end-mark]...
// one member per --file (any size, any number), --empty a member that
// expands to nothing, and the end mark last unless --no-end-mark.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload_writer.h"
#include "szdd.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: make_test_payload OUT [--file PATH | --empty | --no-end-mark]...\n", stderr);
        return 2;
    }
    std::vector<std::uint8_t> payload;
    bool bEndMark = true;
    for (int i = 2; i < argc; ++i) {
        std::string strArg = argv[i];
        std::vector<std::uint8_t> data;
        if (strArg == "--no-end-mark") {
            bEndMark = false;
            continue;
        }
        if (strArg == "--file" && i + 1 < argc) {
            std::ifstream file(argv[++i], std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "make_test_payload: %s: cannot open\n", argv[i]);
                return 1;
            }
            data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else if (strArg != "--empty") {
            std::fprintf(stderr, "make_test_payload: unknown argument '%s'\n", argv[i]);
            return 2;
        }
        AppendPayloadMember(payload, SzddCompress(data.data(), data.size()));
    }
    if (bEndMark)
        AppendPayloadEndMark(payload);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_test_payload: %s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
