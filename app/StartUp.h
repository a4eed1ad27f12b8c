#pragma once
// The parts of the start-up sequence that decide something, apart from the GTK program entry.
#include <string>

namespace app {

// The first command-line argument selects the query edition when, trimmed of blanks and
// control characters and in lower case, it is "/q" or "q". nullptr: no argument.
bool IsQueryEditionArgument(const char* firstArgument);

// The application title by edition.
std::string ApplicationTitle(bool queryEdition);

// Deletes old.tmp, update.bat and update.tmp in appFolder (files only; failures ignored).
void RemoveLeftovers(const std::string& appFolder);

}  // namespace app
