/*
 * Gives host file names unique 8.3 names and matches such names against wildcard patterns.
 * dosNamesFor first lets names that already fit keep their upper-case form, then has makeAlias
 * number the rest around the names taken. For matching, fcbForm brings name and pattern to the
 * same eleven characters, which are compared position by position. A caller with many names can
 * build the pattern once with patternForm and pass it to matchesPatternForm.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "console/ascii.h"

namespace {

// True for an empty text, so callers check for an empty base themselves.
bool allDosChars(const std::string& text) {
    for (char c : text)
        if (!isDosNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// Only kept characters count towards the limit: "My Long File" with 8 gives "MYLONGFI".
std::string keepDosChars(const std::string& text, size_t limit) {
    std::string kept;
    for (char c : text)
        if (kept.size() < limit && isDosNameChar(static_cast<unsigned char>(c)))
            kept += upperAscii(c);
    return kept;
}

// nextNumber remembers, per base and extension, the numbers already used up, so that a
// directory of many similar long names is not walked again for each of them.
std::string makeAlias(const std::string& host, const std::unordered_set<std::string>& taken,
                      std::unordered_map<std::string, int>& nextNumber) {
    // Leading dots go first, or all of ".profile" would be taken as an extension; it becomes
    // "PROFIL~1". A name of dots alone ends up with the base "_".
    std::string name =
        host.substr(host.find_first_not_of('.') == std::string::npos ? host.size()
                                                                     : host.find_first_not_of('.'));
    // The last dot counts here, and earlier ones are filtered out of the base: "archive.tar.gz"
    // becomes "ARCHIV~1.GZ".
    size_t dot = name.rfind('.');
    std::string base = keepDosChars(name.substr(0, dot), 8);
    std::string extension = dot == std::string::npos ? "" : keepDosChars(name.substr(dot + 1), 3);
    if (base.empty()) base = "_";
    int& next = nextNumber[base + "." + extension];
    for (int n = std::max(next, 1);; ++n) {
        std::string suffix = "~" + std::to_string(n);
        // The base gives way as the number grows, so the two never exceed 8 characters: after
        // "ARCHIV~9" comes "ARCHI~10". Different bases can be cut to the same text, which the look
        // into taken catches.
        std::string candidate = base.substr(0, std::min(base.size(), 8 - suffix.size())) + suffix;
        if (!extension.empty()) candidate += "." + extension;
        if (!taken.count(candidate)) {
            next = n + 1;
            return candidate;
        }
    }
}

// Eleven characters, blank-padded, wildcards expanded: the form DOS compares in.
std::string fcbForm(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto field = [](const std::string& part, size_t width) {
        std::string out;
        for (char c : part) {
            if (out.size() == width) break;
            if (c == '*') {
                out.append(width - out.size(), '?');
                break;
            }
            out += upperAscii(c);
        }
        out.append(width - out.size(), ' ');
        return out;
    };
    return field(base, 8) + field(extension, 3);
}

}  // namespace

bool isPlainDosName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    // A trailing dot makes a name not plain. A second dot fails below, since it falls into the
    // extension and is no DOS name character.
    if (dot != std::string::npos && extension.empty()) return false;
    return allDosChars(base) && allDosChars(extension);
}

bool isDosNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so without the first test a zero byte would pass as
    // valid.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Cuts rather than numbers: "longfilename.text" gives "longfile.tex", in its own case. An empty
// result means the text has no base, a second dot or a character DOS names do not allow.
std::string truncatedDosName(const std::string& text) {
    size_t dot = text.find('.');
    std::string base = text.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (base.empty() || extension.find('.') != std::string::npos) return "";
    if (!allDosChars(base) || !allDosChars(extension)) return "";
    base = base.substr(0, 8);
    extension = extension.substr(0, 3);
    return extension.empty() ? base : base + "." + extension;
}

std::vector<DosName> dosNamesFor(std::vector<std::string> hostNames) {
    // Sorted, so that the same directory always yields the same aliases.
    std::sort(hostNames.begin(), hostNames.end());
    std::vector<DosName> names(hostNames.size());
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        names[i].host = hostNames[i];
        names[i].hidden = !hostNames[i].empty() && hostNames[i][0] == '.';
        if (names[i].hidden || !isPlainDosName(hostNames[i])) continue;
        std::string dos = upperAscii(hostNames[i]);
        // Host names that differ only in case collide here. The first in sort order keeps the
        // name: "README" stays, and "Readme" becomes "README~1" below.
        if (taken.insert(dos).second) names[i].dos = dos;
    }
    std::unordered_map<std::string, int> nextNumber;
    // Runs only after every plain name is in taken, so an alias cannot take the name of a file
    // that really has it.
    for (DosName& name : names) {
        if (!name.dos.empty()) continue;
        name.dos = makeAlias(name.host, taken, nextNumber);
        taken.insert(name.dos);
    }
    return names;
}

bool matchesPattern(const std::string& name, const std::string& pattern) {
    return matchesPatternForm(name, patternForm(pattern));
}

std::string patternForm(const std::string& pattern) {
    return fcbForm(pattern);
}

bool matchesPatternForm(const std::string& name, const std::string& wanted) {
    // "*.*" takes every name: no form of the name needed.
    if (wanted.find_first_not_of('?') == std::string::npos) return true;
    // The directory's own entries are stored as "." and ".." padded, without an extension.
    std::string have =
        name == "." || name == ".." ? name + std::string(11 - name.size(), ' ') : fcbForm(name);
    // Both strings must be eleven characters long, so wanted has to come from patternForm. A '?'
    // also matches a padding blank: "A?" takes "A" as well as "AB".
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i] != '?' && wanted[i] != have[i]) return false;
    return true;
}

// The colon counts as a separator, so "C:A.SND" gives 2. A path that ends in a separator gives its
// own length, an empty last part.
size_t dosLastPartStart(const std::string& path) {
    const size_t split = path.find_last_of("\\/:");
    return split == std::string::npos ? 0 : split + 1;
}

// Only '/' separates here, as a backslash or colon can be part of a host name.
size_t hostLastPartStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
