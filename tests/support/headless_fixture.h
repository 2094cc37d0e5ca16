// Test fixture for operator-flow tests: the program's panels on the headless backend, in a
// fresh temporary directory that is the current directory for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

class HeadlessFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The test's directory, and a path inside it.
    const std::string& TempDir() const { return tempDir_; }
    std::string PathIn(const std::string& name) const { return tempDir_ + "/" + name; }
    // Writes a file (raw bytes) into the test's directory; returns its path.
    std::string WriteFile(const std::string& name, const std::string& content) const;

  private:
    std::string tempDir_;
    std::string oldCwd_;
};
