// mkpayload: builds, lists and verifies the setup program's payload.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_file.h"
#include "identity/product_names.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "payload_writer.h"
#include "szdd.h"

namespace {

// MemberName, List and Verify index kInstalledFiles with any member number below
// kPayloadMaxMembers, so a table shorter than that limit would be read past its end.
static_assert(kInstalledFileCount == kPayloadMaxMembers, "one name per member the setup program installs");

// The file count and the byte range are plain text here, while Build enforces kPayloadMaxMembers
// and kPayloadMaxExpandedSize. A change to either constant needs this text changed with it.
const char kUsage[] = "Usage: mkpayload build [-v] OUT FILE...\n"
                      "       mkpayload list [-t [-H]] PAYLOAD\n"
                      "       mkpayload verify PAYLOAD [FILE...]\n"
                      "       mkpayload --help | --version\n"
                      "Builds, lists and verifies the payload that setup.exe carries.\n"
                      "\n"
                      "build   compresses up to four files, in the order they are installed as\n"
                      "        " QLX_MAIN_PROGRAM ", " QLX_HELP_FILE ", " QLX_UNINSTALLER ", " QLX_CONTENTS_FILE
                      ", and writes the payload to OUT.\n"
                      "        Each file must hold 1 to 700000 bytes. OUT is replaced only on success,\n"
                      "        and only when it is empty or a payload; a link is written through,\n"
                      "        but not one that leads to no file.\n"
                      "        A replaced OUT keeps its mode, and its owner where the system allows;\n"
                      "        another hard link to it keeps the old payload. Prints nothing\n"
                      "        unless -v is given.\n"
                      "list    prints each member's installed name, stored and expanded length\n"
                      "        and their ratio under a header line, then a summary.\n"
                      "verify  expands every member, checks it against its header's expanded\n"
                      "        length and, when FILEs are given, against those files in order;\n"
                      "        prints a line for each member and one for the payload. The payload\n"
                      "        has no checksum: without FILEs a changed data byte can go unseen.\n"
                      "A PAYLOAD or FILE of - is read from standard input (once a command).\n"
                      "\n"
                      "Options, before or after the command; -- ends them:\n"
                      "  -v, --verbose  build: print OUT's name, members and size\n"
                      "  -t, --tab      list: one line a member, fields separated by tabs:\n"
                      "                 member, name, stored, expanded; no header, no summary\n"
                      "  -H, --header   list -t: a first line naming the fields\n"
                      "  -h, --help     print this help and exit\n"
                      "      --version  print the version and exit\n"
                      "\n"
                      "Exit status: 0 on success, 1 when a file is refused or a check fails,\n"
                      "2 on a usage error. Nothing goes to standard output on failure.\n";

const char kVersion[] = "mkpayload (Quorlax Setup) " QLX_VERSION "\n";

// Marks a mistake in the command line, which main turns into status 2. It is also a
// std::runtime_error, so main has to catch it before the general handler, or it would end as
// status 1.
struct CUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Far more than any payload the setup program can carry; it keeps a wrong
// file (a disk image, /dev/zero) from being read whole.
constexpr std::size_t kMaxPayloadFileSize = std::size_t(16) << 20;

// Only an argument that is exactly this text means standard input; a file of that name can still
// be given as "./-".
const char kStandardInput[] = "-";
const char kPayloadLimitWhat[] = "mkpayload reads as a payload";

// How messages name a payload or an input file.
std::string InputName(const std::string& strPath)
{
    return strPath == kStandardInput ? "(standard input)" : strPath;
}

// "1 member", "2 members".
std::string Count(std::size_t nCount, const char* pszWord)
{
    // Zero takes the plural too, as in "0 bytes". Only words that form their plural with a plain
    // "s" can be passed.
    return std::to_string(nCount) + " " + pszWord + (nCount == 1 ? "" : "s");
}

// Reading "-" uses up descriptor 0, so a second read in the same run would find nothing left. Run
// refuses such a command line before any file is read.
std::vector<std::uint8_t> ReadNamed(const std::string& strPath, std::size_t nLimit, const char* pszLimitWhat)
{
    if (strPath == kStandardInput)
        return ReadLimited(0, InputName(strPath), nLimit, pszLimitWhat);
    return ReadFile(strPath, nLimit, pszLimitWhat);
}

// Build and Verify both read product files through here. The limit is also the one Verify gives
// SzddExpand, so a file that Build accepts for its size is not too long for Verify to expand and
// compare.
std::vector<std::uint8_t> ReadInputFile(const std::string& strPath)
{
    return ReadNamed(strPath, kPayloadMaxExpandedSize, "the setup program can expand");
}

std::vector<std::uint8_t> ReadPayloadFile(const std::string& strPath)
{
    return ReadNamed(strPath, kMaxPayloadFileSize, kPayloadLimitWhat);
}

// Members are numbered from 0. Verify builds this text before it checks the member count, so an
// index past the name table must work here: it gives the number alone.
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
    // Only the chain of lengths is followed. Member headers and compressed data are not looked at,
    // so a payload whose members Verify would refuse still counts as one that may be replaced.
    CPayloadWalker walker(data.data(), data.size());
    const std::uint8_t* pBody;
    std::uint32_t nLength;
    EPayloadStep eStep;
    // Next needs somewhere to put the body and its length, but only the step matters here. The
    // loop ends at the end mark or at the first malformed length.
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) { }
    // At the end the walker's offset is that of the mark itself, so the mark's own size is added.
    // With a four-byte mark at offset 100, the data must be exactly 104 bytes long.
    return eStep == kPayloadEnd && walker.GetOffset() + kPayloadLengthSize == data.size();
}

// Refuses an output whose replacement would lose something: one of the
// inputs (the same file, however named), or an existing file that is neither
// empty nor a payload, as a product file is when OUT was left out.
void CheckOutput(const COutputFile& output, const std::string& strOut, const std::vector<std::string>& files)
{
    // Runs before Create, so that a refusal comes while nothing has been written. With no existing
    // entry there is nothing to lose, and all the checks are skipped.
    const struct stat* pOut = output.GetExisting();
    if (!pOut)
        return;
    // Comparing file identities instead of names catches an input that reaches OUT by another
    // path, a hard link, a symbolic link or a redirected standard input. An input that cannot be
    // examined is passed over here; Build meets it again when it reads the file.
    for (const std::string& strFile : files) {
        struct stat in;
        const bool bKnown = strFile == kStandardInput ? fstat(0, &in) == 0 : stat(strFile.c_str(), &in) == 0;
        // An inode number is unique only within its device, so both must match.
        if (bKnown && in.st_dev == pOut->st_dev && in.st_ino == pOut->st_ino)
            throw std::runtime_error(
                strOut + ": is also the input " + InputName(strFile) + "; the payload must go to a file of its own");
    }
    // Must come before the size and content test below, which makes sense only for a regular file.
    if (!S_ISREG(pOut->st_mode))
        throw std::runtime_error(strOut + ": not a regular file; mkpayload replaces only a payload or an empty file");
    // An empty file is accepted without being read. One longer than kMaxPayloadFileSize is refused
    // by ReadExisting itself, with the message for that limit instead of the one below.
    if (pOut->st_size != 0 && !IsPayload(output.ReadExisting(kMaxPayloadFileSize, kPayloadLimitWhat)))
        throw std::runtime_error(strOut
            + ": exists and is not a payload; mkpayload replaces only a payload or an empty file (is OUT missing?)");
}

// The files become members in the order given, and that position alone decides the name each is
// installed under. Any exception before Commit leaves the old output in place, because the
// COutputFile destructor then discards the new file.
int Build(const std::string& strOut, const std::vector<std::string>& files, bool bVerbose, std::string& strOutput)
{
    // Checked before the output is opened, since nothing about OUT can make too many files
    // acceptable.
    if (files.size() > kPayloadMaxMembers)
        throw std::runtime_error(strOut + ": " + Count(files.size(), "file")
            + " given, but the setup program installs at most " + std::to_string(kPayloadMaxMembers));
    COutputFile output(strOut);
    CheckOutput(output, strOut, files);
    // From here on a new file exists in OUT's folder, which is why all checks on OUT come first.
    output.Create();
    // One member at a time, so that memory holds one input and its
    // compressed form however many there are.
    for (const std::string& strFile : files) {
        std::vector<std::uint8_t> data = ReadInputFile(strFile);
        // Verify refuses a member that expands to nothing, so an empty input is stopped here
        // before it can become one.
        if (data.empty())
            throw std::runtime_error(InputName(strFile)
                + ": empty; the setup program cannot install a "
                  "file that expands to nothing");
        // The data is expanded again at once and compared with the input, so a wrong compression
        // stops the build before this member is written. The input's own size serves as the limit:
        // a result that would grow past it fails as well.
        std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
        std::vector<std::uint8_t> check;
        if (SzddExpand(szdd.data(), szdd.size(), data.size(), check) != kSzddOk || check != data)
            throw std::runtime_error(InputName(strFile)
                + ": compressed data does not expand back (a fault "
                  "of the compressor)");
        // A fresh buffer for each file: Write gets just this member, not the earlier ones again.
        std::vector<std::uint8_t> member;
        AppendPayloadMember(member, szdd);
        output.Write(member);
    }
    // The walk in List, Verify and IsPayload accepts a payload only if it ends in this mark, so it
    // must follow the last member and be written before Commit.
    std::vector<std::uint8_t> endMark;
    AppendPayloadEndMark(endMark);
    output.Write(endMark);
    output.Commit();
    // Filled in only after Commit, so the report describes a file that is already in place, for
    // example "out.bin: 2 members, 1500 bytes".
    if (bVerbose)
        strOutput = strOut + ": " + Count(files.size(), "member") + ", " + Count(output.GetSize(), "byte") + "\n";
    return 0;
}

// Complains about the walk's end unless it is an end mark with nothing after it.
void CheckWalkEnd(const std::string& strPayload, EPayloadStep eStep, const CPayloadWalker& walker,
    const std::vector<std::uint8_t>& payload)
{
    // To be called with the step that ended the caller's loop. The offset is then that of the
    // length field, or of the end mark, at which the walk stopped.
    std::size_t nOffset = walker.GetOffset();
    if (eStep == kPayloadMalformed) {
        // This test comes first because ReadLe32 below needs a whole length field in the buffer.
        // With four-byte lengths, a 10-byte payload that stops at offset 8 has 2 bytes left and is
        // reported here.
        std::size_t nLeft = payload.size() - nOffset;
        if (nLeft < kPayloadLengthSize)
            throw std::runtime_error(strPayload + ": malformed at offset " + std::to_string(nOffset) + ": "
                + Count(nLeft, "byte") + " left, too few for a length or the end mark");
        // The length field is there but promises too much. With four-byte lengths, 20 bytes in
        // all, offset 8 and a stored length of 50, the message says that 8 bytes are left.
        throw std::runtime_error(strPayload + ": malformed at offset " + std::to_string(nOffset) + ": stored length "
            + std::to_string(ReadLe32(payload.data() + nOffset)) + " runs past the end ("
            + Count(nLeft - kPayloadLengthSize, "byte") + " left)");
    }
    // The mark itself is not counted as trailing data: a four-byte mark at offset 96 of a 103-byte
    // payload leaves 3 bytes after it.
    std::size_t nAfter = payload.size() - nOffset - kPayloadLengthSize;
    if (nAfter != 0)
        throw std::runtime_error(strPayload + ": " + Count(nAfter, "byte") + " after the end mark");
}

// The body's header as the setup program reads it, or an error naming the
// member.
CPayloadMemberHeader ReadMemberHeader(const std::string& strWhere, const std::uint8_t* pBody, std::uint32_t nLength)
{
    CPayloadMemberHeader header;
    switch (PayloadReadMemberHeader(pBody, nLength, header)) {
    case kPayloadHeaderOk:
        return header;
    case kPayloadHeaderShort:
        throw std::runtime_error(strWhere + ": " + Count(nLength, "byte") + ", too short for a member header");
    case kPayloadHeaderBadSignature:
        throw std::runtime_error(strWhere + ": does not begin with the rest of the SZDD signature");
    case kPayloadHeaderBadMode:
        break;
    }
    throw std::runtime_error(strWhere + ": compression mode is not 'A'");
}

// One line of the human listing: the header and the rows line up.
std::string ListLine(const std::string& strMember, const char* pszName, const std::string& strStored,
    const std::string& strExpanded, const char* pszRatio)
{
    // The widths are minimums: a longer field pushes the rest of its row to the right and is not
    // cut. A row whose fields all fit takes 51 characters with its newline, well within the
    // buffer; snprintf would cut a line of 128 or more and lose the newline.
    char line[128];
    std::snprintf(line, sizeof line, "%-6s  %-13s  %8s  %8s  %7s\n", strMember.c_str(), pszName, strStored.c_str(),
        strExpanded.c_str(), pszRatio);
    return line;
}

int List(const std::string& strPath, bool bTab, bool bHeader, std::string& strOutput)
{
    const std::string strPayload = InputName(strPath);
    std::vector<std::uint8_t> payload = ReadPayloadFile(strPath);
    CPayloadWalker walker(payload.data(), payload.size());
    if (!bTab)
        strOutput = ListLine("member", "name", "stored", "expanded", "ratio");
    else if (bHeader)
        strOutput = "member\tname\tstored\texpanded\n";
    const std::uint8_t* pBody = nullptr;
    std::uint32_t nLength = 0;
    EPayloadStep eStep;
    std::size_t nMembers = 0;
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) {
        CPayloadMemberHeader header = ReadMemberHeader(strPayload + ": " + MemberName(nMembers), pBody, nLength);
        const char* pszName = nMembers < kPayloadMaxMembers ? kInstalledFiles[nMembers] : "-";
        const std::string strMember = std::to_string(nMembers), strStored = std::to_string(nLength),
                          strExpanded = std::to_string(header.nExpandedLength);
        if (bTab) {
            strOutput += strMember + "\t" + pszName + "\t" + strStored + "\t" + strExpanded + "\n";
        } else {
            char ratio[16] = "-";
            if (header.nExpandedLength != 0)
                std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * nLength / header.nExpandedLength);
            strOutput += ListLine(strMember, pszName, strStored, strExpanded, ratio);
        }
        ++nMembers;
    }
    CheckWalkEnd(strPayload, eStep, walker, payload);
    if (!bTab)
        strOutput += Count(nMembers, "member") + ", end mark at offset " + std::to_string(walker.GetOffset()) + ", "
            + Count(payload.size(), "byte") + " in all\n";
    return 0;
}

int Verify(const std::string& strPath, const std::vector<std::string>& files, std::string& strOutput)
{
    const std::string strPayload = InputName(strPath);
    std::vector<std::uint8_t> payload = ReadPayloadFile(strPath);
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
            CPayloadMemberHeader header = ReadMemberHeader(strWhere, pBody, nLength);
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
                    + std::to_string(expanded.size()) + " of " + Count(header.nExpandedLength, "byte") + ")");
            if (i < files.size()) {
                std::vector<std::uint8_t> original = ReadInputFile(files[i]);
                if (original != expanded) {
                    std::size_t nAt = 0;
                    while (nAt < original.size() && nAt < expanded.size() && original[nAt] == expanded[nAt])
                        ++nAt;
                    throw std::runtime_error(strWhere + ": differs from " + InputName(files[i]) + " at offset "
                        + std::to_string(nAt) + " (" + Count(expanded.size(), "byte") + " against "
                        + std::to_string(original.size()) + ")");
                }
            }
            strOutput += std::string(kInstalledFiles[i]) + ": " + Count(expanded.size(), "byte") + ", ok\n";
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "mkpayload: %s\n", error.what());
            bFailed = true;
        }
    }
    CheckWalkEnd(strPayload, eStep, walker, payload);
    if (!files.empty() && files.size() != nMembers)
        throw std::runtime_error(strPayload + ": " + Count(nMembers, "member") + ", but " + Count(files.size(), "file")
            + " given to compare");
    if (bFailed)
        return 1;
    strOutput += strPayload + ": ok, " + Count(nMembers, "member") + "\n";
    // The format has no checksum: a changed byte of compressed data can
    // still expand to the right length.
    if (files.empty())
        strOutput += strPayload
            + ": lengths checked, contents not: the payload has no checksum; "
              "'mkpayload verify PAYLOAD FILE...' compares the members with their files\n";
    return 0;
}

// After --help or --version the operands may be empty, so those flags must be tested before
// operands[0] is used.
struct CCommandLine {
    std::vector<std::string> operands;  // the command first
    bool bHelp = false;
    bool bVersion = false;
    bool bVerbose = false;
    bool bTab = false;
    bool bHeader = false;
};

struct COption {
    char chShort;  // 0: long form only
    const char* pszLong;
    bool CCommandLine::*pbFlag;
    const char* pszCommand;  // the one command it belongs to; nullptr: any
};

const COption kOptions[] = {
    { 'h', "help", &CCommandLine::bHelp, nullptr },
    { 0, "version", &CCommandLine::bVersion, nullptr },
    { 'v', "verbose", &CCommandLine::bVerbose, "build" },
    { 't', "tab", &CCommandLine::bTab, "list" },
    { 'H', "header", &CCommandLine::bHeader, "list" },
};

// The option written as "--tab" or "-t".
const COption& FindOption(const std::string& strWritten)
{
    for (const COption& option : kOptions) {
        if (strWritten == std::string("--") + option.pszLong
            || (option.chShort && strWritten == std::string { '-', option.chShort }))
            return option;
    }
    throw CUsageError("unknown option '" + strWritten + "'");
}

// Options anywhere before "--", short ones also bundled ("-tH"); "-" alone
// is an operand. Each option is checked against the command.
CCommandLine ParseCommandLine(int argc, char** argv)
{
    CCommandLine line;
    std::vector<std::pair<std::string, const COption*>> given;
    bool bOperandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (bOperandsOnly || strArg.size() < 2 || strArg[0] != '-') {
            line.operands.push_back(strArg);
        } else if (strArg == "--") {
            bOperandsOnly = true;
        } else if (strArg[1] == '-') {
            given.emplace_back(strArg, &FindOption(strArg));
        } else {
            for (std::size_t nAt = 1; nAt < strArg.size(); ++nAt) {
                const std::string strShort = { '-', strArg[nAt] };
                given.emplace_back(strShort, &FindOption(strShort));
            }
        }
    }
    for (const auto& option : given)
        line.*option.second->pbFlag = true;
    if (line.bHelp || line.bVersion)
        return line;
    if (line.operands.empty())
        throw CUsageError("no command given");
    const std::string& strCommand = line.operands[0];
    if (strCommand != "build" && strCommand != "list" && strCommand != "verify")
        throw CUsageError("unknown command '" + strCommand + "'");
    for (const auto& option : given) {
        const char* pszFor = option.second->pszCommand;
        if (pszFor && strCommand != pszFor)
            throw CUsageError("option '" + option.first + "' is for " + pszFor + ", not " + strCommand);
    }
    if (line.bHeader && !line.bTab)
        throw CUsageError("option '-H' needs '-t'");
    return line;
}

int Run(int argc, char** argv, std::string& strOutput)
{
    CCommandLine line = ParseCommandLine(argc, argv);
    // Help wins when both --help and --version are given.
    if (line.bHelp) {
        strOutput = kUsage;
        return 0;
    }
    if (line.bVersion) {
        strOutput = kVersion;
        return 0;
    }
    const std::string& strCommand = line.operands[0];
    std::vector<std::string> rest(line.operands.begin() + 1, line.operands.end());
    // For build the first operand is skipped, because it is OUT and a "-" there gets its own
    // message below. The test for an empty list keeps the start from moving past the end. "verify
    // - -" is refused here.
    if (std::count(rest.begin() + (strCommand == "build" && !rest.empty() ? 1 : 0), rest.end(), kStandardInput) > 1)
        throw CUsageError("'-' (standard input) can be read only once");
    if (strCommand == "build") {
        if (rest.size() < 2)
            throw CUsageError("build needs OUT and at least one FILE");
        if (rest[0] == kStandardInput)
            throw CUsageError("build writes OUT as a file; '-' is not one");
        return Build(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()), line.bVerbose, strOutput);
    }
    if (strCommand == "list") {
        if (rest.size() != 1)
            throw CUsageError("list needs exactly one PAYLOAD");
        return List(rest[0], line.bTab, line.bHeader, strOutput);
    }
    // Only verify can get this far, as ParseCommandLine has refused every other command name.
    if (rest.empty())
        throw CUsageError("verify needs a PAYLOAD");
    return Verify(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()), strOutput);
}

}  // namespace

// A command's report goes to standard output only once the command has
// succeeded, so that a failure leaves nothing there to be taken for a result.
int main(int argc, char** argv)
{
    try {
        std::string strOutput;
        int nStatus = Run(argc, argv, strOutput);
        // The text may still sit in the stdio buffer after fputs, so a full disk might show only
        // at the flush; without it the program could return 0 with its report lost. For build, OUT
        // has already been replaced by then, and status 1 means only that the report failed.
        if (nStatus == 0 && (std::fputs(strOutput.c_str(), stdout) < 0 || std::fflush(stdout) != 0))
            throw std::runtime_error(SystemError("standard output", "cannot write"));
        // Passes on Verify's 1 for failed members, which arrives without an exception.
        return nStatus;
    } catch (const CUsageError& error) {
        std::fprintf(stderr, "mkpayload: %s\nTry 'mkpayload --help' for more information.\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mkpayload: %s\n", error.what());
        return 1;
    }
}
