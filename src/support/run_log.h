// What a run did, recorded where it happens: the counts for the
// converter's summary and, when the events are kept (the checker), each
// report and each line beside the counts, in their order. Plain records in
// memory; the converter keeps the counts alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/report_site.h"
#include "support/tally.h"

enum class RunEventKind : std::uint8_t {
    report,          // an error report: its site, action, object and system error
    access_denied,   // an open still denied after every retry
    index_fast,      // an index left as it is: a fast index already
    index_left,      // an index left as it is that the phase could not convert
    users_refused,   // the user phase refused its files before moving any
    rename_failed,   // an old file could not be moved aside
    reader_message,  // a configuration reader's message: its text as printed, bells and line ends
                     // included (one or more lines)
};

struct RunEvent {
    RunEventKind kind;
    std::string text;  // a report: its object; the others: the line the console shows
    // A report's own fields.
    ReportSite site{};
    std::int8_t action = 0;
    std::uint32_t access = 0;
    int error = 0;  // the system error shown after the key, 0 when none
};

struct RunLog {
    RunTally counts;
    bool keep_events = false;
    std::vector<RunEvent> events;
    // Called after each index or user counted: the checker's running count.
    void (*tick)() = nullptr;

    // A new run: nothing counted, and the events kept or not.
    void start(bool keep) {
        counts = RunTally{};
        events.clear();
        keep_events = keep;
    }
    void report(ReportSite site, int action, std::string_view object, std::uint32_t access, int error) {
        if (!keep_events) return;
        events.push_back(RunEvent{RunEventKind::report, std::string(object), site,
                                  static_cast<std::int8_t>(action), access, error});
    }
    void counted() {
        if (tick) tick();
    }
    // A line the run printed beside its counts, without its line end.
    void said(RunEventKind kind, std::string_view line) {
        if (keep_events) events.push_back(RunEvent{kind, std::string(line)});
    }
};

inline RunLog run_log;
