// Starts tools/net_site.py for a test (HTTPS servers with throw-away
// certificates, proxies, a redirecting HTTP server) in a fresh folder and
// stops it afterwards, folder and all. While it runs, the client's libcurl
// trusts the throw-away authority (SSL_CERT_FILE, as set before it is put
// back).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kts::test {

class NetSite {
public:
    NetSite() {
        char pattern[] = "/tmp/kts-net-XXXXXX";
        folder_ = mkdtemp(pattern);
        std::filesystem::create_directory(folder_ + "/site");
        std::filesystem::create_directory(folder_ + "/files");
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("python3", "python3", KTS_NET_SITE, "--folder", (folder_ + "/site").c_str(),
                   "--files", (folder_ + "/files").c_str(), "--stall-seconds", "20",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char line[64] = {};
        FILE* reader = fdopen(out[0], "r");
        const bool ready = reader != nullptr && std::fgets(line, sizeof(line), reader) != nullptr &&
                           std::string(line) == "ready\n";
        if (reader != nullptr) std::fclose(reader);
        if (!ready) return;
        std::ifstream ports(folder_ + "/site/ports.txt");
        std::string name;
        int port = 0;
        while (ports >> name >> port) ports_[name] = port;
        if (const char* previous = getenv("SSL_CERT_FILE")) previousAuthorities_ = previous;
        setenv("SSL_CERT_FILE", (folder_ + "/site/ca.pem").c_str(), 1);
    }
    ~NetSite() {
        if (previousAuthorities_) {
            setenv("SSL_CERT_FILE", previousAuthorities_->c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    NetSite(const NetSite&) = delete;
    NetSite& operator=(const NetSite&) = delete;

    bool Running() const { return ports_.count("closed") != 0; }
    int Port(const std::string& server) const {
        const auto found = ports_.find(server);
        return found == ports_.end() ? 0 : found->second;
    }
    // The address of a served file on one of the servers, by host name.
    std::string Url(const std::string& server, const std::string& path,
                    const std::string& host = "good.localhost") const {
        const std::string scheme = server == "plain" ? "http" : "https";
        return scheme + "://" + host + ":" + std::to_string(Port(server)) + path;
    }
    void AddFile(const std::string& name, const std::string& content) const {
        std::ofstream(folder_ + "/files/" + name, std::ios::binary) << content;
    }
    // A folder of the test's own, removed with the site.
    std::string Scratch() const { return folder_; }

    // The recorded requests, one JSON object a line, of one server or proxy.
    std::vector<std::string> Hits(const std::string& via) const {
        std::ifstream log(folder_ + "/site/hits.log");
        std::vector<std::string> hits;
        const std::string tag = "{\"via\": \"" + via + "\"";
        for (std::string line; std::getline(log, line);) {
            if (line.compare(0, tag.size(), tag) == 0) hits.push_back(line);
        }
        return hits;
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
    std::map<std::string, int> ports_;
    std::optional<std::string> previousAuthorities_;
};

}  // namespace kts::test
