// Short names (a sub-board's internal code, a group's or a library's short
// name) to the place of the first record of each name, for the readers that
// look a name up per record: a table of the names packed into two words,
// without an allocation per name or a hash of a string per look-up.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/cfgline.h"
#include "support/codec.h"

class NameIndex {
public:
    // The longest name; no field holds a longer one.
    static constexpr std::size_t kMost = 16;

    // Room for `names` names (more are not entered). With `fold`, names
    // compare with their ASCII letters upper-cased, else exactly.
    NameIndex(std::size_t names, bool fold) : most_(names), fold_(fold) {
        std::size_t room = std::bit_ceil(names + names / 2 + 2);
        slots_.resize(room);
        shift_ = 64 - std::countr_zero(room);
    }

    // Enters `name` for `place` unless the name is there already (the
    // first record of a name wins, as a scan from the first finds it).
    void add(std::string_view name, std::uint16_t place) {
        if (name.size() > kMost || entered_ == most_) return;
        Key k = key_of(name);
        Slot& s = slots_[slot_of(k)];
        if (s.place == 0) {
            s.key = k;
            s.place = static_cast<std::uint32_t>(place) + 1;
            ++entered_;
        }
    }

    // The place of `name`, or -1.
    long find(std::string_view name) const {
        if (name.size() > kMost) return -1;
        const Slot& s = slots_[slot_of(key_of(name))];
        return s.place == 0 ? -1 : static_cast<long>(s.place) - 1;
    }

private:
    struct Key {
        std::uint64_t lo = 0, hi = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        std::uint32_t place = 0;  // the place + 1; 0 while free
    };

    // The name's bytes, zeros after them: no name holds a NUL, so two
    // names differ exactly when their keys do.
    Key key_of(std::string_view name) const {
        char bytes[kMost] = {};
        copy_short(bytes, name.data(), name.size());
        if (fold_) upper_text(bytes);
        Key k;
        std::memcpy(&k.lo, bytes, 8);
        std::memcpy(&k.hi, bytes + 8, 8);
        return k;
    }

    // The slot that holds `k`, or the free one where it would go (a third
    // of the slots at least stays free).
    std::size_t slot_of(const Key& k) const {
        std::size_t mask = slots_.size() - 1;
        std::size_t at =
            static_cast<std::size_t>((k.lo * 0x9E3779B97F4A7C15u ^ k.hi * 0xC2B2AE3D27D4EB4Fu) >> shift_);
        while (slots_[at].place != 0 && !(slots_[at].key == k)) at = (at + 1) & mask;
        return at;
    }

    std::vector<Slot> slots_;
    int shift_;
    std::size_t most_, entered_ = 0;
    bool fold_;
};
