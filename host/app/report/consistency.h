// consistency.h - what `check` warns about: a sound module whose records contradict each other.
//
// Each is a record that loads, validates and runs, but cannot be what its author meant: a
// default_size other than the width of the background bitmap (the size a panel gives the gauge
// when it names none), a needle pivot or a scale-table point off the dial, a needle's pivot
// (its image offset) off its own bitmap.
#pragma once

#include <string>
#include <vector>

#include "run/session.h"

namespace panelhost {

// One line each, without "panelhost: warning: FILE: ". Reads the bitmaps; throws ModuleError
// as the bitmap checks do.
std::vector<std::string> consistency_warnings(Session& session);

// Tokens the module reads, sorted: every needle's source_var, and the tokens of its own
// variables that initialize_var or lookup_var has seen (so far, in this session's runs).
std::vector<std::int32_t> tokens_read(Session& session);

}  // namespace panelhost
