#pragma once
// How host file names appear to the program as upper-case 8.3 DOS names. Internal to the
// platform layer; pure text work, no file system.

#include <string>
#include <vector>

struct DosName {
    std::string host;
    std::string dos;
    bool hidden = false;  // host dot-files: reachable by their alias, never listed
};

bool isDosNameChar(unsigned char c);
// A host name that needs no alias: 8.3 as it stands, apart from letter case. Every alias has
// a '~'; so a DOS name without one can belong to such a name only.
bool isPlainDosName(const std::string& name);
// The 8.3 name a caller's text stands for, the way DOS reads it: base cut to 8 characters,
// extension to 3, a trailing dot dropped. Keeps the letter case of the text. Empty when the
// text cannot be a file name (a character DOS refuses, two dots, no base).
std::string truncatedDosName(const std::string& text);
// DOS names for the entries of one host directory ("." and ".." excluded). Names that are
// already 8.3 keep their letters in upper case; the others get NAME~N.EXT aliases that do not
// depend on the order in which the host delivered the names.
std::vector<DosName> dosNamesFor(std::vector<std::string> hostNames);
// Into the byte order of the DOS names, the order of the directory search.
void sortByDosName(std::vector<DosName>& names);
// Where the last part of a DOS path begins: after its last '\\', '/' or drive colon (0 when
// it has none).
size_t dosLastPartStart(const std::string& path);
// Where the last part of a host path begins: after its last '/' (0 when it has none).
size_t hostLastPartStart(const std::string& path);
// DOS wildcard match ("*.*", "SHOT????.WAV") of an upper-case name.
bool matchesPattern(const std::string& name, const std::string& pattern);
// The same match in two steps, for many names against one pattern: the pattern's compared
// form once, then each name.
std::string patternForm(const std::string& pattern);
bool matchesPatternForm(const std::string& name, const std::string& form);
