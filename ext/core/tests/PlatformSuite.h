// Tests on the embedded platform with its default configuration, logged in once for the test
// suite (s_h) and shared by its tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/tests/EmulatorSession.h"
#include "Vorta_Ext.h"

// Base (::testing::Test or one of the extension's fixtures) logged in once for the suite; a test
// fails at once without the login. When the suite ends the extension is reset, so that nothing of
// it outlives the login, and the platform logged out.
template <class Base = ::testing::Test>
class PlatformSuite : public Base {
protected:
    static void SetUpTestSuite() { s_h = LoginDefaultPlatform(); }
    static void TearDownTestSuite()
    {
        VORTA_UnitExt();
        VORTA_InitExt();
        VORTA_Logout(s_h);
        VORTA_Cleanup();
    }
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_GT(s_h, 0);
    }
    static inline int32_t s_h = 0;
};
