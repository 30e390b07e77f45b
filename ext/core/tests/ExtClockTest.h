// Every test starts with the extension's timers on a manual clock and a fresh extension (timer
// manager and registries), and tears them down again; Advance moves that clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nxo/DClock.h>

#include "core/PDLLVortaExt.h"
#include "Vorta_Ext.h"

class ExtClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<nxo::DManualClock>(1000);
        nxo::SetClock(m_clock);
        VORTA_UnitExt();
        VORTA_InitExt();
    }
    void TearDown() override
    {
        VORTA_UnitExt();
        VORTA_InitExt();
        nxo::SetClock(nullptr);
    }
    // Moves the clock and waits until every timer due has fired.
    void Advance(uint64_t ms)
    {
        m_clock->Advance(ms);
        ASSERT_TRUE(VortaDllExt.m_timers.WaitIdleForTest());
    }

    std::shared_ptr<nxo::DManualClock> m_clock;
};
