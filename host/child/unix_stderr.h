// unix_stderr.h - under Wine, what a child process writes to its Unix-side error stream is
// captured instead of reaching the terminal.
//
// Wine starts a child with its parent's Unix standard error, whatever Windows handles the parent
// gives it. Wine's own messages and the C library's go there, past every Windows stream: a
// module that wrecks its process's stack can end it in "*** stack smashing detected ***:
// terminated" from the C library under Wine. While a child starts, UnixErrorCapture points this
// process's own Unix descriptor 2 at a temporary file and then puts it back; the child and its
// own children keep the file as their Unix standard error. Elsewhere (Windows) it does nothing.
//
//   UnixErrorCapture capture;
//   capture.begin();  CreateProcessW(...);  capture.end();
//   ... the child has ended ...
//   std::string said = capture.text();   // "" or what it wrote, escaped into one line
//
// Only one thread may start processes while a capture is begun: a child started meanwhile by
// another thread would be captured too.
// A child can tell how much has been written to its Unix-side error stream so far
// (written_so_far), so that its report can say which of that text came before the run's end.
#pragma once

#include <string>

namespace panelhost {

class UnixErrorCapture {
public:
    UnixErrorCapture() = default;
    ~UnixErrorCapture();  // removes the file
    UnixErrorCapture(const UnixErrorCapture&) = delete;
    UnixErrorCapture& operator=(const UnixErrorCapture&) = delete;

    // Descriptor 2 to a new temporary file; false (and nothing changed) where that is not
    // possible or not needed.
    bool begin();
    // Descriptor 2 as it was.
    void end();
    // What was written to the file, as one line: escaped, lines joined by " | ", at most about
    // `limit` bytes (then "..."), and of those only the first `upto` bytes (-1: all). "" if
    // nothing.
    std::string text(std::size_t limit = 240, long long upto = -1) const;

    // In a child whose Unix-side error stream is such a file: how many bytes it holds so far
    // (its children's and the parent's writes there included); -1 where that cannot be told (not
    // under Wine, or the stream is no file).
    static long long written_so_far();

private:
    std::wstring path_;
    long saved_ = -1;
};

}  // namespace panelhost
