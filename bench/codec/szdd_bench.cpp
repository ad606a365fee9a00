// szdd_bench WORKDIR FILE...: our SZDD codec against mscompress (size and
// compression time) and libmspack (expansion speed), and against the
// format's optimum computed here by a separate, plain method.
#include <mspack.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "szdd.h"
#include "szdd_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A file that cannot be opened ends the whole program with exit code 1, so callers get data
// without checking.
Bytes ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "szdd_bench: %s: cannot open\n", strPath.c_str());
        std::exit(1);
    }
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& strPath, const Bytes& data)
{
    // The temporary stream closes at the end of this statement, which flushes the data before
    // another process opens the file.
    std::ofstream(strPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The smallest SZDD file for data, by a method that shares nothing with the
// compressor: every earlier position with the same first three bytes (the
// window's space fill included) is tried for the longest match, then a
// forward pass keeps the fewest bits that reach each position.
std::size_t OptimumSize(const Bytes& data)
{
    // Position i of the data is position nFill + i of text, so matches can reach back into the
    // leading spaces.
    const std::size_t nFill = kSzddWindowSize, nText = nFill + data.size();
    Bytes text(nFill, ' ');
    text.insert(text.end(), data.begin(), data.end());
    // last holds the newest position for each of the 2^24 three-byte keys; previous links each
    // position to the one before it with the same key. UINT32_MAX ends a chain.
    std::vector<std::uint32_t> last(1 << 24, UINT32_MAX), previous(nText, UINT32_MAX);
    std::vector<std::size_t> bits(data.size() + 1, SIZE_MAX);
    bits[0] = 0;
    for (std::size_t p = 0; p < nText; ++p) {
        bool bKey = p + 3 <= nText;
        if (bKey) {
            std::uint32_t nKey = text[p] << 16 | text[p + 1] << 8 | text[p + 2];
            previous[p] = last[nKey];
            last[nKey] = std::uint32_t(p);
        }
        if (p < nFill)
            continue;
        // Everything that reaches i comes from before it: bits[i] is final.
        std::size_t i = p - nFill;
        // A literal costs one flag bit and eight data bits.
        bits[i + 1] = std::min(bits[i + 1], bits[i] + 9);
        std::size_t nRoom = std::min<std::size_t>(kSzddMaxMatch, nText - p), nLongest = 0;
        // The chain runs to ever smaller positions, so the first one outside the window ends the
        // search; so does a match that already fills nRoom.
        for (std::uint32_t q = bKey ? previous[p] : UINT32_MAX;
             q != UINT32_MAX && p - q <= kSzddWindowSize && nLongest < nRoom; q = previous[q]) {
            std::size_t n = 0;
            // q + n may run past p: a match may overlap the bytes it produces, as when one
            // repeated byte is copied from distance 1.
            while (n < nRoom && text[q + n] == text[p + n])
                ++n;
            nLongest = std::max(nLongest, n);
        }
        // A match costs a flag bit and two bytes, whatever its length. Shorter lengths are tried
        // too, as ending earlier may let a better match start. Three literals take 27 bits, a
        // match of three takes 17.
        for (std::size_t n = kSzddMinMatch; n <= nLongest; ++n)
            bits[i + n] = std::min(bits[i + n], bits[i] + 17);
    }
    // Rounded up to whole bytes: ten literals take 90 bits, and (90 + 7) / 8 gives 12, two flag
    // bytes and ten data bytes. Empty data leaves just the header.
    return kSzddHeaderSize + (bits[data.size()] + 7) / 8;
}

int Shell(const std::string& strCommand)
{
    int nStatus = std::system(strCommand.c_str());
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// libmspack reading and writing memory, so that only its expansion is timed.
struct MemoryFile {
    // One of pIn and pOut is set, by the open mode; the other stays null. nAt is the position for
    // reads, writes and seeks.
    const std::uint8_t* pIn;
    std::size_t nSize, nAt;
    std::uint8_t* pOut;
};
// The open callback gets just a file name and a mode, so the buffers behind "in" and "out" are
// passed here and must be set before decompress is called.
const Bytes* g_pMspackIn;
Bytes* g_pMspackOut;
std::size_t g_nMspackOut;

mspack_file* MemOpen(mspack_system*, const char* pszName, int nMode)
{
    auto* pFile = new MemoryFile {};
    if (nMode == MSPACK_SYS_OPEN_READ && std::strcmp(pszName, "in") == 0) {
        pFile->pIn = g_pMspackIn->data();
        pFile->nSize = g_pMspackIn->size();
    } else if (nMode == MSPACK_SYS_OPEN_WRITE && std::strcmp(pszName, "out") == 0) {
        pFile->pOut = g_pMspackOut->data();
        pFile->nSize = g_pMspackOut->size();
        // Each open for writing restarts the count, so a repeated expansion does not add to the
        // previous one's.
        g_nMspackOut = 0;
    } else {
        delete pFile;
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(pFile);
}
void MemClose(mspack_file* pFile)
{
    delete reinterpret_cast<MemoryFile*>(pFile);
}
int MemRead(mspack_file* pHandle, void* pBuffer, int nBytes)
{
    auto* pFile = reinterpret_cast<MemoryFile*>(pHandle);
    std::size_t n = std::min<std::size_t>(std::size_t(nBytes), pFile->nSize - pFile->nAt);
    std::memcpy(pBuffer, pFile->pIn + pFile->nAt, n);
    pFile->nAt += n;
    return int(n);
}
int MemWrite(mspack_file* pHandle, void* pBuffer, int nBytes)
{
    auto* pFile = reinterpret_cast<MemoryFile*>(pHandle);
    if (std::size_t(nBytes) > pFile->nSize - pFile->nAt)
        return -1;
    std::memcpy(pFile->pOut + pFile->nAt, pBuffer, std::size_t(nBytes));
    pFile->nAt += std::size_t(nBytes);
    // Kept outside the handle, which MemClose deletes before main compares the length.
    g_nMspackOut = pFile->nAt;
    return nBytes;
}
int MemSeek(mspack_file* pHandle, off_t nOffset, int nMode)
{
    auto* pFile = reinterpret_cast<MemoryFile*>(pHandle);
    off_t nBase = nMode == MSPACK_SYS_SEEK_START ? 0
        : nMode == MSPACK_SYS_SEEK_CUR           ? off_t(pFile->nAt)
                                                 : off_t(pFile->nSize);
    // The end itself is a valid position; a seek beyond it or before the start fails and leaves
    // nAt unchanged.
    if (nBase + nOffset < 0 || std::size_t(nBase + nOffset) > pFile->nSize)
        return -1;
    pFile->nAt = std::size_t(nBase + nOffset);
    return 0;
}
off_t MemTell(mspack_file* pHandle)
{
    return off_t(reinterpret_cast<MemoryFile*>(pHandle)->nAt);
}
void MemMessage(mspack_file*, const char*, ...)
{
}
void* MemAlloc(mspack_system*, size_t nBytes)
{
    return std::malloc(nBytes);
}
void MemFree(void* p)
{
    std::free(p);
}
// libmspack passes the source first, the reverse of memcpy.
void MemCopy(void* pSrc, void* pDst, size_t nBytes)
{
    std::memcpy(pDst, pSrc, nBytes);
}
mspack_system g_memorySystem
    = { MemOpen, MemClose, MemRead, MemWrite, MemSeek, MemTell, MemMessage, MemAlloc, MemFree, MemCopy, nullptr };

// Repeats fn until at least a second has passed; gives seconds per call.
template <typename Fn> double TimePerCall(Fn fn)
{
    // An untimed first call keeps warm-up costs, such as first touches of memory, out of the
    // result.
    fn();
    int nCalls = 0;
    Clock::time_point start = Clock::now();
    // At least one timed call runs, so nCalls is never zero. With calls of 0.4 s the loop stops
    // after three, and 1.2 / 3 gives 0.4.
    do {
        fn();
        ++nCalls;
    } while (Seconds(start) < 1.0);
    return Seconds(start) / nCalls;
}

}  // namespace

// Reads every input first, then measures one row at a time, then prints the rows and totals. Exit
// code 0 means that both expanders reproduced every input, 1 a mismatch or a failed step, 2 wrong
// usage.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: szdd_bench WORKDIR FILE...\n");
        return 2;
    }
    const std::string strWork = argv[1];
    struct Row {
        std::string strName;
        Bytes data, ours;
        std::size_t nTheirs = 0, nOptimum = 0;
        double dOurTime = 0, dTheirTime = 0, dOurExpand = 0, dMspackExpand = 0;
    };
    std::vector<Row> rows;
    for (int i = 2; i < argc; ++i) {
        Row row;
        row.strName = std::strrchr(argv[i], '/') ? std::strrchr(argv[i], '/') + 1 : argv[i];
        row.data = ReadFile(argv[i]);
        rows.push_back(row);
    }

    bool bAllSame = true;
    for (Row& row : rows) {
        // Ours, in memory; best of three.
        row.dOurTime = 1e9;
        for (int nRun = 0; nRun < 3; ++nRun) {
            Clock::time_point start = Clock::now();
            row.ours = SzddCompress(row.data.data(), row.data.size());
            row.dOurTime = std::min(row.dOurTime, Seconds(start));
        }
        // mscompress reads and writes files: the same file, best of three.
        const std::string strIn = strWork + "/" + row.strName;
        // A copy in WORKDIR, so that mscompress writes its output, the same name with "_" added,
        // there.
        WriteFile(strIn, row.data);
        row.dTheirTime = 1e9;
        for (int nRun = 0; nRun < 3; ++nRun) {
            // Each run starts without the last one's output; the removal is not timed.
            std::remove((strIn + "_").c_str());
            Clock::time_point start = Clock::now();
            if (Shell("mscompress '" + strIn + "'") != 0) {
                std::fprintf(stderr, "szdd_bench: mscompress failed on %s\n", strIn.c_str());
                return 1;
            }
            row.dTheirTime = std::min(row.dTheirTime, Seconds(start));
        }
        row.nTheirs = ReadFile(strIn + "_").size();
        row.nOptimum = OptimumSize(row.data);

        Bytes out(row.data.size());
        std::size_t nOut = 0;
        row.dOurExpand
            = TimePerCall([&] { SzddExpand(row.ours.data(), row.ours.size(), out.data(), out.size(), nOut); });
        // out holds the last repetition's result. One mismatch keeps bAllSame false for the rest
        // of the run.
        bAllSame = bAllSame && nOut == row.data.size() && out == row.data;

        Bytes mspackOut(row.data.size());
        // libmspack expands our compressed data, so the comparison below also shows whether a
        // separate decoder can read it.
        g_pMspackIn = &row.ours;
        g_pMspackOut = &mspackOut;
        msszdd_decompressor* pMspack = mspack_create_szdd_decompressor(&g_memorySystem);
        row.dMspackExpand = TimePerCall([&] { pMspack->decompress(pMspack, "in", "out"); });
        mspack_destroy_szdd_decompressor(pMspack);
        bAllSame = bAllSame && g_nMspackOut == row.data.size() && mspackOut == row.data;
    }

    auto MBps = [](std::size_t nBytes, double dSeconds) { return nBytes / dSeconds / 1e6; };
    std::size_t nIn = 0, nOurs = 0, nTheirs = 0, nOptimum = 0;
    double dOurTime = 0, dTheirTime = 0, dOurExpand = 0, dMspackExpand = 0;
    std::printf("SZDD codec benchmark: %zu files\n\n", rows.size());
    std::printf("%-16s %9s | %9s %11s %9s | %9s %11s | %12s %12s\n", "file", "bytes", "ours", "mscompress", "optimum",
        "ours s", "mscompress s", "ours MB/s", "mspack MB/s");
    for (const Row& row : rows) {
        std::printf("%-16s %9zu | %9zu %11zu %9zu | %9.4f %11.4f  | %12.1f %12.1f\n", row.strName.c_str(),
            row.data.size(), row.ours.size(), row.nTheirs, row.nOptimum, row.dOurTime, row.dTheirTime,
            MBps(row.data.size(), row.dOurExpand), MBps(row.data.size(), row.dMspackExpand));
        nIn += row.data.size();
        nOurs += row.ours.size();
        nTheirs += row.nTheirs;
        nOptimum += row.nOptimum;
        dOurTime += row.dOurTime;
        dTheirTime += row.dTheirTime;
        dOurExpand += row.dOurExpand;
        dMspackExpand += row.dMspackExpand;
    }
    std::printf("%-16s %9zu | %9zu %11zu %9zu | %9.4f %11.4f  | %12.1f %12.1f\n\n", "total", nIn, nOurs, nTheirs,
        nOptimum, dOurTime, dTheirTime, MBps(nIn, dOurExpand), MBps(nIn, dMspackExpand));
    // Both sizes are made signed before subtracting, so a negative difference would not wrap.
    std::printf("compressed size: ours / mscompress = %.4f, ours - optimum = %td bytes\n",
        double(nOurs) / double(nTheirs), std::ptrdiff_t(nOurs) - std::ptrdiff_t(nOptimum));
    std::printf("compression time: mscompress / ours = %.1fx (ours in memory; mscompress run as a "
                "process on a file)\n",
        dTheirTime / dOurTime);
    // Both expand to the same number of bytes, so the inverse ratio of the times is the ratio of
    // the speeds.
    std::printf("expansion: ours / libmspack = %.1fx (both in memory, MB/s of output)\n", dMspackExpand / dOurExpand);
    std::printf("all expansions matched the input: %s\n", bAllSame ? "yes" : "NO");
    return bAllSame ? 0 : 1;
}
