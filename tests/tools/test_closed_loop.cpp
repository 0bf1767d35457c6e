// SPDX-License-Identifier: BSD-2-Clause
// The closed-loop demo: its plant integrates the model's rates, its driver
// follows the manoeuvres, its warm start shifts the plan, and a few seconds
// of each manoeuvre run with every solve optimal and the vehicle stable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <solver_QUOLEX3.h>

#include "quolex3_closed_loop.h"
#include "report.h"
#include "run_process.h"

namespace {

namespace cl = quolex3::closed_loop;

// Cornering at speed: sideslip, yaw rate, a slipping driven wheel.
const cl::plant_state cornering = {0.05, 82.0, 79.5, -0.02, 22.0, 0.35};
const cl::plant_input cornering_input = {0.3, 0.05, 0.06};
const cl::stage_params cornering_params = {0.3, 0.05, 0.06, 1000.0, 0.1};

std::array<double, 6> model_step(const cl::plant_state& x, const cl::plant_input& u,
                                 const cl::stage_params& p) {
    double z[17] = {};
    z[8] = u[0];
    z[9] = u[1];
    z[10] = u[2];
    for (int i = 0; i < 6; ++i) z[11 + i] = x[i];
    std::array<double, 6> phi{};
    solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p.data(), nullptr, nullptr, phi.data(), nullptr,
                              nullptr, nullptr, nullptr, 0, 0, 0);
    return phi;
}

double distance(const cl::plant_state& a, const cl::plant_state& b) {
    double d = 0;
    for (int i = 0; i < 6; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// One Euler step of the plant's rates is the model's own step.
TEST(Plant, EulerStepOfTheRatesIsTheModelStep) {
    const auto rate = cl::plant_rates(cornering, cornering_input, cornering_params);
    const auto phi = model_step(cornering, cornering_input, cornering_params);
    EXPECT_EQ(rate[0], 0.0);
    for (int i = 1; i < 6; ++i)
        EXPECT_NEAR(cornering[i] + cl::sample_time * rate[i], phi[i], 1e-12 * (1 + std::fabs(phi[i])))
            << "state " << 11 + i;
}

// The sample ends with the applied steering as the previous-steering state,
// and the drive-torque gain reaches the driven wheel.
TEST(Plant, SampleShiftsTheSteeringAndUsesTheDriveGain) {
    const auto x = cl::plant_sample(cornering, cornering_input, cornering_params);
    EXPECT_EQ(x[0], cornering_input[2]);
    cl::stage_params no_drive = cornering_params;
    no_drive[3] = 0;
    const auto y = cl::plant_sample(cornering, cornering_input, no_drive);
    // 0.3 of 1000 N m on 45 kg m^2 for 20 ms: about 0.13 rad/s more wheel speed.
    EXPECT_GT(x[1] - y[1], 0.05);
}

// RK4: halving the step cuts the error about sixteenfold.
TEST(Plant, IntegratorIsFourthOrder) {
    const auto fine = cl::plant_sample(cornering, cornering_input, cornering_params, 640);
    const double e1 = distance(cl::plant_sample(cornering, cornering_input, cornering_params, 2), fine);
    const double e2 = distance(cl::plant_sample(cornering, cornering_input, cornering_params, 4), fine);
    ASSERT_GT(e2, 0.0);
    EXPECT_GT(e1 / e2, 11.0);
    EXPECT_LT(e1 / e2, 22.0);
    EXPECT_LT(distance(cl::plant_sample(cornering, cornering_input, cornering_params, 10), fine), 1e-6);
}

// Full throttle accelerates the car from rolling at 80 km/h.
TEST(Plant, FullThrottleAccelerates) {
    cl::plant_state x = cl::rolling_state(22.2);
    for (int i = 0; i < 50; ++i) x = cl::plant_sample(x, {1.0, 0.0, 0.0}, {1, 0, 0, 1000.0, 0.1});
    EXPECT_GT(x[4], 22.2 + 1.0);
    EXPECT_LT(std::fabs(x[3]), 0.05);
}

TEST(Manoeuvre, SineWithDwellShape) {
    cl::driver_settings s;
    s.amplitude = 0.1;
    const double q = 0.25 / s.sine_frequency;  // quarter period
    EXPECT_EQ(cl::steering_request(s, s.start - 0.01), 0.0);
    EXPECT_NEAR(cl::steering_request(s, s.start + q), 0.1, 1e-12);
    EXPECT_NEAR(cl::steering_request(s, s.start + 3 * q), -0.1, 1e-12);
    EXPECT_EQ(cl::steering_request(s, s.start + 3 * q + 0.5 * s.dwell), -0.1);
    EXPECT_NEAR(cl::steering_request(s, s.start + 3 * q + s.dwell + 0.001), -0.1, 1e-4);
    EXPECT_EQ(cl::steering_request(s, s.start + 4 * q + s.dwell + 0.01), 0.0);
    EXPECT_NEAR(cl::manoeuvre_end(s), s.start + 4 * q + s.dwell, 1e-12);
    // Holds the speed before the manoeuvre, coasts through it.
    EXPECT_GT(cl::driver_at(s, 0.5, 21.0).throttle, cl::driver_at(s, 0.5, 22.2).throttle);
    EXPECT_EQ(cl::driver_at(s, s.start + q, 21.0).throttle, 0.0);
}

TEST(Manoeuvre, StepSteerAndBrakeInTurn) {
    cl::driver_settings s;
    s.kind = cl::manoeuvre::step_steer;
    s.amplitude = 0.04;
    EXPECT_EQ(cl::steering_request(s, s.start), 0.0);
    EXPECT_NEAR(cl::steering_request(s, s.start + 0.05), 0.02, 1e-12);
    EXPECT_EQ(cl::steering_request(s, s.start + 3.0), 0.04);
    s.kind = cl::manoeuvre::brake_in_turn;
    const auto before = cl::driver_at(s, s.start + s.brake_delay - 0.01, 22.2);
    const auto after = cl::driver_at(s, s.start + s.brake_delay + 0.01, 22.2);
    EXPECT_EQ(before.brake, 0.0);
    EXPECT_GT(before.throttle, 0.0);
    EXPECT_EQ(after.brake, s.brake_request);
    EXPECT_EQ(after.throttle, 0.0);
    EXPECT_EQ(after.steering, 0.04);
    s.amplitude = 2.0;  // beyond the steering range: held at pi/6
    EXPECT_EQ(cl::steering_request(s, s.start + 1.0), SOLVER_QUOLEX3_MAX_STEERING);
    EXPECT_FALSE(cl::parse_manoeuvre("slalom").has_value());
}

TEST(WarmStart, ShiftMovesEachStageForwardAndRepeatsTheLast) {
    cl::plan p;
    for (int i = 0; i < 170; ++i) p[i] = i;
    const auto q = cl::shift_plan(p);
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 17; ++j) ASSERT_EQ(q[17 * k + j], p[17 * (k + 1) + j]);
    for (int j = 0; j < 17; ++j) EXPECT_EQ(q[17 * 9 + j], p[17 * 9 + j]);
}

TEST(Summary, PercentilesAndShares) {
    std::vector<cl::sample_row> rows(100);
    for (int i = 0; i < 100; ++i) {
        rows[i].step.exitflag = i == 7 ? 0 : 1;
        rows[i].step.iterations = i % 10 + 5;
        rows[i].step.solvetime = 1e-3 * (i + 1);
        rows[i].step.fevalstime = 0.25e-3 * (i + 1);
        rows[i].state[3] = i == 50 ? -0.2 : 0.01;
    }
    const auto s = cl::summarise(rows);
    EXPECT_EQ(s.exitflags.at(1), 99);
    EXPECT_EQ(s.exitflags.at(0), 1);
    EXPECT_EQ(s.it_min, 5);
    EXPECT_EQ(s.it_max, 14);
    EXPECT_DOUBLE_EQ(s.it_median, 9.5);
    EXPECT_DOUBLE_EQ(s.time_median, 50.5e-3);
    EXPECT_DOUBLE_EQ(s.time_p99, 99e-3);
    EXPECT_DOUBLE_EQ(s.time_max, 100e-3);
    EXPECT_DOUBLE_EQ(s.feval_share, 0.25);
    EXPECT_DOUBLE_EQ(s.peak_sideslip, 0.2);
}

// A NaN anywhere in the run shows in the summary: a peak or a maximum that
// skipped it would report a calm, fast run.
TEST(Summary, NaNIsNeverHidden) {
    std::vector<cl::sample_row> rows(5);
    for (int i = 0; i < 5; ++i) {
        rows[i].step.exitflag = -6;
        rows[i].step.solvetime = 1e-3 * (5 - i);
        rows[i].state[3] = rows[i].state[5] = 0.01 * i;
    }
    for (int nan_at : {0, 2, 4}) {
        auto r = rows;
        r[nan_at].state[3] = r[nan_at].state[5] = std::nan("");
        r[nan_at].step.solvetime = std::nan("");
        const auto s = cl::summarise(r);
        EXPECT_TRUE(std::isnan(s.peak_sideslip)) << nan_at;
        EXPECT_TRUE(std::isnan(s.peak_yaw_rate)) << nan_at;
        EXPECT_TRUE(std::isnan(s.time_max)) << nan_at;
        EXPECT_NE(cl::format_vehicle(s).find("|sideslip| nan rad"), std::string::npos) << cl::format_vehicle(s);
    }
}

struct manoeuvre_case {
    cl::manoeuvre kind;
    double amplitude;
    double duration;
    double max_sideslip;  // rad
    double max_yaw_rate;  // rad/s
};

void PrintTo(const manoeuvre_case& c, std::ostream* os) {
    *os << cl::manoeuvre_name(c.kind) << " amplitude " << c.amplitude << " for " << c.duration << " s";
}

class ClosedLoop : public ::testing::TestWithParam<manoeuvre_case> {};

// Each manoeuvre under the controller: every solve optimal, sideslip and yaw
// rate bounded, and after the sine-with-dwell the car back to straight running.
TEST_P(ClosedLoop, EverySolveOptimalAndVehicleStable) {
    const auto& c = GetParam();
    cl::simulation_settings s;
    s.driver.kind = c.kind;
    s.driver.amplitude = c.amplitude;
    s.driver.set_speed = 80.0 / 3.6;
    s.duration = c.duration;
    const auto rows = cl::run_closed_loop(s);
    ASSERT_EQ(rows.size(), static_cast<size_t>(std::lround(s.duration / cl::sample_time)));
    std::ostringstream failed;
    for (const auto& r : rows)
        if (r.step.exitflag != SOLVER_QUOLEX3_OPTIMAL) failed << " t=" << r.t << " exit " << r.step.exitflag;
    EXPECT_TRUE(failed.str().empty()) << "solves not optimal:" << failed.str();
    const auto sum = cl::summarise(rows);
    EXPECT_LT(sum.peak_sideslip, c.max_sideslip);
    EXPECT_LT(sum.peak_yaw_rate, c.max_yaw_rate);
    EXPECT_GT(sum.final_speed, 15.0);
    // Applied steering moves at most the stage-to-stage limit plus a slack.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(std::fabs(rows[i].step.applied[2] - rows[i - 1].step.applied[2]), 0.1) << rows[i].t;
    if (c.kind == cl::manoeuvre::sine_with_dwell) {
        const auto& last = rows.back().state;
        EXPECT_LT(std::fabs(last[3]), 0.05) << "sideslip at the end";
        EXPECT_LT(std::fabs(last[5]), 0.1) << "yaw rate at the end";
    }
}

// Without the controller the same sine-with-dwell spins the car: the case
// above is a real test of the controller, not of a benign manoeuvre.
TEST(OpenLoop, SineWithDwellSpinsWithoutTheController) {
    cl::simulation_settings s;
    s.driver.amplitude = 0.12;
    s.duration = 5.0;
    s.open_loop = true;
    const auto sum = cl::summarise(cl::run_closed_loop(s));
    EXPECT_GT(sum.peak_sideslip, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Manoeuvres, ClosedLoop,
    ::testing::Values(manoeuvre_case{cl::manoeuvre::sine_with_dwell, 0.12, 5.0, 0.25, 1.0},
                      manoeuvre_case{cl::manoeuvre::step_steer, 0.05, 2.5, 0.1, 0.6},
                      manoeuvre_case{cl::manoeuvre::brake_in_turn, 0.03, 3.5, 0.1, 0.6}),
    [](const auto& info) {
        std::string n = cl::manoeuvre_name(info.param.kind);
        for (char& ch : n) ch = ch == '-' ? '_' : ch;
        return n;
    });

// The program itself: options, the CSV trajectory and the plot.
TEST(ClosedLoopProgram, WritesTrajectoryAndPlot) {
    const auto dir = quolex3_test::private_dir() / "closed_loop_program";
    const std::string cmd = quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) +
                            " --duration 2 --quiet --out " + quolex3_test::quote(dir.string());
    const auto r = quolex3_test::run_process(cmd, "", dir.string() + "_io");
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("exit flags:  1: 100 (optimal solution found)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("solve time: median"), std::string::npos) << r.out;

    std::istringstream csv(quolex3_test::slurp(dir / "trajectory.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line.rfind("t,throttle_request,", 0), 0u) << line;
    int rows = 0;
    while (std::getline(csv, line)) ++rows;
    EXPECT_EQ(rows, 100);

    if (cl::gnuplot_available()) {
        const std::string png = quolex3_test::slurp(dir / "closed_loop.png");
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
    } else {
        EXPECT_NE(r.out.find("gnuplot not found"), std::string::npos);
    }
}

std::string demo_command(const std::filesystem::path& out, const std::string& args) {
    return quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) + " --quiet --out " +
           quolex3_test::quote(out.string()) + " " + args;
}

// The figure of a run shows what the run uses: no solver panel in open
// loop, the brake for brake-in-turn, the open-loop run over the controlled
// one on request.
TEST(ClosedLoopProgram, PlotShowsWhatTheRunUses) {
    if (!cl::gnuplot_available()) GTEST_SKIP() << "gnuplot not found";
    struct plot_case {
        const char* args;
        std::vector<const char*> shown, not_shown;  // in closed_loop.gp
    };
    const plot_case table[] = {
        {"--open-loop --duration 1", {"throttle requested"}, {"solve time", "applied", "open loop'"}},
        {"--manoeuvre step-steer --duration 1", {"throttle applied", "solve time"}, {"brake"}},
        {"--manoeuvre brake-in-turn --duration 3", {"brake applied", "brake requested"}, {}},
        {"--compare-open-loop --duration 1", {"o using 1:13", "'open loop'", "ARG4", "solve time"}, {}},
    };
    const auto dir = quolex3_test::private_dir() / "closed_loop_plots";
    for (const auto& c : table) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove_all(dir);
        const auto r = quolex3_test::run_process(demo_command(dir, c.args), "", dir.string() + "_io");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string script = quolex3_test::slurp(dir / "closed_loop.gp");
        for (const char* s : c.shown) EXPECT_NE(script.find(s), std::string::npos) << s;
        for (const char* s : c.not_shown) EXPECT_EQ(script.find(s), std::string::npos) << s;
        EXPECT_EQ(quolex3_test::slurp(dir / "closed_loop.png").substr(1, 3), "PNG");
        EXPECT_EQ(std::filesystem::exists(dir / "trajectory_open_loop.csv"),
                  std::string(c.args).find("--compare") != std::string::npos);
    }
}

// --plot-run re-runs one run of a campaign from its CSV row and plots it
// beside its open-loop run; the campaign's picture scales its colours to
// the data (the open-loop spin here is far beyond 0.8 rad of sideslip).
TEST(ClosedLoopProgram, PlotsOneRunOfACampaign) {
    if (!cl::gnuplot_available()) GTEST_SKIP() << "gnuplot not found";
    const auto dir = quolex3_test::private_dir() / "closed_loop_plot_run";
    std::filesystem::remove_all(dir);
    const auto campaign = quolex3_test::run_process(
        demo_command(dir, "--campaign --manoeuvres sine-with-dwell --speeds 80 --amplitude-scales 1.25"),
        "", dir.string() + "_io");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    cl::campaign_file file;
    int shard = 0, shards = 0;
    std::string error;
    ASSERT_TRUE(cl::read_partial_campaign_csv((dir / "campaign.csv").string(), file, shard, shards, error))
        << error;
    ASSERT_EQ(file.results.size(), 2u);
    const double spin = file.results[1].peak_sideslip;
    EXPECT_GT(spin, 0.8);
    char range[64];
    std::snprintf(range, sizeof range, "set cbrange [0:%.17g]", spin);
    EXPECT_NE(quolex3_test::slurp(dir / "campaign.gp").find(range), std::string::npos) << range;

    struct run_case {
        const char* args;
        int status;
        const char* said;
    };
    const run_case table[] = {
        {"--plot-run 0", 0, "the run reproduces its row of the campaign"},
        {"--plot-run 1", 0, "the run reproduces its row of the campaign"},
        {"--plot-run 0 --duration 2", 0, "the run differs from its row"},
        {"--plot-run 2", 1, "run 2 is not in"},
        {"--plot-run 0 --from /nonexistent.csv", 2, "--from"},
        {"--plot-run 0 --campaign", 2, "--campaign"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.args);
        const auto r = quolex3_test::run_process(demo_command(dir, c.args), "", dir.string() + "_io");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(quolex3_test::slurp(dir / "run_0.png").substr(1, 3), "PNG");
    EXPECT_TRUE(std::filesystem::exists(dir / "run_0_open_loop.csv"));
    EXPECT_EQ(quolex3_test::slurp(dir / "run_0.gp").find("solve time") != std::string::npos, true);
    EXPECT_EQ(quolex3_test::slurp(dir / "run_1.gp").find("solve time"), std::string::npos);
}

struct refused_option {
    const char* args;
    const char* option;  // named in the message
};

// Numbers that are not finite or out of range never start a run.
TEST(ClosedLoopProgram, RefusesNonFiniteAndOutOfRangeNumbers) {
    const refused_option cases[] = {
        {"--speed nan", "--speed"},        {"--speed inf", "--speed"},
        {"--speed -inf", "--speed"},       {"--speed 1e999", "--speed"},
        {"--speed 5", "--speed"},          {"--speed 80km/h", "--speed"},
        {"--timeout nan", "--timeout"},    {"--timeout -0.001", "--timeout"},
        {"--amplitude nan", "--amplitude"}, {"--amplitude 0.6", "--amplitude"},
        {"--duration nan", "--duration"},  {"--duration inf", "--duration"},
        {"--duration 0", "--duration"},
    };
    for (const auto& c : cases) {
        const auto dir = quolex3_test::private_dir() / "refused";
        const auto r = quolex3_test::run_process(demo_command(dir / "out", c.args), "", dir);
        ASSERT_FALSE(r.signalled) << c.args;
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.option), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out.find("solves:"), std::string::npos) << c.args << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / "trajectory.csv")) << c.args;
    }
}

// A lost output is an error with a message naming it, never exit 0: the
// trajectory, the plot script, the image (a folder in the way of each) and
// standard output (the full device).
TEST(ClosedLoopProgram, LostOutputIsAnError) {
    struct lost_output {
        const char* file;      // a folder of that name in the output folder; empty: standard output
        const char* message;   // followed by the path of `named`
        const char* named;
        bool needs_gnuplot;
    };
    const lost_output cases[] = {
        {"trajectory.csv", "cannot write ", "trajectory.csv", false},
        {"closed_loop.gp", "cannot write ", "closed_loop.gp", true},
        {"closed_loop.png", "gnuplot failed on ", "closed_loop.gp", true},
        {"", "cannot write standard output", "", false},
    };
    for (const auto& c : cases) {
        if (c.needs_gnuplot && !cl::gnuplot_available()) continue;
        const auto dir = quolex3_test::private_dir() / "lost" / (*c.file ? c.file : "stdout");
        const auto out = dir / "out";
        std::filesystem::create_directories(out);
        std::string cmd = demo_command(out, "--duration 0.2");
        if (*c.file) {
            std::filesystem::create_directories(out / c.file);
        } else {
            cmd = "sh -c " + quolex3_test::quote(cmd + " >/dev/full");
        }
        const auto r = quolex3_test::run_process(cmd, "", dir);
        ASSERT_FALSE(r.signalled) << c.file << ": " << r.err;
        EXPECT_EQ(r.status, 1) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(c.message) + (*c.named ? (out / c.named).string() : "")),
                  std::string::npos)
            << c.file << ": " << r.err;
        if (std::string(c.file) == "trajectory.csv") {
            EXPECT_EQ(r.out.find("trajectory:"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("gnuplot"), std::string::npos) << r.err;
        }
    }
}

// A write that fails on the way (a full disk) is reported with its reason.
TEST(ClosedLoopProgram, FullDeviceIsReported) {
    const std::string e = cl::write_file("/dev/full", std::string(1 << 16, 'x'));
    EXPECT_NE(e.find("cannot write /dev/full: No space left on device"), std::string::npos) << e;
}

// The output folder's name reaches gnuplot only as an argument: a newline
// (or a carriage return) in it cannot start a gnuplot command, quotes and
// shell syntax stay text. A single run and a campaign, each in a folder
// whose name would run `touch` if it were pasted into the script.
TEST(ClosedLoopProgram, FolderNameIsNeverAGnuplotCommand) {
    if (!cl::gnuplot_available()) GTEST_SKIP() << "gnuplot not found";
    const char* names[] = {
        "o\nsystem \"touch PWNED\"\n#",
        "o\rsystem \"touch PWNED\"\r#",
        "o'\nsystem 'touch PWNED'\n'",
        "o$(touch PWNED)`touch PWNED`;touch PWNED",
        "o\n!touch PWNED\n",
    };
    struct program {
        const char* args;
        const char* png;
    };
    const program programs[] = {
        {"--duration 0.2", "closed_loop.png"},
        {"--campaign --manoeuvres step-steer --speeds 60 --amplitude-scales 1 --duration 0.2",
         "campaign.png"},
    };
    int n = 0;
    for (const auto& p : programs) {
        for (const char* name : names) {
            SCOPED_TRACE(testing::Message() << p.png << ", folder " << testing::PrintToString(std::string(name)));
            const auto dir = quolex3_test::private_dir() / "hostile" / std::to_string(n++);
            std::filesystem::create_directories(dir);
            // Relative to the folder the program runs in, where `touch` would land.
            const std::string cmd = "cd " + quolex3_test::quote(dir.string()) + " && " +
                                    quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) + " --quiet " +
                                    p.args + " --out " + quolex3_test::quote(name);
            const auto r = quolex3_test::run_process(cmd, "", dir / "io");
            ASSERT_FALSE(r.signalled) << r.err;
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string png = quolex3_test::slurp(dir / name / p.png);
            EXPECT_EQ(png.substr(0, 4), "\x89PNG");
            EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
            EXPECT_FALSE(std::filesystem::exists(dir / name / "PWNED"));
        }
    }
}

// A symbolic link planted in the output folder is not followed: a file
// written by the program is refused at a link (status 1, the message names
// it), or the link is replaced by the new file (the image, the campaign's
// results). The link's target is never touched.
TEST(ClosedLoopProgram, LinksInTheOutputFolderAreNotFollowed) {
    struct planted {
        const char* args;
        const char* file;
        int status;
        bool needs_gnuplot;
    };
    const char* campaign = "--campaign --manoeuvres step-steer --speeds 60 --amplitude-scales 1";
    const planted cases[] = {
        {"", "trajectory.csv", 1, false},
        {"", "closed_loop.gp", 1, true},
        {"", "closed_loop.png", 0, true},
        // The campaign removes its earlier results first: links among them go.
        {campaign, "campaign.csv", 0, false},
        {campaign, "campaign_summary.txt", 0, false},
        {campaign, "campaign.gp", 1, true},
        {campaign, "campaign.png", 0, true},
    };
    for (const auto& c : cases) {
        if (c.needs_gnuplot && !cl::gnuplot_available()) continue;
        SCOPED_TRACE(c.file);
        const auto dir = quolex3_test::private_dir() / "planted" / c.file;
        const auto out = dir / "out";
        std::filesystem::create_directories(out);
        std::ofstream(dir / "target") << "not yours";
        std::filesystem::create_symlink(dir / "target", out / c.file);
        const auto r = quolex3_test::run_process(
            demo_command(out, std::string("--duration 0.2 ") + c.args), "", dir);
        ASSERT_FALSE(r.signalled) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(quolex3_test::slurp(dir / "target"), "not yours");
        if (c.status != 0) {
            EXPECT_NE(r.err.find((out / c.file).string() + ": a symbolic link, not followed"),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_FALSE(std::filesystem::is_symlink(out / c.file));
        }
    }
}

// When the plot is skipped, an image left by an earlier run does not stay
// beside the new trajectory.
TEST(ClosedLoopProgram, SkippedPlotLeavesNoStaleImage) {
    const auto dir = quolex3_test::private_dir() / "stale";
    std::filesystem::create_directories(dir / "out");
    std::ofstream(dir / "out" / "closed_loop.png") << "an earlier run";
    const auto r = quolex3_test::run_process(demo_command(dir / "out", "--duration 0.2 --no-plot"), "", dir);
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "trajectory.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "closed_loop.png"));
}

TEST(ClosedLoopProgram, RejectsUnknownManoeuvre) {
    const auto dir = quolex3_test::private_dir() / "closed_loop_bad_option";
    const auto r = quolex3_test::run_process(
        quolex3_test::quote(QUOLEX3_CLOSED_LOOP_DEMO) + " --manoeuvre slalom", "", dir);
    ASSERT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("manoeuvre"), std::string::npos) << r.err;
}

}  // namespace
