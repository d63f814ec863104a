// tests/support/game_harness.h: whole games played by the real player binary. A game is written
// in the description language of the data-file tool, built by that tool into a folder of its own,
// and played headless (SDL's offscreen video, dummy or disk audio) through the program's own
// entry, start-up, hooks and frame loop; the test reads what it printed, the frames it was asked
// to write, the sound it played and the files it left.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct GameOptions {
    /// Further command-line words after `-game game.dat`.
    std::vector<std::string> args;
    /// Command-line words before `-game game.dat` (options read only before a data file is named).
    std::vector<std::string> leading_args;
    /// Further environment variables of the player (over the headless defaults).
    std::vector<std::pair<std::string, std::string>> env;
    /// Frames written as <folder>/frame<N>.png (PLAYER_FRAME_PNG); counted from 1.
    std::vector<int> frames;
    /// Files put beside the description before it is built (pictures, options, saved files):
    /// name in the folder -> bytes.
    std::map<std::string, std::string> files;
    /// SDL's disk audio driver writes what the game plays to <folder>/audio.raw.
    bool disk_audio = false;
    /// The player is ended (SIGTERM, then SIGKILL 5 s later) after this many seconds.
    int timeout_s = 60;
    /// When not empty: the player is sent SIGTERM, as a user ending it would, as soon as its
    /// output holds this text (GameResult::seconds_after_term says how long it took to end then).
    /// Standard output and error share the file, so a line of one may be split by the other.
    std::string term_on_text;
};

struct GameResult {
    std::string folder;       ///< the game's folder: game.txt, game.dat, frames, audio.raw
    std::string save_folder;  ///< the folder the game's save folder lies in (XDG_DATA_HOME)
    std::string build_log;    ///< what the data-file tool printed (empty when it built)
    std::string output;       ///< the player's standard output and error, interleaved
    int exit_code = -1;       ///< the player's exit status; -1 when it did not exit normally
    int signal = 0;           ///< the signal that ended it, 0 when it exited
    bool built = false;       ///< the description built into game.dat
    bool timed_out = false;   ///< the timeout ended it
    /// Seconds from the SIGTERM asked for by GameOptions::term_on_text to the player's end; -1
    /// when no such line came.
    double seconds_after_term = -1;
    /// Bytes the player wrote to its standard output and error.
    uintmax_t output_size = 0;

    /// The lines of the output, in order, without their line ends.
    std::vector<std::string> lines() const;
    /// The lines of the output that start with `prefix`, with the prefix taken off.
    std::vector<std::string> lines_after(const std::string& prefix) const;
    /// <folder>/frame<n>.png.
    std::string frame_path(int n) const;
    /// A one-paragraph account for failure messages: exit, signal, build log and output.
    std::string describe() const;
};

/// The player binary of the build tree; empty when it is missing.
std::string game_player_binary();
/// Builds the description (the text form tools/datafile reads) into <folder>/game.dat with the
/// data-file tool and plays it. `name` names the folder (under the temporary folder).
GameResult game_play(const std::string& name, const std::string& description, const GameOptions& options = {});
/// Plays an existing folder's game.dat again (a second run over the same save folder).
GameResult game_play_again(const GameResult& first, const GameOptions& options = {});
