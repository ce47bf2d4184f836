// A scratch directory mapped as drive C: and used as the control directory
// (C:\), for tests that run the configuration readers and writers in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/node_cfg.h"
#include "config/store.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "test_util.h"

class CtrlDirTest : public ::testing::Test {
protected:
    void SetUp() override { set_text(node_settings.ctrl_dir, "C:\\"); }

    // A file in the control directory.
    std::string ctrl_file(const char* name) const { return dir_ / name; }
    void put(const char* name, const std::string& bytes) const {
        testutil::write_file(ctrl_file(name), bytes);
    }

    const CfgReadText txt_ = default_cfg_read_text();
    testutil::ScratchDrive dir_;
};
