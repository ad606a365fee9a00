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
    bool bEndMark = true;
    std::size_t nLastBody = 0;  // offset of the last member's body, 0 before the first
    for (int i = 2; i < argc; ++i) {
        std::string strArg = argv[i];
        std::vector<std::uint8_t> data;
        if (strArg == "--no-end-mark") {
            bEndMark = false;
            continue;
        }
        const bool bMode = strArg.rfind("--mode=", 0) == 0;
        if (strArg == "--bad-signature" || bMode || strArg == "--claim-more") {
            if (!nLastBody || (bMode && strArg.size() != 8)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            std::uint8_t* pBody = payload.data() + nLastBody;
            if (strArg == "--bad-signature")
                pBody[sizeof(kSzddSignature) - sizeof(kPayloadDroppedSignature) - 1] ^= 0xFF;
            else if (bMode)
                pBody[kPayloadBodyModeOffset] = std::uint8_t(strArg.back());
            else
                WriteLe32(pBody + kPayloadBodyLengthOffset, ReadLe32(pBody + kPayloadBodyLengthOffset) + 1);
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
        nLastBody = payload.size() + kPayloadLengthSize;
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
