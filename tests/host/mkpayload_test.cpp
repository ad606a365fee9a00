// mkpayload and make_test_payload, run as the build and the end-to-end
// tests run them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "codec_cases.h"
#include "host_support.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "szdd.h"

namespace {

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
    std::istringstream stream(listing);
    for (std::string line; std::getline(stream, line);) {
        std::vector<std::string> words = Words(line);
        if (!words.empty() && words[0] == first)
            return words;
    }
    return {};
}

std::string Percent(std::uint32_t part, std::uint32_t whole)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
    return text;
}

class Mkpayload : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        m_files = { TextLines(5000, 1), RandomBytes(3000, 2), Bytes(std::string(700, ' ')), Bytes("[Index]\r\n") };
        // The product's names are written out in this file on purpose: they
        // are the oracle for what mkpayload prints, not taken from its list.
        const char* const kNames[] = { "QLX.exe", "QLX.hlp", "Uninstall.exe", "QLX.cnt" };
        for (std::size_t i = 0; i < 4; ++i)
            WriteBytes(Path(kNames[i]), m_files[i]);
    }

    int Mk(const std::string& args) { return Run(Quote(MKPAYLOAD_PATH) + " " + args); }

    // The members of a payload file, expanded.
    std::vector<std::vector<std::uint8_t>> Members(const std::string& file)
    {
        std::vector<std::uint8_t> payload = ReadBytes(Path(file));
        CPayloadWalker walker(payload.data(), payload.size());
        std::vector<std::vector<std::uint8_t>> members;
        const std::uint8_t* body;
        std::uint32_t length;
        while (walker.Next(body, length) == kPayloadMember) {
            std::vector<std::uint8_t> szdd = { 'S', 'Z', 'D', 'D' };
            szdd.insert(szdd.end(), body, body + length);
            std::vector<std::uint8_t> out;
            EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), 1 << 20, out), kSzddOk);
            members.push_back(out);
        }
        return members;
    }

    std::vector<std::vector<std::uint8_t>> m_files;
    const std::string m_allNames = "QLX.exe QLX.hlp Uninstall.exe QLX.cnt";
};

TEST_F(Mkpayload, BuildThenVerifyAndList)
{
    ASSERT_EQ(Mk("build p.bin " + m_allNames), 0) << m_err;
    EXPECT_TRUE(Members("p.bin") == m_files);

    std::vector<std::uint8_t> payload = ReadBytes(Path("p.bin"));
    ASSERT_GE(payload.size(), 4u + 10u);
    EXPECT_EQ(payload[4 + kPayloadBodyMissingCharOffset], 0) << "missing-character byte";
    EXPECT_EQ(ReadLe32(payload.data() + payload.size() - 4), 0u) << "end mark";

    EXPECT_EQ(Mk("verify p.bin " + m_allNames), 0) << m_err;
    EXPECT_EQ(Mk("verify p.bin"), 0) << m_err;

    ASSERT_EQ(Mk("list p.bin"), 0) << m_err;
    std::uint32_t stored = ReadLe32(payload.data());
    EXPECT_EQ(Row(m_out, "0"), Words("0 QLX.exe " + std::to_string(stored) + " 5000 " + Percent(stored, 5000)));
    // Nine literals: two flag bytes and a 10-byte body header.
    EXPECT_EQ(Row(m_out, "3"), Words("3 QLX.cnt 21 9 233.3%"));
    EXPECT_NE(m_out.find("4 members, end mark at offset " + std::to_string(payload.size() - 4)), std::string::npos)
        << m_out;
}

TEST_F(Mkpayload, FewerFilesAreInstalledAsTheFirstNames)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe QLX.hlp"), 0) << m_err;
    EXPECT_EQ(Members("p.bin").size(), 2u);
    EXPECT_EQ(Mk("verify p.bin QLX.exe QLX.hlp"), 0) << m_err;
}

TEST_F(Mkpayload, RefusalsLeaveNoOutput)
{
    WriteBytes(Path("big"), std::vector<std::uint8_t>(700001, 'x'));
    WriteBytes(Path("empty"), {});
    const struct {
        const char* args;
        const char* error;
    } kRefusals[] = {
        { "build out.bin QLX.exe big", "big: 700001 bytes, more than the 700000" },
        { "build out.bin QLX.exe QLX.hlp Uninstall.exe QLX.cnt QLX.cnt", "5 files given" },
        { "build out.bin QLX.exe missing", "missing: cannot open" },
        { "build out.bin empty", "empty: empty" },
        { "build no-such-dir/out.bin QLX.exe", "no-such-dir/out.bin: cannot create" },
    };
    std::vector<std::string> before = Listing();
    for (const auto& refusal : kRefusals) {
        EXPECT_EQ(Mk(refusal.args), 1) << refusal.args;
        EXPECT_NE(m_err.find(refusal.error), std::string::npos) << refusal.args << ": " << m_err;
        EXPECT_EQ(Listing(), before) << refusal.args;
    }
}

TEST_F(Mkpayload, FailedBuildKeepsThePreviousPayload)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe"), 0) << m_err;
    std::vector<std::uint8_t> old = ReadBytes(Path("p.bin"));
    EXPECT_EQ(Mk("build p.bin QLX.exe missing"), 1);
    EXPECT_TRUE(ReadBytes(Path("p.bin")) == old);
}

// Giving OUT wrongly must not cost a file: not an input however it is named,
// nor a product file when OUT was left out.
TEST_F(Mkpayload, OutputsThatWouldDestroyAFileAreRefused)
{
    std::filesystem::create_directory(Path("sub"));
    std::filesystem::create_hard_link(Path("QLX.cnt"), Path("hard"));
    std::filesystem::create_symlink("QLX.cnt", Path("link"));
    const struct {
        const char* args;
        const char* error;
    } kRefusals[] = {
        { "build QLX.exe QLX.hlp Uninstall.exe QLX.cnt", "QLX.exe: exists and is not a payload" },
        { "build QLX.cnt QLX.cnt", "QLX.cnt: is also the input QLX.cnt" },
        { "build QLX.cnt QLX.exe ./QLX.cnt", "QLX.cnt: is also the input ./QLX.cnt" },
        { "build sub/../QLX.cnt QLX.cnt", "sub/../QLX.cnt: is also the input QLX.cnt" },
        { "build hard QLX.cnt", "hard: is also the input QLX.cnt" },
        { "build link QLX.cnt", "link: is also the input QLX.cnt" },
        { "build QLX.exe link", "QLX.exe: exists and is not a payload" },
        { "build sub QLX.cnt", "sub: not a regular file" },
    };
    std::vector<std::string> before = Listing();
    for (const auto& refusal : kRefusals) {
        EXPECT_EQ(Mk(refusal.args), 1) << refusal.args;
        EXPECT_NE(m_err.find(refusal.error), std::string::npos) << refusal.args << ": " << m_err;
        EXPECT_EQ(Listing(), before) << refusal.args;
        EXPECT_TRUE(ReadBytes(Path("QLX.exe")) == m_files[0] && ReadBytes(Path("QLX.cnt")) == m_files[3])
            << refusal.args;
    }
}

// Where the payload lands, and that nothing else is left beside it.
TEST_F(Mkpayload, OutputFormsThatAreWritten)
{
    std::filesystem::create_directory(Path("sub"));
    ASSERT_EQ(Mk("build old.bin QLX.cnt"), 0) << m_err;
    std::filesystem::create_symlink("old.bin", Path("to-old"));
    std::filesystem::create_symlink("sub/new.bin", Path("to-new"));
    WriteBytes(Path("empty.bin"), {});
    const struct {
        std::string out;
        std::string written;  // the file that must hold the payload
    } kForms[] = {
        { "old.bin", "old.bin" },
        { "empty.bin", "empty.bin" },
        { "to-old", "old.bin" },
        { "to-new", "sub/new.bin" },
        { std::string(250, 'n'), std::string(250, 'n') },
        { std::string(255, 'm'), std::string(255, 'm') },
        { "sub/" + std::string(255, 's'), "sub/" + std::string(255, 's') },
    };
    for (const auto& form : kForms) {
        ASSERT_EQ(Mk("build " + form.out + " QLX.exe QLX.hlp"), 0) << form.out << ": " << m_err;
        EXPECT_TRUE(
            Members(form.written) == std::vector<std::vector<std::uint8_t>>(m_files.begin(), m_files.begin() + 2))
            << form.out;
        for (const char* folder : { ".", "sub" })
            for (const auto& entry : std::filesystem::directory_iterator(Path(folder)))
                EXPECT_EQ(entry.path().filename().string().find(".mkpayload"), std::string::npos) << form.out;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Path("to-old")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("to-new")));
}

// A size limit the tool cannot meet by reading an input whole.
TEST_F(Mkpayload, OversizedInputsAreRefusedInLittleMemory)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe"), 0) << m_err;
    WriteBytes(Path("most"), RandomBytes(700000, 3));
    for (const char* name : { "1g", "3g" }) {
        int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(name[0] - '0') << 30), 0) << name;
        close(fd);
    }
    const struct {
        const char* args;
        int status;
        const char* message;
    } kCases[] = {
        { "build out.bin most", 0, "out.bin: 1 members" },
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
        EXPECT_EQ(Run("ulimit -v 100000; " + line), c.status) << c.args << ": " << m_err;
        EXPECT_NE((m_out + m_err).find(c.message), std::string::npos) << c.args << ": " << m_err;
        std::filesystem::remove(Path("out.bin"));
    }
}

// Starts mkpayload in the scratch folder without a shell, whose background
// jobs would ignore SIGINT.
pid_t Spawn(const std::filesystem::path& dir, const std::vector<std::string>& args)
{
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || devNull < 0)
            _exit(127);
        dup2(devNull, 1);
        dup2(devNull, 2);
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
        ASSERT_EQ(write(fifo, part.data(), part.size()), ssize_t(part.size()));
        std::vector<std::string> during = Listing();
        EXPECT_EQ(during.size(), before.size() + 1) << "the temporary file, while reading the FIFO";

        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(fifo);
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

TEST_F(Mkpayload, VerifyFindsFaults)
{
    ASSERT_EQ(Mk("build p.bin " + m_allNames), 0) << m_err;
    std::vector<std::uint8_t> good = ReadBytes(Path("p.bin"));

    std::vector<std::uint8_t> flipped = good;
    flipped[4 + 10 + 20] ^= 0x40;  // a byte inside member 0's data
    std::vector<std::uint8_t> longer = good;
    WriteLe32(longer.data() + 4 + kPayloadBodyLengthOffset, 5001);
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 6);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);

    const struct {
        const char* name;
        std::vector<std::uint8_t> payload;
        const char* files;
        const char* error;
    } kFaults[] = {
        { "flipped", flipped, "QLX.exe", "member 0 (QLX.exe): differs from QLX.exe at offset" },
        { "longer", longer, "", "member 0 (QLX.exe): compressed data ends before the expanded" },
        { "cut", cut, "", "malformed at offset" },
        { "trailing", trailing, "", "1 bytes after the end mark" },
        { "swapped", good, "QLX.hlp QLX.exe Uninstall.exe QLX.cnt",
            "member 0 (QLX.exe): differs from QLX.hlp at offset 0 (5000 bytes against 3000)" },
        { "fewer files", good, "QLX.exe", "4 members, but 1 files given" },
    };
    for (const auto& fault : kFaults) {
        WriteBytes(Path("bad.bin"), fault.payload);
        EXPECT_EQ(Mk(std::string("verify bad.bin ") + fault.files), 1) << fault.name;
        EXPECT_NE(m_err.find(std::string("bad.bin: ") + fault.error), std::string::npos) << fault.name << ": " << m_err;
    }
}

TEST_F(Mkpayload, UsageAndHelp)
{
    EXPECT_EQ(Mk("--help"), 0);
    EXPECT_NE(m_out.find("mkpayload build OUT FILE..."), std::string::npos);
    EXPECT_EQ(Mk(""), 2);
    EXPECT_EQ(Mk("pack x"), 2);
    EXPECT_NE(m_err.find("unknown command 'pack'"), std::string::npos) << m_err;
    EXPECT_EQ(Mk("list"), 2);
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
    EXPECT_EQ(Mk("verify five.bin"), 1);
    EXPECT_NE(m_err.find("member 4: more members than the setup program installs"), std::string::npos) << m_err;
    ASSERT_EQ(Mk("list five.bin"), 0) << m_err;
    EXPECT_NE(m_out.find("(not installed)"), std::string::npos) << m_out;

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
    EXPECT_EQ(ReadLe32(big.data()) + 4, big.size()) << "one member and no end mark";
    EXPECT_EQ(Mk("verify big.bin"), 1);
    EXPECT_NE(m_err.find("expanded length 700001 is more than the 700000"), std::string::npos) << m_err;

    ASSERT_EQ(Run(tool + " none.bin"), 0) << m_err;
    EXPECT_TRUE(ReadBytes(Path("none.bin")) == std::vector<std::uint8_t>(4, 0));
}

}  // namespace
