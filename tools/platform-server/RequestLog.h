#pragma once

#include <fstream>
#include <string>

// The server's log of received requests, one line each, flushed at once so that tests can read it
// while the server runs. Callers write only fields that are not secrets; passwords, tickets and
// tokens appear as "***".
class RequestLog
{
public:
    bool open(const std::string &path);
    void write(const std::string &line);

    static std::string masked(const std::string &secret) { return secret.empty() ? "" : "***"; }

private:
    std::ofstream file_;
};
