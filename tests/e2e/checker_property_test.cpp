// The checker's verdict is the conversion's: on generated installations,
// valid and damaged, the check leaves the tree as it was and ends with the
// status that the conversion then ends with, whole and stage by stage.
//
// A few seeds run here; `make check-wide` runs thousands (CHECK_SEEDS and
// CHECK_FIRST_SEED choose them) and prints the tally by class of damage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install_damage.h"
#include "install_gen.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Every name under the root with its kind, size, time and (for a regular
// file) its bytes.
std::map<std::string, std::string> tree_state(const std::string& root) {
    std::map<std::string, std::string> s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) v += " " + testutil::read_file(it->path());
        s[it->path().string()] = v;
    }
    return s;
}

unsigned long env_number(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

struct Tally {
    unsigned installations = 0, runs = 0, disagreements = 0, touched = 0;
    std::map<std::string, std::pair<unsigned, unsigned>> by_class;  // runs, disagreements
    std::map<std::string, unsigned> warnings;  // runs whose check named each kind of warning
    std::vector<std::string> examples;
};

// Not a run: the user phase as a cut leaves it (NAME.DAT moved aside, a
// part of the new one written).
const char* const kCutUserPhase = "@cut-user-phase";

// The keyword sets of one seed: the whole run, or the stages the README
// recommends, or one keyword set.
std::vector<std::vector<std::string>> runs_for(std::uint64_t seed) {
    switch (seed % 4) {
    // The stages, then a user phase cut short and the stage again, then a
    // repeat of a complete run.
    case 0:
        return {{"NOIXT", "NOUSR"}, {"nocfg", "NOUSR"}, {kCutUserPhase},
                {"NOCFG", "noixt"}, {"NOCFG", "noixt"}, {"NOCFG"}};
    case 1: return {{seed % 8 == 1 ? "NOUSR" : "NoIxT"}};
    default: return {{}};
    }
}

// Write permission back everywhere, so that the scratch tree can go.
struct Writable {
    std::string root;
    ~Writable() {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_write | fs::perms::owner_exec,
                                fs::perm_options::add, ec);
    }
};

// A run that hangs ends after a minute, with status 124: a disagreement.
testutil::RunResult bounded(const std::string& cwd, const std::string& program, std::vector<std::string> args,
                            std::string_view keys, const std::vector<std::string>& env) {
    args.insert(args.begin(), {"60", program});
    return testutil::run_converter(cwd, args, keys, env, "/usr/bin/timeout");
}

void one_installation(std::uint64_t seed, Tally& t) {
    TempDir tmp;
    Writable writable{tmp.path()};
    std::string root = tmp / "C", outside = tmp / "OUT";
    fs::create_directories(outside);
    gen::Params p = gen::small_params(seed);
    ASSERT_EQ(gen::write_installation(root, p), "") << seed;
    gen::Damaged damaged;
    std::vector<gen::Damage> ds = gen::damages_for(seed, 3);
    for (std::size_t i = 0; i < ds.size(); ++i)
        gen::apply_damage(root, outside, p, ds[i], seed * 7 + i, damaged);
    std::vector<std::string> classes;
    for (auto d : ds) classes.push_back(gen::damage_name(d));
    if (classes.empty()) classes.push_back("valid");
    std::vector<std::unique_ptr<testutil::LockHolder>> locks;
    std::sort(damaged.lock.begin(), damaged.lock.end());
    damaged.lock.erase(std::unique(damaged.lock.begin(), damaged.lock.end()), damaged.lock.end());
    for (auto& f : damaged.lock) {
        // A later damage may have put something else in the file's place.
        struct stat st;
        if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            locks.push_back(std::make_unique<testutil::LockHolder>(f, seed % 2 == 0));
    }
    ++t.installations;

    std::string node1 = root + "/NODE1";
    std::vector<std::string> env = {"DOS_DRIVE_C=" + root};
    for (const auto& keywords : runs_for(seed)) {
        if (keywords.size() == 1 && keywords[0] == kCutUserPhase) {
            fs::path user = fs::path(root) / "DATA/USER";
            std::error_code ec;
            // Only a name list that is a plain file (a damage may have put a
            // FIFO there, which must not be read).
            if (fs::symlink_status(user / "NAME.DAT", ec).type() == fs::file_type::regular &&
                !fs::exists(fs::symlink_status(user / "NAME.V1A", ec))) {
                fs::rename(user / "NAME.DAT", user / "NAME.V1A", ec);
                std::string old = testutil::read_file(user / "NAME.V1A");
                testutil::write_file(user / "NAME.DAT", old.substr(0, old.size() / 3));
            }
            continue;
        }
        auto before = tree_state(root);
        auto check = bounded(node1, CHECKER_BIN, keywords, " ", env);
        bool touched = tree_state(root) != before;
        auto convert = bounded(node1, CONVERTER_BIN, keywords, " ", env);
        ++t.runs;
        std::set<std::string> named;
        for (std::size_t at = 0; (at = check.out.find("warning (", at)) != std::string::npos; ++at) {
            std::size_t end = check.out.find(')', at);
            if (end != std::string::npos) named.insert(check.out.substr(at + 9, end - at - 9));
        }
        for (auto& w : named) ++t.warnings[w];
        bool differ = check.status != convert.status;
        t.touched += touched;
        t.disagreements += differ;
        for (auto& c : classes) {
            auto& [runs, bad] = t.by_class[c];
            ++runs;
            bad += differ || touched;
        }
        if ((differ || touched) && t.examples.size() < 10) {
            std::string what = "seed " + std::to_string(seed);
            for (auto& k : keywords) what += " " + k;
            what += ": check " + std::to_string(check.status) + ", conversion " +
                    std::to_string(convert.status) + (touched ? ", the check changed the tree" : "");
            for (auto& d : damaged.done) what += "\n    " + d;
            what += "\n" + check.out;
            t.examples.push_back(what);
        }
    }
}

TEST(CheckerProperty, VerdictIsTheConversionsAndTheTreeStaysAsItWas) {
    unsigned long first = env_number("CHECK_FIRST_SEED", 1), count = env_number("CHECK_SEEDS", 24);
    Tally t;
    for (unsigned long s = first; s < first + count; ++s) {
        one_installation(s, t);
        if (HasFatalFailure()) return;
    }
    std::printf("checker property: %u installations, %u runs, %u disagreements, %u with the tree changed\n",
                t.installations, t.runs, t.disagreements, t.touched);
    for (auto& [c, n] : t.by_class) std::printf("  %-22s %6u runs %6u wrong\n", c.c_str(), n.first, n.second);
    for (auto& [w, n] : t.warnings) std::printf("  warned: %-26s %6u runs\n", w.c_str(), n);
    EXPECT_EQ(t.disagreements, 0u);
    EXPECT_EQ(t.touched, 0u);
    for (auto& e : t.examples) ADD_FAILURE() << e;
}

}  // namespace

// CHECK_MAKE_SEED=N CHECK_MAKE_DIR=dir: leaves installation N in dir, to look
// at a disagreement by hand (map DOS_DRIVE_C=dir/C, run in dir/C/NODE1).
TEST(CheckerProperty, MakeOneForAClosedLook) {
    const char* dir = std::getenv("CHECK_MAKE_DIR");
    if (!dir) GTEST_SKIP() << "CHECK_MAKE_DIR not set";
    std::uint64_t seed = env_number("CHECK_MAKE_SEED", 1);
    std::string root = std::string(dir) + "/C", outside = std::string(dir) + "/OUT";
    fs::create_directories(outside);
    gen::Params p = gen::small_params(seed);
    ASSERT_EQ(gen::write_installation(root, p), "");
    gen::Damaged damaged;
    std::vector<gen::Damage> ds = gen::damages_for(seed, 3);
    for (std::size_t i = 0; i < ds.size(); ++i)
        gen::apply_damage(root, outside, p, ds[i], seed * 7 + i, damaged);
    for (auto& d : damaged.done) std::printf("%s\n", d.c_str());
    for (auto& l : damaged.lock) std::printf("lock: %s\n", l.c_str());
}
