#include "dos/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "console/ascii.h"

namespace {

bool allDosChars(const std::string& text) {
    for (char c : text)
        if (!isDosNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// The first 24 bytes of a name as three big-endian words, zero-padded: comparing them orders
// names by their bytes, and two names of at most 24 bytes are equal exactly when their keys
// are. Every DOS name and alias fits, so sets and sorts of them need no text compares.
struct NameKey {
    uint64_t words[3] = {0, 0, 0};
    bool operator==(const NameKey& other) const {
        return words[0] == other.words[0] && words[1] == other.words[1] &&
               words[2] == other.words[2];
    }
    bool operator<(const NameKey& other) const {
        if (words[0] != other.words[0]) return words[0] < other.words[0];
        if (words[1] != other.words[1]) return words[1] < other.words[1];
        return words[2] < other.words[2];
    }
};

NameKey keyOf(const char* text, size_t size) {
    NameKey key;
    for (size_t i = 0; i < size && i < 24; ++i)
        key.words[i / 8] |= uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
    return key;
}

struct NameKeyHash {
    size_t operator()(const NameKey& key) const {
        uint64_t h = key.words[0] * 0x9E3779B97F4A7C15ull;
        h ^= (key.words[1] + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= key.words[2] * 0x165667B19E3779F9ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

using TakenNames = std::unordered_set<NameKey, NameKeyHash>;

// Up to limit DOS characters of text, upper case, into out; returns how many.
size_t keepDosChars(std::string_view text, size_t limit, char* out) {
    size_t kept = 0;
    for (char c : text)
        if (kept < limit && isDosNameChar(static_cast<unsigned char>(c)))
            out[kept++] = upperAscii(c);
    return kept;
}

// nextNumber remembers, per base and extension, the numbers already used up, so that a
// directory of many similar long names is not walked again for each of them.
std::string makeAlias(const std::string& host, TakenNames& taken,
                      std::unordered_map<NameKey, int, NameKeyHash>& nextNumber) {
    std::string_view name(host);
    const size_t first = name.find_first_not_of('.');
    name.remove_prefix(first == std::string_view::npos ? name.size() : first);
    const size_t dot = name.rfind('.');
    char base[8];
    char extension[3];
    size_t baseSize = keepDosChars(name.substr(0, dot), 8, base);
    const size_t extensionSize =
        dot == std::string_view::npos ? 0 : keepDosChars(name.substr(dot + 1), 3, extension);
    if (baseSize == 0) base[baseSize++] = '_';
    char group[12];
    std::memcpy(group, base, baseSize);
    group[baseSize] = '.';
    std::memcpy(group + baseSize + 1, extension, extensionSize);
    int& next = nextNumber[keyOf(group, baseSize + 1 + extensionSize)];
    for (int n = std::max(next, 1);; ++n) {
        // At most 8 + 11 + 4 characters: the key holds every candidate exactly.
        char candidate[24];
        char suffix[12];
        const int suffixSize = std::snprintf(suffix, sizeof suffix, "~%d", n);
        const size_t kept = suffixSize <= 8 ? std::min(baseSize, size_t(8 - suffixSize)) : baseSize;
        size_t size = kept;
        std::memcpy(candidate, base, kept);
        std::memcpy(candidate + size, suffix, suffixSize);
        size += suffixSize;
        if (extensionSize > 0) {
            candidate[size++] = '.';
            std::memcpy(candidate + size, extension, extensionSize);
            size += extensionSize;
        }
        if (taken.insert(keyOf(candidate, size)).second) {
            next = n + 1;
            return std::string(candidate, size);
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
    const size_t dot = name.find('.');
    const size_t baseSize = dot == std::string::npos ? name.size() : dot;
    const size_t extensionSize = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (baseSize == 0 || baseSize > 8 || extensionSize > 3) return false;
    if (dot != std::string::npos && extensionSize == 0) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !isDosNameChar(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool isDosNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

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
    // In byte order, so that the same directory always yields the same aliases. Sorted on the
    // first 24 bytes as keys; only names that share them compare their texts.
    struct Sorted {
        NameKey key;
        uint32_t index;
    };
    std::vector<Sorted> order(hostNames.size());
    for (size_t i = 0; i < hostNames.size(); ++i)
        order[i] = {keyOf(hostNames[i].data(), hostNames[i].size()), static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end(), [&hostNames](const Sorted& a, const Sorted& b) {
        if (!(a.key == b.key)) return a.key < b.key;
        return hostNames[a.index] < hostNames[b.index];
    });
    std::vector<DosName> names(hostNames.size());
    TakenNames taken;
    taken.reserve(hostNames.size());
    for (size_t i = 0; i < names.size(); ++i) {
        DosName& name = names[i];
        name.host = std::move(hostNames[order[i].index]);
        name.hidden = !name.host.empty() && name.host[0] == '.';
        if (name.hidden || !isPlainDosName(name.host)) continue;
        std::string dos = upperAscii(name.host);
        if (taken.insert(keyOf(dos.data(), dos.size())).second) name.dos = std::move(dos);
    }
    std::unordered_map<NameKey, int, NameKeyHash> nextNumber;
    for (DosName& name : names)
        if (name.dos.empty()) name.dos = makeAlias(name.host, taken, nextNumber);
    return names;
}

void sortByDosName(std::vector<DosName>& names) {
    struct Sorted {
        NameKey key;
        uint32_t index;
    };
    std::vector<Sorted> order(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        order[i] = {keyOf(names[i].dos.data(), names[i].dos.size()), static_cast<uint32_t>(i)};
    // A DOS name fits its key whole, so equal keys are equal names.
    std::sort(order.begin(), order.end(),
              [](const Sorted& a, const Sorted& b) { return a.key < b.key; });
    std::vector<DosName> sorted(names.size());
    for (size_t i = 0; i < names.size(); ++i) sorted[i] = std::move(names[order[i].index]);
    names = std::move(sorted);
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
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i] != '?' && wanted[i] != have[i]) return false;
    return true;
}

size_t dosLastPartStart(const std::string& path) {
    const size_t split = path.find_last_of("\\/:");
    return split == std::string::npos ? 0 : split + 1;
}

size_t hostLastPartStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
