// The floor of a build of 30 copied sounds: the same bytes (a bank of 30 sounds of 16 KB, the
// game's size, or of 400,000 bytes) copied with one read and one write. build_bench's
// BM_BuildFrom30CopiedSounds measures the build itself with the same arguments. Also the copy
// with the flush to disk and the rename an atomic replacement adds, and the build's own way
// of moving the bytes (each sound staged in a file of its own, read back into the bank, the
// staging files deleted, the bank flushed and renamed) done with the fewest system calls: what
// no build can beat without giving up its staging files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Place {
    fs::path root;
    std::string source, target;
    size_t size = 0;
    explicit Place(size_t soundSize) {
        root = fs::temp_directory_path() / ("quaverly-copy-bench-" + std::to_string(getpid()));
        fs::create_directories(root);
        source = (root / "SOURCE.SND").string();
        target = (root / "BENCH.SND").string();
        size = 482 + 30 * soundSize;
        std::vector<char> bytes(size);
        std::mt19937 random(7);
        for (char& b : bytes) b = static_cast<char>(random());
        std::ofstream(source, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
    }
    ~Place() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void copyOnce(const Place& place, std::vector<char>& buffer, bool durable) {
    int in = open(place.source.c_str(), O_RDONLY);
    ssize_t got = pread(in, buffer.data(), buffer.size(), 0);
    close(in);
    const std::string written = durable ? place.target + ".tmp" : place.target;
    int out = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t put = write(out, buffer.data(), static_cast<size_t>(got));
    benchmark::DoNotOptimize(put);
    if (durable) fsync(out);
    close(out);
    if (durable) rename(written.c_str(), place.target.c_str());
}

void BM_CopyWithOneReadAndOneWrite(benchmark::State& state) {
    Place place(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(place.size);
    for (auto _ : state) copyOnce(place, buffer, false);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 30 * state.range(0));
}

void BM_CopyWithOneReadAndOneWriteFlushedAndRenamed(benchmark::State& state) {
    Place place(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(place.size);
    for (auto _ : state) copyOnce(place, buffer, true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 30 * state.range(0));
}

void stageOnce(const Place& place, std::vector<char>& buffer, size_t soundSize) {
    const std::string directory = place.root.string();
    auto staging = [&](int k) { return directory + "/S" + std::to_string(k) + ".RAW"; };
    int in = open(place.source.c_str(), O_RDONLY);
    for (int k = 0; k < 30; ++k) {
        int out = open(staging(k).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ssize_t got = pread(in, buffer.data(), soundSize, static_cast<off_t>(482 + k * soundSize));
        benchmark::DoNotOptimize(write(out, buffer.data(), static_cast<size_t>(got)));
        close(out);
    }
    close(in);
    const std::string written = place.target + ".tmp";
    int bank = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(write(bank, buffer.data(), 482));
    for (int k = 0; k < 30; ++k) {
        int staged = open(staging(k).c_str(), O_RDONLY);
        ssize_t got = read(staged, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(write(bank, buffer.data(), static_cast<size_t>(got)));
        close(staged);
    }
    benchmark::DoNotOptimize(pwrite(bank, buffer.data(), 482, 0));
    fsync(bank);
    close(bank);
    rename(written.c_str(), place.target.c_str());
    for (int k = 0; k < 30; ++k) unlink(staging(k).c_str());
}

void BM_StagedLikeTheBuildWithFewestCalls(benchmark::State& state) {
    const auto soundSize = static_cast<size_t>(state.range(0));
    Place place(soundSize);
    std::vector<char> buffer(place.size);
    for (auto _ : state) stageOnce(place, buffer, soundSize);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 30 * state.range(0));
}

BENCHMARK(BM_CopyWithOneReadAndOneWrite)
    ->Arg(16 * 1024)
    ->Arg(400 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyWithOneReadAndOneWriteFlushedAndRenamed)
    ->Arg(16 * 1024)
    ->Arg(400 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StagedLikeTheBuildWithFewestCalls)
    ->Arg(16 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
