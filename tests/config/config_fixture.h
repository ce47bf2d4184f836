// The in-process frame of the configuration tests: a scratch drive C: with
// the control directory C:\CTRL\ and the node directory C:\NODE1\, an empty
// store that points at them, and the reader templates the driver uses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/store.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "test_util.h"

using testutil::announced;

class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::make_dirs(dir / "CTRL");
        testutil::make_dirs(dir / "NODE1");
        fresh_store();
    }

    // An empty store whose directories are the scratch ones.
    static void fresh_store() {
        reset_store();
        set_text(node_settings.ctrl_dir, "C:\\CTRL\\");
        set_text(node_settings.node_dir, "C:\\NODE1\\");
    }

    // A file of the control directory.
    std::string ctrl_file(std::string_view name) const { return dir / ("CTRL/" + std::string(name)); }
    void put(std::string_view name, std::string_view bytes) const {
        testutil::write_file(ctrl_file(name), bytes);
    }
    std::string get(std::string_view name) const { return testutil::read_file(ctrl_file(name)); }

    testutil::ScratchDrive dir;
    const CfgReadText txt = default_cfg_read_text();
};
