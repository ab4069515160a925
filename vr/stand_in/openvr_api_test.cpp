// The API stand-in's interface cache against simulated runtimes installed in this process.
#include <openvr.h>

#include <gtest/gtest.h>

#include <memory>

#include "process_runtime.h"

namespace {

using vrsim::Scenario;
using vrsim::SimulatedRuntime;

class InterfaceCache : public ::testing::Test {
  protected:
    ~InterfaceCache() override {
        vr::VR_Shutdown();
        vrsim::installRuntime(nullptr);
    }

    std::shared_ptr<SimulatedRuntime> connect(Scenario scenario = {},
                                              vr::EVRInitError expected = vr::VRInitError_None) {
        auto runtime = std::make_shared<SimulatedRuntime>(std::move(scenario));
        vrsim::installRuntime(runtime);
        vr::EVRInitError error = vr::VRInitError_Unknown;
        returned_ = vr::VR_Init(&error, vr::VRApplication_Background);
        EXPECT_EQ(error, expected);
        return runtime;
    }

    vr::IVRSystem* returned_ = nullptr;
};

TEST_F(InterfaceCache, ConnectionHandsOutTheRuntimesInterfaces) {
    connect();
    ASSERT_NE(vr::VRSystem(), nullptr);
    EXPECT_EQ(returned_, vr::VRSystem());
    EXPECT_NE(vr::VRSettings(), nullptr);
    EXPECT_NE(vr::VRApplications(), nullptr);
    EXPECT_EQ(vr::VRSystem(), vr::VRSystem());
    EXPECT_EQ(vr::VRApplications(), vr::VRApplications());
}

TEST_F(InterfaceCache, TokenChangeRevalidatesTheCache) {
    auto runtime = connect();
    const uint32_t before = vr::VR_GetInitToken();
    runtime->apply(vrsim::OfferSystemInterface{false});
    EXPECT_NE(vr::VR_GetInitToken(), before);
    EXPECT_EQ(vr::VRSystem(), nullptr);
    EXPECT_NE(vr::VRSettings(), nullptr);
    runtime->apply(vrsim::OfferSystemInterface{true});
    EXPECT_NE(vr::VRSystem(), nullptr);
}

TEST_F(InterfaceCache, ConnectionResetsTheCacheWhateverTheOutcome) {
    connect();
    vr::IVRSystem* first = vr::VRSystem();
    vr::IVRApplications* firstApplications = vr::VRApplications();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(firstApplications, nullptr);
    vr::VR_Shutdown();

    // A second runtime starts with the same token as the first: only the reset makes the
    // accessors ask it for its own interfaces.
    connect();
    EXPECT_NE(vr::VRSystem(), nullptr);
    EXPECT_NE(vr::VRSystem(), first);
    EXPECT_NE(vr::VRApplications(), nullptr);
    EXPECT_NE(vr::VRApplications(), firstApplications);
    vr::VR_Shutdown();

    Scenario refusing;
    refusing.initError = 108;
    connect(refusing, static_cast<vr::EVRInitError>(108));
    EXPECT_EQ(returned_, nullptr);
    EXPECT_EQ(vr::VRSystem(), nullptr);
    EXPECT_EQ(vr::VRSettings(), nullptr);
    EXPECT_EQ(vr::VRApplications(), nullptr);
}

TEST_F(InterfaceCache, RuntimeWithoutSystemInterfaceIsClosedAgainWith105) {
    Scenario scenario;
    scenario.interfaces = {vr::IVRSettings_Version};
    auto runtime = connect(scenario, vr::VRInitError_Init_InterfaceNotFound);
    EXPECT_EQ(returned_, nullptr);
    EXPECT_FALSE(runtime->connected());
}

TEST_F(InterfaceCache, SystemInterfaceWithdrawnAtConnectionGivesNullWithoutError) {
    Scenario scenario;
    scenario.timeline.push_back({0, vrsim::OfferSystemInterface{false}});
    auto runtime = connect(scenario, vr::VRInitError_None);
    EXPECT_EQ(returned_, nullptr);
    EXPECT_TRUE(runtime->connected());
    EXPECT_NE(vr::VRSettings(), nullptr);
}

TEST_F(InterfaceCache, SettingsNotOfferedGiveNull) {
    Scenario scenario;
    scenario.interfaces = {vr::IVRSystem_Version};
    connect(scenario);
    EXPECT_NE(vr::VRSystem(), nullptr);
    EXPECT_EQ(vr::VRSettings(), nullptr);
}

TEST_F(InterfaceCache, ApplicationsNotListedGiveNullWhileTheOthersStand) {
    Scenario scenario;
    scenario.interfaces = {vr::IVRSystem_Version, vr::IVRSettings_Version};
    connect(scenario);
    EXPECT_NE(vr::VRSystem(), nullptr);
    EXPECT_NE(vr::VRSettings(), nullptr);
    EXPECT_EQ(vr::VRApplications(), nullptr);
}

TEST_F(InterfaceCache, TokenChangeKeepsOfferingTheApplicationsInterface) {
    auto runtime = connect();
    vr::IVRApplications* before = vr::VRApplications();
    ASSERT_NE(before, nullptr);
    runtime->apply(vrsim::OfferSystemInterface{false});
    EXPECT_EQ(vr::VRApplications(), before);
}

}  // namespace
