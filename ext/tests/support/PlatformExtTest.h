// Extension tests with the scripted player on the embedded platform: one login per test suite
// (s_h), a fresh core journal for every test.
#pragma once

#include "tests/support/ExtTestSupport.h"
#include "core/tests/PlatformSuite.h"

class PlatformExtTest : public PlatformSuite<ScriptedExtTest> {
protected:
    void SetUp() override
    {
        PlatformSuite::SetUp();
        VSIM_ClearJournal();
    }
};
