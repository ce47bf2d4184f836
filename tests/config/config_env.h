// NODE.CFG and MAIN.CFG tests: the readers run in process on the scratch drive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "config_fixture.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "test_util.h"

// A reader that ends the program here ends the test instead, as a failure.
[[noreturn]] inline void exit_in_test(int status) {
    throw std::runtime_error("the program ended with status " + std::to_string(status));
}

// NODE.CFG and MAIN.CFG read in process; a reader that ends the program
// fails the test.
class ConfigEnv : public ConfigFiles {
protected:
    void SetUp() override {
        ConfigFiles::SetUp();
        dos::set_exit_hook(exit_in_test);
    }

    // Reads NODE1/NODE.CFG holding `bytes`; returns what the reader printed.
    std::string read_node(const std::string& bytes, bool layout_1b = false) {
        testutil::write_file(dir / "NODE1/NODE.CFG", bytes);
        return testutil::capture_stdout([&] {
            try {
                if (layout_1b) read_node_cfg_1b(default_cfg_read_text());
                else read_node_cfg_1a(default_cfg_read_text());
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    }

    // Reads CTRL/MAIN.CFG (ctrl_dir C:\CTRL\) holding `bytes`.
    std::string read_main(const std::string& bytes, bool layout_1b = false) {
        testutil::write_file(dir / "CTRL/MAIN.CFG", bytes);
        return testutil::capture_stdout([&] {
            try {
                if (layout_1b) read_main_cfg_1b(default_cfg_read_text());
                else read_main_cfg_1a(default_cfg_read_text());
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    }
};

// Line n (1-based) of a text file, without its CR LF.
inline std::string line_of(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 1; i < n; ++i) {
        at = text.find("\r\n", at);
        if (at == std::string::npos) return "<no line>";
        at += 2;
    }
    std::size_t end = text.find("\r\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
