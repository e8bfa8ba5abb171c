// outcome.h - what became of one step of the host: a call into module code, a service, a load.
//
// Every layer above reports through this one type: ok, a fault of module code (exit code 3), or
// a refusal (the module broke the interface or the input is bad: exit code 1). The message is
// one line without the "panelhost: FILE: " prefix, which the command line adds.
#pragma once

#include <string>
#include <utility>

namespace panelhost {

struct Outcome {
    enum Kind { ok, fault, refused } kind = ok;
    int exit_code = 0;      // panelhost's exit code for this outcome (3 fault, 1 refused)
    std::string message;    // one line, without the "panelhost: FILE: " prefix

    bool succeeded() const { return kind == ok; }
    static Outcome refusal(std::string message) { return {refused, 1, std::move(message)}; }
};

}  // namespace panelhost
