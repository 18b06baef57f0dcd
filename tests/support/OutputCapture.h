// Captures what the process writes to its standard output and standard error,
// through the descriptors, into one file in write order, so a test can check
// both the texts and which stream came first.
#pragma once

#include <string>
#include <vector>

namespace kwtest {

class OutputCapture {
public:
    static constexpr int kStdout = 1;
    static constexpr int kStderr = 2;
    static constexpr int kBoth = kStdout | kStderr;

    // Flushes the streams and sends the chosen descriptors into one new file.
    explicit OutputCapture(int streams = kBoth);
    // Restores the descriptors if Finish was not called.
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Flushes, restores the descriptors and returns everything captured.
    std::string Finish();

private:
    void Restore();

    int streams_;
    int file_ = -1;
    int savedOut_ = -1;
    int savedErr_ = -1;
    std::string path_;
};

// The lines of a captured text, without their newlines.
std::vector<std::string> SplitLines(const std::string& text);

// The record lines of a captured trace, without its thread-and-time lines.
std::vector<std::string> TraceRecords(const std::string& text);

}  // namespace kwtest
