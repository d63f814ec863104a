// io/platform_actions.h: asking the desktop to open a URL, the machine's identifying text and a
// description of the machine.
#pragma once

#include <string>

/// The file the machine text is derived from; tests point it elsewhere.
extern std::string g_machine_id_path;
/// The machine text given when no machine id can be read.
inline constexpr const char* MACHINE_TEXT_DEFAULT = "unknown-machine";

/// Backslashes become slashes and doubled slashes collapse, except for the run of slashes right
/// after a colon (the one after a scheme, "file:///" included).
std::string url_normalize(const char* text);
/// Opens the normalised URL or file with the desktop's handler (`xdg-open`, the text as its one
/// argument, no shell): 0 when it started and succeeded, 1 after a failure (a debug line names
/// the step, and a runtime error that does not end the game is raised).
double url_open(const char* text);
/// A text that identifies this machine: 40 lower-case hexadecimal digits of a keyed SHA-1 hash
/// of the machine id (never the id itself), or MACHINE_TEXT_DEFAULT when it cannot be read.
void registry_read_machine_text(std::string& out);
/// HMAC-SHA-1 of the message under the key, as 40 lower-case hexadecimal digits.
std::string hmac_sha1_hex(const std::string& key, const std::string& message);
/// The processor's brand, core and logical processor counts, the system's width and the
/// physical memory, one per line.
std::string system_info_text();
