#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "children/output_check.h"
#include "children/shell.h"
#include "console/ascii.h"
#include "dos/dos_host.h"

namespace {

// The converter's options that are not passed on word for word: its old letters, each with the
// words the host's converter understands for it, and the options followed by a value.
struct ConverterOption {
    const char* name;
    bool takesValue;       // the next word is its value; both are passed on as given
    const char* words[2];  // what the letter becomes; none when passed on as given
};

constexpr ConverterOption converterOptions[] = {
    {"-s", false, {"-e", "signed-integer"}},
    {"-u", false, {"-e", "unsigned-integer"}},
    {"-U", false, {"-e", "u-law"}},
    {"-A", false, {"-e", "a-law"}},
    {"-b", false, {"-b", "8"}},
    {"-w", false, {"-b", "16"}},
    {"-l", false, {"-b", "32"}},
    {"-r", true, {}},
    {"-c", true, {}},
    {"-t", true, {}},
    {"-v", true, {}},
    {"-e", true, {}},
    {"-C", true, {}},
};

const ConverterOption* converterOption(const std::string& word) {
    for (const ConverterOption& option : converterOptions)
        if (word == option.name) return &option;
    return nullptr;
}

// A file of a converter line, with the options (in the host converter's words) before it.
struct ConverterFile {
    std::string host, dos;
    std::string type;  // "raw", "wav", ... as given by -t or the extension
    std::vector<std::string> options;
    int64_t size = -1;  // of an input that is a regular file, looked at once
};

// The value of an option among a file's options, "" when not given.
std::string optionValue(const std::vector<std::string>& options, const std::string& name) {
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == name) return options[i + 1];
    return "";
}

// An input the converter would block on or misread is refused before it runs; a regular
// one's size is kept.
bool isIrregularFile(ConverterFile& input) {
    struct stat info;
    if (stat(input.host.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode)) input.size = info.st_size;
    return !S_ISREG(info.st_mode);
}

// The sample frames of a raw input when the output keeps their number (no rate or channel
// option of its own, no effect); -1 when not known.
int64_t framesKept(const ConverterFile& input, const ConverterFile& output, bool effects) {
    if (input.type != "raw" || effects || !optionValue(output.options, "-r").empty() ||
        !optionValue(output.options, "-c").empty())
        return -1;
    const int bits = std::atoi(optionValue(input.options, "-b").c_str());
    const std::string channelText = optionValue(input.options, "-c");
    const int channels = channelText.empty() ? 1 : std::atoi(channelText.c_str());
    if (bits <= 0 || bits % 8 != 0 || channels <= 0 || input.size < 0) return -1;
    return input.size / (bits / 8 * channels);
}

}  // namespace

// Only a raw file is given its type: a WAV's format is found from its content, so an Ogg or
// FLAC file named .WAV converts too.
int converterArguments(const Shell& shell, const Dos& dos, const std::vector<std::string>& words,
                       std::vector<std::string>& arguments, std::string& output,
                       RunningCommand* running) {
    // No dithering: the old converter cut samples down plainly, and so stays reproducible.
    arguments = {shell.converter, "-D"};
    std::vector<std::string> options;
    std::vector<ConverterFile> files;
    std::string type;
    size_t lastFile = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (files.size() >= 2) {
            arguments.push_back(word);  // effects and their values
        } else if (word.size() > 1 && word[0] == '-') {
            const ConverterOption* known = converterOption(word);
            if (known && known->takesValue && i + 1 < words.size()) {
                if (word == "-t") type = lowerAscii(words[i + 1]);
                options.insert(options.end(), {word, words[++i]});
            } else if (known && known->words[0]) {
                options.insert(options.end(), {known->words[0], known->words[1]});
            } else {
                options.push_back(word);
            }
        } else {
            std::string host;
            if (!hostPathAsMade(dos, word, host)) {
                output += "Path not found - " + word + "\n";
                return dosPathNotFound;
            }
            size_t dot = word.rfind('.');
            std::string extension =
                dot == std::string::npos ? "" : lowerAscii(word.substr(dot + 1));
            if (type.empty() && extension == "raw") options.insert(options.end(), {"-t", "raw"});
            arguments.insert(arguments.end(), options.begin(), options.end());
            lastFile = arguments.size();
            arguments.push_back(host);
            if (running) running->hostNames.push_back({host, word});
            files.push_back({host, word, type.empty() ? extension : type, options});
            options.clear();
            type.clear();
        }
    }
    const bool effects = files.size() >= 2 && arguments.size() > lastFile + 1;
    arguments.insert(arguments.end(), options.begin(), options.end());
    const size_t inputs = files.size() >= 2 ? files.size() - 1 : files.size();
    for (size_t k = 0; k < inputs; ++k) {
        if (!isIrregularFile(files[k])) continue;
        if (running) running->cause = "is not a regular file";
        return dosAccessDenied;
    }
    if (running && files.size() >= 2) {
        nameTemporaryOutput(arguments[lastFile], *running);
        const ConverterFile& out = files.back();
        OutputCheck& check = running->check;
        check.argument = lastFile;
        check.wav = out.type == "wav";
        if (check.wav && files.size() == 2) check.wavFrames = framesKept(files[0], out, effects);
        // A WAV of no samples is the one the converter cannot tell the length of while it
        // writes into a pipe: it goes to the file itself.
        check.piped = out.type == "raw" || (check.wav && check.wavFrames != 0);
    }
    return dosOk;
}
