// Starts the local operator site (tools/operator_site.py) on a free port for
// a test, serving the files of a fresh folder, and stops it afterwards.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/http.h"

namespace kts::test {

// Runs the Python operator site as a child process writing to a pipe. The constructor reads the
// port that the child announces, and the destructor stops the child and deletes the served folder.
// A port of 0 marks a site that did not start, which Running reports.
class OperatorSite {
public:
    explicit OperatorSite(double stallSeconds = 4.0) {
        char pattern[] = "/tmp/kts-site-XXXXXX";
        files_ = mkdtemp(pattern);
        int out[2];
        // Without a pipe, port_ stays 0 and Running is false.
        if (pipe(out) != 0) return;
        const std::string stall = std::to_string(stallSeconds);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("python3", "python3", KTS_OPERATOR_SITE, "--port", "0", "--files",
                   files_.c_str(), "--stall-seconds", stall.c_str(), static_cast<char*>(nullptr));
            // _exit keeps a child whose exec failed from running the parent's test code.
            _exit(127);
        }
        // Closing the write end lets fscanf see end of file if the child exits without printing,
        // instead of blocking.
        close(out[1]);
        FILE* reader = fdopen(out[0], "r");
        int port = 0;
        if (reader != nullptr) {
            // Anything but a leading "port N" leaves the port at 0.
            if (std::fscanf(reader, "port %d", &port) != 1) port = 0;
            std::fclose(reader);
        }
        port_ = port;
    }
    ~OperatorSite() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(files_, ignored);
    }
    OperatorSite(const OperatorSite&) = delete;
    OperatorSite& operator=(const OperatorSite&) = delete;

    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The address of a served file, optionally through misbehaving modes.
    std::string FileUrl(const std::string& name, const std::string& modes = "") const {
        return Base() + (modes.empty() ? "" : "/_m/" + modes) + "/files/" + name;
    }
    void AddFile(const std::string& name, const std::string& content) const {
        std::ofstream(files_ + "/" + name, std::ios::binary) << content;
    }
    const std::string& FilesFolder() const { return files_; }

    // Every recorded request, one JSON object a line.
    std::vector<std::string> Hits() const {
        std::string body;
        HttpGet((Base() + "/_hits").c_str(), &Append, &body);
        std::vector<std::string> lines;
        size_t start = 0;
        // Empty lines and any text after the last newline are left out.
        for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
            if (end > start) lines.push_back(body.substr(start, end - start));
        }
        return lines;
    }

private:
    static size_t Append(char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        // Reports every byte as taken, as a libcurl write callback does to keep a transfer going.
        return size * count;
    }

    std::string files_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Deterministic content that differs at every offset.
inline std::string Pattern(size_t size, unsigned seed = 1) {
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        // Each byte is bits 16 to 23 of a state stepped by a multiply and add from the seed, so
        // the same size and seed give the same content.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kts::test
