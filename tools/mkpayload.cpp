// mkpayload: builds, lists and verifies the setup program's payload.
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_file.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "payload_writer.h"
#include "product/common/product_names.h"
#include "szdd.h"

namespace {

static_assert(kInstalledFileCount == kPayloadMaxMembers, "one name per member the setup program installs");

const char kUsage[] = "usage: mkpayload build OUT FILE...\n"
                      "       mkpayload list PAYLOAD\n"
                      "       mkpayload verify PAYLOAD [FILE...]\n"
                      "       mkpayload --help\n"
                      "\n"
                      "build   compresses up to four files, in the order they are installed as\n"
                      "        " QLX_MAIN_PROGRAM ", " QLX_HELP_FILE ", " QLX_UNINSTALLER ", " QLX_CONTENTS_FILE
                      ", and writes the payload to OUT.\n"
                      "        Each file must hold 1 to 700000 bytes. OUT is replaced only on success,\n"
                      "        and only when it is empty or a payload; a link is written through.\n"
                      "list    prints each member's installed name, stored and expanded length\n"
                      "        and their ratio.\n"
                      "verify  expands every member, checks it against its header's expanded\n"
                      "        length and, when FILEs are given, against those files in order.\n"
                      "\n"
                      "Exit status: 0 on success, 1 when a file is refused or a check fails,\n"
                      "2 on a usage error.\n";

struct CUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Far more than any payload the setup program can carry; it keeps a wrong
// file (a disk image, /dev/zero) from being read whole.
constexpr std::size_t kMaxPayloadFileSize = std::size_t(16) << 20;

std::vector<std::uint8_t> ReadInputFile(const std::string& strPath)
{
    return ReadFile(strPath, kPayloadMaxExpandedSize, "the setup program can expand");
}

std::vector<std::uint8_t> ReadPayloadFile(const std::string& strPath)
{
    return ReadFile(strPath, kMaxPayloadFileSize, "mkpayload reads as a payload");
}

std::string MemberName(std::size_t nIndex)
{
    std::string strName = "member " + std::to_string(nIndex);
    if (nIndex < kPayloadMaxMembers)
        strName = strName + " (" + kInstalledFiles[nIndex] + ")";
    return strName;
}

// Whether the bytes are a whole payload: members up to an end mark and
// nothing after it.
bool IsPayload(const std::vector<std::uint8_t>& data)
{
    CPayloadWalker walker(data.data(), data.size());
    const std::uint8_t* pBody;
    std::uint32_t nLength;
    EPayloadStep eStep;
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) { }
    return eStep == kPayloadEnd && walker.GetOffset() + kPayloadLengthSize == data.size();
}

// Refuses an output whose replacement would lose something: one of the
// inputs (the same file, however named), or an existing file that is neither
// empty nor a payload, as a product file is when OUT was left out.
void CheckOutput(const std::string& strOut, const std::vector<std::string>& files)
{
    struct stat out;
    if (stat(strOut.c_str(), &out) != 0)
        return;
    for (const std::string& strFile : files) {
        struct stat in;
        if (stat(strFile.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw std::runtime_error(
                strOut + ": is also the input " + strFile + "; the payload must go to a file of its own");
    }
    if (!S_ISREG(out.st_mode))
        throw std::runtime_error(strOut + ": not a regular file; mkpayload replaces only a payload or an empty file");
    if (out.st_size != 0 && !IsPayload(ReadPayloadFile(strOut)))
        throw std::runtime_error(strOut
            + ": exists and is not a payload; mkpayload replaces only a payload or an empty file (is OUT missing?)");
}

int Build(const std::string& strOut, const std::vector<std::string>& files)
{
    if (files.size() > kPayloadMaxMembers)
        throw std::runtime_error(strOut + ": " + std::to_string(files.size())
            + " files given, but the setup program installs at most " + std::to_string(kPayloadMaxMembers));
    CheckOutput(strOut, files);
    COutputFile output(strOut);
    // One member at a time, so that memory holds one input and its
    // compressed form however many there are.
    for (const std::string& strFile : files) {
        std::vector<std::uint8_t> data = ReadInputFile(strFile);
        if (data.empty())
            throw std::runtime_error(strFile
                + ": empty; the setup program cannot install a "
                  "file that expands to nothing");
        std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
        std::vector<std::uint8_t> check;
        if (SzddExpand(szdd.data(), szdd.size(), data.size(), check) != kSzddOk || check != data)
            throw std::runtime_error(strFile
                + ": compressed data does not expand back (a fault "
                  "of the compressor)");
        std::vector<std::uint8_t> member;
        AppendPayloadMember(member, szdd);
        output.Write(member);
    }
    std::vector<std::uint8_t> endMark;
    AppendPayloadEndMark(endMark);
    output.Write(endMark);
    output.Commit();
    std::printf("%s: %zu members, %zu bytes\n", strOut.c_str(), files.size(), output.GetSize());
    return 0;
}

// Complains about the walk's end unless it is an end mark with nothing after it.
void CheckWalkEnd(const std::string& strPayload, EPayloadStep eStep, const CPayloadWalker& walker,
    const std::vector<std::uint8_t>& payload)
{
    std::size_t nOffset = walker.GetOffset();
    if (eStep == kPayloadMalformed) {
        std::size_t nLeft = payload.size() - nOffset;
        if (nLeft < kPayloadLengthSize)
            throw std::runtime_error(strPayload + ": malformed at offset " + std::to_string(nOffset) + ": "
                + std::to_string(nLeft) + " bytes left, too few for a length or the end mark");
        throw std::runtime_error(strPayload + ": malformed at offset " + std::to_string(nOffset) + ": stored length "
            + std::to_string(ReadLe32(payload.data() + nOffset)) + " runs past the end ("
            + std::to_string(nLeft - kPayloadLengthSize) + " bytes left)");
    }
    std::size_t nAfter = payload.size() - nOffset - kPayloadLengthSize;
    if (nAfter != 0)
        throw std::runtime_error(strPayload + ": " + std::to_string(nAfter) + " bytes after the end mark");
}

// The body's header as the setup program reads it, or an error naming the
// member.
PayloadMemberHeader ReadMemberHeader(const std::string& strWhere, const std::uint8_t* pBody, std::uint32_t nLength)
{
    PayloadMemberHeader header;
    switch (PayloadReadMemberHeader(pBody, nLength, header)) {
    case kPayloadHeaderOk:
        return header;
    case kPayloadHeaderShort:
        throw std::runtime_error(strWhere + ": " + std::to_string(nLength) + " bytes, too short for a member header");
    case kPayloadHeaderBadSignature:
        throw std::runtime_error(strWhere + ": does not begin with the rest of the SZDD signature");
    case kPayloadHeaderBadMode:
        break;
    }
    throw std::runtime_error(strWhere + ": compression mode is not 'A'");
}

int List(const std::string& strPayload)
{
    std::vector<std::uint8_t> payload = ReadPayloadFile(strPayload);
    CPayloadWalker walker(payload.data(), payload.size());
    std::printf("%-6s  %-16s  %8s  %8s  %6s\n", "member", "installed as", "stored", "expanded", "ratio");
    const std::uint8_t* pBody = nullptr;
    std::uint32_t nLength = 0;
    EPayloadStep eStep;
    std::size_t nMembers = 0;
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) {
        PayloadMemberHeader header = ReadMemberHeader(strPayload + ": " + MemberName(nMembers), pBody, nLength);
        char ratio[16] = "-";
        if (header.nExpandedLength != 0)
            std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * nLength / header.nExpandedLength);
        std::printf("%-6zu  %-16s  %8u  %8u  %6s\n", nMembers,
            nMembers < kPayloadMaxMembers ? kInstalledFiles[nMembers] : "(not installed)", unsigned(nLength),
            unsigned(header.nExpandedLength), ratio);
        ++nMembers;
    }
    CheckWalkEnd(strPayload, eStep, walker, payload);
    std::printf(
        "%zu members, end mark at offset %zu, %zu bytes in all\n", nMembers, walker.GetOffset(), payload.size());
    return 0;
}

int Verify(const std::string& strPayload, const std::vector<std::string>& files)
{
    std::vector<std::uint8_t> payload = ReadPayloadFile(strPayload);
    CPayloadWalker walker(payload.data(), payload.size());
    const std::uint8_t* pBody = nullptr;
    std::uint32_t nLength = 0;
    EPayloadStep eStep;
    std::size_t nMembers = 0;
    bool bFailed = false;
    std::vector<std::uint8_t> szdd, expanded;
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) {
        const std::size_t i = nMembers++;
        const std::string strWhere = strPayload + ": " + MemberName(i);
        try {
            if (i >= kPayloadMaxMembers)
                throw std::runtime_error(strWhere
                    + ": more members than the setup program "
                      "installs ("
                    + std::to_string(kPayloadMaxMembers) + ")");
            PayloadMemberHeader header = ReadMemberHeader(strWhere, pBody, nLength);
            if (header.nExpandedLength == 0)
                throw std::runtime_error(strWhere
                    + ": expands to nothing, which the setup "
                      "program cannot install");
            szdd.assign(kPayloadDroppedSignature, kPayloadDroppedSignature + sizeof kPayloadDroppedSignature);
            szdd.insert(szdd.end(), pBody, pBody + nLength);
            ESzddError eError = SzddExpand(szdd.data(), szdd.size(), kPayloadMaxExpandedSize, expanded);
            if (eError == kSzddTooLarge)
                throw std::runtime_error(strWhere + ": expanded length " + std::to_string(header.nExpandedLength)
                    + " is more than the " + std::to_string(kPayloadMaxExpandedSize) + " the setup program can expand");
            if (eError != kSzddOk)
                throw std::runtime_error(strWhere + ": " + SzddErrorText(eError) + " ("
                    + std::to_string(expanded.size()) + " of " + std::to_string(header.nExpandedLength) + " bytes)");
            if (i < files.size()) {
                std::vector<std::uint8_t> original = ReadInputFile(files[i]);
                if (original != expanded) {
                    std::size_t nAt = 0;
                    while (nAt < original.size() && nAt < expanded.size() && original[nAt] == expanded[nAt])
                        ++nAt;
                    throw std::runtime_error(strWhere + ": differs from " + files[i] + " at offset "
                        + std::to_string(nAt) + " (" + std::to_string(expanded.size()) + " bytes against "
                        + std::to_string(original.size()) + ")");
                }
            }
            std::printf("%s: %u bytes, ok\n", kInstalledFiles[i], unsigned(expanded.size()));
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "mkpayload: %s\n", error.what());
            bFailed = true;
        }
    }
    CheckWalkEnd(strPayload, eStep, walker, payload);
    if (!files.empty() && files.size() != nMembers)
        throw std::runtime_error(strPayload + ": " + std::to_string(nMembers) + " members, but "
            + std::to_string(files.size()) + " files given to compare");
    if (bFailed)
        return 1;
    std::printf("%s: ok, %zu members\n", strPayload.c_str(), nMembers);
    return 0;
}

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty())
        throw CUsageError("no command given");
    const std::string& strCommand = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (strCommand == "build") {
        if (rest.size() < 2)
            throw CUsageError("build needs OUT and at least one FILE");
        return Build(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    if (strCommand == "list") {
        if (rest.size() != 1)
            throw CUsageError("list needs exactly one PAYLOAD");
        return List(rest[0]);
    }
    if (strCommand == "verify") {
        if (rest.empty())
            throw CUsageError("verify needs a PAYLOAD");
        return Verify(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    throw CUsageError("unknown command '" + strCommand + "'");
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const CUsageError& error) {
        std::fprintf(stderr, "mkpayload: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mkpayload: %s\n", error.what());
        return 1;
    }
}
