#include <gtest/gtest.h>

#include "VortaIvs.h"

TEST(IvsPortState, PortLifecycleFollowsLibraryInit)
{
    // Before the library is initialised no port can be prepared.
    EXPECT_EQ(VIVS_InitPort(101), 0);
    ASSERT_EQ(VIVS_Init(), 1);
    EXPECT_EQ(VIVS_GetPortKinds(101), -1);
    ASSERT_EQ(VIVS_InitPort(101), 1);
    EXPECT_EQ(VIVS_GetPortKinds(101), 0);
    for (int kind = 1; kind <= 3; ++kind) EXPECT_EQ(VIVS_SetupKind(101, kind, 0xFFFFFFFF, 0, 0), 1);
    EXPECT_EQ(VIVS_SetupKind(101, 4, 0xFFFFFFFF, 0, 0), 0);
    EXPECT_EQ(VIVS_SetupKind(102, 1, 0xFFFFFFFF, 0, 0), 0);  // not prepared
    EXPECT_EQ(VIVS_GetPortKinds(101), 7);
    // Preparing again starts from an empty state.
    ASSERT_EQ(VIVS_InitPort(101), 1);
    EXPECT_EQ(VIVS_GetPortKinds(101), 0);
    EXPECT_EQ(VIVS_ReleasePort(101), 1);
    EXPECT_EQ(VIVS_ReleasePort(101), 0);
    ASSERT_EQ(VIVS_InitPort(103), 1);
    VIVS_Shutdown();
    EXPECT_EQ(VIVS_GetPortKinds(103), -1);  // shutdown drops every port
    VIVS_Shutdown();                        // harmless twice
}
