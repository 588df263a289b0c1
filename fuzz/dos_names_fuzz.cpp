// The DOS names of one host directory, over any host file name bytes.
//
// Input: host names separated by '/' or NUL (the two bytes no host name holds).

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_names.h"
#include "fuzz_support.h"

namespace {

std::string upperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Upper-case 8.3 of DOS name characters: a base of 1-8, an optional extension of 1-3.
bool isValidDosName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (const std::string& part : {base, extension})
        for (char c : part)
            if (!isDosNameChar(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'z'))
                return false;
    return true;
}

std::map<std::string, DosName> byHost(const std::vector<DosName>& names) {
    std::map<std::string, DosName> map;
    for (const DosName& name : names) map[name.host] = name;
    return map;
}

// The same names as files of a real directory: each DOS name reaches its own file, and a
// search lists the names that are not hidden, once each.
void checkOnHost(const std::map<std::string, DosName>& mapped) {
    if (mapped.size() > 64) return;  // each lookup may list the directory: keep inputs fast
    for (const auto& [host, entry] : mapped)
        if (host.size() > 255) return;  // no host file system takes such a name
    const std::string directory = sandbox() / "names";
    std::filesystem::remove_all(directory);
    makeHostDirectory(directory);
    for (const auto& [host, entry] : mapped) writeHostText(directory + "/" + host, host);

    Dos dos;
    mapDrive(dos, 'C', directory);
    selectDrive(dos, 'C');
    std::set<std::string> listed;
    for (const auto& [host, entry] : mapped) {
        std::string path;
        FUZZ_CHECK(hostPath(dos, "C:\\" + entry.dos, path) && path == directory + "/" + host);
        if (!entry.hidden) listed.insert(entry.dos);
    }
    std::vector<std::string> found;
    DosSearch search;
    FoundEntry item;
    for (int code = findFirst(dos, "C:\\*.*", attrDirectory, search, item); code == dosOk;
         code = findNext(search, item))
        found.push_back(item.name);
    FUZZ_CHECK(found == std::vector<std::string>(listed.begin(), listed.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::set<std::string> unique;
    std::string name;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '/' || data[i] == '\0') {
            if (!name.empty() && name != "." && name != "..") unique.insert(name);
            name.clear();
        } else {
            name += static_cast<char>(data[i]);
        }
    }
    std::vector<std::string> hostNames(unique.begin(), unique.end());

    std::vector<DosName> names = dosNamesFor(hostNames);
    FUZZ_CHECK(names.size() == hostNames.size());
    std::set<std::string> dosNames, hosts;
    for (const DosName& entry : names) {
        FUZZ_CHECK(isValidDosName(entry.dos));
        FUZZ_CHECK(truncatedDosName(entry.dos) == entry.dos);
        FUZZ_CHECK(matchesPattern(entry.dos, "*.*"));
        FUZZ_CHECK(matchesPattern(entry.dos, entry.dos));
        FUZZ_CHECK(entry.hidden == (entry.host[0] == '.'));
        FUZZ_CHECK(dosNames.insert(entry.dos).second);  // upper case: unique in any case
        FUZZ_CHECK(hosts.insert(entry.host).second);
    }
    FUZZ_CHECK(hosts == unique);

    // A host name that is already 8.3 keeps it, unless another spelling of it came first.
    std::map<std::string, DosName> mapped = byHost(names);
    std::set<std::string> plainTaken;
    for (const std::string& host : hostNames) {
        if (host[0] == '.' || !isValidDosName(upperText(host))) continue;
        if (plainTaken.insert(upperText(host)).second)
            FUZZ_CHECK(mapped[host].dos == upperText(host));
    }

    // The host's order of delivery does not matter.
    std::vector<std::string> shuffled = hostNames;
    std::minstd_rand random(static_cast<uint32_t>(size));
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::reverse(shuffled.begin(), shuffled.end());
    std::map<std::string, DosName> again = byHost(dosNamesFor(shuffled));
    FUZZ_CHECK(again.size() == mapped.size());
    for (const auto& [host, entry] : mapped) {
        FUZZ_CHECK(again[host].dos == entry.dos);
        FUZZ_CHECK(again[host].hidden == entry.hidden);
    }

    checkOnHost(mapped);

    // Any text as a name typed by the user: empty or a valid 8.3 in the letters it had.
    std::string text = bytesText(data, size);
    std::string typed = truncatedDosName(text);
    FUZZ_CHECK(typed.empty() || isValidDosName(upperText(typed)));
    return 0;
}
