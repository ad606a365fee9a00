// mkpayload: builds, lists and verifies the setup program's payload.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "payload_format.h"
#include "payload_walker.h"
#include "payload_writer.h"
#include "szdd.h"

namespace {

// The setup program's kInstallFiles: member i is installed under entry i.
const char* const kInstallFiles[] = { "QLX.exe", "QLX.hlp", "Uninstall.exe", "QLX.cnt" };
static_assert(sizeof kInstallFiles / sizeof *kInstallFiles == kPayloadMaxMembers,
    "one name per member the setup program installs");

const char kUsage[] = "usage: mkpayload build OUT FILE...\n"
                      "       mkpayload list PAYLOAD\n"
                      "       mkpayload verify PAYLOAD [FILE...]\n"
                      "       mkpayload --help\n"
                      "\n"
                      "build   compresses up to four files, in the order they are installed as\n"
                      "        QLX.exe, QLX.hlp, Uninstall.exe, QLX.cnt, and writes the payload to OUT.\n"
                      "        Each file must hold 1 to 700000 bytes. OUT is replaced only on success.\n"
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

std::string SystemError(const std::string& strFile, const char* pszWhat)
{
    return strFile + ": " + pszWhat + ": " + std::strerror(errno);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& strPath)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (!pFile)
        throw std::runtime_error(SystemError(strPath, "cannot open"));
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    std::size_t nRead;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0)
        data.insert(data.end(), buffer, buffer + nRead);
    bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bFailed)
        throw std::runtime_error(SystemError(strPath, "cannot read"));
    return data;
}

// Writes to a new file beside strPath and renames it over strPath, so that a
// failure leaves strPath as it was and nothing half-written beside it.
void WriteWholeFile(const std::string& strPath, const std::vector<std::uint8_t>& data)
{
    std::random_device random;
    std::string strTemp;
    std::FILE* pFile = nullptr;
    for (int nTry = 0; !pFile && nTry < 100; ++nTry) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%08x", unsigned(random()));
        strTemp = strPath + suffix;
        pFile = std::fopen(strTemp.c_str(), "wbx");
        if (!pFile && errno != EEXIST)
            break;
    }
    if (!pFile)
        throw std::runtime_error(SystemError(strPath, "cannot create a temporary file beside it"));

    bool bWritten = std::fwrite(data.data(), 1, data.size(), pFile) == data.size();
    bWritten = std::fflush(pFile) == 0 && bWritten;
    int nError = errno;
    bWritten = std::fclose(pFile) == 0 && bWritten;
    if (!bWritten) {
        std::remove(strTemp.c_str());
        errno = nError;
        throw std::runtime_error(SystemError(strPath, "cannot write"));
    }
    if (std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        nError = errno;
        std::remove(strTemp.c_str());
        errno = nError;
        throw std::runtime_error(SystemError(strPath, "cannot replace"));
    }
}

std::string MemberName(std::size_t nIndex)
{
    std::string strName = "member " + std::to_string(nIndex);
    if (nIndex < kPayloadMaxMembers)
        strName = strName + " (" + kInstallFiles[nIndex] + ")";
    return strName;
}

int Build(const std::string& strOut, const std::vector<std::string>& files)
{
    if (files.size() > kPayloadMaxMembers)
        throw std::runtime_error(strOut + ": " + std::to_string(files.size())
            + " files given, but the setup program installs at most " + std::to_string(kPayloadMaxMembers));
    std::vector<std::uint8_t> payload;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& strFile = files[i];
        std::vector<std::uint8_t> data = ReadWholeFile(strFile);
        if (data.empty())
            throw std::runtime_error(strFile
                + ": empty; the setup program cannot install a "
                  "file that expands to nothing");
        if (data.size() > kPayloadMaxExpandedSize)
            throw std::runtime_error(strFile + ": " + std::to_string(data.size()) + " bytes, more than the "
                + std::to_string(kPayloadMaxExpandedSize) + " the setup program can expand");
        std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
        std::vector<std::uint8_t> check;
        if (SzddExpand(szdd.data(), szdd.size(), data.size(), check) != kSzddOk || check != data)
            throw std::runtime_error(strFile
                + ": compressed data does not expand back (a fault "
                  "of the compressor)");
        AppendPayloadMember(payload, szdd);
    }
    AppendPayloadEndMark(payload);
    WriteWholeFile(strOut, payload);
    std::printf("%s: %zu members, %zu bytes\n", strOut.c_str(), files.size(), payload.size());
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

// The body's header, or an error naming the member.
SzddHeader ReadMemberHeader(
    const std::string& strWhere, const std::uint8_t* pBody, std::uint32_t nLength, std::vector<std::uint8_t>& szdd)
{
    szdd.assign(kPayloadDroppedSignature, kPayloadDroppedSignature + sizeof kPayloadDroppedSignature);
    szdd.insert(szdd.end(), pBody, pBody + nLength);
    SzddHeader header;
    ESzddError eError = SzddReadHeader(szdd.data(), szdd.size(), header);
    if (eError != kSzddOk)
        throw std::runtime_error(strWhere + ": " + SzddErrorText(eError));
    return header;
}

int List(const std::string& strPayload)
{
    std::vector<std::uint8_t> payload = ReadWholeFile(strPayload);
    CPayloadWalker walker(payload.data(), payload.size());
    std::printf("%-6s  %-16s  %8s  %8s  %6s\n", "member", "installed as", "stored", "expanded", "ratio");
    const std::uint8_t* pBody = nullptr;
    std::uint32_t nLength = 0;
    EPayloadStep eStep;
    std::size_t nMembers = 0;
    std::vector<std::uint8_t> szdd;
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) {
        SzddHeader header = ReadMemberHeader(strPayload + ": " + MemberName(nMembers), pBody, nLength, szdd);
        char ratio[16] = "-";
        if (header.nExpandedLength != 0)
            std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * nLength / header.nExpandedLength);
        std::printf("%-6zu  %-16s  %8u  %8u  %6s\n", nMembers,
            nMembers < kPayloadMaxMembers ? kInstallFiles[nMembers] : "(not installed)", unsigned(nLength),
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
    std::vector<std::uint8_t> payload = ReadWholeFile(strPayload);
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
            SzddHeader header = ReadMemberHeader(strWhere, pBody, nLength, szdd);
            if (header.nExpandedLength == 0)
                throw std::runtime_error(strWhere
                    + ": expands to nothing, which the setup "
                      "program cannot install");
            ESzddError eError = SzddExpand(szdd.data(), szdd.size(), kPayloadMaxExpandedSize, expanded);
            if (eError == kSzddTooLarge)
                throw std::runtime_error(strWhere + ": expanded length " + std::to_string(header.nExpandedLength)
                    + " is more than the " + std::to_string(kPayloadMaxExpandedSize) + " the setup program can expand");
            if (eError != kSzddOk)
                throw std::runtime_error(strWhere + ": " + SzddErrorText(eError) + " ("
                    + std::to_string(expanded.size()) + " of " + std::to_string(header.nExpandedLength) + " bytes)");
            if (i < files.size()) {
                std::vector<std::uint8_t> original = ReadWholeFile(files[i]);
                if (original != expanded) {
                    std::size_t nAt = 0;
                    while (nAt < original.size() && nAt < expanded.size() && original[nAt] == expanded[nAt])
                        ++nAt;
                    throw std::runtime_error(strWhere + ": differs from " + files[i] + " at offset "
                        + std::to_string(nAt) + " (" + std::to_string(expanded.size()) + " bytes against "
                        + std::to_string(original.size()) + ")");
                }
            }
            std::printf("%s: %u bytes, ok\n", kInstallFiles[i], unsigned(expanded.size()));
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
