// Where a centred window goes.

#include "widgets/centring.h"

#include <gtest/gtest.h>

namespace {

struct CentreCase {
    const char* name;
    QSize window;
    std::optional<QRect> parent;
    QPoint expected;
};

class Centring : public testing::TestWithParam<CentreCase> {};

TEST_P(Centring, Position) {
    const CentreCase& c = GetParam();
    EXPECT_EQ(gu::centred_position(c.window, c.parent, QRect(0, 0, 1280, 1024)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Centring,
    testing::Values(CentreCase{"OverParent50Down", {300, 200}, QRect(100, 100, 800, 600), {350, 350}},
                    CentreCase{"NearTopLeftNeverNegative", {600, 500}, QRect(0, -300, 200, 100), {0, 0}},
                    CentreCase{"NoParentOnScreen", {280, 24}, std::nullopt, {500, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
