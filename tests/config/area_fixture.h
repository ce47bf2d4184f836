// A control directory on a mapped drive C: and an empty message area store
// for the GRPS.CFG, SUBS.CFG and QNET.CFG tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "platform/dos.h"
#include "support/error.h"
#include "test_util.h"

using testutil::announced;

class AreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::make_dirs(dir / "ctrl");
        fresh_store();
    }

    // An empty store whose control directory is the scratch one.
    static void fresh_store() {
        reset_store();
        set_text(node_settings.ctrl_dir, "C:\\CTRL\\");
    }

    void put(const std::string& name, const std::string& bytes) {
        testutil::write_file(dir / ("ctrl/" + name), bytes);
    }
    std::string get(const std::string& name) { return testutil::read_file(dir / ("ctrl/" + name)); }


    testutil::ScratchDrive dir;
    const CfgReadText txt = default_cfg_read_text();
};
