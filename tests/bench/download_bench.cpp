// Measures the resumable download on loopback against the curl command-line
// tool fetching the same 200 MB file in the same run, plain and over TLS
// (both trusting the same throw-away authority), the time a resume costs
// (the connection dropped at the middle, the next download completes), and
// how long HttpGet waits for a stalled server. Prints ratios.
//
//   download_bench [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/http.h"
#include "services/md5.h"
#include "tests/native/net_site.h"
#include "tests/native/operator_site.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeCurl(const std::string& url, const std::string& path, const std::string& options) {
    const std::string command = "curl -s " + options + " -o '" + path + "' '" + url + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        return -1;
    }
    return Seconds(Clock::now() - start);
}

double TimeDownload(const std::string& url, const std::string& path) {
    const auto start = Clock::now();
    if (kts::StartResumableDownload(url.c_str(), path.c_str()) != 0 ||
        !kts::WaitForDownload(path, std::chrono::minutes(10))) {
        return -1;
    }
    return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    kts::test::OperatorSite site(5.0);
    if (!site.Running()) {
        std::fprintf(stderr, "download_bench: the operator site did not start\n");
        return 1;
    }
    const std::string content = kts::test::Pattern(megabytes << 20);
    site.AddFile("big.bin", content);
    const std::string digest = kts::Md5Hex(content);
    char pattern[] = "/tmp/kts-bench-XXXXXX";
    const std::string local = mkdtemp(pattern);
    const int runs = 5;

    double best = 1e9, bestCurl = 1e9, bestResume = 1e9;
    for (int i = 0; i < runs; ++i) {
        const std::string path = local + "/kts-" + std::to_string(i);
        const double t = TimeDownload(site.FileUrl("big.bin"), path);
        if (t < 0 || kts::FileMd5Hex(path) != digest) {
            std::fprintf(stderr, "download_bench: the download is not byte-identical\n");
            return 1;
        }
        best = std::min(best, t);
        std::filesystem::remove(path);

        const std::string curlPath = local + "/curl-" + std::to_string(i);
        const double curl = TimeCurl(site.FileUrl("big.bin"), curlPath, "");
        if (curl < 0) {
            std::fprintf(stderr, "download_bench: curl failed\n");
            return 1;
        }
        bestCurl = std::min(bestCurl, curl);
        std::filesystem::remove(curlPath);

        // Each run's address is new to the site, so its first GET drops.
        const std::string resumed = local + "/resumed-" + std::to_string(i);
        const std::string url = site.FileUrl("big.bin", "drop") + "?run=" + std::to_string(i);
        const double first = TimeDownload(url, resumed);
        const double second = TimeDownload(url, resumed);
        if (first < 0 || second < 0 || kts::FileMd5Hex(resumed) != digest) {
            std::fprintf(stderr, "download_bench: the resumed download is not byte-identical\n");
            return 1;
        }
        bestResume = std::min(bestResume, first + second);
        std::filesystem::remove(resumed);
    }

    // Over TLS: the same file from an HTTPS server of the throw-away
    // authority, which both clients trust.
    double bestTls = 1e9, bestCurlTls = 1e9;
    {
        kts::test::NetSite net;
        if (!net.Running()) {
            std::fprintf(stderr, "download_bench: the TLS site did not start\n");
            return 1;
        }
        net.AddFile("big.bin", content);
        const std::string url = net.Url("good", "/files/big.bin");
        const std::string authority = "--cacert '" + net.Scratch() + "/site/ca.pem'";
        // One unmeasured run each first: the server's first answers and the
        // new file's first reads cost what later ones do not.
        const std::string warm = local + "/tls-warm";
        TimeDownload(url, warm);
        std::filesystem::remove(warm);
        TimeCurl(url, warm, authority);
        std::filesystem::remove(warm);
        // More runs than above: a TLS download swings more with whatever
        // else the machine runs.
        for (int i = 0; i < 2 * runs; ++i) {
            const std::string path = local + "/tls-" + std::to_string(i);
            const double t = TimeDownload(url, path);
            if (t < 0 || kts::FileMd5Hex(path) != digest) {
                std::fprintf(stderr,
                             "download_bench: the download over TLS is not byte-identical\n");
                return 1;
            }
            bestTls = std::min(bestTls, t);
            std::filesystem::remove(path);
            const double curl = TimeCurl(url, path, authority);
            if (curl < 0 || kts::FileMd5Hex(path) != digest) {
                std::fprintf(stderr, "download_bench: curl over TLS failed\n");
                return 1;
            }
            bestCurlTls = std::min(bestCurlTls, curl);
            std::filesystem::remove(path);
        }
    }
    std::filesystem::remove_all(local);

    const auto stallStart = Clock::now();
    kts::HttpGet(site.FileUrl("big.bin", "stall").c_str());
    const double stall = Seconds(Clock::now() - stallStart);

    std::printf("file: %zu MB on loopback, best of %d runs\n", megabytes, runs);
    std::printf("StartResumableDownload: %.3f s (%.0f MB/s)\n", best, megabytes / best);
    std::printf("curl command-line tool: %.3f s (%.0f MB/s)\n", bestCurl, megabytes / bestCurl);
    std::printf("ratio download/curl: %.2f\n", best / bestCurl);
    std::printf("over TLS, best of %d runs\n", 2 * runs);
    std::printf("StartResumableDownload over TLS: %.3f s (%.0f MB/s)\n", bestTls,
                megabytes / bestTls);
    std::printf("curl command-line tool over TLS: %.3f s (%.0f MB/s)\n", bestCurlTls,
                megabytes / bestCurlTls);
    std::printf("ratio download/curl over TLS: %.2f\n", bestTls / bestCurlTls);
    std::printf(
        "dropped at the middle, then resumed: %.3f s, time lost to the resume: %.3f s "
        "(ratio %.2f)\n",
        bestResume, bestResume - best, bestResume / best);
    std::printf("HttpGet against a stalled server gave up after %.3f s\n", stall);
    return 0;
}
