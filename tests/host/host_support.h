// Files, a scratch folder and child processes for the host tests.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    ASSERT_TRUE(file.good()) << path;
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> data = ReadBytes(path);
    return std::string(data.begin(), data.end());
}

inline std::string Quote(const std::string& str)
{
    std::string quoted = "'";
    for (char c : str)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A folder of its own for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path Path(const std::string& name) const { return m_dir / name; }

    // Runs a shell command line in the scratch folder; stdout and stderr go
    // to m_out and m_err. Gives the exit status.
    int Run(const std::string& command)
    {
        std::string line = "cd " + Quote(m_dir.string()) + " && { " + command + "; } >" + Quote(Path(".out").string())
            + " 2>" + Quote(Path(".err").string());
        int status = std::system(line.c_str());
        m_out = ReadText(Path(".out"));
        m_err = ReadText(Path(".err"));
        std::filesystem::remove(Path(".out"));
        std::filesystem::remove(Path(".err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Names in the scratch folder, sorted.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
    std::string m_out, m_err;
};
