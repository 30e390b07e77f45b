// Extension tests with the scripted player on the embedded platform: one login per test program
// (s_h), a fresh core journal for every test.
#pragma once

#include "EmulatorSession.h"
#include "ExtTestSupport.h"

class PlatformExtTest : public ScriptedExtTest {
protected:
    static void SetUpTestSuite() { s_h = LoginDefaultPlatform(); }
    static void TearDownTestSuite()
    {
        VORTA_Logout(s_h);
        VORTA_Cleanup();
    }
    void SetUp() override
    {
        ScriptedExtTest::SetUp();
        ASSERT_GT(s_h, 0);
        VSIM_ClearJournal();
    }
    static inline int32_t s_h = 0;
};
