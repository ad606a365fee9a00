// mkpayload and make_test_payload, run as the build and the end-to-end
// tests run them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "codec_cases.h"
#include "host_support.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "szdd.h"

namespace {

// Splits at whitespace as operator>> does, so runs of blanks, tabs and leading blanks vanish and
// an empty string gives an empty vector. Comparing Words of two lines therefore ignores how the
// listing pads its columns.
std::vector<std::string> Words(const std::string& str)
{
    std::vector<std::string> words;
    std::istringstream stream(str);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// The words of the listing's line whose first word is first.
std::vector<std::string> Row(const std::string& listing, const std::string& first)
{
    // The first matching line wins. With no match the result is empty, so a comparison with the
    // expected words fails instead of reading past a missing row.
    std::istringstream stream(listing);
    for (std::string line; std::getline(stream, line);) {
        std::vector<std::string> words = Words(line);
        if (!words.empty() && words[0] == first)
            return words;
    }
    return {};
}

// Percent(21, 9) is 2100.0 / 9 = 233.33..., printed as "233.3%". The 100.0 makes the whole
// calculation floating point, so nothing is cut off by integer division. whole must not be zero.
std::string Percent(std::uint32_t part, std::uint32_t whole)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
    return text;
}

// Fixture that fills the scratch folder with the four input files, runs mkpayload through the
// shell and reads payloads back with the walker and the expander. The tests compare what the tool
// wrote with m_files, so a payload is judged by its expanded contents and not by its exact
// compressed bytes.
class Mkpayload : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // The sizes matter to the tests: 5000, 3000, 700 and 9 bytes are what the listing and
        // verify must print. The random file hardly shrinks, which the file size limit test relies
        // on.
        m_files = { TextLines(5000, 1), RandomBytes(3000, 2), Bytes(std::string(700, ' ')), Bytes("[Index]\r\n") };
        // The product's names are written out in this file on purpose: they
        // are the oracle for what mkpayload prints, not taken from its list.
        const char* const kNames[] = { "QLX.exe", "QLX.hlp", "Uninstall.exe", "QLX.cnt" };
        // Index i ties three things together: the name written here, the contents in m_files[i]
        // and member i of a full payload. Reordering one list means reordering the others and
        // m_allNames.
        for (std::size_t i = 0; i < 4; ++i)
            WriteBytes(Path(kNames[i]), m_files[i]);
    }

    // Runs mkpayload with args, or a shell line in which each "MK " stands
    // for mkpayload.
    int Mk(const std::string& args)
    {
        // The path is quoted because the line goes through a shell. The trailing blank takes the
        // place of the one in "MK ".
        const std::string tool = Quote(MKPAYLOAD_PATH) + " ";
        std::string line = args;
        std::size_t at = line.find("MK ");
        // Without a marker the args simply follow the tool, so a redirection at their end still
        // works: "list - <p.bin" needs no "MK ". The marker is for lines that start with something
        // else, such as a pipe or umask.
        if (at == std::string::npos)
            return Run(tool + args);
        // The search resumes behind the inserted path, so a path that itself contained "MK " would
        // not be expanded again and again.
        for (; at != std::string::npos; at = line.find("MK ", at + tool.size()))
            line.replace(at, 3, tool);
        return Run(line);
    }

    // The members of a payload file, expanded.
    std::vector<std::vector<std::uint8_t>> Members(const std::string& file)
    {
        std::vector<std::uint8_t> payload = ReadBytes(Path(file));
        // The walker reads from payload's buffer, so payload must stay alive and unresized until
        // the loop ends.
        CPayloadWalker walker(payload.data(), payload.size());
        std::vector<std::vector<std::uint8_t>> members;
        const std::uint8_t* body;
        std::uint32_t length;
        // Anything but a member ends the loop, the end mark and malformed data alike. The callers
        // notice damage because the returned list is then shorter than the one they compare it
        // with.
        while (walker.Next(body, length) == kPayloadMember) {
            // A stored body leaves out the first four bytes of an SZDD file. With them put back,
            // its 10-byte header becomes the usual 14-byte one and the ordinary expander can read
            // it.
            std::vector<std::uint8_t> szdd = { 'S', 'Z', 'D', 'D' };
            szdd.insert(szdd.end(), body, body + length);
            std::vector<std::uint8_t> out;
            // EXPECT and not ASSERT, because ASSERT returns without a value and this method
            // returns one. After a failure the output is still appended, so later members keep
            // their index.
            EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), 1 << 20, out), kSzddOk);
            members.push_back(out);
        }
        return members;
    }

    std::vector<std::vector<std::uint8_t>> m_files;
    // In the order of m_files. Tests pass it whole as the FILE arguments and split it with Words
    // to get the name of member i.
    const std::string m_allNames = "QLX.exe QLX.hlp Uninstall.exe QLX.cnt";
};

TEST_F(Mkpayload, BuildThenVerifyAndList)
{
    ASSERT_EQ(Mk("build p.bin " + m_allNames), 0) << m_err;
    EXPECT_TRUE(Members("p.bin") == m_files);

    std::vector<std::uint8_t> payload = ReadBytes(Path("p.bin"));
    // Room for one length field and one body header, which makes the fixed offsets read below lie
    // inside the buffer. ASSERT stops the test before they are read from a shorter file.
    ASSERT_GE(payload.size(), 4u + 10u);
    // The first 4 bytes are member 0's length, so its body starts at offset 4 and the header
    // offsets count from there.
    EXPECT_EQ(payload[4 + kPayloadBodyMissingCharOffset], 0) << "missing-character byte";
    EXPECT_EQ(ReadLe32(payload.data() + payload.size() - 4), 0u) << "end mark";

    EXPECT_EQ(Mk("verify p.bin " + m_allNames), 0) << m_err;
    EXPECT_EQ(Mk("verify p.bin"), 0) << m_err;

    ASSERT_EQ(Mk("list p.bin"), 0) << m_err;
    // The length field in front of member 0. The listing's "stored" column must show this number,
    // which covers the body header and data but not the field's own 4 bytes.
    std::uint32_t stored = ReadLe32(payload.data());
    EXPECT_EQ(Row(m_out, "0"), Words("0 QLX.exe " + std::to_string(stored) + " 5000 " + Percent(stored, 5000)));
    // Nine literals: two flag bytes and a 10-byte body header.
    EXPECT_EQ(Row(m_out, "3"), Words("3 QLX.cnt 21 9 233.3%"));
    // The end mark is the last 4 bytes, so its offset is the file size less 4.
    EXPECT_NE(m_out.find("4 members, end mark at offset " + std::to_string(payload.size() - 4)), std::string::npos)
        << m_out;
}

TEST_F(Mkpayload, FewerFilesAreInstalledAsTheFirstNames)
{
    // Names go by position: member 0 is QLX.exe and member 1 is QLX.hlp. A payload may stop early,
    // and verify then expects just as many files as there are members.
    ASSERT_EQ(Mk("build p.bin QLX.exe QLX.hlp"), 0) << m_err;
    EXPECT_EQ(Members("p.bin").size(), 2u);
    EXPECT_EQ(Mk("verify p.bin QLX.exe QLX.hlp"), 0) << m_err;
}

// Every refusal and failed check, one row each: the exit status, its
// message (a usage error's whole text), nothing on standard output, and no
// file of the folder created, changed or removed. Giving OUT wrongly must
// not cost a file: not an input however it is named, nor a product file
// when OUT was left out.
TEST_F(Mkpayload, Refusals)
{
    ASSERT_EQ(Mk("build p.bin " + m_allNames), 0) << m_err;
    const std::vector<std::uint8_t> good = ReadBytes(Path("p.bin"));
    // One byte over the limit of 700000, so an off-by-one in the size check shows up.
    WriteBytes(Path("big"), std::vector<std::uint8_t>(700001, 'x'));
    WriteBytes(Path("empty"), {});
    std::filesystem::create_directory(Path("sub"));
    // Three ways to reach or miss a file by another name: "hard" shares QLX.cnt's inode, "link"
    // resolves to it, and the dangling links point to a missing file in an existing folder and in
    // a missing one. "loop" points to itself, so following it fails with ELOOP.
    std::filesystem::create_hard_link(Path("QLX.cnt"), Path("hard"));
    std::filesystem::create_symlink("QLX.cnt", Path("link"));
    std::filesystem::create_symlink("sub/nothing.bin", Path("dangling"));
    std::filesystem::create_symlink("no-such-dir/p.bin", Path("dangling-dir"));
    std::filesystem::create_symlink("loop", Path("loop"));

    auto variant = [&](const char* name, std::vector<std::uint8_t> bytes) { WriteBytes(Path(name), bytes); };
    std::vector<std::uint8_t> bytes = good;
    // XOR with a nonzero value is sure to change the byte, whatever the compressor put there.
    bytes[4 + 10 + 20] ^= 0x40;  // a byte inside member 0's data
    variant("flipped.bin", bytes);
    bytes = good;
    // The end mark takes the last 4 bytes and QLX.cnt's data the 11 before it: a flag byte, 8
    // literals, a flag byte, 1 literal. Offset size - 10 is thus the fifth literal. Changing it
    // keeps the lengths right, so the damage shows up only against the file itself.
    bytes[good.size() - 10] ^= 0x40;  // inside the last member's data
    variant("last-flipped.bin", bytes);
    bytes = good;
    // The data still expands to 5000 bytes while the header now promises 5001, so the expander
    // runs out of input one byte early.
    WriteLe32(bytes.data() + 4 + kPayloadBodyLengthOffset, 5001);
    variant("longer.bin", bytes);
    // Drops the end mark's 4 bytes and 2 bytes of the last member, whose length field then reaches
    // past the end of the file.
    variant("cut.bin", std::vector<std::uint8_t>(good.begin(), good.end() - 6));
    bytes = good;
    bytes.push_back(0);
    variant("trailing.bin", bytes);
    bytes = good;
    bytes[4 + kPayloadBodyModeOffset] = 'B';
    variant("mode-b.bin", bytes);

    // Exit status 2 means the command line was wrong and 1 that the work failed. The loop below
    // also uses it to choose between comparing the whole message and looking for a part of it.
    const int kUsage = 2;
    // No row may change the folder, so rows do not depend on each other's order. Some are less
    // plain: "build QLX.exe QLX.hlp ..." is a forgotten OUT, which makes the first product file
    // the output; /dev/full fails each write; and after "--" the "-t" is an operand, which gives
    // list two payloads.
    const struct {
        std::string args;
        int status;
        const char* message;
    } kRefusals[] = {
        // Inputs.
        { "build out.bin QLX.exe big", 1, "big: 700001 bytes, more than the 700000" },
        { "build out.bin QLX.exe QLX.hlp Uninstall.exe QLX.cnt QLX.cnt", 1, "out.bin: 5 files given" },
        { "build out.bin QLX.exe missing", 1, "missing: cannot open" },
        { "build -v out.bin QLX.exe missing", 1, "missing: cannot open" },
        { "build out.bin empty", 1, "empty: empty" },
        { "MK build out.bin - </dev/null", 1, "(standard input): empty" },
        // Outputs.
        { "build no-such-dir/out.bin QLX.exe", 1, "no-such-dir/out.bin: cannot create" },
        { "build QLX.exe QLX.hlp Uninstall.exe QLX.cnt", 1, "QLX.exe: exists and is not a payload" },
        { "build QLX.cnt QLX.cnt", 1, "QLX.cnt: is also the input QLX.cnt" },
        { "build QLX.cnt QLX.exe ./QLX.cnt", 1, "QLX.cnt: is also the input ./QLX.cnt" },
        { "build sub/../QLX.cnt QLX.cnt", 1, "sub/../QLX.cnt: is also the input QLX.cnt" },
        { "build hard QLX.cnt", 1, "hard: is also the input QLX.cnt" },
        { "build link QLX.cnt", 1, "link: is also the input QLX.cnt" },
        { "MK build QLX.cnt - <QLX.cnt", 1, "QLX.cnt: is also the input (standard input)" },
        { "build QLX.exe link", 1, "QLX.exe: exists and is not a payload" },
        { "build sub QLX.cnt", 1, "sub: not a regular file" },
        { "build sub/ QLX.cnt", 1, "sub/: not a regular file" },
        { "build dangling QLX.cnt", 1, "dangling: not writing through a dangling symbolic link" },
        { "build dangling-dir QLX.cnt", 1, "dangling-dir: not writing through a dangling symbolic link" },
        { "build loop QLX.cnt", 1, "loop: cannot follow: Too many levels of symbolic links" },
        // Checks.
        { "verify flipped.bin QLX.exe", 1, "flipped.bin: member 0 (QLX.exe): differs from QLX.exe at offset" },
        { "verify last-flipped.bin " + m_allNames, 1, "last-flipped.bin: member 3 (QLX.cnt): differs from QLX.cnt" },
        { "verify longer.bin", 1, "longer.bin: member 0 (QLX.exe): compressed data ends before the expanded" },
        { "verify cut.bin", 1, "cut.bin: malformed at offset" },
        { "list cut.bin", 1, "cut.bin: malformed at offset" },
        { "list -t cut.bin", 1, "cut.bin: malformed at offset" },
        { "MK list - <cut.bin", 1, "(standard input): malformed at offset" },
        { "verify trailing.bin", 1, "trailing.bin: 1 byte after the end mark" },
        { "verify mode-b.bin", 1, "mode-b.bin: member 0 (QLX.exe): compression mode is not 'A'" },
        { "verify p.bin QLX.hlp QLX.exe Uninstall.exe QLX.cnt", 1,
            "p.bin: member 0 (QLX.exe): differs from QLX.hlp at offset 0 (5000 bytes against 3000)" },
        { "verify p.bin QLX.exe", 1, "p.bin: 4 members, but 1 file given" },
        { "MK verify p.bin - QLX.hlp Uninstall.exe QLX.cnt <QLX.cnt", 1,
            "p.bin: member 0 (QLX.exe): differs from (standard input) at offset 0" },
        { "MK list p.bin >/dev/full", 1, "standard output: cannot write" },
        // Usage.
        { "", kUsage, "no command given" },
        { "pack x", kUsage, "unknown command 'pack'" },
        { "list", kUsage, "list needs exactly one PAYLOAD" },
        { "list p.bin p.bin", kUsage, "list needs exactly one PAYLOAD" },
        { "build out.bin", kUsage, "build needs OUT and at least one FILE" },
        { "verify", kUsage, "verify needs a PAYLOAD" },
        { "--bogus", kUsage, "unknown option '--bogus'" },
        { "build -x out.bin QLX.exe", kUsage, "unknown option '-x'" },
        { "list -tx p.bin", kUsage, "unknown option '-x'" },
        { "--tab=1 list p.bin", kUsage, "unknown option '--tab=1'" },
        { "list -v p.bin", kUsage, "option '-v' is for build, not list" },
        { "build --tab out.bin QLX.exe", kUsage, "option '--tab' is for list, not build" },
        { "list -H p.bin", kUsage, "option '-H' needs '-t'" },
        { "build - QLX.exe", kUsage, "build writes OUT as a file; '-' is not one" },
        { "build out.bin - QLX.exe -", kUsage, "'-' (standard input) can be read only once" },
        { "verify - QLX.exe -", kUsage, "'-' (standard input) can be read only once" },
        { "list -- -t p.bin", kUsage, "list needs exactly one PAYLOAD" },
    };
    // A file's bytes, a link's text.
    auto contentsOf = [&](const std::string& name) {
        // symlink_status looks at the link itself. Following it would fail for "loop" and find
        // nothing for the dangling links, and a link replaced by a regular file could go
        // unnoticed.
        const auto status = std::filesystem::symlink_status(Path(name));
        if (std::filesystem::is_symlink(status))
            return Bytes(std::filesystem::read_symlink(Path(name)).string());
        // Folders give an empty vector; for them the comparison of the listings has to do.
        return std::filesystem::is_regular_file(status) ? ReadBytes(Path(name)) : std::vector<std::uint8_t>();
    };
    // Taken after all the fixtures above exist. contents[i] belongs to before[i], so the two are
    // filled in the same order and used by the same index.
    std::vector<std::string> before = Listing();
    std::vector<std::vector<std::uint8_t>> contents;
    for (const std::string& name : before)
        contents.push_back(contentsOf(name));
    for (const auto& refusal : kRefusals) {
        EXPECT_EQ(Mk(refusal.args), refusal.status) << refusal.args << ": " << m_err;
        EXPECT_EQ(m_out, "") << refusal.args;
        // A usage error must match to the last character, including the hint line, while a failure
        // may carry text that varies, such as an offset, around the expected part.
        if (refusal.status == kUsage)
            EXPECT_EQ(m_err,
                std::string("mkpayload: ") + refusal.message + "\nTry 'mkpayload --help' for more information.\n")
                << refusal.args;
        else
            EXPECT_NE(m_err.find(refusal.message), std::string::npos) << refusal.args << ": " << m_err;
        // ASSERT, since the loop below reads each name in before and one stray or missing file
        // would spoil all later rows too.
        ASSERT_EQ(Listing(), before) << refusal.args;
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(contentsOf(before[i]) == contents[i]) << refusal.args << ": " << before[i];
    }
}

TEST_F(Mkpayload, FailedBuildKeepsThePreviousPayload)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe"), 0) << m_err;
    std::vector<std::uint8_t> old = ReadBytes(Path("p.bin"));
    // QLX.exe can be read and the second input cannot, so the build fails after it was given
    // something good to write. p.bin must still hold the earlier bytes and not a payload with one
    // member.
    EXPECT_EQ(Mk("build p.bin QLX.exe missing"), 1);
    EXPECT_TRUE(ReadBytes(Path("p.bin")) == old);
}

// Where the payload lands, and that nothing else is left beside it.
TEST_F(Mkpayload, OutputFormsThatAreWritten)
{
    std::filesystem::create_directory(Path("sub"));
    // An existing OUT is replaced when it is a payload, so old.bin has to be one. The empty files
    // below are the other kind that may be overwritten; a nonempty file of another kind is
    // refused.
    ASSERT_EQ(Mk("build old.bin QLX.cnt"), 0) << m_err;
    std::filesystem::create_symlink("old.bin", Path("to-old"));
    std::filesystem::create_symlink("sub/empty.bin", Path("to-empty"));
    WriteBytes(Path("sub/empty.bin"), {});
    WriteBytes(Path("empty.bin"), {});
    // Names of 255 bytes are the longest that Linux file systems usually take, so a temporary name
    // made by adding to OUT's name would not fit. The 250-byte one leaves room for just 5 more.
    // The links check that the target gets the payload.
    const struct {
        std::string out;
        std::string written;  // the file that must hold the payload
    } kForms[] = {
        { "old.bin", "old.bin" },
        { "empty.bin", "empty.bin" },
        { "to-old", "old.bin" },
        { "to-empty", "sub/empty.bin" },
        { std::string(250, 'n'), std::string(250, 'n') },
        { std::string(255, 'm'), std::string(255, 'm') },
        { "sub/" + std::string(255, 's'), "sub/" + std::string(255, 's') },
    };
    for (const auto& form : kForms) {
        ASSERT_EQ(Mk("build " + form.out + " QLX.exe QLX.hlp"), 0) << form.out << ": " << m_err;
        EXPECT_TRUE(
            Members(form.written) == std::vector<std::vector<std::uint8_t>>(m_files.begin(), m_files.begin() + 2))
            << form.out;
        // Both folders are searched, because a temporary file could be left beside the link or
        // beside its target.
        for (const char* folder : { ".", "sub" })
            for (const auto& entry : std::filesystem::directory_iterator(Path(folder)))
                EXPECT_EQ(entry.path().filename().string().find(".mkpayload"), std::string::npos) << form.out;
    }
    // Renaming the new payload over the link would also pass the contents check if the link's name
    // were read, so the links themselves are checked as well.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("to-old")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("to-empty")));
}

// A replaced OUT keeps its mode, as cp keeps it; a new one gets the umask's.
// The new payload is a new file: another hard link keeps the old one.
TEST_F(Mkpayload, ReplacedOutputKeepsItsMode)
{
    // A new file gets 0666 less the umask: 0644 under 022 and 0600 under 077. The rows with an old
    // mode are picked so that this rule would mostly give another result: 0664 under 022 must stay
    // 0664, not become 0644. A read-only 0444 file can be replaced too.
    const struct {
        int nOldMode;  // -1: OUT does not exist yet
        const char* pszUmask;
        int nMode;
    } kCases[] = {
        { -1, "022", 0644 },
        { -1, "077", 0600 },
        { 0600, "022", 0600 },
        { 0640, "077", 0640 },
        { 0664, "022", 0664 },
        { 0444, "022", 0444 },
    };
    for (const auto& c : kCases) {
        // Each case starts without OUT. remove just returns false when there is nothing to delete,
        // as in the first round.
        std::filesystem::remove(Path("p.bin"));
        if (c.nOldMode >= 0) {
            ASSERT_EQ(Mk("build p.bin QLX.cnt"), 0) << m_err;
            ASSERT_EQ(chmod(Path("p.bin").c_str(), mode_t(c.nOldMode)), 0);
        }
        // The umask is set in the same shell that starts mkpayload, so the tool inherits it and
        // the test process keeps its own.
        ASSERT_EQ(Mk(std::string("umask ") + c.pszUmask + "; MK build p.bin QLX.exe"), 0) << m_err;
        EXPECT_TRUE(Members("p.bin") == std::vector<std::vector<std::uint8_t>>(1, m_files[0]));
        struct stat status;
        ASSERT_EQ(stat(Path("p.bin").c_str(), &status), 0);
        // 07777 keeps the permission, set-id and sticky bits and drops the file type that st_mode
        // also holds.
        EXPECT_EQ(status.st_mode & 07777, mode_t(c.nMode)) << std::oct << c.nOldMode << " umask " << c.pszUmask;
    }

    ASSERT_EQ(Mk("build old.bin QLX.cnt"), 0) << m_err;
    const std::vector<std::uint8_t> old = ReadBytes(Path("old.bin"));
    ASSERT_EQ(chmod(Path("old.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink("old.bin", Path("link"));
    // A second name for the old inode. If the build wrote into the existing file, the new bytes
    // would show up under "hard" too.
    std::filesystem::create_hard_link(Path("old.bin"), Path("hard"));
    // Giving a file away takes root, as CI runs.
    const bool bRoot = geteuid() == 0;
    if (bRoot)
        ASSERT_EQ(chown(Path("old.bin").c_str(), 65534, 65534), 0);
    // OUT is the symbolic link, so its target old.bin is replaced. Mode and owner must come from
    // that target and the link must stay a link.
    ASSERT_EQ(Mk("build link QLX.exe"), 0) << m_err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    EXPECT_TRUE(Members("old.bin") == std::vector<std::vector<std::uint8_t>>(1, m_files[0]));
    EXPECT_TRUE(ReadBytes(Path("hard")) == old);
    struct stat status;
    ASSERT_EQ(stat(Path("old.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0600));
    if (bRoot)
        EXPECT_TRUE(status.st_uid == 65534 && status.st_gid == 65534) << status.st_uid << ":" << status.st_gid;
}

// A size limit the tool cannot meet by reading an input whole.
TEST_F(Mkpayload, OversizedInputsAreRefusedInLittleMemory)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe"), 0) << m_err;
    // Exactly the limit, so this one must still build, in the same small memory as the refusals.
    WriteBytes(Path("most"), RandomBytes(700000, 3));
    for (const char* name : { "1g", "3g" }) {
        int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        // ftruncate only sets the length, so the files are sparse and take next to no disk space.
        // '1' - '0' shifted by 30 gives 1073741824 bytes and '3' gives 3221225472, which no longer
        // fits a signed 32-bit number.
        ASSERT_EQ(ftruncate(fd, off_t(name[0] - '0') << 30), 0) << name;
        close(fd);
    }
    // Regular files can be refused by their size, so the message gives it exactly. /dev/zero and
    // the pipe have no known size; the tool has to stop one byte past the limit and says "at
    // least". A payload has its own limit of 16777216 bytes.
    const struct {
        const char* args;
        int status;
        const char* message;
    } kCases[] = {
        { "build -v out.bin most", 0, "out.bin: 1 member," },
        { "build out.bin 1g", 1, "1g: 1073741824 bytes, more than the 700000" },
        { "build out.bin QLX.exe 3g", 1, "3g: 3221225472 bytes, more than the 700000" },
        { "build out.bin /dev/zero", 1, "/dev/zero: at least 700001 bytes, more than the 700000" },
        { "cat /dev/zero | MK build out.bin /dev/stdin", 1, "at least 700001 bytes, more than the 700000" },
        { "verify p.bin /dev/zero", 1, "/dev/zero: at least 700001 bytes, more than the 700000" },
        { "list /dev/zero", 1, "/dev/zero: at least 16777217 bytes, more than the 16777216" },
        { "list 3g", 1, "3g: 3221225472 bytes, more than the 16777216" },
    };
    for (const auto& c : kCases) {
        std::string line = c.args;
        std::size_t at = line.find("MK ");
        std::string tool = Quote(MKPAYLOAD_PATH) + " ";
        line = at == std::string::npos ? tool + line : line.replace(at, 3, tool);
        // The limit of 100000 KiB is set in the shell and inherited by every command on the line.
        // It is far below 1 GiB, so reading an input whole could not succeed.
        EXPECT_EQ(Run("ulimit -v 100000; " + line), c.status) << c.args << ": " << m_err;
        // The verbose build reports on standard output and the refusals on standard error, so both
        // are searched.
        EXPECT_NE((m_out + m_err).find(c.message), std::string::npos) << c.args << ": " << m_err;
        // The one case that succeeds leaves out.bin behind; the next must start without it.
        std::filesystem::remove(Path("out.bin"));
    }
}

// Starts mkpayload in the scratch folder without a shell, whose background
// jobs would ignore SIGINT.
pid_t Spawn(const std::filesystem::path& dir, const std::vector<std::string>& args)
{
    // Returns the child's process id, or -1 if fork failed, which the caller must check. The
    // caller also has to wait for the child.
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        // _exit ends the child at once. A plain exit would flush the copied output buffers and run
        // the test program's exit handlers a second time.
        if (chdir(dir.c_str()) != 0 || devNull < 0)
            _exit(127);
        dup2(devNull, 1);
        dup2(devNull, 2);
        // execv wants non-const pointers, hence the casts. They point into args, which the child
        // has as its own copy, and the list must end with a null pointer.
        std::vector<char*> argv = { const_cast<char*>(MKPAYLOAD_PATH) };
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(MKPAYLOAD_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

TEST_F(Mkpayload, SignalDuringBuildLeavesNoTemporary)
{
    ASSERT_EQ(Mk("build p.bin QLX.cnt"), 0) << m_err;
    std::vector<std::uint8_t> old = ReadBytes(Path("p.bin"));
    // A FIFO as the second input holds the build in the middle of its work for as long as the test
    // keeps the writing end open.
    ASSERT_EQ(mkfifo(Path("in.fifo").c_str(), 0600), 0);
    std::vector<std::string> before = Listing();
    for (int sig : { SIGINT, SIGTERM, SIGHUP }) {
        pid_t pid = Spawn(m_dir, { "build", "p.bin", "QLX.exe", "in.fifo" });
        ASSERT_GT(pid, 0);
        // Opening the FIFO waits for mkpayload to open it for reading, after
        // QLX.exe's member went to the temporary file.
        int fifo = open(Path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        std::vector<std::uint8_t> part(4096, 'q');
        // 4096 bytes fit in the pipe, so the write does not block. The reader gets data but no end
        // of file and waits for more, with the temporary file still there.
        ASSERT_EQ(write(fifo, part.data(), part.size()), ssize_t(part.size()));
        std::vector<std::string> during = Listing();
        EXPECT_EQ(during.size(), before.size() + 1) << "the temporary file, while reading the FIFO";

        // The listing was taken before the signal, so the extra file is known to have existed and
        // its later absence means it was removed.
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Closed only after the child is gone. Closing earlier would give the reader its end of
        // file and the build could finish before the signal arrived.
        close(fifo);
        // The process must die of the signal itself. Cleaning up and then exiting with a status
        // would hide the interruption from a calling shell or make.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
        EXPECT_EQ(Listing(), before) << strsignal(sig);
        EXPECT_TRUE(ReadBytes(Path("p.bin")) == old) << strsignal(sig);
    }
}

TEST_F(Mkpayload, FileSizeLimitLeavesNoTemporary)
{
    ASSERT_EQ(Mk("build p.bin QLX.cnt"), 0) << m_err;
    std::vector<std::uint8_t> old = ReadBytes(Path("p.bin"));
    std::vector<std::string> before = Listing();
    // 2 blocks: at most 2048 bytes, less than the random QLX.hlp alone.
    EXPECT_EQ(Run("ulimit -f 2; " + Quote(MKPAYLOAD_PATH) + " build p.bin QLX.exe QLX.hlp"), 1);
    EXPECT_NE(m_err.find("p.bin: cannot write: File too large"), std::string::npos) << m_err;
    EXPECT_EQ(Listing(), before);
    EXPECT_TRUE(ReadBytes(Path("p.bin")) == old);
}

// Options before or after the command, "--", standard input, the quiet and
// verbose build and the tab-separated listing.
TEST_F(Mkpayload, CommandLineForms)
{
    ASSERT_EQ(Mk("build p.bin " + m_allNames), 0) << m_err;
    ASSERT_EQ(Mk("--help"), 0) << m_err;
    const std::string strHelp = m_out;
    // rfind with position 0 can match only at the start, so this tests that the help begins with
    // the usage line.
    EXPECT_EQ(strHelp.rfind("Usage: mkpayload build [-v] OUT FILE...\n", 0), 0u) << strHelp;
    ASSERT_EQ(Mk("list p.bin"), 0) << m_err;
    const std::string listing = m_out;
    ASSERT_EQ(Mk("build one.bin QLX.exe"), 0) << m_err;
    const std::size_t nOneSize = ReadBytes(Path("one.bin")).size();

    // The tab-separated rows, from the payload's own bytes and the names.
    std::string strRows;
    const std::vector<std::uint8_t> payload = ReadBytes(Path("p.bin"));
    std::size_t at = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Steps from member to member by the stored length: each takes a 4-byte length field and
        // that many bytes. The rows are built from the payload and m_files, so the listing is not
        // compared with itself.
        std::uint32_t stored = ReadLe32(payload.data() + at);
        strRows += std::to_string(i) + "\t" + Words(m_allNames)[i] + "\t" + std::to_string(stored) + "\t"
            + std::to_string(m_files[i].size()) + "\n";
        at += 4 + stored;
    }
    const std::string strHeader = "member\tname\tstored\texpanded\n";
    // Without the files a changed data byte can pass, and the output says so.
    auto strNoChecksum = [](const std::string& payload) {
        return payload
            + ": lengths checked, contents not: the payload has no checksum; 'mkpayload verify PAYLOAD FILE...' "
              "compares the members with their files\n";
    };
    // verify prints the same line for each member with or without the files; only the closing text
    // differs. That lets all the verify rows of four members share this string.
    std::string strVerified;
    for (std::size_t i = 0; i < 4; ++i)
        strVerified += Words(m_allNames)[i] + ": " + std::to_string(m_files[i].size()) + " bytes, ok\n";

    // Standard output must match exactly, so a quiet build has to print nothing. Help and version
    // win even where the rest of the command is incomplete, as in "build --help QLX.exe". After
    // "--" a "-v" is a file name, so that build writes a file called "-v".
    const struct {
        std::string args;
        std::string out;
        const char* pszWritten;  // a payload of QLX.exe that must exist afterwards
    } kForms[] = {
        { "--version", "mkpayload (Quorlax Setup) " QLX_VERSION "\n", nullptr },
        { "list p.bin --version", "mkpayload (Quorlax Setup) " QLX_VERSION "\n", nullptr },
        { "build --help QLX.exe", strHelp, nullptr },
        { "list p.bin -h", strHelp, nullptr },
        { "build q.bin QLX.exe", "", "q.bin" },
        { "build -v r.bin QLX.exe", "r.bin: 1 member, " + std::to_string(nOneSize) + " bytes\n", "r.bin" },
        { "build s.bin QLX.exe --verbose", "s.bin: 1 member, " + std::to_string(nOneSize) + " bytes\n", "s.bin" },
        { "-v build t.bin QLX.exe", "t.bin: 1 member, " + std::to_string(nOneSize) + " bytes\n", "t.bin" },
        { "MK build u.bin - <QLX.exe", "", "u.bin" },
        { "build -- -v QLX.exe", "", "-v" },
        { "list -t p.bin", strRows, nullptr },
        { "-t list p.bin", strRows, nullptr },
        { "list p.bin --tab", strRows, nullptr },
        { "list -tH p.bin", strHeader + strRows, nullptr },
        { "list --header -t p.bin", strHeader + strRows, nullptr },
        { "list - <p.bin", listing, nullptr },
        { "cat p.bin | MK list -t -", strRows, nullptr },
        { "verify -- p.bin", strVerified + "p.bin: ok, 4 members\n" + strNoChecksum("p.bin"), nullptr },
        { "verify p.bin " + m_allNames, strVerified + "p.bin: ok, 4 members\n", nullptr },
        { "MK verify - " + m_allNames + " <p.bin", strVerified + "(standard input): ok, 4 members\n", nullptr },
        { "MK verify p.bin QLX.exe - Uninstall.exe QLX.cnt <QLX.hlp", strVerified + "p.bin: ok, 4 members\n", nullptr },
        { "verify one.bin", "QLX.exe: 5000 bytes, ok\none.bin: ok, 1 member\n" + strNoChecksum("one.bin"), nullptr },
    };
    for (const auto& form : kForms) {
        // Taken anew for each form, since the builds in the table add files.
        std::vector<std::string> before = Listing();
        EXPECT_EQ(Mk(form.args), 0) << form.args << ": " << m_err;
        EXPECT_EQ(m_out, form.out) << form.args;
        EXPECT_EQ(m_err, "") << form.args;
        if (form.pszWritten) {
            EXPECT_TRUE(Members(form.pszWritten) == std::vector<std::vector<std::uint8_t>>(1, m_files[0])) << form.args;
        } else {
            EXPECT_EQ(Listing(), before) << form.args << ": writes nothing";
        }
    }
}

// Each column of the human listing lines up with its header: a word per
// column, left-aligned ones starting and right-aligned ones ending with it.
TEST_F(Mkpayload, ListingHeaderMatchesItsColumns)
{
    // Five members take the test tool, because mkpayload refuses to build more than four. The
    // fifth row brings in a member without a name, which must still fill its column.
    ASSERT_EQ(Run(Quote(MAKE_TEST_PAYLOAD_PATH)
                  + " five.bin --file QLX.exe --file QLX.hlp --file Uninstall.exe --file QLX.cnt --file QLX.cnt"),
        0)
        << m_err;
    ASSERT_EQ(Mk("list five.bin"), 0) << m_err;
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    // Gives each word's start and the position just behind its end: "ab  c" becomes (0, 2) and (4,
    // 5).
    auto spans = [](const std::string& line) {
        Spans words;
        for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;
             at = line.find_first_not_of(' ', at)) {
            // For the last word find returns npos, the largest value there is, so min picks the
            // line's length instead.
            std::size_t nEnd = std::min(line.find(' ', at), line.size());
            words.emplace_back(at, nEnd);
            at = nEnd;
        }
        return words;
    };
    std::istringstream stream(m_out);
    std::string line;
    ASSERT_TRUE(std::getline(stream, line));
    const Spans header = spans(line);
    EXPECT_EQ(Words(line), Words("member name stored expanded ratio"));
    for (int nRow = 0; nRow < 5; ++nRow) {
        ASSERT_TRUE(std::getline(stream, line));
        const Spans row = spans(line);
        // A missing or extra word would pair the wrong columns below or read past the end of
        // header.
        ASSERT_EQ(row.size(), header.size()) << line;
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_TRUE(row[i].first == header[i].first || row[i].second == header[i].second)
                << "column " << i << " of " << line;
    }
}

// The manual page knows every option the help names, and the install
// target puts it where man looks.
TEST_F(Mkpayload, ManualPage)
{
    ASSERT_EQ(Mk("--help"), 0) << m_err;
    const std::string strHelp = m_out;
    // The manual's source writes a hyphen in an option as "\-". Each is turned into a plain "-" so
    // that the help's spelling can be looked up; the text shrinks with each replacement, so the
    // loop ends.
    std::string strManual = ReadText(MKPAYLOAD_MANUAL);
    for (std::size_t at; (at = strManual.find("\\-")) != std::string::npos;)
        strManual.replace(at, 2, "-");
    // An option counts at the start of the text or after a blank or "[", so a hyphen inside a word
    // is not taken for one. Group 2 is the option without the character before it.
    const std::regex option(R"((^|[\s\[])(--?[A-Za-z]+))");
    std::size_t nOptions = 0;
    for (std::sregex_iterator it(strHelp.begin(), strHelp.end(), option), end; it != end; ++it, ++nOptions)
        EXPECT_NE(strManual.find((*it)[2].str()), std::string::npos) << (*it)[2].str();
    // Counts matches, repeats included. Without it a pattern that found nothing would let the loop
    // above pass without checking anything.
    EXPECT_GE(nOptions, 9u) << "the help's own options, short and long";

    // The prefix is relative, so the files land in the scratch folder the command runs in and not
    // in the system.
    ASSERT_EQ(Run(Quote(QLX_CMAKE) + " --install " + Quote(QLX_HOST_BUILD) + " --prefix inst"), 0) << m_err;
    EXPECT_TRUE(ReadBytes(Path("inst/share/man/man1/mkpayload.1")) == ReadBytes(MKPAYLOAD_MANUAL));
}

// Payloads that only the test tool writes, and how mkpayload judges them.
TEST_F(Mkpayload, TestPayloadsOutsideWhatMkpayloadBuilds)
{
    const std::string tool = Quote(MAKE_TEST_PAYLOAD_PATH);
    WriteBytes(Path("big"), std::vector<std::uint8_t>(700001, 'x'));

    ASSERT_EQ(Run(tool
                  + " five.bin --file QLX.exe --file QLX.hlp --file QLX.exe --file "
                    "QLX.hlp --file QLX.cnt"),
        0)
        << m_err;
    EXPECT_EQ(Members("five.bin").size(), 5u);
    // verify rejects a fifth member although its data is good, while list still shows it, so a
    // payload that cannot be installed can be inspected.
    EXPECT_EQ(Mk("verify five.bin"), 1);
    EXPECT_NE(m_err.find("member 4: more members than the setup program installs"), std::string::npos) << m_err;
    ASSERT_EQ(Mk("list five.bin"), 0) << m_err;
    std::vector<std::string> fifth = Row(m_out, "4");
    ASSERT_EQ(fifth.size(), 5u) << m_out;
    EXPECT_EQ(fifth[1], "-") << "a member the setup program does not install has no name";

    ASSERT_EQ(Run(tool + " empty.bin --file QLX.cnt --empty"), 0) << m_err;
    std::vector<std::uint8_t> empty = ReadBytes(Path("empty.bin"));
    // The empty member is a bare body header: 10 bytes, expanded length 0.
    std::size_t second = 4 + ReadLe32(empty.data());
    EXPECT_EQ(ReadLe32(empty.data() + second), 10u);
    EXPECT_EQ(ReadLe32(empty.data() + second + 4 + kPayloadBodyLengthOffset), 0u);
    EXPECT_EQ(Mk("verify empty.bin"), 1);
    EXPECT_NE(m_err.find("member 1 (QLX.hlp): expands to nothing"), std::string::npos) << m_err;

    ASSERT_EQ(Run(tool + " big.bin --file big --no-end-mark"), 0) << m_err;
    std::vector<std::uint8_t> big = ReadBytes(Path("big.bin"));
    // The length field and the body make up the whole file, so the end mark is truly absent.
    // verify must then complain about the expanded length of member 0 before the missing end mark
    // matters.
    EXPECT_EQ(ReadLe32(big.data()) + 4, big.size()) << "one member and no end mark";
    EXPECT_EQ(Mk("verify big.bin"), 1);
    EXPECT_NE(m_err.find("expanded length 700001 is more than the 700000"), std::string::npos) << m_err;

    ASSERT_EQ(Run(tool + " none.bin"), 0) << m_err;
    // A payload without members is just the end mark, four zero bytes.
    EXPECT_TRUE(ReadBytes(Path("none.bin")) == std::vector<std::uint8_t>(4, 0));
}

}  // namespace
