// Helpers for tests of files and paths.
#include "FileTestSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kwtest {

// Converts between plain and library strings, and reads, writes and examines files through the
// standard library and system calls directly. WriteFile and ReadFile throw on failure, while
// Exists and Mode report it in their result.
kw::zul::String Wide(const std::string& text) { return kw::zul::String(text.c_str()); }

std::string Text(const kw::zul::String& text) {
    kw::zul::AnsiString narrow(text);
    return std::string(narrow.c_str(), narrow.length());
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file makes this insertion set failbit on content, which is harmless: str() still
    // returns "".
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int Mode(const std::string& path) {
    struct stat st;
    // The mask drops the file type bits: a regular file's 0100644 becomes 0644.
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

ScopedUmask::ScopedUmask(mode_t mask) : previous_(umask(mask)) {}

ScopedUmask::~ScopedUmask() { umask(previous_); }

}  // namespace kwtest
