// The simulated controller's motion: profile timing, vector sequences and their buffer, status
// bits, switches, find edge, limits and the injected servo fault.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "controller/DmcLibrary.h"
#include "sim/MotionProfile.h"
#include "SimTestSupport.h"

namespace vorn::sim::test {
namespace {

// Drives the simulated controller with command strings through the SimTest helpers cmd, advance
// and runUntilIdle, then checks the positions, velocities, stop codes, status and switch bits and
// segment-buffer counts that the sim reports. Move times are compared with profileSeconds, a
// closed-form trapezoid or triangle time. limitToBrakeSpeed is compared with a square-root
// reference over random inputs. Values read through recordItem come from a snapshot that changes
// only on refreshRecord, so each read of fresh data is preceded by a refresh. cmd answers one ':'
// for each accepted command and '?' for a refused one.
constexpr int kMoving = 1 << 15;
// Axis status bits as read from axisStatus and the kItemAxisStatus item: bit 15 while moving, bit
// 7 when the motion is negative, bit 0 when the motor is off.
constexpr int kNegative = 1 << 7;
constexpr int kMotorOff = 1;
// Switch bits from axisSwitches read low while their switch is active. The home bit drops past the
// home edge, and the reverse bit drops at the reverse limit.
constexpr int kHomeHigh = 1 << 1, kReverseHigh = 1 << 2, kForwardHigh = 1 << 3;

// Time of a trapezoid, or of a triangle when the distance is too short to reach the speed.
double profileSeconds(double distance, double speed, double accel, double decel) {
  // Only the magnitude counts, so negative moves take the same time as positive ones.
  distance = std::fabs(distance);
  // Distance taken by a full ramp up to speed and back down: v²/2a + v²/2d.
  double ramps = speed * speed / (2 * accel) + speed * speed / (2 * decel);
  // Trapezoid: cruise time plus half of each ramp. For example, 100000 counts at 25000 with 256000
  // both ways gives 4 + 0.0488 + 0.0488 ≈ 4.098 s.
  if (distance >= ramps) return distance / speed + speed / (2 * accel) + speed / (2 * decel);
  // Triangle: the peak where the two ramps meet. For 2000 counts at 256000 both ways, this is
  // sqrt(2·2000·256000·256000/512000) ≈ 22627, under the set 25000.
  double peak = std::sqrt(2 * distance * accel * decel / (accel + decel));
  // Time up to the peak plus time down from it: about 0.177 s in that example.
  return peak / accel + peak / decel;
}

// One move: axis index into "XYZW", signed distance in counts, and the SP, AC and DC values.
struct MoveCase {
  int axis;
  double distance, speed, accel, decel;  // accel/decel already multiples of 1024
};

class PositionMoves : public SimTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PositionMoves, TakeTheProfilesTimeAndEndOnTarget) {
  const MoveCase& m = GetParam();
  // Maps 0 to X through 3 to W.
  const char axis = "XYZW"[m.axis];
  char text[160];
  // For axis 1 this builds e.g. "SPY=25000;ACY=256000;DCY=256000;PRY=2000;BGY". %.0f writes the
  // distance as a whole signed count.
  std::snprintf(text, sizeof text, "SP%c=%.0f;AC%c=%.0f;DC%c=%.0f;PR%c=%.0f;BG%c", axis, m.speed, axis,
                m.accel, axis, m.decel, axis, m.distance, axis);
  // Five colons mean all five commands were accepted.
  ASSERT_EQ(cmd(text), ":::::");
  const double expected = profileSeconds(m.distance, m.speed, m.accel, m.decel);
  const double took = runUntilIdle();
  EXPECT_NEAR(took, expected, 0.004) << text;
  // The move must end exactly on the commanded count, with stop code 1 and zero velocity.
  EXPECT_EQ(sim.position(m.axis), static_cast<int32_t>(m.distance));
  EXPECT_EQ(sim.stopCode(m.axis), 1);
  EXPECT_EQ(sim.velocity(m.axis), 0);
}

// A long trapezoid, a triangle too short to reach speed, a negative move whose decel is five times
// its accel, a 7-count move, and a fast move at 200000 counts/s.
INSTANTIATE_TEST_SUITE_P(Sim, PositionMoves,
                         ::testing::Values(MoveCase{0, 100000, 25000, 256000, 256000},   // trapezoid
                                           MoveCase{1, 2000, 25000, 256000, 256000},     // triangle
                                           MoveCase{1, -15000, 40000, 102400, 512000},   // asymmetric, negative
                                           MoveCase{3, 7, 25000, 256000, 256000},        // a few counts
                                           MoveCase{0, 300000, 200000, 1024000, 1024000}));

// The braking limit skips its square root far from the stop; the speed it gives must be the one
// the root gives, to the bit, near the stop as well, where the two speeds are a rounding apart.
TEST(BrakeSpeed, LimitWithoutTheRootIsTheLimitWithIt) {
  // Reference: the positive root of v² + decel·dt·v + decel·dt·u = 2·decel·remaining, floored at
  // zero. A non-positive discriminant gives 0, and a speed at or below the root passes unchanged.
  const auto withRoot = [](double speed, double u, double remaining, double decel, double dt) {
    const double disc = decel * decel * dt * dt + 4.0 * (2.0 * decel * remaining - decel * dt * u);
    const double brake = disc <= 0 ? 0 : std::max(0.0, (-decel * dt + std::sqrt(disc)) / 2);
    return speed > brake ? brake : speed;
  };
  // The fixed seed makes every run check the same 400000 cases.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const double dt = 976e-6;
  int near = 0;
  for (int i = 0; i < 400000; ++i) {
    // Whole multiples of 1024, from 1024 to 61440000.
    const double decel = 1024 * std::floor(1 + unit(random) * 60000);
    // About a tenth of the cases have u at zero; the rest lie below 200000.
    const double u = unit(random) < 0.1 ? 0 : unit(random) * 200000;
    // Speed lies within one decel·dt of u either way, floored at zero.
    const double speed = std::max(0.0, u + (unit(random) - 0.5) * decel * dt * 2);
    // Remaining distances around the one at which `speed` is exactly the braking speed.
    const double atLimit = (speed * speed + decel * dt * speed + decel * dt * u) / (2 * decel);
    // A quarter of the cases are far from the stop. A quarter are within a relative 5e-9 of
    // atLimit, where rounding decides. Half are within 2 counts of it.
    const double remaining = i % 4 == 0 ? unit(random) * 1e6
                             : i % 4 == 1 ? atLimit * (1 + (unit(random) - 0.5) * 1e-8)
                                          : std::max(0.0, atLimit + (unit(random) - 0.5) * 4);
    const double expected = withRoot(speed, u, remaining, decel, dt);
    // Counts the cases where the limit bites, so the sample cannot pass without ever braking.
    near += expected != speed;
    // Exact equality, with no tolerance.
    ASSERT_EQ(limitToBrakeSpeed(speed, u, remaining, decel, dt), expected)
        << "speed " << speed << " u " << u << " remaining " << remaining << " decel " << decel;
  }
  EXPECT_GT(near, 50000) << "the cases reach the braking limit";
}

TEST_F(SimTest, ProfileCruisesAtTheSetSpeedAndReportsIt) {
  cmd("SP 25000;AC 256000;DC 256000;PR 100000;BGX");
  advance(1.0);
  // After 1 s the move is cruising; its ramp takes about 0.098 s.
  EXPECT_NEAR(sim.velocity(0), 25000, 1);
  sim.refreshRecord();
  int32_t v = 0, status = 0;
  ASSERT_TRUE(sim.recordItem(dmc::kItemVelocity, 1, &v));
  ASSERT_TRUE(sim.recordItem(dmc::kItemAxisStatus, 1, &status));
  // So the item holds 64.3 times counts per second: 25000 counts/s reads about 1607500.
  EXPECT_NEAR(v / 20000.0 / 64.3, 1.25, 0.001);  // item ÷ counts per inch ÷ 64.3 = in/s
  EXPECT_TRUE(status & kMoving);
  EXPECT_FALSE(status & kNegative);
  cmd("ST X");
  double stopping = runUntilIdle();
  EXPECT_NEAR(stopping, 25000.0 / 256000, 0.003);  // decelerates at DC
  // ST gives stop code 4 and ends short of the target.
  EXPECT_EQ(sim.stopCode(0), 4);
  EXPECT_LT(sim.position(0), 100000);
}

TEST_F(SimTest, StatusBitsFollowMotion) {
  // X moves negative while MO turns Y's motor off.
  cmd("PR -15000;BGX;MO Y");
  advance(0.2);
  sim.refreshRecord();
  int32_t x = 0, y = 0, general = -1, pos = 0;
  sim.recordItem(dmc::kItemAxisStatus, 1, &x);
  sim.recordItem(dmc::kItemAxisStatus, 2, &y);
  sim.recordItem(dmc::kItemGeneralStatus, 1, &general);
  sim.recordItem(dmc::kItemPosition, 1, &pos);
  // Record axes are numbered from 1: 1 is X, 2 is Y.
  EXPECT_EQ(x & (kMoving | kNegative | kMotorOff), kMoving | kNegative);
  EXPECT_EQ(y & (kMoving | kMotorOff), kMotorOff);
  EXPECT_EQ(general, 0);
  // 0.2 s in, X is only part-way through its 15000 counts.
  EXPECT_LT(pos, 0);
  EXPECT_GT(pos, -15000);
  // The snapshot holds until the next refresh.
  runUntilIdle();
  int32_t again = 0;
  sim.recordItem(dmc::kItemPosition, 1, &again);
  EXPECT_EQ(again, pos);
  sim.refreshRecord();
  sim.recordItem(dmc::kItemPosition, 1, &again);
  // After refreshRecord the finished move's target is seen.
  EXPECT_EQ(again, -15000);
  sim.recordItem(dmc::kItemAxisStatus, 1, &x);
  EXPECT_EQ(x & kMoving, 0);
  // An axis number past the axes, or an unknown item number, reads false.
  EXPECT_FALSE(sim.recordItem(dmc::kItemPosition, 5, &again));
  EXPECT_FALSE(sim.recordItem(77, 1, &again));
}

TEST_F(SimTest, JogChangesSpeedAndStops) {
  cmd("AC 102400;DC 204800;JG 10000;BGX");
  advance(0.5);
  EXPECT_NEAR(sim.velocity(0), 10000, 1);
  // JG during a jog changes speed without a new BG.
  EXPECT_EQ(cmd("JG 20000"), ":");
  advance(0.2);
  EXPECT_NEAR(sim.velocity(0), 20000, 1);
  EXPECT_EQ(cmd("PR 100"), "?");  // not while jogging
  cmd("STX");
  // Stopping from 20000 at DC 204800 takes about 0.098 s.
  EXPECT_NEAR(runUntilIdle(), 20000.0 / 204800, 0.003);
  EXPECT_EQ(cmd("JG -5000;BGX"), "::");
  advance(0.3);
  EXPECT_TRUE(sim.axisStatus(0) & kNegative);
  // AB zeroes velocity at once, not through DC. The moving bit clears by the next step, with stop
  // code 7.
  cmd("AB");
  EXPECT_EQ(sim.velocity(0), 0);
  advance(0.01);
  EXPECT_FALSE(sim.axisStatus(0) & kMoving);
  EXPECT_EQ(sim.stopCode(0), 7);
}

// Vector sequence: VP end points are in a frame whose origin is where the sequence starts.
TEST_F(SimTest, VectorSequenceEndsWhereItsSegmentsSay) {
  // Makes (5000, -3000) the current position, so the sequence frame starts there.
  cmd("DP 5000,-3000");
  ASSERT_EQ(cmd("CAS;VM XY;VS 20000;VA 256000;VD 256000"), ":::::");
  // A line to (0,10000), an arc of radius 10000 about (10000,10000) from 180° turning -90°, then a
  // line to (20000,20000).
  ASSERT_EQ(cmd("VP 0,10000;CR 10000,180,-90;VP 20000,20000"), ":::");
  // Three queued segments out of 511 free leave 508.
  EXPECT_EQ(sim.freeSegments(0), 508);
  ASSERT_EQ(cmd("VE;BGS"), "::");
  // Half-way the point lies on the arc about (10000, 10000) of the frame.
  advance(0.5 + 20000.0 / 256000 / 2);  // 10000 counts of path plus the ramp
  advance(0.3);
  // Undoes the DP offset to get frame coordinates.
  double fx = sim.position(0) - 5000.0, fy = sim.position(1) + 3000.0;
  EXPECT_NEAR(std::hypot(fx - 10000, fy - 10000), 10000, 2);
  // Adds back the time already advanced, so took is the whole sequence time.
  const double took = runUntilIdle() + 0.8 + 20000.0 / 256000 / 2;
  // Path length 10000 + 15708 for the quarter circle + 10000 = 35708 counts.
  EXPECT_NEAR(took, profileSeconds(35708, 20000, 256000, 256000), 0.005);
  // The end point (20000,20000) of the frame plus the DP offset gives (25000,17000).
  EXPECT_EQ(sim.position(0), 25000);
  EXPECT_EQ(sim.position(1), 17000);
  EXPECT_EQ(sim.freeSegments(0), 511);
  EXPECT_FALSE(sim.sequenceActive(0));
  EXPECT_EQ(sim.stopCode(0), 101);
  EXPECT_EQ(cmd("MG _AVS"), " 35708.0000\r\n:");
}

TEST_F(SimTest, BufferFallsAndRecoversAsSegmentsQueueAndRun) {
  cmd("CAS;VM XY;VS 100000;VA 1024000;VD 1024000");
  // Forty lines along X, 1000 counts apart.
  for (int i = 1; i <= 40; ++i) cmd("VP " + std::to_string(i * 1000) + ",0");
  // LM? answers the free segment count: 511 − 40 = 471.
  EXPECT_EQ(cmd("LM?"), "471\r\n:");
  cmd("VE;BGS");
  int last = 471;
  bool rose = false;
  // Steps in 10 ms for up to 1 s while the sequence runs. Free space must never fall, and must
  // rise at least once.
  for (int k = 0; k < 100 && sim.sequenceActive(0); ++k) {
    advance(0.01);
    int free = sim.freeSegments(0);
    EXPECT_GE(free, last);
    rose |= free > last;
    last = free;
  }
  EXPECT_TRUE(rose);
  EXPECT_EQ(last, 511);
  EXPECT_EQ(sim.position(0), 40000);

  // A full buffer refuses the next segment.
  for (int i = 0; i < 511; ++i) ASSERT_EQ(cmd("VP 0,0"), ":");
  EXPECT_EQ(cmd("VP 1,1"), "?");
  EXPECT_EQ(sim.lastErrorCode(), 32);
  EXPECT_EQ(cmd("LM?"), "0\r\n:");
  // After CST and CSS, LM? reads 511 again.
  EXPECT_EQ(cmd("CST;CSS;LM?"), "::511\r\n:");
}

TEST_F(SimTest, LongSequenceOfLinesAndArcsRunsToItsEnd) {
  cmd("CAS;VM XY;VS 20000;VA 256000;VD 256000");
  // 250 line-and-arc pairs, 500 segments, fit within the 511.
  for (int i = 0; i < 250; ++i) {
    // x steps by 2000 over 0–98000, and y by 1000 over 0–4000.
    cmd("VP " + std::to_string(2000 * (i % 50)) + "," + std::to_string(1000 * (i / 50)));
    cmd("CR 2000,0,90");
  }
  cmd("VE;BGS");
  for (int k = 0; k < 3000 && sim.sequenceActive(0); ++k) advance(0.1);
  EXPECT_FALSE(sim.sequenceActive(0));
  EXPECT_EQ(sim.freeSegments(0), 511);
  // The last arc starts at angle 0, so its centre is 2000 counts left of (98000,4000). It ends a
  // quarter turn on, at (96000,6000).
  EXPECT_EQ(sim.position(0), 96000);
  EXPECT_EQ(sim.position(1), 6000);
}

TEST_F(SimTest, EmptyBufferBeforeVeHoldsThePathAndResumes) {
  // Without VE, the path waits at the end of its one segment.
  cmd("CAS;VM XY;VS 20000;VP 10000,0;BGS");
  advance(2);
  EXPECT_EQ(sim.position(0), 10000);
  EXPECT_TRUE(sim.sequenceActive(0));
  EXPECT_TRUE(sim.axisStatus(0) & kMoving) << "the sequence stays active";
  EXPECT_EQ(sim.velocity(0), 0);
  // A segment added later continues the same path from (10000,0).
  cmd("VP 10000,5000");
  advance(0.1);
  EXPECT_GT(sim.position(1), 0);
  cmd("VE");
  runUntilIdle();
  EXPECT_EQ(sim.position(0), 10000);
  EXPECT_EQ(sim.position(1), 5000);
  EXPECT_FALSE(sim.sequenceActive(0));
  // A new sequence has its origin where it begins.
  cmd("VP 1000,0;VE;BGS");
  runUntilIdle();
  // The new origin is at 10000, so the 1000-count line ends at 11000.
  EXPECT_EQ(sim.position(0), 11000);
}

TEST_F(SimTest, StopOfASequenceDeceleratesAndDropsItsSegments) {
  // VD 512000 stops 50000 counts/s in about 0.098 s.
  cmd("CAS;VM XY;VS 50000;VD 512000;VP 100000,0;VP 100000,100000;VE;BGS");
  advance(0.5);
  EXPECT_EQ(cmd("ST;CAS;CST"), ":::");
  EXPECT_NEAR(runUntilIdle(), 50000.0 / 512000, 0.003);
  EXPECT_FALSE(sim.sequenceActive(0));
  EXPECT_EQ(sim.freeSegments(0), 511);
  EXPECT_EQ(sim.stopCode(0), 4);
  // Y stays at 0 because the stop comes within the first 100000-count line; 0.5 s at 50000 covers
  // at most 25000.
  EXPECT_EQ(sim.position(1), 0);
  // With the segments dropped, BGS is refused.
  EXPECT_EQ(cmd("BGS"), "?");
}

// An ES command text and the expected end point of VP 1000,1000.
struct ScaleCase {
  const char* es;
  int32_t x, y;
};

class EllipseScale : public SimTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(EllipseScale, ScalesTheLowerResolutionAxis) {
  const ScaleCase& c = GetParam();
  cmd(std::string("CAS;VM XY;") + c.es + ";VP 1000,1000;VE;BGS");
  runUntilIdle();
  EXPECT_EQ(sim.position(0), c.x);
  EXPECT_EQ(sim.position(1), c.y);
}

// ES a,b with a > b multiplies X by a/b, and with b > a it multiplies Y by b/a. Equal values,
// however large, leave both unchanged.
INSTANTIATE_TEST_SUITE_P(Sim, EllipseScale,
                         ::testing::Values(ScaleCase{"ES 1,1", 1000, 1000}, ScaleCase{"ES 2,1", 2000, 1000},
                                           ScaleCase{"ES 1,2", 1000, 2000},
                                           ScaleCase{"ES 20000,20000", 1000, 1000}));

TEST_F(SimTest, CoordinateSystemTRunsBesideS) {
  // System T drives X and W while S drives Y and Z, and each ends on its own target.
  cmd("CAT;VMXW;VS 20000;VP 3000,4000;VE;BGT");
  cmd("CAS;VM Y,Z;VS 20000;VP 1000,0;VE;BGS");
  runUntilIdle();
  EXPECT_EQ(sim.position(0), 3000);
  EXPECT_EQ(sim.position(3), 4000);
  EXPECT_EQ(sim.position(1), 1000);
}

TEST_F(SimTest, FindEdgeStopsPastTheHomeSwitch) {
  // Power-up 1 in from the reverse end, the home switch 0.5 in: "CN ,-1" searches in reverse.
  EXPECT_TRUE(sim.axisSwitches(0) & kHomeHigh);
  // Reverse find edge at 20000 counts/s, ending with stop code 9.
  cmd("CN ,-1;SP 20000;FEX;BGX");
  runUntilIdle();
  EXPECT_EQ(sim.stopCode(0), 9);
  EXPECT_FALSE(sim.axisSwitches(0) & kHomeHigh);
  // 0.5 in is 10000 counts at 20000 counts/in. The tolerance is the braking distance
  // 20000²/(2·256000) ≈ 781 counts plus 30.
  EXPECT_NEAR(sim.machinePosition(0), 10000, 20000.0 * 20000 / (2 * 256000) + 30);
  // CN ,1 with a high input searches forward, into the forward limit.
  cmd("PR 20000;BGX");
  runUntilIdle();
  cmd("CN ,1;SP 200000;FEX;BGX");
  runUntilIdle();
  // The forward search ends on the forward limit: stop code 2 and forward bit low.
  EXPECT_EQ(sim.stopCode(0), 2);
  EXPECT_FALSE(sim.axisSwitches(0) & kForwardHigh);
}

TEST_F(SimTest, HomingEndsAtTheEdgeAsZero) {
  // DP 5000 is overwritten, since HM ends with the position zeroed at the edge and stop code 10.
  cmd("DP 5000;HMY;BGY");
  runUntilIdle();
  EXPECT_EQ(sim.stopCode(1), 10);
  EXPECT_EQ(sim.position(1), 0);
  // The edge sits 0.5 in, 10000 counts, from the reverse end.
  EXPECT_NEAR(sim.machinePosition(1), 10000, 30);
}

TEST_F(SimTest, LimitSwitchesStopMotionAndRefuseBeginIntoThem) {
  // Z is 10 in long and stands 1 in from its reverse end.
  cmd("SP ,,100000;PR ,,-100000;BGZ");
  runUntilIdle();
  EXPECT_EQ(sim.stopCode(2), 3);
  EXPECT_FALSE(sim.axisSwitches(2) & kReverseHigh);
  EXPECT_TRUE(sim.axisSwitches(2) & kForwardHigh);
  // PR is accepted, but BG into the active reverse limit is refused with error 22.
  EXPECT_EQ(cmd("PR ,,-10;BGZ"), ":?");
  EXPECT_EQ(sim.lastErrorCode(), 22);
  EXPECT_EQ(cmd("PR ,,30000;BGZ"), "::");
  runUntilIdle();
  EXPECT_TRUE(sim.axisSwitches(2) & kReverseHigh);

  // Forcing W's forward limit active clears its forward bit. The jog is then accepted but its BG
  // is refused.
  sim.forceLimit(3, true, true);
  EXPECT_FALSE(sim.axisSwitches(3) & kForwardHigh);
  EXPECT_EQ(cmd("JG ,,,1000;BGW"), ":?");
  // Releasing the limit lets the same jog begin.
  sim.forceLimit(3, true, false);
  EXPECT_EQ(cmd("BGW"), ":");
  advance(0.2);
  // Forcing it again mid-jog stops W within a second, with stop code 2.
  sim.forceLimit(3, true, true);
  advance(0.1);
  EXPECT_EQ(runUntilIdle() < 1, true);
  EXPECT_EQ(sim.stopCode(3), 2);
}

TEST_F(SimTest, InjectedServoFaultTurnsTheMotorOff) {
  sim.injectServoFault(1, std::chrono::milliseconds(300));
  cmd("PR ,100000;BGY");
  advance(0.25);
  EXPECT_FALSE(sim.axisStatus(1) & kMotorOff);
  advance(0.1);
  // The fault lands between 0.25 s and 0.35 s: motor off, not moving, stop code 8.
  EXPECT_EQ(sim.axisStatus(1) & (kMotorOff | kMoving), kMotorOff);
  EXPECT_EQ(sim.stopCode(1), 8);
  // BG is refused with error 20 while the motor is off. SH turns it back on so a move can begin.
  EXPECT_EQ(cmd("BGY"), "?");
  EXPECT_EQ(sim.lastErrorCode(), 20);
  EXPECT_EQ(cmd("SH Y;PR ,10;BGY"), ":::");
}

TEST_F(SimTest, ServoFaultDuringASequenceEndsIt) {
  cmd("CAS;VM XY;VS 20000;VP 50000,0;VE;BGS");
  // Fault given as an absolute clock time, 500 ms from now.
  sim.injectServoFault(0, clock.now() + std::chrono::milliseconds(500));
  advance(0.6);
  EXPECT_FALSE(sim.sequenceActive(0));
  EXPECT_FALSE(anyMoving());
  EXPECT_TRUE(sim.axisStatus(0) & kMotorOff);
}

}  // namespace
}  // namespace vorn::sim::test
