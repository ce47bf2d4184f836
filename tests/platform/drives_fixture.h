// Drives mapped for one test, the working directory restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos.h"

class Drives : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        saved_cwd_ = buf;
        for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DOS_DRIVE_") + c).c_str());
        dos::reset_paths();
        dos::clear_last_error();
        dos::reset_seams();
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
        for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DOS_DRIVE_") + c).c_str());
        dos::reset_paths();
        dos::reset_seams();
    }
    void map(char letter, const std::string& dir) {
        ::setenv((std::string("DOS_DRIVE_") + letter).c_str(), dir.c_str(), 1);
        dos::reset_paths();
    }
    // The layer fetches the working directory once; a test that moves
    // makes it look again.
    void cd(const std::string& dir) {
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        dos::reset_paths();
    }

    std::string saved_cwd_;
};
