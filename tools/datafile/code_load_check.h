// tools/datafile/code_load_check.h: the player's load-time check of code, run over a description's listings when it is built.
#pragma once

#include "tools/datafile/room_writer.h"

namespace datafile {

/// Runs the check the player makes of every code when it loads a game (its branches, words and
/// operand stack: vm/check/code_verifier.h) over each code the description's listings made, as the
/// player will see that code once it has linked the calls. Throws std::invalid_argument naming
/// the description line of the instruction at fault, the code and the player's own words for the
/// fault. Codes given as words are written as they stand: they are how a description makes a
/// deliberately broken file. Nothing is checked when a raw CODE chunk or the chunk order leaves the
/// listings' codes out of the file.
void code_load_check(const WorldDesc& world);

}  // namespace datafile
