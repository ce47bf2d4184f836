// The checker's verdict is the conversion's: on generated installations,
// valid and damaged, the check leaves the tree as it was and ends with the
// status that the conversion then ends with, whole and stage by stage; and
// its next step, followed on a copy of the tree, ends in the installation
// that one whole conversion of the release 1a tree gives.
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
#include <sstream>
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
    // The next steps followed, by the state the check named: times, and
    // times the result was not the whole conversion's (or a step was wrong).
    std::map<std::string, std::pair<unsigned, unsigned>> followed;
    unsigned not_followable = 0;  // "mend what failed above" at once
    unsigned mend_later = 0;      // ... after the steps advised before it
    unsigned whole_stops = 0;     // converted as advised, where one whole conversion stops
};

// Not a run: the user phase as a cut leaves it (NAME.DAT moved aside, a
// part of the new one written).
const char* const kCutUserPhase = "@cut-user-phase";

// Not a run: an index phase as a cut leaves it (some indexes converted).
const char* const kCutIndexPhase = "@cut-index-phase";

// The keyword sets of one seed: the whole run, or the stages the README
// recommends, or one keyword set; each ends with a check of what is left.
std::vector<std::vector<std::string>> runs_for(std::uint64_t seed) {
    switch (seed % 4) {
    // The stages, then a user phase cut short and the stage again, then a
    // repeat of a complete run.
    case 0:
        return {{"NOIXT", "NOUSR"}, {"nocfg", "NOUSR"}, {kCutUserPhase},
                {"NOCFG", "noixt"}, {"NOCFG", "noixt"}, {"NOCFG"}};
    case 1: return {{seed % 8 == 1 ? "NOUSR" : "NoIxT"}};
    // The configuration, then an index phase cut short, resumed.
    case 3: return {{"NOIXT", "NOUSR"}, {kCutIndexPhase}, {"NOCFG"}};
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
    testutil::RunResult r = testutil::run_converter(cwd, args, keys, env, "/usr/bin/timeout");
    // Wine now and then fails to start a program at all (its own message,
    // nothing of ours): that start is made once more.
    if (testutil::kWindowsPrograms && r.status != 0 &&
        (r.out + r.err).find("Application could not be started") != std::string::npos)
        r = testutil::run_converter(cwd, args, keys, env, "/usr/bin/timeout");
    return r;
}

// ---- the next step, followed ----

// What a conversion leaves: every name under the root (relative) with its
// kind and mode, a link's target, a file's bytes; no times.
std::map<std::string, std::string> tree_content(const std::string& root) {
    std::map<std::string, std::string> s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string v = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) v += " -> " + fs::read_symlink(it->path(), ec).string();
        if (S_ISREG(st.st_mode)) v += " " + testutil::read_file(it->path());
        s[it->path().lexically_relative(root).string()] = v;
    }
    return s;
}

// The first name whose entry differs, for the report.
std::string first_difference(const std::map<std::string, std::string>& a,
                             const std::map<std::string, std::string>& b) {
    for (auto& [name, v] : a) {
        auto it = b.find(name);
        if (it == b.end()) return name + " is not in the whole conversion's tree";
        if (it->second != v) return name + " differs from the whole conversion's";
    }
    for (auto& [name, v] : b)
        if (!a.count(name)) return name + " is missing";
    return "";
}

// A copy of a tree as it stands (links, FIFOs and modes kept by cp -a), with
// the files of the original that are held locked held in the copy too.
struct TreeCopy {
    std::string root;
    std::vector<std::unique_ptr<testutil::LockHolder>> locks;
};
void copy_tree(const std::string& from, const std::string& to, const std::vector<std::string>& locked,
               bool exclusive, TreeCopy& c) {
    fs::create_directories(fs::path(to).parent_path());
    std::string cmd = "cp -a '" + from + "' '" + to + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    c.root = to;
    for (auto& f : locked) {
        std::string in_copy = to + f.substr(from.size());
        struct stat st;
        if (::lstat(in_copy.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            c.locks.push_back(std::make_unique<testutil::LockHolder>(in_copy, exclusive));
    }
}

// The next step a check printed, as the operator reads it.
struct Advice {
    enum Kind { none, run, check, restore_users, restore_config, mend, nothing_to_do } kind = none;
    std::string state;                                       // the State: line's text
    std::vector<std::pair<std::string, std::string>> moves;  // host paths, from and to
    std::vector<std::string> command;                        // the command's words
};

// The words of a command line as the host's shell splits them: blanks, and
// POSIX single quotes or Windows double quotes.
std::vector<std::string> shell_words(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ') {
            if (in_word) words.push_back(cur);
            cur.clear();
            in_word = false;
        } else if (c == '\'' || c == '"') {
            std::size_t end = line.find(c, i + 1);
            cur += line.substr(i + 1, end - i - 1);
            i = end == std::string::npos ? line.size() : end;
            in_word = true;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(cur);
    return words;
}

Advice advice_of(const std::string& out) {
    Advice a;
    std::size_t at = out.find("\nState: ");
    if (at == std::string::npos) return a;
    std::istringstream lines(out.substr(at + 1));
    std::string line;
    std::getline(lines, line);
    a.state = line.substr(7);
    if (a.state == "already converted: nothing to do.") {
        a.kind = Advice::nothing_to_do;
        return a;
    }
    // The words of the next step (its lines but the commands), and the commands.
    std::vector<std::string> commands;
    std::string next;
    while (std::getline(lines, line)) {
        if (line.rfind("    ", 0) == 0) commands.push_back(line.substr(4));
        else if (line.rfind("Next: ", 0) == 0 || (!next.empty() && commands.empty())) next += line + " ";
    }
    if (next.find("mend what failed above") != std::string::npos) a.kind = Advice::mend;
    else if (next.rfind("Next: restore the user files", 0) == 0) a.kind = Advice::restore_users;
    else if (next.rfind("Next: no run converts the rest", 0) == 0) a.kind = Advice::restore_config;
    else if (next.rfind("Next: check the rest", 0) == 0) a.kind = Advice::check;
    else if (next.rfind("Next: put the old user files back", 0) == 0 || next == "Next: run, from here: ")
        a.kind = Advice::run;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto words = shell_words(commands[i]);
        if (i + 1 < commands.size() && words.size() == 4 && (words[0] == "mv" || words[0] == "move"))
            a.moves.emplace_back(words[2], words[3]);
        else if (i + 1 == commands.size()) a.command = words;
    }
    return a;
}

// The state's kind, for the tally.
std::string state_kind(const Advice& a) {
    const std::string& s = a.state;
    if (a.kind == Advice::nothing_to_do) return "already converted";
    for (const char* k : {"configuration phase was cut short", "user phase was cut short",
                          "index phase was cut short", "reads it as 1a"})
        if (s.find(k) != std::string::npos) return k;
    if (a.kind == Advice::restore_users) return "user files to restore";
    if (s.find("every message index is a fast index") != std::string::npos) return "indexes converted";
    if (s.find("the configuration is converted") != std::string::npos) return "configuration converted";
    return "release 1a";
}

// The host path a command names, in the copy of the tree.
std::string in_copy(const std::string& host, const std::string& root, const std::string& copy) {
    if (testutil::kWindowsPrograms) {
        // Drive C: is X: under the Wine tests.
        if (host.rfind("X:\\", 0) != 0) return host;
        std::string rest = host.substr(2);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return copy + rest;
    }
    return host.rfind(root + "/", 0) == 0 ? copy + host.substr(root.size()) : host;
}

// One whole conversion of the release 1a tree, the measure of a conversion
// done in steps; made once, when first needed.
struct Whole {
    std::string pristine;  // the tree as generated and damaged, before any run
    std::vector<std::string> locked;
    bool exclusive = false;
    std::string scratch;
    bool made = false;
    int status = -1;
    std::map<std::string, std::string> content;
    std::set<std::string> followed;  // the states whose next step was followed
};
void whole_conversion(Whole& w) {
    if (w.made) return;
    w.made = true;
    TreeCopy c;
    copy_tree(w.pristine, w.scratch + "/whole/C", w.locked, w.exclusive, c);
    w.status = bounded(c.root + "/NODE1", CONVERTER_BIN, {}, " ", {"DOS_DRIVE_C=" + c.root}).status;
    w.content = tree_content(c.root);
}

// Follows the next step a check of `root` printed, on a copy of the tree,
// as an operator would: the moves and the command it gives, a check again
// after each run of the conversion (a plain one, without keywords), the
// next step of that, and so on until a check finds nothing to do; the copy
// must then hold what one whole conversion makes. A step that asks for a
// mend by hand ends the following (counted). Empty when all went as
// advised, else what went wrong. `checked` are the keywords the check was
// made with; `source` holds the tree as the check found it (`root` itself,
// or a copy of it).
std::string follow_next_step(const std::string& out, const std::vector<std::string>& checked,
                             const std::string& root, const std::string& source, Whole& whole, int run,
                             Tally& t) {
    Advice a = advice_of(out);
    if (a.kind == Advice::none) return "";  // no verdict on the installation (a stop at the start)
    if (a.kind == Advice::mend) {
        ++t.not_followable;
        return "";
    }
    // A state met again in this installation (a stage repeated) is
    // followed once.
    if (!whole.followed.insert(a.state).second) return "";
    std::string kind = state_kind(a);
    ++t.followed[kind].first;
    std::string said = out;
    auto fail = [&t, &kind, &said](const std::string& why) {
        ++t.followed[kind].second;
        return kind + ": " + why + "\n" + said;
    };
    TreeCopy c;
    std::string copy = whole.scratch + "/follow" + std::to_string(run) + "/C";
    copy_tree(source, copy, whole.locked, whole.exclusive, c);
    std::string node1 = copy + "/NODE1";
    std::vector<std::string> env = {"DOS_DRIVE_C=" + copy};
    std::vector<std::string> keywords = checked;
    std::string advised_on = root;  // the tree the last check looked at
    auto check_again = [&](std::vector<std::string> with) {
        keywords = std::move(with);
        advised_on = copy;
        said = bounded(node1, CHECKER_BIN, keywords, " ", env).out;
        a = advice_of(said);
    };
    for (int step = 0; step < 8; ++step) {
        switch (a.kind) {
        case Advice::nothing_to_do: {
            whole_conversion(whole);
            // A whole conversion that stops is no measure (a step advised
            // may have taken a damage away: a .V1A left from elsewhere).
            if (whole.status == 1) {
                ++t.whole_stops;
                return "";
            }
            std::string diff = first_difference(tree_content(copy), whole.content);
            return diff.empty() ? "" : fail("\"nothing to do\", but " + diff);
        }
        case Advice::mend: ++t.mend_later; return "";
        case Advice::none: return fail("no next step");
        case Advice::restore_users:
        case Advice::restore_config: {
            // Back from the copy of release 1a: the user files (and none
            // of the user phase's own, which a damage may have put in the
            // copy), or every configuration file.
            bool users = a.kind == Advice::restore_users;
            for (auto it = fs::recursive_directory_iterator(whole.pristine);
                 it != fs::recursive_directory_iterator(); ++it) {
                std::string rel = it->path().lexically_relative(whole.pristine).string();
                std::string ext = it->path().extension().string();
                if (!it->is_regular_file() ||
                    !(users ? rel.rfind("DATA/USER/", 0) == 0 : ext == ".CFG" || ext == ".cfg"))
                    continue;
                std::error_code ec;
                fs::copy_file(it->path(), copy + "/" + rel, fs::copy_options::overwrite_existing, ec);
            }
            if (!users && (a.command.empty() || a.command.back() != "1ato1b-check"))
                return fail("no check again after the restore");
            if (users)
                for (const char* f : {"NAME.V1A", "USER.V1A"}) fs::remove(copy + "/DATA/USER/" + f);
            // "then check again", with the keywords it was checked with.
            check_again(users ? keywords : std::vector<std::string>{});
            continue;
        }
        default: break;
        }
        // A command for this host: the drive mapping as it was given (on
        // Windows the variables stay set in the operator's shell).
        const std::vector<std::string>& words = a.command;
        std::size_t at = 0;
        std::vector<std::string> settings;
        while (at < words.size() && words[at].find('=') != std::string::npos) settings.push_back(words[at++]);
        std::vector<std::string> want_settings;
        if (!testutil::kWindowsPrograms) want_settings.push_back("DOS_DRIVE_C=" + advised_on);
        if (settings != want_settings || at == words.size()) return fail("the command is not this host's");
        std::string program = words[at];
        std::vector<std::string> args(words.begin() + static_cast<long>(at) + 1, words.end());
        for (auto& [from, to] : a.moves) {
            std::error_code ec;
            fs::rename(in_copy(from, advised_on, copy), in_copy(to, advised_on, copy), ec);
            if (ec) return fail("the move of " + from + " fails: " + ec.message());
        }
        if (program == "1ato1b-check" && a.kind == Advice::check) {
            check_again(args);
            continue;
        }
        if (program != "1ato1b" || a.kind == Advice::check) return fail("another program: " + program);
        // Advised without a mend first: it goes to its end.
        int status = bounded(node1, CONVERTER_BIN, args, " ", env).status;
        if (status != 0 && status != 2)
            return fail("`" + a.command.back() + "` as advised ends with status " + std::to_string(status));
        check_again({});
    }
    return fail("the next steps lead on and on");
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
    Whole whole;
    whole.pristine = tmp / "P/C";
    whole.locked = damaged.lock;
    whole.exclusive = seed % 2 == 0;
    whole.scratch = tmp.path();
    {
        TreeCopy pristine;
        copy_tree(root, whole.pristine, {}, false, pristine);
        if (::testing::Test::HasFatalFailure()) return;
    }

    std::string node1 = root + "/NODE1";
    std::vector<std::string> env = {"DOS_DRIVE_C=" + root};
    int run = 0;
    auto follow = [&](const testutil::RunResult& check, const std::vector<std::string>& keywords,
                      const std::string& source) {
        std::string wrong = follow_next_step(check.out, keywords, root, source, whole, ++run, t);
        if (!wrong.empty() && t.examples.size() < 10) {
            std::string what = "seed " + std::to_string(seed) + ", the next step after the check";
            for (auto& k : keywords) what += " " + k;
            what += ": " + wrong;
            for (auto& d : damaged.done) what += "\n    " + d;
            t.examples.push_back(what);
        }
    };
    for (const auto& keywords : runs_for(seed)) {
        if (keywords.size() == 1 && keywords[0] == kCutIndexPhase) {
            // Half the indexes that a resumed index phase converts, as it
            // converts them; the rest as they were.
            TreeCopy c;
            copy_tree(root, tmp / "cut/C", {}, false, c);
            bounded(c.root + "/NODE1", CONVERTER_BIN, {"NOCFG", "NOUSR"}, " ", {"DOS_DRIVE_C=" + c.root});
            std::vector<std::string> converted;
            std::error_code ec;
            for (auto& e : fs::directory_iterator(c.root + "/INDX/SUBS", ec)) {
                std::string mine = root + "/INDX/SUBS/" + e.path().filename().string();
                if (e.is_regular_file(ec) && fs::is_regular_file(fs::symlink_status(mine, ec)) &&
                    std::find(damaged.lock.begin(), damaged.lock.end(), mine) == damaged.lock.end() &&
                    testutil::read_file(e.path()) != testutil::read_file(mine))
                    converted.push_back(e.path().filename().string());
            }
            std::sort(converted.begin(), converted.end());
            for (std::size_t i = 0; i < converted.size() / 2; ++i)
                fs::copy_file(c.root + "/INDX/SUBS/" + converted[i], root + "/INDX/SUBS/" + converted[i],
                              fs::copy_options::overwrite_existing, ec);
            fs::remove_all(tmp / "cut", ec);
            continue;
        }
        if (keywords.size() == 1 && keywords[0] == kCutUserPhase) {
            // The name list moved aside and a third of the new one written,
            // as the user phase (run on a copy) writes it.
            fs::path user = fs::path(root) / "DATA/USER";
            std::error_code ec;
            // Only a name list that is a plain file (a damage may have put a
            // FIFO there, which must not be read).
            if (fs::symlink_status(user / "NAME.DAT", ec).type() == fs::file_type::regular &&
                !fs::exists(fs::symlink_status(user / "NAME.V1A", ec))) {
                TreeCopy c;
                copy_tree(root, tmp / "cut/C", {}, false, c);
                bounded(c.root + "/NODE1", CONVERTER_BIN, {"NOCFG", "NOIXT"}, " ", {"DOS_DRIVE_C=" + c.root});
                fs::path written = fs::path(c.root) / "DATA/USER/NAME.DAT";
                if (fs::exists(fs::path(c.root) / "DATA/USER/NAME.V1A") && fs::is_regular_file(written, ec)) {
                    std::string now = testutil::read_file(written);
                    fs::rename(user / "NAME.DAT", user / "NAME.V1A", ec);
                    testutil::write_file(user / "NAME.DAT", now.substr(0, now.size() / 3));
                }
                fs::remove_all(tmp / "cut", ec);
            }
            continue;
        }
        auto before = tree_state(root);
        auto check = bounded(node1, CHECKER_BIN, keywords, " ", env);
        bool touched = tree_state(root) != before;
        // A whole conversion of the tree as generated is the measure
        // itself: its next step is followed from the tree as generated.
        bool first_whole = run == 0 && keywords.empty();
        if (!first_whole) follow(check, keywords, root);
        auto convert = bounded(node1, CONVERTER_BIN, keywords, " ", env);
        if (first_whole) {
            whole.made = true;
            whole.status = convert.status;
            whole.content = tree_content(root);
            follow(check, keywords, whole.pristine);
        }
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

// The seeds in four shards, which the suite runs side by side.
constexpr int kShards = 4;
class CheckerProperty : public ::testing::TestWithParam<int> {};

TEST_P(CheckerProperty, VerdictIsTheConversionsAndTheTreeStaysAsItWas) {
    unsigned long first = env_number("CHECK_FIRST_SEED", 1), count = env_number("CHECK_SEEDS", 24);
    unsigned long per = (count + kShards - 1) / kShards;
    unsigned long from = first + per * static_cast<unsigned long>(GetParam()),
                  to = std::min(first + count, from + per);
    Tally t;
    for (unsigned long s = from; s < to; ++s) {
        one_installation(s, t);
        if (HasFatalFailure()) return;
    }
    std::printf("checker property: %u installations, %u runs, %u disagreements, %u with the tree changed\n",
                t.installations, t.runs, t.disagreements, t.touched);
    for (auto& [c, n] : t.by_class) std::printf("  %-22s %6u runs %6u wrong\n", c.c_str(), n.first, n.second);
    for (auto& [w, n] : t.warnings) std::printf("  warned: %-26s %6u runs\n", w.c_str(), n);
    unsigned followed = 0, wrong = 0;
    for (auto& [s, n] : t.followed) followed += n.first, wrong += n.second;
    std::printf(
        "next steps followed: %u, %u wrong; %u to mend by hand first, %u after steps; %u converted where the whole "
        "conversion stops\n",
        followed, wrong, t.not_followable, t.mend_later, t.whole_stops);
    for (auto& [s, n] : t.followed)
        std::printf("  state: %-34s %6u followed %6u wrong\n", s.c_str(), n.first, n.second);
    EXPECT_EQ(t.disagreements, 0u);
    EXPECT_EQ(t.touched, 0u);
    EXPECT_EQ(wrong, 0u);
    for (auto& e : t.examples) ADD_FAILURE() << e;
}

INSTANTIATE_TEST_SUITE_P(Shards, CheckerProperty, ::testing::Range(0, kShards));

}  // namespace

// CHECK_MAKE_SEED=N CHECK_MAKE_DIR=dir: leaves installation N in dir, to look
// at a disagreement by hand (map DOS_DRIVE_C=dir/C, run in dir/C/NODE1).
TEST(CheckerPropertyByHand, MakeOneForAClosedLook) {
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
