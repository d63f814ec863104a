#pragma once
// LÖVE (Debian package love) as a benchmark peer: a child process running one Lua program folder
// under bench/, which takes one command a line on standard input and answers each with one line.
// The program prints "ready" once it runs; an answer starting with "error" is a refusal.
#include <sys/types.h>

#include <string>

class LovePeer {
public:
    /// `folder`: the program's folder under bench/ (its main.lua; the build copies it, with the
    /// shared bench/love_conf.lua as its conf.lua, into the build tree, where LÖVE runs it).
    explicit LovePeer(const char* folder) : folder_(folder) {}
    ~LovePeer() { stop(); }
    LovePeer(const LovePeer&) = delete;
    LovePeer& operator=(const LovePeer&) = delete;

    /// Starts the child once; a start that failed is not tried again.
    bool start(std::string& why);
    /// Sends one command and returns its answer line.
    bool command(const std::string& cmd, std::string& answer, std::string& why);
    void stop();

private:
    bool fail(const std::string& what, std::string& why);
    bool read_line(std::string& line, std::string& why);

    std::string folder_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_, failed_;
};
