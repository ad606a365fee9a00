// Writes payloads that mkpayload refuses, for the end-to-end tests:
//   make_test_payload OUT [--file PATH | --empty | --no-end-mark
//                          | --bad-signature | --mode=CHAR | --claim-more]...
// one member per --file (any size, any number), --empty a member that
// expands to nothing, and the end mark last unless --no-end-mark.
// --bad-signature, --mode and --claim-more damage the member before them:
// a changed signature byte, another compression mode, or a header that
// claims one byte more than the data expands to.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload_format.h"
#include "payload_writer.h"
#include "szdd.h"
#include "szdd_format.h"

namespace {

const char kUsage[] = "usage: make_test_payload OUT [--file PATH | --empty | --no-end-mark | --bad-signature | "
                      "--mode=CHAR | --claim-more]...\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::uint8_t> payload;
    bool endMark = true;
    std::size_t lastBody = 0;  // offset of the last member's body, 0 before the first
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::vector<std::uint8_t> data;
        if (arg == "--no-end-mark") {
            endMark = false;
            continue;
        }
        const bool mode = arg.rfind("--mode=", 0) == 0;
        if (arg == "--bad-signature" || mode || arg == "--claim-more") {
            if (!lastBody || (mode && arg.size() != 8)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            std::uint8_t* body = payload.data() + lastBody;
            if (arg == "--bad-signature")
                body[sizeof(kSzddSignature) - sizeof(kPayloadDroppedSignature) - 1] ^= 0xFF;
            else if (mode)
                body[kPayloadBodyModeOffset] = std::uint8_t(arg.back());
            else
                WriteLe32(body + kPayloadBodyLengthOffset, ReadLe32(body + kPayloadBodyLengthOffset) + 1);
            continue;
        }
        if (arg == "--file" && i + 1 < argc) {
            std::ifstream file(argv[++i], std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "make_test_payload: %s: cannot open\n", argv[i]);
                return 1;
            }
            data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else if (arg != "--empty") {
            std::fprintf(stderr, "make_test_payload: unknown argument '%s'\n", argv[i]);
            return 2;
        }
        lastBody = payload.size() + kPayloadLengthSize;
        AppendPayloadMember(payload, SzddCompress(data.data(), data.size()));
    }
    if (endMark)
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
