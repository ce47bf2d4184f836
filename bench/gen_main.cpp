// gen_install: writes a release 1a installation of the given size.
//   gen_install [--seed=N] [--nodes=N] ... DIR
// Run without arguments for the list of sizes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install_gen.h"

namespace {

// One row of the size table. The member pointer ties an option name to the gen::Params field it
// sets, so the parser and the usage text share the same rows and a new size needs only a new row.
struct Option {
    const char* name;
    unsigned gen::Params::*field;
    const char* help;
};

constexpr Option kOptions[] = {
    {"nodes", &gen::Params::nodes, "nodes, 1..250"},
    {"results", &gen::Params::results, "modem result codes per node, 0..500"},
    {"groups", &gen::Params::groups, "message groups"},
    {"subs", &gen::Params::subs, "sub-boards, 1..20000"},
    {"libs", &gen::Params::libs, "file libraries"},
    {"dirs", &gen::Params::dirs, "file directories, 0..20000"},
    {"hubs", &gen::Params::hubs, "QWK hubs, 0..500"},
    {"hub-subs", &gen::Params::hub_subs, "sub-boards carried per hub, 0..500"},
    {"editors", &gen::Params::editors, "external editors, 0..500"},
    {"programs", &gen::Params::programs, "external programs, 0..500"},
    {"indexes", &gen::Params::indexes, "sub-boards with a message index"},
    {"entries", &gen::Params::entries, "entries per message index, 1..5000"},
    {"carried", &gen::Params::carried, "sub-boards carried by all hubs together (0: hub-subs each)"},
    {"total-entries", &gen::Params::total_entries,
     "entries of all indexes together, mostly small indexes and a few large (0: entries each)"},
    {"users", &gen::Params::users, "user records"},
};

int usage() {
    std::fprintf(stderr, "usage: gen_install [--seed=N] [--SIZE=N]... DIR\nsizes:\n");
    for (const auto& o : kOptions) std::fprintf(stderr, "  --%-10s %s\n", o.name, o.help);
    return 2;
}

// The whole text must be a number: `*text` refuses an empty value, `!*end` refuses trailing
// characters as in "12x", and errno, cleared first because strtoull leaves it alone on success,
// catches overflow.
bool parse_number(const char* text, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return *text && !*end && errno == 0;
}

}  // namespace

int main(int argc, char** argv) {
    gen::Params p;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) != 0) {
            if (dir) return usage();
            dir = a;
            continue;
        }
        const char* eq = std::strchr(a, '=');
        unsigned long long v = 0;
        if (!eq || !parse_number(eq + 1, v)) return usage();
        // Takes what lies between the two dashes and the equals sign: "--nodes=5" gives "nodes".
        std::string name(a + 2, eq);
        bool known = false;
        // The seed is kept out of the table because it takes the full parsed value, without the
        // 32-bit limit put on the sizes below.
        if (name == "seed") {
            p.seed = v;
            known = true;
        }
        for (const auto& o : kOptions) {
            if (name == o.name) {
                // Must come before the cast, which would otherwise turn 4294967297 into 1 without
                // a word.
                if (v > 0xFFFFFFFFull) return usage();
                p.*o.field = static_cast<unsigned>(v);
                known = true;
            }
        }
        if (!known) return usage();
    }
    if (!dir) return usage();
    // Limits such as 250 nodes are checked in here, not during parsing, so a number out of range
    // ends with status 1 and a message instead of the usage text and status 2.
    std::string err = gen::write_installation(dir, p);
    if (!err.empty()) {
        std::fprintf(stderr, "gen_install: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
