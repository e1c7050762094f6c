#include "platform/vcm/Vcm.h"

#include <gtest/gtest.h>

TEST(Vcm, UnknownHandlerGivesNullHandle) {
    EXPECT_EQ(vcm::ICOpen(vcm::ICTYPE_VIDEO, win::FourCC("XVID"), vcm::ICMODE_DECOMPRESS), nullptr);
}
