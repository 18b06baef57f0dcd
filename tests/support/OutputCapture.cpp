// Capture of standard output and standard error into one file.
#include "OutputCapture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace kwtest {

OutputCapture::OutputCapture(int streams) : streams_(streams) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kwtest_capture_XXXXXX";
    // mkstemp writes the chosen name over the X's in pattern's own buffer, so the path can be
    // stored only after this call.
    file_ = mkstemp(pattern.data());
    if (file_ < 0) {
        throw std::runtime_error("cannot create the capture file " + pattern);
    }
    path_ = pattern;
    // Text buffered before the capture must leave now, or it would be flushed into the capture
    // file later.
    std::fflush(stdout);
    std::fflush(stderr);
    if ((streams_ & kStdout) != 0) {
        savedOut_ = dup(1);
        // Descriptors 1 and 2 become duplicates of file_ and so share one file offset. That keeps
        // writes to both streams in order instead of overwriting each other.
        dup2(file_, 1);
    }
    if ((streams_ & kStderr) != 0) {
        savedErr_ = dup(2);
        dup2(file_, 2);
    }
}

OutputCapture::~OutputCapture() {
    Restore();
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

void OutputCapture::Restore() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedOut_ >= 0) {
        dup2(savedOut_, 1);
        close(savedOut_);
        // The -1 marks the stream as restored, so the destructor's Restore after Finish changes no
        // descriptor.
        savedOut_ = -1;
    }
    if (savedErr_ >= 0) {
        dup2(savedErr_, 2);
        close(savedErr_);
        savedErr_ = -1;
    }
}

std::string OutputCapture::Finish() {
    Restore();
    std::string text;
    if (file_ >= 0) {
        char buffer[4096];
        ssize_t n = 0;
        off_t offset = 0;
        // The shared offset stands at the end of what was written; pread takes its own offset and
        // reads from 0 regardless.
        while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        close(file_);
        file_ = -1;
    }
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but the final newline adds no empty
    // line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> TraceRecords(const std::string& text) {
    std::vector<std::string> records;
    for (const std::string& line : SplitLines(text)) {
        if (line.rfind("  Thread = ", 0) != 0) {
            records.push_back(line);
        }
    }
    return records;
}

}  // namespace kwtest
