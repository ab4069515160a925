/*
 * Checks the tracking message in two stages against a scripted runtime. The first tests call
 * trackingReferenceBody directly and compare the whole JSON text, so key order, spacing and number
 * format all count. The later ones send through the hand handlers or reportTrackingReference, with
 * a loopback service listening or with none. Tests that connect once per row shut the runtime down
 * before the next row connects.
 */
#include "trackref/report/tracking_reference.h"

#include <gtest/gtest.h>

#include <climits>

#include "listen/loopback_service.h"
#include "tests/connected_runtime.h"
#include "tests/hand_roles.h"

namespace {

using namespace std::chrono_literals;
using testing_runtime::device;
using testing_runtime::Scenario;

class TrackingReference : public testing_runtime::ConnectedRuntime {};

struct BodyCase {
    vr::TrackedDeviceIndex_t index;
    int32_t role;
    int32_t deviceClass;
    std::string expected;
};

TEST_F(TrackingReference, BodyIsCompactSortedAndCarriesTheClassOfNow) {
    // The classes go beyond the runtime's own enum values, down to INT32_MIN and up to INT32_MAX,
    // to show that the number is passed on without a range check or a change of sign.
    const std::vector<BodyCase> rows = {
        {5, kLeft, 3, R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})"},
        {63, kRight, 0, R"({"openvr_class":0,"openvr_id":63,"openvr_role":2})"},
        {1, kRight, -1, R"({"openvr_class":-1,"openvr_id":1,"openvr_role":2})"},
        {2, kLeft, INT32_MIN, R"({"openvr_class":-2147483648,"openvr_id":2,"openvr_role":1})"},
        {3, kLeft, INT32_MAX, R"({"openvr_class":2147483647,"openvr_id":3,"openvr_role":1})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        connect(Scenario().with(device(row.index, row.role, row.deviceClass)));
        EXPECT_EQ(trackingReferenceBody(row.index, row.role), row.expected);
        vr::VR_Shutdown();
    }
    // The lengths pin the compact form: 48 characters with three one-digit values, and one more
    // when the index is 63.
    EXPECT_EQ(rows[0].expected.size(), 48u);
    EXPECT_EQ(rows[1].expected.size(), 49u);
}

TEST_F(TrackingReference, ClassIsTheOneLastSeenAtTheIndexAndAskedOnce) {
    nlohmann::json tracker = device(5, kLeft, 3);
    // Overrides the class that GetTrackedDeviceClass reports, so the 4 in the body cannot come
    // from the class property, which stays 3.
    tracker["device_class"] = 4;
    connect(Scenario().with(tracker));
    // The device is gone before the body is built, yet the runtime still answers with its last
    // class, and the body passes that on.
    testing_runtime::applyAction({{"remove", 5}});
    EXPECT_EQ(trackingReferenceBody(5, kLeft),
              R"({"openvr_class":4,"openvr_id":5,"openvr_role":1})");
    // Exactly one call is expected: the body asks for the class once and does not check first
    // whether the device is connected.
    EXPECT_EQ(callsSinceConnection(),
              (std::vector<nlohmann::json>{{{"call", "GetTrackedDeviceClass"}, {"index", 5}}}));
}

TEST_F(TrackingReference, WithoutSystemInterfaceTheIndexIsStillSent) {
    connect(Scenario().at(0, "system_interface", false));
    // Class 0 here is TrackedDeviceClass_Invalid, the fallback for a null system interface; index
    // and role come from the arguments and are unaffected.
    EXPECT_EQ(trackingReferenceBody(7, kRight),
              R"({"openvr_class":0,"openvr_id":7,"openvr_role":2})");
}

struct HandlerCase {
    const char* hand;
    void (*handler)(vr::TrackedDeviceIndex_t);
    int32_t role;
};

// These reach the service's real port, 52061, which the tests using it take in turn.
class ServicePortReport : public TrackingReference {};

TEST_F(ServicePortReport, EachHandsHandlerPostsItsOwnRoleToTheLocalService) {
    // The handlers are closures, each of its own type; wrapping them in captureless lambdas lets
    // both convert to the one function pointer type.
    const std::vector<HandlerCase> rows = {
        {"left", [](vr::TrackedDeviceIndex_t index) { leftHandHandler(index); }, kLeft},
        {"right", [](vr::TrackedDeviceIndex_t index) { rightHandHandler(index); }, kRight},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hand);
        connect(Scenario().with(device(5, row.role, 3)));
        // Listens before the handler posts, and is destroyed at the end of each pass, which frees
        // the port for the next row.
        loopback::Service service(52061);
        row.handler(5);
        const auto requests = service.requests();
        // ASSERT rather than EXPECT, because the lines below index requests[0]; it also shows that
        // one event makes one POST.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/tracking_reference");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        // The role is the only part that differs between the hands: 1 for the left, 2 for the
        // right.
        EXPECT_EQ(requests[0].body, R"({"openvr_class":3,"openvr_id":5,"openvr_role":)" +
                                        std::to_string(row.role) + "}");
        vr::VR_Shutdown();
    }
}

TEST_F(ServicePortReport, NoLocalServiceReturnsNormally) {
    connect(Scenario().with(device(5, kLeft, 3)));
    const auto start = std::chrono::steady_clock::now();
    // No service is created here, so the POST has nobody to answer it; the call must neither throw
    // nor hold the caller for 2 seconds.
    reportTrackingReference(5, kLeft);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
