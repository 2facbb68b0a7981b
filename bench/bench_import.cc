// bench_import: measures how long plistfeed takes to import libraries of a
// given number of tracks, against the time it takes just to read the file.
//
//   bench_import <plistfeed binary> <work dir> [runs=7] [track counts...=100000 200000]
//
// For each track count the library is generated into the work dir by
// bench_gen_library (kept and reused on later invocations: the file name
// carries the track count and seed). plistfeed is then run once to warm up,
// and then `runs` times in turn with the baseline, `cat file file > /dev/null`
// (import, cat, import, cat, ...), each import into an empty <work dir>/out-N.
// Every run is timed with the monotonic clock and its peak resident set is
// taken from wait4(). The ratio of import to cat is taken pair by pair, so a
// machine that is busier for a while slows both sides of a pair alike.
// Medians go into a table on stdout; progress goes to stderr.
//
// For every track count the same library is also generated with its keys
// sorted, as Python's plistlib re-saves a library file (bench_gen_library
// --sorted), and imported in pairs with the library in iTunes' layout, the
// two in turn and each pair in the other order than the last: the table below
// the first gives, per count, the median ratio of the sorted import's time to
// the iTunes import's, and of their peak resident sets, and whether the two
// imports of the last pair wrote the same files (the playlists byte for byte
// but for the #FILE: lines, the items as a set of records, each a set of
// properties). The budget line judges the first count; below it, how the
// sorted import's time and memory grow with the track count (the time at ten
// times the tracks within 10.5 times the time, the memory per track alike).
// `bench_import <plistfeed> <dir> 7 100000 1000000` gives the figures of a
// library of a million tracks (about 1.8 GB in each layout).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

#ifndef BENCH_GEN_LIBRARY_PATH
#error "BENCH_GEN_LIBRARY_PATH must name the bench_gen_library binary"
#endif

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSeed = 1;
constexpr double kMB = 1e6;

struct RunResult {
    bool ok = false;         // exited with status 0
    double seconds = 0;      // wall time, fork to reap
    double peak_rss_mb = 0;  // ru_maxrss of the child
    std::string failure;     // what went wrong when !ok
};

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs args[0] with args (no PATH search), stdout optionally sent to
// /dev/null, stderr inherited, and waits for it.
RunResult run_program(const std::vector<std::string>& args, bool quiet_stdout) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    RunResult result;
    const double start = now_seconds();
    const pid_t pid = fork();
    if (pid < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        if (quiet_stdout) {
            const int fd = open("/dev/null", O_WRONLY);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
            close(fd);
        }
        execve(argv[0], argv.data(), environ);
        static constexpr char kMsg[] = "bench_import: execve failed\n";
        ssize_t ignored = write(STDERR_FILENO, kMsg, sizeof kMsg - 1);
        (void)ignored;
        _exit(127);
    }

    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    result.seconds = now_seconds() - start;
    if (waited < 0) {
        result.failure = std::string("wait4: ") + std::strerror(errno);
        return result;
    }
    result.peak_rss_mb = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMB;  // ru_maxrss is in KiB
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.ok = true;
    } else if (WIFEXITED(status)) {
        result.failure = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        result.failure = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    } else {
        result.failure = "wait status " + std::to_string(status);
    }
    return result;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool parse_count(const char* s, std::uint64_t& v) {
    const char* end = s + std::strlen(s);
    auto res = std::from_chars(s, end, v);
    return res.ec == std::errc() && res.ptr == end && res.ptr != s && v > 0;
}

// Makes sure the library for `tracks` exists in work_dir; returns its path,
// or an empty string after reporting the error. A new file is written under
// a temporary name and renamed, so a cut-short run leaves nothing reusable.
std::string ensure_library(const fs::path& work_dir, std::uint64_t tracks, bool sorted = false) {
    const fs::path path = work_dir / ("library-" + std::to_string(tracks) + "-seed" + std::to_string(kSeed) +
                                      (sorted ? "-sorted" : "") + ".xml");
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec) {
        std::fprintf(stderr, "using %s\n", path.c_str());
        return path.string();
    }
    const fs::path tmp = path.string() + ".tmp";
    std::fprintf(stderr, "generating %s ...\n", path.c_str());
    std::vector<std::string> args = {BENCH_GEN_LIBRARY_PATH};
    if (sorted) args.emplace_back("--sorted");
    args.insert(args.end(), {std::to_string(tracks), tmp.string(), std::to_string(kSeed)});
    const RunResult gen = run_program(args, false);
    if (!gen.ok) {
        std::fprintf(stderr, "bench_import: %s failed: %s\n", BENCH_GEN_LIBRARY_PATH, gen.failure.c_str());
        fs::remove(tmp, ec);
        return {};
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "bench_import: cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
        return {};
    }
    std::fprintf(stderr, "generated in %.2f s\n", gen.seconds);
    return path.string();
}

// Empties `dir`, creating it if need be.
bool fresh_dir(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec) fs::create_directories(dir, ec);
    if (ec) std::fprintf(stderr, "bench_import: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return !ec;
}

struct Row {
    std::uint64_t tracks = 0;
    double file_mb = 0;
    double wall_s = 0;
    double rss_mb = 0;
    double cat_s = 0;
    double ratio = 0;      // median of the pairs' import/cat ratios
    double ratio_min = 0;
    double ratio_max = 0;
};

// Warm-up plus `runs` pairs of a timed import of `library` and a timed read of it.
bool measure(const std::string& importer, const fs::path& work_dir, const std::string& library, unsigned runs,
             Row& row) {
    std::vector<double> walls, rsses, cats, ratios;
    for (unsigned run = 0; run <= runs; ++run) {
        const fs::path out_dir = work_dir / ("out-" + std::to_string(run));
        if (!fresh_dir(out_dir)) return false;
        const RunResult r = run_program({importer, library, out_dir.string()}, true);
        if (!r.ok) {
            std::fprintf(stderr, "bench_import: %s %s %s: %s\n", importer.c_str(), library.c_str(), out_dir.c_str(),
                         r.failure.c_str());
            return false;
        }
        if (run == 0) {
            std::fprintf(stderr, "  warm-up  %8.3f s  %8.1f MB\n", r.seconds, r.peak_rss_mb);
            continue;
        }
        walls.push_back(r.seconds);
        rsses.push_back(r.peak_rss_mb);
        const RunResult c = run_program({"/bin/cat", library, library}, true);
        if (!c.ok) {
            std::fprintf(stderr, "bench_import: /bin/cat %s %s: %s\n", library.c_str(), library.c_str(),
                         c.failure.c_str());
            return false;
        }
        cats.push_back(c.seconds);
        ratios.push_back(c.seconds > 0 ? r.seconds / c.seconds : 0);
        std::fprintf(stderr, "  pair %-3u import %7.3f s  %7.1f MB   cat x2 %7.3f s   ratio %6.2f\n", run, r.seconds,
                     r.peak_rss_mb, c.seconds, ratios.back());
    }
    row.wall_s = median(walls);
    row.rss_mb = median(rsses);
    row.cat_s = median(cats);
    row.ratio = median(ratios);
    row.ratio_min = *std::min_element(ratios.begin(), ratios.end());
    row.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    return true;
}

// ---------------------------------------------------------------- other layout

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The playlists file without its #FILE: lines, which name the library.
std::string without_file_lines(const std::string& playlists) {
    std::string kept;
    std::size_t at = 0;
    while (at < playlists.size()) {
        std::size_t end = playlists.find('\n', at);
        end = end == std::string::npos ? playlists.size() : end + 1;
        if (playlists.compare(at, 6, "#FILE:") != 0) kept.append(playlists, at, end - at);
        at = end;
    }
    return kept;
}

// The items file as a sorted list of records, each its property lines
// sorted, read by the length fields; empty with `ok` false when it is
// malformed.
std::vector<std::string> record_set(const std::string& items, bool& ok) {
    std::vector<std::string> records;
    std::vector<std::string_view> properties;
    std::size_t at = 0;
    ok = true;
    const auto end_record = [&] {
        std::sort(properties.begin(), properties.end());
        std::string record;
        for (std::string_view p : properties) record.append(p).push_back('\n');
        records.push_back(std::move(record));
        properties.clear();
    };
    while (at < items.size()) {
        if (items.compare(at, 5, ">>>>\n") == 0) {
            if (at > 0) end_record();
            at += 5;
            continue;
        }
        unsigned length = 0;
        if (at == 0 || at + 5 > items.size() ||
            std::from_chars(items.data() + at + 2, items.data() + at + 5, length, 16).ptr != items.data() + at + 5 ||
            at + 5 + length >= items.size() || items[at + 5 + length] != '\n') {
            ok = false;
            return {};
        }
        properties.emplace_back(items.data() + at, 5 + length);
        at += 5 + length + 1;
    }
    if (!items.empty()) end_record();
    std::sort(records.begin(), records.end());
    return records;
}

// Whether the two imports in `a` and `b` wrote the same files.
bool same_import(const fs::path& a, const fs::path& b) {
    bool ok_a = false, ok_b = false;
    const std::vector<std::string> records_a = record_set(read_whole(a / "itunes.import.items"), ok_a);
    const std::vector<std::string> records_b = record_set(read_whole(b / "itunes.import.items"), ok_b);
    return ok_a && ok_b && !records_a.empty() && records_a == records_b &&
           without_file_lines(read_whole(a / "itunes.import.playlists")) ==
               without_file_lines(read_whole(b / "itunes.import.playlists"));
}

struct LayoutRow {
    std::uint64_t tracks = 0;
    double file_mb = 0;         // of the sorted library
    double itunes_s = 0;        // median wall time of the iTunes-layout import
    double sorted_s = 0;        // and of the sorted one
    double ratio = 0;           // median of the pairs' sorted/iTunes time ratios
    double ratio_min = 0;
    double ratio_max = 0;
    double itunes_rss_mb = 0;   // median peak resident sets
    double sorted_rss_mb = 0;
    bool same_files = false;
};

// A warm-up of each and `runs` pairs of imports of the library in iTunes'
// layout and of the sorted one.
bool measure_layouts(const std::string& importer, const fs::path& work_dir, const std::string& itunes,
                     const std::string& sorted, unsigned runs, LayoutRow& row) {
    std::vector<double> itunes_s, sorted_s, ratios, itunes_rss, sorted_rss;
    const fs::path itunes_out = work_dir / "out-itunes";
    const fs::path sorted_out = work_dir / "out-sorted";
    for (unsigned run = 0; run <= runs; ++run) {
        RunResult results[2];
        const bool sorted_first = run % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            const bool is_sorted = (i == 0) == sorted_first;
            const fs::path& out_dir = is_sorted ? sorted_out : itunes_out;
            if (!fresh_dir(out_dir)) return false;
            const std::string& library = is_sorted ? sorted : itunes;
            RunResult& r = results[is_sorted ? 1 : 0];
            r = run_program({importer, library, out_dir.string()}, true);
            if (!r.ok) {
                std::fprintf(stderr, "bench_import: %s %s %s: %s\n", importer.c_str(), library.c_str(),
                             out_dir.c_str(), r.failure.c_str());
                return false;
            }
        }
        const double ratio = results[0].seconds > 0 ? results[1].seconds / results[0].seconds : 0;
        if (run == 0) {
            std::fprintf(stderr, "  warm-up  iTunes %7.3f s  sorted %7.3f s\n", results[0].seconds,
                         results[1].seconds);
            continue;
        }
        itunes_s.push_back(results[0].seconds);
        sorted_s.push_back(results[1].seconds);
        ratios.push_back(ratio);
        itunes_rss.push_back(results[0].peak_rss_mb);
        sorted_rss.push_back(results[1].peak_rss_mb);
        std::fprintf(stderr, "  pair %-3u iTunes %7.3f s %7.1f MB   sorted %7.3f s %7.1f MB   ratio %6.2f\n", run,
                     results[0].seconds, results[0].peak_rss_mb, results[1].seconds, results[1].peak_rss_mb, ratio);
    }
    // Compared only now: the files read in would count in the peak resident set of every
    // later child, which starts as a copy of this process.
    row.same_files = same_import(itunes_out, sorted_out);
    std::fprintf(stderr, "  the last pair wrote %s files\n", row.same_files ? "the same" : "DIFFERENT");
    row.itunes_s = median(itunes_s);
    row.sorted_s = median(sorted_s);
    row.ratio = median(ratios);
    row.ratio_min = *std::min_element(ratios.begin(), ratios.end());
    row.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    row.itunes_rss_mb = median(itunes_rss);
    row.sorted_rss_mb = median(sorted_rss);
    return true;
}

void print_layout_table(const std::vector<LayoutRow>& rows, unsigned runs) {
    std::printf("\nthe same library with its keys sorted (another layout), medians of %u pairs with the iTunes layout\n",
                runs);
    std::printf("%10s %10s %10s %10s %10s %16s %10s %10s %10s %8s\n", "tracks", "file MB", "iTunes s", "sorted s",
                "time x", "time x range", "iTunes MB", "sorted MB", "memory x", "files");
    for (const LayoutRow& r : rows) {
        const double memory = r.itunes_rss_mb > 0 ? r.sorted_rss_mb / r.itunes_rss_mb : 0;
        std::printf("%10llu %10.1f %10.3f %10.3f %10.2f %7.2f - %6.2f %10.1f %10.1f %10.2f %8s\n",
                    static_cast<unsigned long long>(r.tracks), r.file_mb, r.itunes_s, r.sorted_s, r.ratio,
                    r.ratio_min, r.ratio_max, r.itunes_rss_mb, r.sorted_rss_mb, memory,
                    r.same_files ? "same" : "DIFFER");
    }
    const LayoutRow& first = rows.front();
    const double memory = first.itunes_rss_mb > 0 ? first.sorted_rss_mb / first.itunes_rss_mb : 0;
    std::printf("budget at %llu tracks: time x at most 1.50, memory x at most 1.50: %s\n",
                static_cast<unsigned long long>(first.tracks),
                first.same_files && first.ratio <= 1.5 && memory <= 1.5 ? "within" : "NOT within");
    // How the sorted import grows: every pair of counts where the larger is a whole multiple
    // of the smaller, its time and its peak memory per track.
    for (const LayoutRow& small : rows) {
        for (const LayoutRow& big : rows) {
            if (big.tracks <= small.tracks || big.tracks % small.tracks != 0 || small.sorted_s <= 0) continue;
            const double times = static_cast<double>(big.tracks / small.tracks);
            const double grown = big.sorted_s / small.sorted_s;
            std::printf("sorted(%llu) / sorted(%llu): time %.2f (budget %.2f: %s), peak memory %.2f, "
                        "%.1f and %.1f bytes per track\n",
                        static_cast<unsigned long long>(big.tracks), static_cast<unsigned long long>(small.tracks),
                        grown, times * 1.05, grown <= times * 1.05 ? "within" : "NOT within",
                        big.sorted_rss_mb / small.sorted_rss_mb, big.sorted_rss_mb * kMB / static_cast<double>(big.tracks),
                        small.sorted_rss_mb * kMB / static_cast<double>(small.tracks));
        }
    }
}

void print_table(const std::vector<Row>& rows, unsigned runs) {
    std::printf("\nmedians of %u pairs, import then cat x2 (MB = 10^6 bytes; ratio taken pair by pair)\n", runs);
    std::printf("%10s %10s %10s %10s %12s %12s %10s %16s\n", "tracks", "file MB", "wall s", "MB/s", "peak RSS MB",
                "cat x2 s", "wall/cat2", "ratio range");
    for (const Row& r : rows) {
        const double mbps = r.wall_s > 0 ? r.file_mb / r.wall_s : 0;
        std::printf("%10llu %10.1f %10.3f %10.1f %12.1f %12.3f %10.2f %7.2f - %6.2f\n",
                    static_cast<unsigned long long>(r.tracks), r.file_mb, r.wall_s, mbps, r.rss_mb, r.cat_s, r.ratio,
                    r.ratio_min, r.ratio_max);
    }
    // How the import time scales: every pair of counts where the larger is a whole multiple of the smaller.
    for (const Row& small : rows)
        for (const Row& big : rows)
            if (big.tracks > small.tracks && big.tracks % small.tracks == 0 && small.wall_s > 0)
                std::printf("wall(%llu) / wall(%llu) = %.2f\n", static_cast<unsigned long long>(big.tracks),
                            static_cast<unsigned long long>(small.tracks), big.wall_s / small.wall_s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <plistfeed binary> <work dir> [runs=7] [track counts...=100000 200000]\n",
                     argv[0]);
        return 2;
    }
    std::error_code ec;
    const std::string importer = fs::absolute(argv[1], ec).string();
    const fs::path work_dir = fs::absolute(argv[2], ec);
    std::uint64_t runs = 7;
    if (argc > 3 && (!parse_count(argv[3], runs) || runs > 1000)) {
        std::fprintf(stderr, "bench_import: runs must be a number from 1 to 1000, not '%s'\n", argv[3]);
        return 2;
    }
    std::vector<std::uint64_t> counts;
    for (int i = 4; i < argc; ++i) {
        std::uint64_t n = 0;
        if (!parse_count(argv[i], n)) {
            std::fprintf(stderr, "bench_import: bad track count '%s'\n", argv[i]);
            return 2;
        }
        counts.push_back(n);
    }
    if (counts.empty()) counts = {100000, 200000};

    if (access(importer.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_import: %s is not executable\n", importer.c_str());
        return 2;
    }
    fs::create_directories(work_dir, ec);
    if (ec) {
        std::fprintf(stderr, "bench_import: cannot create %s: %s\n", work_dir.c_str(), ec.message().c_str());
        return 1;
    }

    std::vector<Row> rows;
    for (std::uint64_t tracks : counts) {
        const std::string library = ensure_library(work_dir, tracks);
        if (library.empty()) return 1;
        Row row;
        row.tracks = tracks;
        row.file_mb = static_cast<double>(fs::file_size(library, ec)) / kMB;
        std::fprintf(stderr, "%llu tracks, %.1f MB\n", static_cast<unsigned long long>(tracks), row.file_mb);
        if (!measure(importer, work_dir, library, static_cast<unsigned>(runs), row)) return 1;
        rows.push_back(row);
    }

    std::vector<LayoutRow> layout_rows;
    for (std::uint64_t tracks : counts) {
        LayoutRow layout_row;
        layout_row.tracks = tracks;
        const std::string itunes = ensure_library(work_dir, layout_row.tracks);
        const std::string sorted = ensure_library(work_dir, layout_row.tracks, true);
        if (itunes.empty() || sorted.empty()) return 1;
        layout_row.file_mb = static_cast<double>(fs::file_size(sorted, ec)) / kMB;
        std::fprintf(stderr, "%llu tracks with keys sorted, %.1f MB\n",
                     static_cast<unsigned long long>(layout_row.tracks), layout_row.file_mb);
        if (!measure_layouts(importer, work_dir, itunes, sorted, static_cast<unsigned>(runs), layout_row)) return 1;
        layout_rows.push_back(layout_row);
    }

    print_table(rows, static_cast<unsigned>(runs));
    print_layout_table(layout_rows, static_cast<unsigned>(runs));
    std::printf("machine: %ld cores online\n", sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
